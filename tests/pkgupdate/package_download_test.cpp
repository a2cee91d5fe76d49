/*
 * Follows an accepted offer through download, installation and the ways each can fail. Offer
 * brings the manager to NeedUpdateApp, StartDownload or RetryInstall then acts on it, and stepping
 * the engine moves the transfer and delivers the states. A finishing state drops the callback, so
 * a later retry still does its work but is not reported until Begin registers a new one. The
 * desktop records the started activities and opened addresses, and the tests read these records to
 * see whether the installer, the settings page or the browser was used.
 */
#include "pkgupdate/pkgupdate_fixture.h"

#include <fstream>
#include <sstream>

namespace pkgtest {
namespace {

using engine::LogType;
namespace desktop = platform::desktop;

// Opened in binary mode so that the bytes can be compared with the served apk unchanged. A file
// that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PackageDownloadTest : public PkgUpdateTest {
protected:
    // A check that ends with the offer of the package at `apkPath`.
    void Offer(const std::string& apkPath) {
        // The installed package comes first, then the server and its file, and the check last,
        // because Begin acts on what is set up by then.
        InitPackage("1.0");
        UseServer();
        ServePackage("1.1", 120, apkPath);
        Begin();
        // ASSERT_TRUE leaves this helper but not the test that called it, so a missing offer also
        // shows up as failures further down in the test.
        ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    }
    std::vector<desktop::RecordedIntent> Installers() const {
        std::vector<desktop::RecordedIntent> out;
        // The records add up over the whole test and are not cleared by a new check, so expected
        // counts include earlier attempts.
        for (auto& i : desktop::StartedActivities())
            if (i.action == "android.intent.action.VIEW") out.push_back(i);
        return out;
    }
    std::vector<desktop::RecordedIntent> SettingsPages() const {
        std::vector<desktop::RecordedIntent> out;
        for (auto& i : desktop::StartedActivities())
            if (i.settingsPage) out.push_back(i);
        return out;
    }
};

TEST_F(PackageDownloadTest, AcceptedOfferDownloadsWithProgressAndStartsTheInstaller) {
    Offer("/pkg/slow.apk");
    // Remembers how many addresses were opened so far, so that the check below looks at this
    // download alone.
    const size_t opened = OpenedUrlCount();
    manager()->StartDownload();
    manager()->StartDownload();  // a second tap in the same frame does nothing
    EXPECT_TRUE(manager()->downloading());
    ASSERT_TRUE(RunToFinish());

    // Progress reports are not part of this list; they are read through Progress() below.
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::NeedUpdateApp, State::APKDownloaded}));
    EXPECT_TRUE(seen.back().isFinish);
    EXPECT_FALSE(manager()->downloading());
    EXPECT_EQ(desktop::Downloads().size(), 1u);

    // Progress: every report is a half second of real time apart, sizes never shrink, the last one
    // is complete and the total is the announced length.
    auto progress = Progress();
    ASSERT_GE(progress.size(), 2u);
    // Starts below any real size, so a first report of 0 bytes passes.
    int64_t last = -1;
    for (auto& p : progress) {
        ASSERT_TRUE(p.progress);
        EXPECT_GE(p.progress->Size, last);
        last = p.progress->Size;
        EXPECT_FALSE(p.isFinish);
    }
    // Needs the slow address: with a fast transfer the first report could already be complete, and
    // growth would not be tested.
    EXPECT_LT(progress.front().progress->Size, static_cast<int64_t>(apk.size()));
    EXPECT_EQ(progress.back().progress->Size, static_cast<int64_t>(apk.size()));
    EXPECT_EQ(progress.back().progress->TotalSize, static_cast<int64_t>(apk.size()));

    // The name is built from the remote code, 120, so each offered version gets a file of its own.
    const fs::path file = DownloadDir() / "kvb_update_120.apk";
    EXPECT_EQ(manager()->Info().DownloadFileName, "kvb_update_120.apk");
    EXPECT_EQ(manager()->downloader()->LocalPath, file.string());
    EXPECT_EQ(ReadAll(file), apk);

    // The installer intent is recorded; the package is never opened on the desktop.
    auto installers = Installers();
    ASSERT_EQ(installers.size(), 1u);
    EXPECT_EQ(installers[0].type, "application/vnd.android.package-archive");
    EXPECT_EQ(installers[0].flags, 0x10000001);
    // The installer is handed a content address from the download service and not the file's path.
    EXPECT_EQ(installers[0].data.rfind("content://downloads/", 0), 0u);
    EXPECT_FALSE(installers[0].openedUrl);
    EXPECT_TRUE(OpenedSince(opened).empty());
    EXPECT_TRUE(Logged(LogType::Log, "[GameUpdate] 安装包下载完成 status=8 soFar=" + std::to_string(apk.size()) +
                                         " total=" + std::to_string(apk.size()) + "，拉起安装器"));
    EXPECT_TRUE(Logged(LogType::Log, "[ApkDownloader] 已拉起安装器"));
    EXPECT_TRUE(Logged(LogType::Log, "[ApkDownloader] 入队成功 id="));
}

TEST_F(PackageDownloadTest, AFailedDownloadIsReportedAndLeavesNoFile) {
    Offer("/pkg/missing.apk");
    manager()->StartDownload();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::DownLoadAPKFailed);
    EXPECT_TRUE(seen.back().isFinish);
    EXPECT_FALSE(manager()->downloading());
    // The total is left open in the expected text, since a refused request need not announce a
    // usable length.
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] 安装包下载失败 status=16 soFar=0 total="));
    EXPECT_TRUE(Logged(LogType::Error, " url=" + server.url("/pkg/missing.apk")));
    EXPECT_FALSE(fs::exists(DownloadDir() / "kvb_update_120.apk"));
    EXPECT_TRUE(Installers().empty());
    auto rows = desktop::Downloads();
    ASSERT_EQ(rows.size(), 1u);
    // The HTTP status of the missing file is kept as the row's reason.
    EXPECT_EQ(rows[0].reason, 404);

    // "Retry" starts a new download; nothing reaches the dropped callback.
    const size_t before = seen.size();
    manager()->StartDownload();
    EXPECT_TRUE(manager()->downloading());
    // Waits on downloading() because the finishing state has dropped the callback, and RunToFinish
    // would have no new state to see.
    ASSERT_TRUE(RunUntil([this] { return !manager()->downloading(); }));
    EXPECT_EQ(seen.size(), before);
    // The failed row stays in the list, so the retry makes two.
    EXPECT_EQ(desktop::Downloads().size(), 2u);
}

TEST_F(PackageDownloadTest, ALostConnectionPausesTheDownloadWhichEndsIt) {
    InitPackage("1.0");
    UseServer();
    // Nothing listens on this port, so the connection fails before any HTTP answer. The expected
    // status is 4 here, against 16 for the missing file, yet both end in DownLoadAPKFailed.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/x.apk";
    ServeVersion("{\"packageVersion\":\"1.1\",\"apkVersionCode\":120,\"apkUrl\":\"" + closed + "\"}");
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    manager()->StartDownload();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::DownLoadAPKFailed);
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] 安装包下载失败 status=4 "));
}

TEST_F(PackageDownloadTest, WhenQueriesFailProgressComesFromTheFileAndCompletionFromItsUri) {
    Offer("/pkg/slow.apk");
    // Set after the offer and before the start, so that the very first query of the download
    // already fails.
    desktop::SetDownloadQueryFails(true);
    manager()->StartDownload();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::APKDownloaded);
    // The failure is logged once although the download is polled repeatedly; queryBroken remembers
    // it.
    EXPECT_EQ(CountLogged("[ApkDownloader] query 不可用，改用文件大小估进度: "), 1);
    EXPECT_TRUE(manager()->downloader()->queryBroken);
    auto progress = Progress();
    ASSERT_FALSE(progress.empty());
    // The size of a growing file tells how much has arrived but not how much is to come, so the
    // total is reported as 0.
    for (auto& p : progress) EXPECT_EQ(p.progress->TotalSize, 0);
    EXPECT_EQ(progress.back().progress->Size, static_cast<int64_t>(apk.size()));
    EXPECT_EQ(Installers().size(), 1u);
}

TEST_F(PackageDownloadTest, AQueryThatNeverAnswersEndsTheDownloadAfterTenSeconds) {
    testsupport::SilentServer silent;  // the file never gets a byte, so it never appears
    InitPackage("1.0");
    UseServer();
    ServeVersion("{\"packageVersion\":\"1.1\",\"apkVersionCode\":120,\"apkUrl\":\"" + silent.url("/x.apk") + "\"}");
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    // With queries failing and no file on disk, neither source of progress gives an answer, and
    // the time limit is what ends the download.
    desktop::SetDownloadQueryFails(true);
    manager()->StartDownload();
    // Small steps let the manager poll as it would in play. At 9.9 seconds the limit is not
    // reached and nothing may have been reported yet.
    engine->StepSeconds(9.9, 0.1);
    EXPECT_TRUE(manager()->downloading());
    EXPECT_EQ(States().back(), State::NeedUpdateApp);
    // Takes the time to 10.9 seconds, past the limit; the extra step after it leaves a frame for
    // the state to be delivered.
    engine->StepSeconds(1.0, 0.1);
    engine->Step(0.1);
    EXPECT_FALSE(manager()->downloading());
    EXPECT_EQ(States().back(), State::DownLoadAPKFailed);
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] 查询下载状态超时"));
}

TEST_F(PackageDownloadTest, WithoutADownloadServiceTheBrowserTakesOver) {
    Offer("/pkg/game.apk");
    // Replaced after the offer, because the check does not need the service and only the start of
    // the download should meet its absence.
    desktop::RegisterSystemService(desktop::kDownloadServiceName, nullptr);
    const size_t opened = OpenedUrlCount();
    manager()->StartDownload();
    // No transfer was queued, so nothing is running even before the next frame. The outcome is
    // still reported as APKDownloaded, although the browser does the fetching.
    EXPECT_FALSE(manager()->downloading());
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::APKDownloaded);
    EXPECT_EQ(OpenedSince(opened), (std::vector<std::string>{server.url("/pkg/game.apk")}));
    EXPECT_TRUE(Logged(LogType::Error, "[ApkDownloader] getSystemService(download) 返回 null"));
    EXPECT_TRUE(Logged(LogType::Warning, "[GameUpdate] DownloadManager 启动失败，改为浏览器下载: " + server.url("/pkg/game.apk")));
}

TEST_F(PackageDownloadTest, StartingWithoutAnAddressIsAFailure) {
    InitPackage("1.0");
    UseServer();
    ServeVersion("{\"packageVersion\":\"1.1\"}");
    Begin();
    manager()->StartDownload();  // before the check knows anything
    ASSERT_TRUE(RunToFinish());
    // The failure is a finishing state and drops the callback, so the check's own result no longer
    // appears behind it.
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::DownLoadAPKFailed}));
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] 没有下载地址，无法更新"));
}

TEST_F(PackageDownloadTest, WithoutInstallPermissionTheSettingsPageOpensAndARetryInstalls) {
    // Comes before the offer so that the check reads 119 as the installed code and the permission
    // is already refused when the download ends.
    UseDevice(119, /*canInstall=*/false);
    Offer("/pkg/game.apk");
    manager()->StartDownload();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::NeedInstallPermission);
    EXPECT_TRUE(Installers().empty());
    auto pages = SettingsPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].action, "android.settings.MANAGE_UNKNOWN_APP_SOURCES");
    EXPECT_EQ(pages[0].data, std::string("package:") + kPackageName);
    EXPECT_EQ(pages[0].flags, 0x10000000);
    EXPECT_TRUE(Logged(LogType::Log, "[ApkDownloader] 已跳到安装未知应用授权页"));

    // Still refused: the page opens again.
    manager()->RetryInstall();
    EXPECT_EQ(SettingsPages().size(), 2u);
    EXPECT_TRUE(Installers().empty());

    // The player allowed it: the same download is installed, nothing is fetched again.
    desktop::SetCanRequestPackageInstalls(true);
    // Taken before the retry, so that a state sent during the call as well as one sent in the next
    // frame would be noticed.
    const size_t before = seen.size();
    manager()->RetryInstall();
    ASSERT_EQ(Installers().size(), 1u);
    EXPECT_EQ(desktop::Downloads().size(), 1u);
    engine->Step(0.1);
    EXPECT_EQ(seen.size(), before);  // the callback went with the finishing state

    // After a new check the retry is reported again.
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    manager()->RetryInstall();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::APKDownloaded);
    // One from the retry after permission was given and one from this retry.
    EXPECT_EQ(Installers().size(), 2u);
}

TEST_F(PackageDownloadTest, RetryInstallBeforeAnyDownloadStartsOne) {
    Offer("/pkg/game.apk");
    // No download exists yet, so the retry acts like StartDownload instead of failing.
    manager()->RetryInstall();
    EXPECT_TRUE(manager()->downloading());
    manager()->RetryInstall();  // while it runs: nothing more
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States().back(), State::APKDownloaded);
    EXPECT_EQ(desktop::Downloads().size(), 1u);
    EXPECT_EQ(Installers().size(), 1u);
}

TEST_F(PackageDownloadTest, AnInstallerThatCannotStartSendsThePlayerToTheBrowser) {
    Offer("/pkg/game.apk");
    manager()->StartDownload();
    ASSERT_TRUE(RunToFinish());
    ASSERT_EQ(States().back(), State::APKDownloaded);
    // The downloaded file went away (the player cleared the download): the retry cannot install.
    auto rows = desktop::Downloads();
    ASSERT_EQ(rows.size(), 1u);
    // Only the file is removed and the service keeps its row, so the manager still takes the
    // download as known and tries to install it instead of fetching it again.
    fs::remove(rows[0].localPath);
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    // Counted after the new check, so that only an address opened by the retry is compared.
    const size_t opened = OpenedUrlCount();
    manager()->RetryInstall();
    ASSERT_TRUE(RunToFinish());
    // The state is the same as after a started installer, so the opened address and the warning
    // below are what show that the browser took over.
    EXPECT_EQ(States().back(), State::APKDownloaded);
    EXPECT_EQ(OpenedSince(opened), (std::vector<std::string>{server.url("/pkg/game.apk")}));
    EXPECT_TRUE(Logged(LogType::Error, "[ApkDownloader] 安装包还没下完，不能安装"));
    EXPECT_TRUE(Logged(LogType::Warning, "[GameUpdate] 拉起安装器失败，改为浏览器下载: " + server.url("/pkg/game.apk")));
}

}  // namespace
}  // namespace pkgtest
