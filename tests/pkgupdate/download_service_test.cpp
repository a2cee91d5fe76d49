// The desktop's system download service and the downloader that drives it through the bridge.
#include "pkgupdate/pkgupdate_fixture.h"

#include <unistd.h>

#include "engine/net/web_request.h"
#include "platform/java/registry.h"
#include "update/package/apk_downloader.h"

namespace pkgtest {
namespace {

namespace java = platform::java;
namespace desktop = platform::desktop;
using engine::LogType;
using GameLogic::ApkDownloader;
using GameLogic::ApkInstallResult;

// Gives the tests two views of the same downloads. Service, Request and Enqueue go through the
// Java bridge with the calls an app would make, while WaitEnded reads the desktop's own records,
// so a test can compare what the bridge reports with what was stored.
class DownloadServiceTest : public PkgUpdateTest {
protected:
    java::ObjectRef Service() {
        auto ctx = java::Call<java::ObjectRef>(desktop::CurrentActivity(), "getApplicationContext");
        return java::Call<java::ObjectRef>(ctx, "getSystemService", std::string("download"));
    }
    java::ObjectRef Request(const std::string& url) {
        auto uri = java::CallStatic<java::ObjectRef>(java::RequireClass("android.net.Uri"), "parse", url);
        return java::NewObject("android.app.DownloadManager$Request", uri);
    }
    // Returns the id that the later query, remove and FindDownload calls need. The destination has
    // to be set on the request before it is enqueued.
    int64_t Enqueue(const std::string& url, const std::string& name) {
        auto r = Request(url);
        java::Call<java::ObjectRef>(r, "setDestinationInExternalFilesDir", desktop::CurrentActivity(), std::string("Download"), name);
        return java::Call<int64_t>(Service(), "enqueue", r);
    }
    // Any status other than pending or running counts as ended, failure included, so callers must
    // check the status themselves. A row that does not exist yet keeps the wait going.
    desktop::DownloadRecord WaitEnded(int64_t id) {
        std::optional<desktop::DownloadRecord> r;
        RunUntil([&] {
            r = desktop::FindDownload(id);
            return r && r->status != desktop::download::STATUS_PENDING && r->status != desktop::download::STATUS_RUNNING;
        });
        // If the wait gives up before a row was found, a default record is returned, and the
        // caller's status check is what reports it.
        return r.value_or(desktop::DownloadRecord{});
    }
    // Everything below the test's root, as paths relative to it.
    std::vector<std::string> FilesUnderRoot() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root.path()))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root.path()).string());
        return out;
    }
};

TEST_F(DownloadServiceTest, AnUnusedDownloaderAnswersNothingAndInstallsNothing) {
    ApkDownloader d;
    int status = 0;
    // The sevens are there to be overwritten: a query that returns false must still set both sizes
    // to 0, so a caller cannot show stale numbers.
    int64_t soFar = 7, total = 7;
    EXPECT_FALSE(d.Query(status, soFar, total));
    // An unanswered query reads as still running, so it cannot be mistaken for a download that
    // ended.
    EXPECT_EQ(status, ApkDownloader::STATUS_RUNNING);
    EXPECT_EQ(soFar, 0);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(d.IsFinished());
    EXPECT_EQ(d.Install(), ApkInstallResult::Failed);
    EXPECT_TRUE(desktop::StartedActivities().empty());
}

TEST_F(DownloadServiceTest, PackageNamesThatCouldLeaveTheDownloadDirectoryAreRefused) {
    // Covers parent steps, absolute paths, a subdirectory, backslash separators, the empty name
    // and the two dot names. A plain file name is the form StartDownload accepts elsewhere in
    // these tests.
    const char* names[] = {"../evil.apk", "../../data/prefs.sqlite", "/tmp/evil.apk", "sub/evil.apk", "a\\..\\b.apk", "", ".", ".."};
    for (const char* name : names) {
        ApkDownloader d;
        EXPECT_FALSE(d.StartDownload(server.url("/pkg/game.apk"), name)) << name;
        // -1 means that nothing was enqueued; ids given out by the service are expected to be zero
        // or more.
        EXPECT_EQ(d.downloadId, -1) << name;
    }
    EXPECT_TRUE(desktop::Downloads().empty());
    EXPECT_TRUE(Logged(LogType::Error, "[ApkDownloader] 入队失败: unsafe file name \"../evil.apk\""));

    // The service itself refuses such a destination, whoever asks.
    for (const char* name : {"../evil.apk", "a/../../evil.apk", "/etc/evil", "a//b"}) {
        auto r = Request(server.url("/pkg/game.apk"));
        // The exception comes while the request is being built, so nothing reaches the queue.
        // "a//b" climbs nowhere but has an empty path part, which is refused too.
        EXPECT_THROW(java::Call<java::ObjectRef>(r, "setDestinationInExternalFilesDir", desktop::CurrentActivity(),
                                                 std::string("Download"), std::string(name)),
                     java::JavaException)
            << name;
    }
    // Searching the whole root also catches a file that was written outside the download
    // directory.
    for (auto& f : FilesUnderRoot()) EXPECT_EQ(f.find("evil"), std::string::npos) << f;
}

TEST_F(DownloadServiceTest, OnlyWebAddressesAreDownloaded) {
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x.apk", "content://x/y", "javascript:alert(1)"}) {
        ApkDownloader d;
        EXPECT_FALSE(d.StartDownload(url, "kvb_update_1.apk")) << url;
    }
    EXPECT_TRUE(desktop::Downloads().empty());
    EXPECT_TRUE(Logged(LogType::Error, "[ApkDownloader] 入队失败: "));
    EXPECT_FALSE(fs::exists(DownloadDir() / "kvb_update_1.apk"));
}

TEST_F(DownloadServiceTest, NoActivityMeansNoDownload) {
    // The service is looked up through the activity's context, so without an activity the
    // downloader has to stop before it can enqueue anything.
    desktop::SetCurrentActivity(nullptr);
    ApkDownloader d;
    EXPECT_FALSE(d.StartDownload(server.url("/pkg/game.apk"), "kvb_update_1.apk"));
    EXPECT_TRUE(Logged(LogType::Error, "[ApkDownloader] 取不到 currentActivity"));
}

TEST_F(DownloadServiceTest, QueriesSeeTheRowAndRemoveForgetsItAndItsFile) {
    int64_t id = Enqueue(server.url("/pkg/game.apk"), "a.apk");
    EXPECT_GE(id, 0);
    auto row = WaitEnded(id);
    EXPECT_EQ(row.status, desktop::download::STATUS_SUCCESSFUL);
    EXPECT_EQ(row.bytesSoFar, static_cast<int64_t>(apk.size()));
    EXPECT_EQ(row.totalSize, static_cast<int64_t>(apk.size()));

    // Through the bridge, as the downloader reads it.
    auto query = java::NewObject("android.app.DownloadManager$Query");
    // The filter takes a list of ids even for one download, hence the vector.
    java::Call<java::ObjectRef>(query, "setFilterById", std::vector<int64_t>{id});
    auto cursor = java::Call<java::ObjectRef>(Service(), "query", query);
    // A cursor starts before its first row, so it must be moved before a column is read. The
    // assertion stops the test here because the reads below would have no row to work on.
    ASSERT_TRUE(java::Call<bool>(cursor, "moveToFirst"));
    EXPECT_EQ(java::Call<int>(cursor, "getInt", java::Call<int>(cursor, "getColumnIndex", std::string("status"))), 8);
    EXPECT_EQ(java::Call<std::string>(cursor, "getString", java::Call<int>(cursor, "getColumnIndex", std::string("local_uri"))),
              "file://" + (DownloadDir() / "a.apk").string());
    // An unknown column is answered with -1 instead of an exception, so a caller has to check the
    // index before using it.
    EXPECT_EQ(java::Call<int>(cursor, "getColumnIndex", std::string("nonsense")), -1);
    EXPECT_FALSE(java::Call<bool>(cursor, "moveToNext"));
    EXPECT_THROW(java::Call<int64_t>(cursor, "getLong", 3), java::JavaException);  // past the last row
    java::Call<void>(cursor, "close");

    EXPECT_TRUE(java::Call<java::ObjectRef>(Service(), "getUriForDownloadedFile", id));
    // The result counts the rows that were really removed: id exists and 999 does not, so two ids
    // give 1.
    EXPECT_EQ(java::Call<int>(Service(), "remove", std::vector<int64_t>{id, 999}), 1);
    EXPECT_FALSE(fs::exists(DownloadDir() / "a.apk"));
    EXPECT_FALSE(desktop::FindDownload(id));
    // With the row gone the service returns a null reference, which tests as false.
    EXPECT_FALSE(java::Call<java::ObjectRef>(Service(), "getUriForDownloadedFile", id));
}

TEST_F(DownloadServiceTest, ProgressIsVisibleWhileTheTransferRunsAndRemoveCancelsIt) {
    int64_t id = Enqueue(server.url("/pkg/slow.apk"), "slow.apk");
    // Waiting for the first bytes, not just for the running status, makes sure the transfer is
    // under way when it is removed and that the sizes checked below have been filled in.
    ASSERT_TRUE(RunUntil([&] {
        auto r = desktop::FindDownload(id);
        return r && r->status == desktop::download::STATUS_RUNNING && r->bytesSoFar > 0;
    }));
    auto running = *desktop::FindDownload(id);
    // Needs the slow address: a fast transfer could be complete before the record is read.
    EXPECT_LT(running.bytesSoFar, static_cast<int64_t>(apk.size()));
    EXPECT_EQ(running.totalSize, static_cast<int64_t>(apk.size()));
    EXPECT_FALSE(java::Call<java::ObjectRef>(Service(), "getUriForDownloadedFile", id));  // not before it is complete
    // The call counts the row as removed at once, but the file may still be there, which is why
    // its deletion is polled for and not checked directly.
    EXPECT_EQ(java::Call<int>(Service(), "remove", std::vector<int64_t>{id}), 1);
    // The worker notices, stops and deletes what it wrote.
    EXPECT_TRUE(RunUntil([&] { return !fs::exists(DownloadDir() / "slow.apk"); }));
}

TEST_F(DownloadServiceTest, HttpsDownloadsTrustOnlyTheConfiguredAuthority) {
    testsupport::TestCertificates certs;
    testsupport::LocalHttpServer https(certs);
    // The body is the fixture's own apk, so the size of the finished file can be compared with it
    // at the end.
    https.server().Get("/a.apk", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Connection", "close");
        res.set_content(apk, "application/octet-stream");
    });
    https.Start();
    // Trusting another authority only: the server's certificate is refused.
    testsupport::CertificateOptions otherName;
    // A second authority that did not sign the server's certificate. The bundle is therefore a
    // valid one, and the refusal comes from the missing trust, not from an unreadable file.
    otherName.caName = "another test CA";
    testsupport::TestCertificates other(otherName);
    engine::WebRequestSettings::SetCaBundlePath(other.caCertPath());
    // The wait must end before the bundle path is changed below, because the setting is shared and
    // the running download could otherwise see the new authority.
    auto refused = WaitEnded(Enqueue(https.url("/a.apk"), "untrusted.apk"));
    EXPECT_NE(refused.status, desktop::download::STATUS_SUCCESSFUL);
    EXPECT_FALSE(fs::exists(DownloadDir() / "untrusted.apk"));

    engine::WebRequestSettings::SetCaBundlePath(certs.caCertPath());
    auto ok = WaitEnded(Enqueue(https.url("/a.apk"), "trusted.apk"));
    // The bundle path is static and outlives this test, so it is put back before the next one can
    // inherit the test authority.
    engine::WebRequestSettings::SetCaBundlePath("");
    EXPECT_EQ(ok.status, desktop::download::STATUS_SUCCESSFUL);
    EXPECT_EQ(fs::file_size(DownloadDir() / "trusted.apk"), apk.size());
}

TEST_F(DownloadServiceTest, ABodyBeyondTheLimitFailsAndIsDeleted) {
    // The limit is 102400 bytes and the apk has to be larger for this test to mean anything. It is
    // set before the enqueue so that it holds for the whole transfer.
    desktop::SetDownloadMaxBytes(100 * 1024);
    auto row = WaitEnded(Enqueue(server.url("/pkg/slow.apk"), "big.apk"));
    EXPECT_EQ(row.status, desktop::download::STATUS_FAILED);
    EXPECT_EQ(row.reason, desktop::download::ERROR_INSUFFICIENT_SPACE);
    EXPECT_FALSE(fs::exists(DownloadDir() / "big.apk"));
}

TEST_F(DownloadServiceTest, ALinkPlantedAtTheDestinationIsNotFollowed) {
    // Lies under the test's root but not in the download directory, so it stands for a file the
    // download has no business touching.
    const fs::path outside = root.path() / "outside.txt";
    Write(outside, "keep me");
    fs::create_directories(DownloadDir());
    // The link must exist before the enqueue, since the case is about a destination name that is
    // already taken by a link.
    fs::create_symlink(outside, DownloadDir() / "link.apk");
    auto row = WaitEnded(Enqueue(server.url("/pkg/game.apk"), "link.apk"));
    EXPECT_EQ(row.status, desktop::download::STATUS_FAILED);
    EXPECT_EQ(row.reason, desktop::download::ERROR_FILE_ERROR);
    // The content is read back because the file's mere existence would not show that it had been
    // overwritten through the link.
    std::ifstream in(outside);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace pkgtest
