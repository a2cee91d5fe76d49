// The update's main paths: switched off, a full update, the version decision, nothing to fetch,
// a package that must change, and the progress the receiver is shown.
#include <cmath>
#include <numeric>

#include "update_fixture.h"

namespace updatetest {
namespace {

using engine::LogType;
using GameLogic::AppConst;

// The sum is kept in 64 bits, like the progress counters it is compared with. An empty map gives
// 0.
int64_t TotalBytes(const std::map<std::string, std::string>& files) {
    int64_t n = 0;
    for (const auto& [name, bytes] : files) n += static_cast<int64_t>(bytes.size());
    return n;
}

// Updating is off although the server offers a newer release than the 1.0.0 package, so the short
// sequence can only come from the switch. The version reported at the end must be the local one,
// and the server must not see a single request.
TEST_F(UpdateTest, SwitchedOffReportsSuccessWithoutTraffic) {
    Release r;
    r.files = TenFiles();
    auto& server = ServeToPackage100(r);
    // This has to be set before Begin, since the update is started there.
    AppConst::isUpdate = false;

    Begin("1.0.0");
    RunToFinish();

    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::Success}));
    ExpectOnlyLastFinishes();
    EXPECT_EQ(seen.back().version, "1.0.0");
    EXPECT_TRUE(server.targets().empty());
    EXPECT_TRUE(DataBundles().empty());
}

TEST_F(UpdateTest, FullUpdateFetchesEveryFileOfTheServer) {
    Release r;
    r.files = TenFiles();
    auto& server = ServeToPackage100(r);

    Begin("1.0.0");
    RunToFinish();

    EXPECT_EQ(Sequence(), FullUpdateSequence());
    ExpectOnlyLastFinishes();
    EXPECT_EQ(seen.back().version, "1.0.1");
    EXPECT_EQ(manager()->localVersion(), "1.0.1");
    EXPECT_EQ(DataBundles(), Prints(r.files));
    // Exactly one request per file: a count of 2 would mean a file was queued twice or retried
    // although nothing failed.
    for (const auto& [name, bytes] : r.files) EXPECT_EQ(server.CountOf("/Android/" + name), 1) << name;
    EXPECT_EQ(server.CountOf("/Android/config.txt"), 1);
    EXPECT_EQ(server.CountOf("/Android/version.txt"), 1);
    EXPECT_EQ(server.CountOf("/Android/files.resbk"), 1);

    // The server's address already ends in a slash, so the platform folder is appended without
    // one.
    const std::string base = server.url() + "Android/";
    EXPECT_EQ(manager()->downLoadURL(), base);
    EXPECT_TRUE(Logged(LogType::Log, "Download_Resouces_Url:" + base + "config.txt"));
    EXPECT_TRUE(Logged(LogType::Log, "Download_Resouces_Url:" + base + "version.txt"));
    EXPECT_TRUE(Logged(LogType::Log, "www.text.config:{\"gameName\":\"kvb\"}"));
    EXPECT_TRUE(Logged(LogType::Log, "www.text.version:" + VersionJson(r)));
    // This line carries both sides of the comparison: 1.0.1 from the server and 1.0.0 passed to
    // Begin.
    EXPECT_TRUE(Logged(LogType::Log, "ResUpdate=====>InitDownLoadURL,Version:1.0.1,loadVersion:1.0.0"));
    EXPECT_TRUE(Logged(LogType::Log, "Version Compare result:3"));
    EXPECT_TRUE(Logged(LogType::Log, "ResUpdate=====>DownLoadVersionFilesFinishCallBack,FileName:files.resbk,IsSuccess:True"));
    EXPECT_TRUE(Logged(LogType::Log, "[DIAG-Update] === 进入 CalculateDownLoadFiles ==="));
    // Only the fixed beginning can be checked, because the elapsed time that follows differs from
    // run to run.
    EXPECT_TRUE(log->Contains("[DIAG-Update] GetGameVersion 总耗时: "));
}

TEST_F(UpdateTest, ProgressSumsTheFilesAndTheOfferCarriesTheTotal) {
    Release r;
    r.files = TenFiles(3);
    ServeToPackage100(r);

    Begin("1.0.0");
    RunToFinish();
    ASSERT_EQ(Sequence(), FullUpdateSequence());

    const int64_t total = TotalBytes(r.files);
    int offers = 0;
    int64_t lastSize = 0;
    // The checks run over the recorded reports in order, so a counter that jumps back or
    // overshoots is caught even when the final numbers are right.
    for (const auto& s : seen) {
        if (s.offerTotal) {
            ++offers;
            EXPECT_EQ(*s.offerTotal, total);
            EXPECT_EQ(s.state, State::DownLoadWithWifi);
        }
        // Reports without progress are skipped and leave lastSize as it was, so the next progress
        // is still compared with the last known count.
        if (!s.progress) continue;
        const auto& p = *s.progress;
        EXPECT_EQ(p.TotalSize, total);
        EXPECT_EQ(p.TotalNum, 10);
        // Equal counts are allowed, since two reports may come with no new bytes between them.
        EXPECT_GE(p.Size, lastSize) << "the byte count went back";
        EXPECT_LE(p.Size, total);
        lastSize = p.Size;
        // The overall speed is the kilobytes so far over the seconds since the start action, as
        // of one of the frames that ran.
        if (p.Size >= 1024 && p.LoadSpeed > 0) {
            // The division is done on integers before the cast, so only whole kilobytes count:
            // 2500 bytes give 2, not 2.44. Below 1024 bytes the result would be 0, which is why
            // such reports are left out above.
            const double kb = static_cast<double>(p.Size / 1024);
            bool matches = false;
            // The report does not say which frame its speed was computed in, so one fitting frame
            // is enough. With 2048 bytes and a frame 0.5 s after the start, the speed is 2 / 0.5 =
            // 4, accepted within 0.004. Frames at or before the start are passed over, which also
            // avoids dividing by zero.
            for (double t : frameTimes)
                if (t - startedAt > 0.0001 && std::abs(kb / (t - startedAt) - p.LoadSpeed) <= 1e-3 * p.LoadSpeed) matches = true;
            EXPECT_TRUE(matches) << "LoadSpeed " << p.LoadSpeed << " for " << p.Size << " bytes";
        }
    }
    EXPECT_EQ(offers, 1);
    // The loop only proves that the count never exceeds the total. The manager's own progress
    // shows that it was reached, with 10 successes and 0 failures adding up to TotalNum.
    const auto& p = *manager()->progress();
    EXPECT_EQ(p.Size, total);
    EXPECT_EQ(p.SuccessNum, 10);
    EXPECT_EQ(p.FailedNum, 0);
    EXPECT_GT(p.LoadSpeed, 0);
}

TEST_F(UpdateTest, VersionDecision) {
    // One row is one meeting of a server version and a local version. The flag packageReadable
    // decides whether the package gets a manifest, and download says which of the two outcomes is
    // expected.
    struct Case {
        const char* name;
        std::string server;
        std::string local;
        bool packageReadable;
        bool download;
        std::string lowerLog;  // the warning of a lower server version
    };
    // Equality needs the same number of parts: 1.2 against 1.2.0 still downloads. A lower server
    // version downloads only when the package's own resources cannot be read, because then there
    // is nothing local to fall back on.
    const Case cases[] = {
        {"higher", "1.0.10", "1.0.9", false, true, ""},
        {"equal", "1.2.0", "1.2.0", false, false, ""},
        {"equal by value, other number of parts", "1.2", "1.2.0", false, true, ""},
        {"lower, package readable", "1.0.1", "1.0.2", true, false,
         "version:1.0.1 低于本地 1.0.2；包内资源可读=True → 不下载（用包内资源，防止反向降级）"},
        {"lower, package not readable", "1.0.1", "1.0.2", false, true,
         "version:1.0.1 低于本地 1.0.2；包内资源可读=False → 必须下载（没有包内回落）"},
    };
    auto& server = Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from new singletons and empty folders. Otherwise the two bundles
        // downloaded by the first row would still lie in the data folder and break the second
        // row's check that it is empty.
        GameLogic::VersionManager::ResetForTesting();
        ResUpdate::ResourceManifest::ResetForTesting();
        fs::remove_all(AppConst::PersistentDataPath);
        fs::remove_all(AppConst::StreamPath);
        fs::create_directories(AppConst::PersistentDataPath);
        // This must come after StreamPath was removed, or the manifest would be deleted again and
        // the row would test an unreadable package.
        if (c.packageReadable) WritePackageManifest();
        Release r;
        r.version = c.server;
        r.files = {{"lz4/a.resbk", Pattern(5000, 1)}, {"lzma/b.resbk", Pattern(7000, 2)}};
        Publish(r);
        InitPackage(c.local);
        UseResUrl(server.url());
        log->Clear();
        // The server and its counters live through all rows, so a row that must not fetch the
        // manifest compares with the count before it. The fourth row, for example, starts after
        // two rows that downloaded.
        const int manifestsBefore = server.CountOf("/Android/files.resbk");

        Begin(c.local);
        RunToFinish();

        if (c.download) {
            EXPECT_EQ(Sequence(), FullUpdateSequence());
            // The server's version is reported even when it is the lower one: the last row ends at
            // 1.0.1 from a local 1.0.2.
            EXPECT_EQ(seen.back().version, c.server);
            EXPECT_EQ(DataBundles(), Prints(r.files));
        } else {
            EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::Success}));
            EXPECT_EQ(seen.back().version, c.local);
            EXPECT_EQ(server.CountOf("/Android/files.resbk"), manifestsBefore);
            EXPECT_TRUE(DataBundles().empty());
            EXPECT_TRUE(Logged(LogType::Log, "version:" + c.server + ",无需更新，更新完成"));
        }
        ExpectOnlyLastFinishes();
        if (!c.lowerLog.empty()) { EXPECT_TRUE(Logged(LogType::Warning, c.lowerLog)); }
    }
}

TEST_F(UpdateTest, NothingToFetchSucceedsWithoutAskingAndDropsStaleBundles) {
    Release r;
    r.files = {{"lz4/a.resbk", Pattern(5000, 1)}, {"lzma/b.resbk", Pattern(7000, 2)}};
    Publish(r);
    // The data folder already holds the release's exact bytes while the version is still 1.0.0.
    // The manifest is therefore fetched, but its comparison finds no file to download.
    for (const auto& [name, bytes] : r.files) Write(Data(name), bytes);
    Write(Data("lz4/old.resbk"), "stale bundle");
    Write(Data("notes.dat"), "not a bundle");
    auto& server = Serve();
    InitPackage("1.0.0");
    UseResUrl(server.url());

    Begin("1.0.0");
    RunToFinish();

    // DownLoadWithWifi is absent: with nothing to fetch the user is not asked, and the version
    // still moves on to 1.0.1.
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles, State::Success}));
    ExpectOnlyLastFinishes();
    EXPECT_EQ(seen.back().version, "1.0.1");
    // A bundle the manifest does not list is deleted, while notes.dat, which is no bundle, keeps
    // its content.
    EXPECT_FALSE(fs::exists(Data("lz4/old.resbk")));
    EXPECT_EQ(Read(Data("notes.dat")), "not a bundle");
    for (const auto& [name, bytes] : r.files) {
        EXPECT_EQ(Read(Data(name)), bytes);
        EXPECT_EQ(server.CountOf("/Android/" + name), 0);
    }
}

// A different package version ends the update before the manifest is requested. Cached bundles and
// the local version must stay untouched, because the installed package goes on using them.
TEST_F(UpdateTest, OtherPackageVersionTouchesNoResources) {
    Release r;
    r.packageVersion = "2.0";
    r.files = {{"lz4/a.resbk", Pattern(5000, 1)}};
    Publish(r);
    Write(Data("lz4/old.resbk"), "cached");
    auto& server = Serve();
    InitPackage("1.0.0");
    UseResUrl(server.url());

    Begin("1.0.0");
    RunToFinish();

    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::OldPackageNeedChange}));
    ExpectOnlyLastFinishes();
    EXPECT_EQ(server.CountOf("/Android/files.resbk"), 0);
    EXPECT_EQ(Read(Data("lz4/old.resbk")), "cached");
    EXPECT_EQ(manager()->localVersion(), "1.0.0");
}

// A new BeginUpdate takes over: the receiver of the earlier one hears nothing more.
TEST_F(UpdateTest, EarlierUpdateNeverReachesTheLaterReceiver) {
    Release r;
    r.files = TenFiles();
    ServeToPackage100(r);

    std::vector<State> first;
    // BeginUpdate is called directly so that this receiver writes to its own list and not to the
    // fixture's record, which belongs to the later update.
    manager()->BeginUpdate("1.0.0", [&](bool, State s, const ResUpdate::ResourcesUpdateParam&) { first.push_back(s); });
    // Stepping stops at the first report, so the takeover happens while the earlier update is
    // still under way.
    ASSERT_TRUE(StepUntil([&] { return !first.empty(); }));
    ASSERT_EQ(first, std::vector<State>{State::GetGameConfigs});

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(first, std::vector<State>{State::GetGameConfigs});
    EXPECT_EQ(Sequence(), FullUpdateSequence());
    EXPECT_EQ(DataBundles(), Prints(r.files));

    // Taken over in the same frame: the earlier update's first state is still queued and must not
    // reach the later receiver either.
    first.clear();
    manager()->BeginUpdate("1.0.0", [&](bool, State s, const ResUpdate::ResourcesUpdateParam&) { first.push_back(s); });
    Begin("1.0.0");
    RunToFinish();
    EXPECT_TRUE(first.empty());
    // The bundles are in place from the run before, but 1.0.0 is passed again, so the manifest is
    // fetched and nothing is downloaded.
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles, State::Success}));
}

}  // namespace
}  // namespace updatetest

namespace updatetest {
namespace {

// A bundle of 50 MiB and more arrives, is checked in full, and, once current, is not downloaded
// again by the next update (its CRC is computed like any other's).
TEST_F(UpdateTest, FileOfFiftyMebibytesSucceedsAndIsNotFetchedAgain) {
    Release r;
    // The size is 50 * 1024 * 1024 + 1, one byte past 50 MiB.
    r.files = {{"lz4/big.resbk", Pattern(52428801, 9)}, {"lz4/small.resbk", "small"}};
    auto& server = ServeToPackage100(r);

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), FullUpdateSequence());
    EXPECT_EQ(seen.back().version, "1.0.1");
    EXPECT_EQ(manager()->progress()->FailedNum, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 50 MiB strings.
    EXPECT_TRUE(Read(Data("lz4/big.resbk")) == r.files["lz4/big.resbk"]);

    // The server moves on with a new small file only: the big one stays.
    r.version = "1.0.2";
    r.files["lz4/small.resbk"] = "small 2";
    Publish(r);
    Begin("1.0.1");
    RunToFinish();
    EXPECT_EQ(seen.back().version, "1.0.2");
    // The counts cover both updates: the big file was fetched in the first only, the small one
    // once in each.
    EXPECT_EQ(server.CountOf("/Android/lz4/big.resbk"), 1);
    EXPECT_EQ(server.CountOf("/Android/lz4/small.resbk"), 2);
}

}  // namespace
}  // namespace updatetest
