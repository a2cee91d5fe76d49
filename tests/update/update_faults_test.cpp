// Faults of the server and the network at every step, and the retry that follows each: a second
// BeginUpdate on a sound server ends in Success with exactly the server's files, fetching only
// what had not arrived.
#include "support/local_servers.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

using engine::LogType;
using GameLogic::AppConst;

const std::vector<State> kFilesFailed = {State::GetGameConfigs, State::DownLoadVersionFiles, State::DownLoadWithWifi,
                                         State::UpdateResourcesProgress, State::UpdateResourcesFailed};

class UpdateFaultTest : public UpdateTest {
protected:
    void SetUp() override {
        release.files = TenFiles();
        Publish(release);
        InitPackage("1.0.0");
    }
    // The retry on a fault-free server: Success with the server's files, and the names fetched.
    std::vector<std::string> RetryConverges() {
        auto& sound = Serve();
        UseResUrl(sound.url());
        // The controller starts again from the recorded version: a failed update recorded none.
        Begin("1.0.0");
        RunToFinish();
        EXPECT_EQ(seen.back().state, State::Success) << "retry ended in " << LastName();
        EXPECT_EQ(seen.back().version, release.version);
        ExpectOnlyLastFinishes();
        EXPECT_EQ(DataBundles(), Prints(release.files));
        std::vector<std::string> fetched;
        for (const auto& t : sound.targets())
            if (t.starts_with("/Android/lz4/")) fetched.push_back(t.substr(9));
        return fetched;
    }
    Release release;
};

TEST_F(UpdateFaultTest, VersionFileUnusable) {
    struct Case {
        const char* name;
        std::optional<std::string> body;  // served as version.txt
        int status;                       // answered instead, 0: none
    };
    const Case cases[] = {
        {"not JSON", "version=1.0.1", 0},
        {"a JSON array", "[\"1.0.1\"]", 0},
        {"empty", "", 0},
        // An object that names no version: recording "" as the resource version would be wrong.
        {"no version member", "{\"packageVersion\":\"1.0\",\"channel\":\"official\",\"subChannel\":\"cn\"}", 0},
        {"empty version", "{\"version\":\"\",\"packageVersion\":\"1.0\"}", 0},
        {"version not a string", "{\"version\":1.2,\"packageVersion\":\"1.0\"}", 0},
        {"404", std::nullopt, 404},
        {"500", std::nullopt, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(release);
        if (c.body) Write(serverRoot() + "version.txt", *c.body);
        kvbdev::FaultOptions faults;
        if (c.status) faults.statusByPath["/Android/version.txt"] = c.status;
        auto& server = Serve(faults);
        UseResUrl(server.url());

        Begin("1.0.0");
        RunToFinish();
        EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::GetGameConfigsFailed}));
        ExpectOnlyLastFinishes();
        EXPECT_EQ(server.CountOf("/Android/files.resbk"), 0);
        EXPECT_TRUE(DataBundles().empty());
    }
    Publish(release);
    RetryConverges();
}

TEST_F(UpdateFaultTest, MissingConfigFileIsSkipped) {
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/config.txt"] = 404;
    auto& server = Serve(faults);
    UseResUrl(server.url());

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), FullUpdateSequence());
    EXPECT_EQ(DataBundles(), Prints(release.files));
    EXPECT_TRUE(Logged(LogType::Log, "config.txt 下载失败/为空, 跳过 config 步骤继续走 version.txt"));
    EXPECT_FALSE(log->Contains("www.text.config:"));
}

TEST_F(UpdateFaultTest, ServerDown) {
    UseResUrl("http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/");
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::GetGameConfigsFailed}));
    ExpectOnlyLastFinishes();
    EXPECT_TRUE(RetryConverges().size() == 10);
}

TEST_F(UpdateFaultTest, ManifestDownloadFailsWithoutFinishing) {
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/files.resbk"] = 404;
    auto& server = Serve(faults);
    UseResUrl(server.url());

    Begin("1.0.0");
    RunUntil(State::DownLoadVersionFilesFailed);
    engine->StepSeconds(0.2);
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles,
                                              State::DownLoadVersionFilesFailed}));
    for (const auto& s : seen) EXPECT_FALSE(s.isFinish);
    EXPECT_TRUE(Logged(LogType::Log, "ResUpdate=====>DownLoadVersionFilesFinishCallBack,FileName:files.resbk,IsSuccess:False"));
    EXPECT_FALSE(fs::exists(Data("files.resbk")));
    EXPECT_EQ(RetryConverges().size(), 10u);
}

// A proxy's error page answered with 200 in place of the manifest.
TEST_F(UpdateFaultTest, UnreadableManifestIsDeletedAndFinishes) {
    Write(serverRoot() + "files.resbk", "<html><body>503 busy</body></html>");
    Write(Data("lz4/kept.resbk"), "cached");
    auto& server = Serve();
    UseResUrl(server.url());

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles,
                                              State::DownLoadVersionFilesFailed}));
    ExpectOnlyLastFinishes();
    EXPECT_FALSE(fs::exists(Data("files.resbk")));
    EXPECT_EQ(Read(Data("lz4/kept.resbk")), "cached");
    for (const auto& t : server.targets()) EXPECT_FALSE(t.starts_with("/Android/lz4/")) << t;

    WriteServerManifest(release.version);
    EXPECT_EQ(RetryConverges().size(), 10u);
    EXPECT_FALSE(fs::exists(Data("lz4/kept.resbk")));  // not in the release: a stale bundle
}

// Names that would reach outside the data directory, the shell's own files, and repeats: the whole
// manifest is refused, nothing is fetched, written or deleted.
TEST_F(UpdateFaultTest, HostileManifestNamesAreRefused) {
    const std::string crc = "123";
    struct Case {
        const char* name;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"parent", {"lz4/f0.resbk", "../escape.resbk"}},
        {"deep parent", {"lz4/../../escape.resbk"}},
        {"absolute", {"/tmp/escape.resbk"}},
        {"version file", {"lz4/f0.resbk", "version.txt"}},
        {"config file", {"config.txt"}},
        {"override file", {"env_override.txt"}},
        {"language file", {"Language.json"}},
        {"the manifest", {"files.resbk"}},
        {"repeated", {"lz4/f0.resbk", "lz4/f0.resbk"}},
        {"empty", {""}},
    };
    // Something outside the data directory, a link out of it, and a stale bundle inside it: all
    // must stay as they are.
    const std::string outside = (root.path() / "outside").string();
    Write(outside + "/victim.resbk", "victim");
    fs::create_symlink(outside, Data("link"));
    Write(Data("lz4/stale.resbk"), "stale");
    Write(Data("version.txt"), "{\"version\":\"1.0.0\"}");
    auto before = Fingerprints(root.str());
    auto& server = Serve();
    UseResUrl(server.url());

    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"through a link", {"link/victim.resbk"}});
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        std::vector<ResUpdate::ResourceFile> files;
        for (const auto& n : c.names) {
            ResUpdate::ResourceFile f(n, crc);
            f.id = static_cast<int32_t>(files.size() + 1);
            f.size = 10;
            files.push_back(f);
        }
        WriteServerManifest(files, release.version);
        Begin("1.0.0");
        RunToFinish();
        EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles,
                                                  State::DownLoadVersionFilesFailed}));
        ExpectOnlyLastFinishes();
        EXPECT_FALSE(fs::exists(Data("files.resbk")));
        auto after = Fingerprints(root.str());
        // The only changes allowed: the configuration copy the server's config.txt refreshed, and
        // the marker of an update that decided to download and did not finish.
        after.erase("data/Android/config.txt");
        after.erase("data/Android/update.unfinished");
        auto expected = before;
        expected.erase("data/Android/config.txt");
        EXPECT_EQ(after, expected);
    }
    for (const auto& t : server.targets()) EXPECT_FALSE(t.starts_with("/Android/lz4/")) << t;

    WriteServerManifest(release.version);
    EXPECT_EQ(RetryConverges().size(), 10u);
    EXPECT_EQ(Read(outside + "/victim.resbk"), "victim");
}

// One file of ten goes wrong in each way a transfer can; the other nine arrive and stay, and the
// retry fetches the one that did not.
TEST_F(UpdateFaultTest, OneFileOfTenFails) {
    struct Case {
        const char* name;
        kvbdev::FaultOptions faults;
        bool changeServedBytes = false;  // the server's copy differs from the manifest
    };
    const std::string bad = "/Android/lz4/f4.resbk";
    std::vector<Case> cases;
    {
        Case c{"404", {}};
        c.faults.statusByPath[bad] = 404;
        cases.push_back(c);
    }
    {
        Case c{"stalled body", {}};
        c.faults.pathGlob = bad;
        c.faults.stallAfter = 1000;
        cases.push_back(c);
    }
    {
        Case c{"dropped connection", {}};
        c.faults.pathGlob = bad;
        c.faults.dropAfter = 1000;
        cases.push_back(c);
    }
    {
        Case c{"longer length announced", {}};
        c.faults.pathGlob = bad;
        c.faults.wrongLength = 500;
        cases.push_back(c);
    }
    {
        Case c{"shorter length announced", {}};
        c.faults.pathGlob = bad;
        c.faults.wrongLength = -500;
        cases.push_back(c);
    }
    cases.push_back({"bytes differ from the manifest", {}, true});

    ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(AppConst::PersistentDataPath);
        fs::create_directories(AppConst::PersistentDataPath);
        ResUpdate::ResourceManifest::ResetForTesting();
        Publish(release);
        if (c.changeServedBytes) Write(serverRoot() + bad.substr(9), "changed on the server");
        auto& server = Serve(c.faults);
        UseResUrl(server.url());

        Begin("1.0.0");
        RunToFinish();
        EXPECT_EQ(Sequence(), kFilesFailed);
        ExpectOnlyLastFinishes();
        EXPECT_EQ(manager()->progress()->SuccessNum, 9);
        EXPECT_EQ(manager()->progress()->FailedNum, 1);
        auto arrived = DataBundles();
        auto expected = release.files;
        expected.erase(bad.substr(9));
        arrived.erase(bad.substr(9));  // a file that differs from the manifest may stay; it is fetched again
        EXPECT_EQ(arrived, Prints(expected));
        EXPECT_TRUE(log->Contains("load fail==============="));

        // A fresh download writes in place: when every byte arrived before the transfer failed
        // (a length announced too long), the copy is already the server's and is not fetched again.
        const bool leftComplete = Read(Data(bad.substr(9))) == release.files.at(bad.substr(9));
        Publish(release);
        EXPECT_EQ(RetryConverges(), leftComplete ? std::vector<std::string>{} : std::vector<std::string>{bad.substr(9)});
    }
}

// The failures come first, the rest is slow: the failed state waits for all ten.
TEST_F(UpdateFaultTest, TwoFailuresReportedAfterAllTenFinish) {
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/lz4/f0.resbk"] = 404;
    faults.statusByPath["/Android/lz4/f1.resbk"] = 500;
    faults.pathGlob = "/Android/lz4/*";
    faults.rateKbps = 800;
    auto& server = Serve(faults);
    UseResUrl(server.url());

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), kFilesFailed);
    ExpectOnlyLastFinishes();
    const auto& p = *manager()->progress();
    EXPECT_EQ(p.SuccessNum, 8);
    EXPECT_EQ(p.FailedNum, 2);
    EXPECT_EQ(manager()->pendingDownloads(), 0u);
    // Every progress report before the end saw fewer than ten files finished.
    auto expected = release.files;
    expected.erase("lz4/f0.resbk");
    expected.erase("lz4/f1.resbk");
    EXPECT_EQ(DataBundles(), Prints(expected));
    int failLines = 0;
    for (const auto& line : log->texts(LogType::Error))
        if (line.starts_with("load fail===============")) {
            ++failLines;
            const std::string name = line.substr(std::string("load fail===============").size());
            EXPECT_TRUE(expected.count(name)) << "the completing file was one of the slow ones: " << name;
        }
    EXPECT_EQ(failLines, 1);

    auto fetched = RetryConverges();
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"lz4/f0.resbk", "lz4/f1.resbk"}));
}

// The network goes away while files are being fetched: the waiting ones fail, the update ends
// failed once every file has finished, and the retry on a network fetches only the rest.
TEST_F(UpdateFaultTest, ReachabilityLostMidUpdate) {
    kvbdev::FaultOptions faults;
    faults.pathGlob = "/Android/lz4/*";
    faults.rateKbps = 400;
    auto& server = Serve(faults);
    UseResUrl(server.url());

    Begin("1.0.0");
    RunUntil(State::UpdateResourcesProgress);
    platform::desktop::SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    RunToFinish();
    EXPECT_EQ(Sequence(), kFilesFailed);
    ExpectOnlyLastFinishes();
    const auto& p = *manager()->progress();
    EXPECT_EQ(p.SuccessNum + p.FailedNum, 10);
    EXPECT_GE(p.FailedNum, 1);
    EXPECT_LE(p.SuccessNum, ResUpdate::ResourceDownloadManager::MAX_DOWNLOAD_THREADS_COUNT);
    const size_t arrived = DataBundles().size();
    EXPECT_EQ(static_cast<int>(arrived), p.SuccessNum);

    platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(RetryConverges().size(), 10 - arrived);
}

// On carrier data the queue's first network check drops the waiting manifest request (its status
// starts at not reachable); the retry goes on and asks before fetching over carrier data.
// A fresh start on mobile data: the download queue starts from the network in force, so the first
// manifest request runs (it used to be dropped as a network change, failing every first start) and
// the user is asked about the files.
TEST_F(UpdateFaultTest, CarrierDataFirstStartAsksWithoutAFailedManifest) {
    platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    auto& server = Serve();
    UseResUrl(server.url());

    Begin("1.0.0", /*agree=*/false);
    RunUntil(State::DownLoadFromNoWifi);
    engine->StepSeconds(0.2);
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles, State::DownLoadFromNoWifi}));
    int64_t total = 0;
    for (const auto& [name, bytes] : release.files) total += static_cast<int64_t>(bytes.size());
    EXPECT_EQ(seen.back().offerTotal, total);
    EXPECT_TRUE(DataBundles().empty()) << "nothing is fetched before the user agrees";
    EXPECT_EQ(server.CountOf("/Android/files.resbk"), 1);
    for (const auto& s : seen) EXPECT_FALSE(s.isFinish);

    ASSERT_TRUE(pendingStart_);
    pendingStart_();
    RunToFinish();
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles, State::DownLoadFromNoWifi,
                                              State::UpdateResourcesProgress, State::Success}));
    EXPECT_EQ(DataBundles(), Prints(release.files));
}

}  // namespace
}  // namespace updatetest

namespace updatetest {
namespace {

// A new BeginUpdate while the earlier update's files are still being fetched: the queue ignores a
// second request for a name it already holds, so the later update has to take those transfers
// over, or it would wait for them forever.
TEST_F(UpdateFaultTest, NewUpdateWhileFilesAreInFlightConverges) {
    kvbdev::FaultOptions faults;
    faults.pathGlob = "/Android/lz4/*";
    faults.rateKbps = 1600;
    auto& server = Serve(faults);
    UseResUrl(server.url());

    std::vector<State> first;
    manager()->BeginUpdate("1.0.0", [&](bool, State s, const ResUpdate::ResourcesUpdateParam& param) {
        first.push_back(s);
        if (auto* offer = std::get_if<ResUpdate::DownloadOffer>(&param)) offer->startAction();
    });
    ASSERT_TRUE(StepUntil([&] { return !first.empty() && first.back() == State::UpdateResourcesProgress; }));
    const size_t firstSeen = first.size();

    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(first.size(), firstSeen) << "the earlier receiver heard of the later update";
    EXPECT_EQ(seen.back().state, State::Success) << "ended in " << LastName();
    EXPECT_EQ(seen.back().version, "1.0.1");
    ExpectOnlyLastFinishes();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().state, State::GetGameConfigs) << "a state of the earlier update came first";
    EXPECT_EQ(DataBundles(), Prints(release.files));
}

// The same for the manifest: the earlier update's manifest request is still stalled when the later
// update asks for its own.
TEST_F(UpdateFaultTest, NewUpdateWhileTheManifestIsStalledConverges) {
    ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(800);
    kvbdev::FaultOptions faults;
    faults.pathGlob = "/Android/files.resbk";
    faults.stallAfter = 10;
    auto& stalled = Serve(faults);
    UseResUrl(stalled.url());
    std::vector<State> first;
    manager()->BeginUpdate("1.0.0", [&](bool, State s, const ResUpdate::ResourcesUpdateParam&) { first.push_back(s); });
    ASSERT_TRUE(StepUntil([&] { return stalled.CountOf("/Android/files.resbk") > 0; }));

    auto& sound = Serve();
    UseResUrl(sound.url());
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(first, (std::vector<State>{State::GetGameConfigs, State::DownLoadVersionFiles}));
    EXPECT_EQ(Sequence(), FullUpdateSequence());
    EXPECT_EQ(DataBundles(), Prints(release.files));
    EXPECT_EQ(sound.CountOf("/Android/files.resbk"), 1);
}

}  // namespace
}  // namespace updatetest

namespace updatetest {
namespace {

// A server that accepts and never answers: both text requests give up after their wait and the
// update ends failed instead of hanging. The wait is the shell's response time-out, set short here
// (TearDown puts back the default of 10 s).
TEST_F(UpdateFaultTest, SilentServerEndsTheUpdate) {
    engine::WebRequestSettings::SetReadTimeoutMs(1000);
    testsupport::SilentServer silent;
    UseResUrl(silent.url());
    Begin("1.0.0");
    ASSERT_TRUE(StepUntil([&] { return Finished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::GetGameConfigsFailed}));
    EXPECT_TRUE(Logged(LogType::Log, "config.txt 下载失败/为空, 跳过 config 步骤继续走 version.txt"));
    EXPECT_GE(silent.acceptedCount(), 2);
}

// A receiver that retries from inside the finishing callback keeps its new callback: the old one
// is dropped before the call, not after.
TEST_F(UpdateFaultTest, RetryFromTheFinishingCallback) {
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/version.txt"] = 503;
    auto& failing = Serve(faults);
    auto& sound = Serve();
    UseResUrl(failing.url());
    int retries = 0;
    std::function<void(bool, State, const ResUpdate::ResourcesUpdateParam&)> onState;
    onState = [&](bool isFinish, State s, const ResUpdate::ResourcesUpdateParam& param) {
        seen.push_back({isFinish, s});
        if (auto* v = std::get_if<std::string>(&param)) seen.back().version = *v;
        if (auto* offer = std::get_if<ResUpdate::DownloadOffer>(&param)) offer->startAction();
        if (s == State::GetGameConfigsFailed && retries++ == 0) {
            UseResUrl(sound.url());
            manager()->BeginUpdate("1.0.0", onState);
        }
    };
    manager()->BeginUpdate("1.0.0", onState);
    ASSERT_TRUE(StepUntil([&] { return !seen.empty() && seen.back().state == State::Success; }));
    engine->StepSeconds(0.1);
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::GetGameConfigsFailed, State::GetGameConfigs,
                                              State::DownLoadVersionFiles, State::DownLoadWithWifi,
                                              State::UpdateResourcesProgress, State::Success}));
    EXPECT_EQ(seen.back().version, "1.0.1");
    EXPECT_EQ(DataBundles(), Prints(release.files));
}

}  // namespace
}  // namespace updatetest
