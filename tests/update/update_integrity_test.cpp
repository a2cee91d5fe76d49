// What a failed update leaves behind and what a hostile server can make the update do: a failed
// update's files never pass for a release, the version file is read no further than its parser
// takes, the bundle key never reaches the log, and byte counts never wrap.
#include <atomic>

#include "download/raw_http_server.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

using engine::LogType;
using GameLogic::AppConst;

class UpdateIntegrityTest : public UpdateTest {
protected:
    // A release of ten files on a local server, and a 1.0.0 package pointed at it.
    DevServer& ServeTenFilesToPackage100() {
        Release r;
        r.files = TenFiles();
        return ServeToPackage100(r);
    }
};

// An update to 1.0.1 fails half way (one file is refused), and the server goes back to 1.0.0, the
// version the data folder still records. Versions agree, but the files of the failed release are
// in force: the manifest is compared and exactly the 1.0.0 files are put back.
TEST_F(UpdateIntegrityTest, AFailedUpdateIsComparedAgainEvenWhenTheVersionsAgree) {
    Release old;
    old.version = "1.0.0";
    old.files = TenFiles(1);
    Release next;
    next.files = TenFiles(2);
    next.files["lz4/only101.resbk"] = "only in 1.0.1";
    Publish(next);
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/lz4/f9.resbk"] = 404;
    auto& failing = Serve(faults);
    InitPackage("1.0.0");
    // The data folder holds 1.0.0's files, as an earlier update left them.
    for (const auto& [name, bytes] : old.files) Write(Data(name), bytes);
    UseResUrl(failing.url());
    Begin("1.0.0");
    RunToFinish();
    ASSERT_EQ(seen.back().state, State::UpdateResourcesFailed);
    EXPECT_TRUE(fs::exists(Data("update.unfinished")));
    EXPECT_NE(DataBundles(), Prints(old.files));  // files of 1.0.1 are in force now

    Publish(old);
    auto& rolledBack = Serve();
    UseResUrl(rolledBack.url());
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), FullUpdateSequence());
    EXPECT_EQ(seen.back().version, "1.0.0");
    EXPECT_TRUE(log->Contains("上次更新未完成"));
    EXPECT_FALSE(Logged(LogType::Log, "version:1.0.0,无需更新，更新完成"));
    EXPECT_EQ(DataBundles(), Prints(old.files));
    EXPECT_FALSE(fs::exists(Data("update.unfinished")));

    // Complete now: the next start with the same versions has nothing to do.
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::Success}));
}

// Stray temporary files (of a killed download or a killed atomic write) are swept by the next
// comparison; the marker and the shell's own files are not.
TEST_F(UpdateIntegrityTest, StrayTemporaryFilesAreSwept) {
    ServeTenFilesToPackage100();
    Write(Data("lz4/f3.resbk.tmp"), "half a file");
    Write(Data("lz4/gone.resbk.tmp"), "of a release long gone");
    Write(Data(".version.txt.a1b2c3d4.tmp"), "{\"version\":");
    Write(Data("notes.txt"), "the user's");
    Begin("1.0.0");
    RunToFinish();
    ASSERT_EQ(seen.back().state, State::Success);
    for (const char* gone : {"lz4/f3.resbk.tmp", "lz4/gone.resbk.tmp", ".version.txt.a1b2c3d4.tmp"})
        EXPECT_FALSE(fs::exists(Data(gone))) << gone;
    EXPECT_TRUE(fs::exists(Data("notes.txt")));
    EXPECT_EQ(DataBundles().count("notes.txt"), 1u);
}

// The server copy of the version file carries the bundle key: the log shows it redacted.
TEST_F(UpdateIntegrityTest, TheVersionLineRedactsTheBundleKey) {
    Release r;
    r.files = TenFiles();
    Publish(r);
    const std::string text = R"({"version":"1.0.1","packageVersion":"1.0","EncyptKey":"s3cr3t-bundle-key","channel":"official","subChannel":"cn"})";
    Write(serverRoot() + "version.txt", text);
    auto& server = Serve();
    InitPackage("1.0.0");
    UseResUrl(server.url());
    Begin("1.0.0");
    RunToFinish();
    EXPECT_TRUE(Logged(LogType::Log, "www.text.version:" + GameLogic::Version::Redacted(text)));
    EXPECT_FALSE(log->Contains("s3cr3t-bundle-key"));
}

// A version file that never ends is read no further than its parser's limit: the request stops
// there (it used to read up to the 256 MiB general limit), and the update reports the failure.
TEST_F(UpdateIntegrityTest, AnEndlessVersionFileStopsAtTheParserLimit) {
    std::atomic<size_t> sent{0};
    testsupport::RawHttpServer server([&](const testsupport::RawRequest& req, testsupport::RawConnection& c) {
        if (req.path != "/Android/version.txt") {
            c.SendResponse(404, "");
            return;
        }
        if (!c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
        const std::string piece = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        while (!server.stopping() && sent < (300u << 20) && c.Send(piece)) sent += piece.size();
    });
    InitPackage("1.0.0");
    UseResUrl(server.url("/"));
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(Sequence(), (std::vector<State>{State::GetGameConfigs, State::GetGameConfigsFailed}));
    // The limit plus what the loopback's socket buffers held.
    EXPECT_LT(sent.load(), 32u << 20);
    engine.reset();
}

// A manifest answer announcing 10 GiB is refused at its header, not written up to any size.
TEST_F(UpdateIntegrityTest, AManifestAnnouncingTenGibibytesIsRefusedAtOnce) {
    std::atomic<size_t> sent{0};
    testsupport::RawHttpServer server([&](const testsupport::RawRequest& req, testsupport::RawConnection& c) {
        if (req.path == "/Android/version.txt") {
            c.SendResponse(200, R"({"version":"1.0.1","packageVersion":"1.0","channel":"official","subChannel":"cn"})");
        } else if (req.path == "/Android/files.resbk") {
            if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n")) return;
            const std::string block(64 * 1024, 'm');
            while (!server.stopping() && sent < (300u << 20) && c.Send(block)) sent += block.size();
        } else {
            c.SendResponse(404, "");
        }
    });
    InitPackage("1.0.0");
    UseResUrl(server.url("/"));
    Begin("1.0.0");
    RunUntil(State::DownLoadVersionFilesFailed);
    EXPECT_LT(sent.load(), 32u << 20);
    EXPECT_FALSE(fs::exists(Data("files.resbk")));
    EXPECT_FALSE(fs::exists(Data("files.resbk.tmp")));
    engine.reset();
}

// The state last reported and whether the update still runs, for the run's summary.
TEST_F(UpdateIntegrityTest, TheCurrentStepIsReadable) {
    ServeTenFilesToPackage100();
    EXPECT_FALSE(manager()->updateRunning());
    Begin("1.0.0", /*agree=*/false);
    EXPECT_TRUE(manager()->updateRunning());
    RunUntil(State::DownLoadWithWifi);
    EXPECT_TRUE(manager()->updateRunning());
    EXPECT_EQ(manager()->lastState(), State::DownLoadWithWifi);
    ASSERT_TRUE(pendingStart_);
    pendingStart_();
    RunToFinish();
    EXPECT_FALSE(manager()->updateRunning());
    EXPECT_EQ(manager()->lastState(), State::Success);
}

// Sizes past the bound are refused with the manifest; sums of allowed sizes are exact.
TEST_F(UpdateIntegrityTest, HugeSizesAreRefusedAndTotalsDoNotWrap) {
    ServeTenFilesToPackage100();
    auto entry = [](const std::string& name, int64_t size) {
        ResUpdate::ResourceFile f(name, "1");
        f.size = size;
        return f;
    };
    WriteServerManifest({entry("lz4/a.resbk", int64_t{1} << 62), entry("lz4/b.resbk", int64_t{1} << 62)}, "1.0.1");
    Begin("1.0.0", /*agree=*/false);
    RunToFinish();
    EXPECT_EQ(seen.back().state, State::DownLoadVersionFilesFailed);
    for (const auto& s : seen) EXPECT_FALSE(s.offerTotal.has_value());

    const int64_t tib = ResUpdate::ResourceFiles::kMaxEntryBytes;
    WriteServerManifest({entry("lz4/a.resbk", tib), entry("lz4/b.resbk", tib), entry("lz4/c.resbk", tib)}, "1.0.1");
    Begin("1.0.0", /*agree=*/false);
    RunUntil(State::DownLoadWithWifi);
    EXPECT_EQ(seen.back().offerTotal, 3 * tib);
}

}  // namespace
}  // namespace updatetest
