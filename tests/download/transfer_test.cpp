// What one download does against servers that behave, stall, drop, lie or refuse: the time-outs,
// the resumable mode's range request and checks, the failure reasons, refused names, late events
// after reuse, form posts and TLS.
#include <gtest/gtest.h>

#include <dirent.h>

#include "download/download_fixture.h"
#include "download/raw_http_server.h"
#include "support/local_servers.h"
#include "update/download/download_transfer_worker.h"
#include "update/file_to_crc32.h"

namespace {

using namespace testsupport;
using ResUpdate::FileToCRC32;
using ResUpdate::ThreadDownloader;
namespace fs = std::filesystem;

// The path already holds a file, so the body comparison at the end shows real replacement: bytes
// appended to the old contents, or the old contents kept, would both fail it.
TEST_F(DownloadTest, FreshDownloadReplacesTheFileAndReportsProgress) {
    const std::string body = Pattern(300000);
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { c.SendResponse(200, body); });
    Write("dir/a b.bin", "old contents");
    Fetch("a b.bin", server.url("/res/"), "dir/");
    ASSERT_TRUE(WaitFinished("a b.bin"));
    auto& o = outcomes["a b.bin"];
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.finishCalls, 1);
    // The last progress report has to show the finished state, with size and total both at
    // 300,000, so a progress display fed by it ends at full.
    EXPECT_EQ(o.lastSize, 300000);
    EXPECT_EQ(o.lastTotal, 300000);
    EXPECT_EQ(ReadFile(pathOf("dir/a b.bin")), body);
    // A hard assertion, because the lines below index the first request and would read past an
    // empty vector.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/res/a%20b.bin");  // the name is one path, encoded
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_TRUE(server.requests()[0].header("range").empty());
}

// One stall per row. The name becomes the test's suffix through the generator lambda, so it may
// hold only letters, digits and underscores and must be unique in the suite.
struct TimeoutCase {
    const char* name;
    bool silent;  // accepts and never answers
    const char* errorMsg;
    const char* logLine;
};

class DownloadTimeoutTest : public DownloadTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(DownloadTimeoutTest, FailsWithItsReason) {
    const auto& tc = GetParam();
    // The gate is declared before the server so that it is destroyed after it: the handler
    // captures it by reference and may still be waiting on it when the test body ends. Nothing in
    // the test body opens it.
    Gate never;
    RawHttpServer answering([&](const RawRequest&, RawConnection& c) {
        // Promises 5,000 bytes, sends 1,000 and then blocks with the connection still held. The
        // client has neither an end of body nor a closed connection to react to, so waiting too
        // long for the next read is what has to end the transfer.
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + Pattern(1000));
        never.Wait();
    });
    answering.Track(never);
    SilentServer silent;
    const std::string base = tc.silent ? silent.url("/") : answering.url("/");
    Fetch("t.bin", base);
    ASSERT_TRUE(WaitFinished("t.bin"));
    EXPECT_FALSE(outcomes["t.bin"].success);
    EXPECT_EQ(outcomes["t.bin"].errorMsg, tc.errorMsg);
    // An empty logLine means the case makes no claim about the log; the Response row uses this.
    if (*tc.logLine) {
        EXPECT_TRUE(log->Contains(tc.logLine));
    }
    if (!tc.silent) {
        // The 1,000 bytes that arrived before the stall must have been reported as progress even
        // though the download fails. The silent server sends no body, so there is no such figure
        // to check.
        EXPECT_EQ(outcomes["t.bin"].lastSize, 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, DownloadTimeoutTest,
                         ::testing::Values(TimeoutCase{"Read", false, "read timeout", "Failed to download file t.bin, BeginRead timeout!"},
                                           TimeoutCase{"Response", true, "response timeout", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resumable downloads against a server that serves a 5,000-byte file in one of three ways.
enum class RangeMode { Honour, Ignore, Unsatisfiable };

// One row describes the state on disk before the start, what the caller expects, how the server
// treats the range, and what must be left afterwards. The last two fields have defaults, so only
// rows that differ from one request starting at tmpBytes spell them out.
struct ResumeCase {
    const char* name;
    // Zero means that no ".tmp" is written at all, not that an empty one exists.
    size_t tmpBytes;     // already in the ".tmp"
    int64_t fileSize;    // expected size handed to the queue
    bool rightCrc;       // else a wrong CRC; crcEmpty overrides
    bool crcEmpty;
    RangeMode mode;
    const char* errorMsg;  // empty = success
    bool tmpRemains;
    int requests = 1;                  // requests the server sees
    long long rangeFrom = -1;          // the range asked for; -1 = from tmpBytes
};

class ResumeTest : public DownloadTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, RangeRequestAndChecks) {
    const auto& tc = GetParam();
    const std::string file = Pattern(5000, 7);
    RawHttpServer server([&](const RawRequest& req, RawConnection& c) {
        long long from = 0;
        // Without a matching header sscanf stores nothing and from stays 0, so the whole file is
        // served. With "bytes=1000-" it becomes 1000, and the Honour answer is the last 4,000
        // bytes labelled "bytes 1000-4999/5000".
        std::sscanf(req.header("range").c_str(), "bytes=%lld-", &from);
        switch (tc.mode) {
            case RangeMode::Honour:
                c.SendResponse(206, file.substr(static_cast<size_t>(from)),
                               {"Content-Range: bytes " + std::to_string(from) + "-4999/5000"});
                break;
            // Sends all 5,000 bytes although the client asked from 1000. The client has to drop
            // the partial it kept; appending would give 6,000 bytes and fail the content check
            // below.
            case RangeMode::Ignore: c.SendResponse(200, file); break;
            case RangeMode::Unsatisfiable: c.SendResponse(416, "", {"Content-Range: bytes */5000"}); break;
        }
    });
    // Up to 5,000 bytes the partial is a true prefix of the served file, so a correct resume gives
    // the right CRC. Beyond that it is the whole file plus filler: for 6,000 bytes, 1,000 times
    // 'x'.
    if (tc.tmpBytes) Write("r.bin.tmp", tc.tmpBytes <= file.size() ? file.substr(0, tc.tmpBytes) : file + std::string(tc.tmpBytes - file.size(), 'x'));
    // crcEmpty is tested first, so rightCrc has no effect in a row that sets it. "12345" stands
    // for a well-formed value that does not match the file.
    const std::string crc = tc.crcEmpty ? "" : tc.rightCrc ? FileToCRC32::GetStrCRC32(file) : "12345";
    FetchResumable("r.bin", server.url("/"), tc.fileSize, crc);
    ASSERT_TRUE(WaitFinished("r.bin"));

    ASSERT_EQ(server.requests().size(), static_cast<size_t>(tc.requests));
    if (tc.requests > 0) {
        // A row with 1,000 bytes and the default -1 expects "bytes=1000-". The 6,000-byte row sets
        // rangeFrom to 0 and expects "bytes=0-". With no partial the header is still required,
        // also as "bytes=0-".
        const long long from = tc.rangeFrom >= 0 ? tc.rangeFrom : static_cast<long long>(tc.tmpBytes);
        EXPECT_EQ(server.requests()[0].header("range"), "bytes=" + std::to_string(from) + "-");
    }
    const auto& o = outcomes["r.bin"];
    // The row's reason doubles as its verdict: an empty string means that the download must
    // succeed.
    EXPECT_EQ(o.success, *tc.errorMsg == '\0');
    EXPECT_EQ(o.errorMsg, tc.errorMsg);
    EXPECT_EQ(fs::exists(pathOf("r.bin.tmp")), tc.tmpRemains);
    if (o.success) {
        EXPECT_EQ(ReadFile(pathOf("r.bin")), file);
        // Progress counts the bytes already on disk, not just those received in this run: 1,000
        // kept plus 4,000 fetched must report 5,000. The complete partial reports 5,000 as well,
        // without any request.
        EXPECT_EQ(o.lastSize, 5000);
    } else {
        // No row creates r.bin beforehand, so its presence after a failure would mean that
        // unverified data was put in place.
        EXPECT_FALSE(fs::exists(pathOf("r.bin")));
    }
    // The std::string wrapper makes this a comparison of text; two const char pointers would be
    // compared by address. In the row concerned the server offers 4,000 bytes on top of 1,000
    // while the caller expects 4,000 in all, and the ".tmp" must still be exactly its first 1,000
    // bytes.
    if (tc.tmpRemains && std::string(tc.errorMsg) == "size verify failed") {
        EXPECT_EQ(ReadFile(pathOf("r.bin.tmp")), file.substr(0, tc.tmpBytes));  // kept for the next attempt
    }
}

// The rows are positional aggregates, so the order of ResumeCase's fields matters here: swapping
// the two neighbouring bools, for instance, would compile and silently test something else.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeTest,
    ::testing::Values(
        ResumeCase{"ResumesFrom1000", 1000, 5000, true, false, RangeMode::Honour, "", false},
        ResumeCase{"StartsAtZero", 0, 5000, true, false, RangeMode::Honour, "", false},
        ResumeCase{"NoCrcNoSize", 1000, 0, false, true, RangeMode::Honour, "", false},
        ResumeCase{"SizeDoesNotAddUp", 1000, 4000, true, false, RangeMode::Honour, "size verify failed", true},
        ResumeCase{"CrcMismatchDeletesTmp", 1000, 5000, false, false, RangeMode::Honour, "crc verify failed", false},
        ResumeCase{"WholeFileInsteadOfRangeRestarts", 1000, 5000, true, false, RangeMode::Ignore, "", false},
        ResumeCase{"UnsatisfiableRangeDeletesTmp", 1000, 5000, true, false, RangeMode::Unsatisfiable,
                   "response callback exception", false},
        // A run killed after the last byte and before the file was put in place: nothing to ask
        // for, only the checks.
        ResumeCase{"CompletePartialIsCheckedWithoutARequest", 5000, 5000, true, false, RangeMode::Honour, "", false, 0},
        ResumeCase{"CompletePartialWithAWrongCrcIsRemoved", 5000, 5000, false, false, RangeMode::Honour, "crc verify failed",
                   false, 0},
        // Longer than the file can be: starts over from the first byte.
        ResumeCase{"LongerPartialStartsOver", 6000, 5000, true, false, RangeMode::Honour, "", false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, DebugLinesOfTheResumableChecks) {
    const std::string file = Pattern(4000, 3);
    // Every request gets the same 4,000 bytes, so the three outcomes below differ only through the
    // size and CRC handed in.
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { c.SendResponse(200, file); });
    // The empty CRC leaves the size as the sole mismatch here. The next download has the right
    // size, so that it gets as far as the CRC check and fails there.
    FetchResumable("s.bin", server.url("/"), 5000, "");
    FetchResumable("c.bin", server.url("/"), 4000, "1");
    FetchResumable("ok.bin", server.url("/"), 4000, FileToCRC32::GetStrCRC32(file));
    ASSERT_TRUE(StepUntil([&] { return Finished("s.bin") && Finished("c.bin") && Finished("ok.bin"); }));
    EXPECT_TRUE(log->Contains("Http file invalid File s.bin size 4000, expected 5000!"));
    EXPECT_TRUE(log->Contains("Finish download crc check failed c.bin"));
    EXPECT_TRUE(log->Contains("Finish download success file ok.bin"));
}

// Fresh downloads that fail: the reason; the file in force stays as it was and nothing of the
// failed transfer is left (no partial file at the name, no ".tmp").
struct FailureCase {
    const char* name;
    // Writes the raw answer, so a row can break the protocol in ways a normal response helper
    // would not, such as promising more bytes than it sends.
    std::function<void(RawConnection&)> answer;
    const char* errorMsg;
};

class FailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsTheReason) {
    const auto& tc = GetParam();
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { tc.answer(c); });
    Write("f.bin", "stale");
    Fetch("f.bin", server.url("/"));
    ASSERT_TRUE(WaitFinished("f.bin"));
    EXPECT_FALSE(outcomes["f.bin"].success);
    EXPECT_EQ(outcomes["f.bin"].errorMsg, tc.errorMsg);
    EXPECT_EQ(ReadFile(pathOf("f.bin")), "stale");
    // symlink_status looks at the name itself and does not follow links, so even a dangling link
    // left at ".tmp" would be noticed; a plain exists would call that absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathOf("f.bin.tmp"))));
}

// The two short bodies (30,000 of 100,000 and 4,000 of 5,000) fail while reading, because the
// promised length is not reached. With no Content-Length the end of the connection is the only end
// of the body, so a cut transfer looks like a whole one, and the expected result is a failed size
// check instead of success.
INSTANTIATE_TEST_SUITE_P(
    Servers, FailureTest,
    ::testing::Values(
        FailureCase{"NotFound", [](RawConnection& c) { c.SendResponse(404, "<html>not here</html>"); }, "response callback exception"},
        FailureCase{"ServerError", [](RawConnection& c) { c.SendResponse(503, "busy"); }, "response callback exception"},
        FailureCase{"DropMidBody",
                    [](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Pattern(30000)); },
                    "read bytes exception"},
        FailureCase{"LongerContentLengthThanSent",
                    [](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + Pattern(4000)); },
                    "read bytes exception"},
        FailureCase{"NoContentLength",
                    [](RawConnection& c) { c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Pattern(4000)); },
                    "size verify failed"},
        FailureCase{"NothingAtAll", [](RawConnection&) {}, "response callback exception"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, RefusedConnectionAndNonHttpUrls) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
    Fetch("a.bin", closed);
    Fetch("b.bin", "file:///etc/");
    FetchPost("c.bin", closed, "k=v");
    // The three failures arise at different stages and need not end in the order they were
    // started, so the wait covers all of them before any outcome is read.
    ASSERT_TRUE(StepUntil([&] { return Finished("a.bin") && Finished("b.bin") && Finished("c.bin"); }));
    EXPECT_EQ(outcomes["a.bin"].errorMsg, "response callback exception");
    EXPECT_EQ(outcomes["b.bin"].errorMsg, "download exception");
    EXPECT_EQ(outcomes["c.bin"].errorMsg, "web exception");  // a form post fails while issuing
    EXPECT_FALSE(fs::exists(pathOf("b.bin")));
    EXPECT_TRUE(log->Contains("BeginGetResponse exception. source: ThreadDownloader, message: not an http(s) URL: file:///etc/."));
    EXPECT_TRUE(log->Contains("BeginGetResponse web exception."));
}

// The file string is used as given both for the queue and as the key into outcomes, including the
// empty name.
struct HostileName {
    const char* name;
    const char* file;
    const char* saveDir;
};

class HostileNameTest : public DownloadTest, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNameTest, FailsOnTheNextFrameAndWritesNothing) {
    const auto& tc = GetParam();
    // The server would answer with a real payload, so a name that slipped through would show up as
    // a request and a written file instead of failing for some other reason.
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { c.SendResponse(200, "payload"); });
    fs::create_directories(root.path() / "outside");
    // This link is a directory in the middle of a path ("link/evil"), while the two further down
    // are the final component. Checking only the last part of a name, or only its parents, would
    // miss one of the kinds.
    fs::create_symlink(root.path() / "outside", root_ + "link");
    // Links at the names themselves, in a directory that exists and at the top.
    fs::create_directories(root_ + "sub");
    std::ofstream(root_ + "sub/plain") << "x";
    fs::create_symlink(root.path() / "outside", root_ + "sub/evil");
    fs::create_symlink(root.path() / "outside", root_ + "toplink");
    // Taken before the start, so that the finish callback can be pinned to exactly one frame
    // later.
    const auto before = engine::Time::frameCount();
    queue()->StartDownload(tc.file, server.url("/"), tc.saveDir, ProgressFor(tc.file), FinishFor(tc.file));
    // The refusal must not call back from inside StartDownload: a caller may not have finished its
    // own bookkeeping at that point. The callbacks come with the next step.
    EXPECT_EQ(outcomes[tc.file].finishCalls, 0);
    engine->Step(1.0 / 60.0);
    EXPECT_EQ(outcomes[tc.file].finishCalls, 1);
    EXPECT_EQ(outcomes[tc.file].progressCalls, 1);
    EXPECT_EQ(outcomes[tc.file].finishFrame, before + 1);
    EXPECT_FALSE(outcomes[tc.file].success);
    // A refused name counts as finished but not successful, so code polling the queue does not
    // wait for it forever.
    EXPECT_TRUE(queue()->IsFinishDownload(tc.file));
    EXPECT_FALSE(queue()->IsDownloadSuccess(tc.file));
    // Gives a transfer that was started by mistake time to reach the server or the disk before the
    // checks for nothing happening.
    engine->StepSeconds(0.1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_empty(root.path() / "outside"));
    EXPECT_FALSE(fs::exists(root.path() / "data" / "evil"));
    // The refused request goes back to the pool like any other; otherwise each bad name would use
    // up a pooled object.
    EXPECT_EQ(queue()->downloadRequestPool().countInactive(), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
                         ::testing::Values(HostileName{"ParentDir", "../evil", ""}, HostileName{"Absolute", "/tmp/evil", ""},
                                           HostileName{"Backslash", "..\\evil", ""}, HostileName{"EmptySegment", "a//b", ""},
                                           HostileName{"Empty", "", ""}, HostileName{"ThroughALink", "link/evil", ""},
                                           HostileName{"LinkAtTheName", "sub/evil", ""}, HostileName{"LinkAtTheTop", "toplink", ""},
                                           HostileName{"SaveDirClimbs", "evil", "../"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request that timed out on a stalled server, its downloader reused for the next file, and then
// the stalled server waking up: nothing of the old request reaches the new one.
TEST_F(DownloadTest, LateCompletionNeverTouchesTheReusedDownloader) {
    Gate wake;
    std::atomic<bool> lateSendFailed{false};
    // Same length as slow.bin but a different pattern, so a mix of the two transfers cannot be
    // detected by size and shows only in the content comparison at the end.
    const std::string next = Pattern(200000, 9);
    RawHttpServer server([&](const RawRequest& req, RawConnection& c) {
        if (req.path == "/slow.bin") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + Pattern(1000, 5));
            wake.Wait();
            if (!c.Send(Pattern(199000, 5))) lateSendFailed = true;
        } else {
            c.SendResponse(200, next);
        }
    });
    server.Track(wake);
    auto first = Fetch("slow.bin", server.url("/"));
    // Read while the first request still owns the downloader, since reuse changes the value.
    const uint64_t oldGen = first->generation();
    ASSERT_TRUE(WaitFinished("slow.bin"));
    EXPECT_EQ(outcomes["slow.bin"].errorMsg, "read timeout");
    engine->Step(1.0 / 60.0);

    auto second = Fetch("next.bin", server.url("/"));
    // The rest of the test depends on this identity: with two separate downloaders the old events
    // would have no chance to hit the new request.
    ASSERT_EQ(second, first);  // the pool handed the same downloader out again
    EXPECT_NE(second->generation(), oldGen);
    engine->Step(1.0 / 60.0);
    // Opened only once the second request is under way, so the late 199,000 bytes come at the
    // moment they could do harm.
    wake.Open();
    // An event tagged with the old generation is refused and changes nothing.
    const int64_t bytesBefore = second->bytesSize();
    // Calls the handler directly, because the timing of real late bytes is not under the test's
    // control. The false return is the refusal, and the unchanged byte count shows that the four
    // bytes were not added.
    EXPECT_FALSE(second->OnTransferData(oldGen, "XXXX", 4));
    second->OnTransferTimeout(oldGen, true);
    EXPECT_EQ(second->bytesSize(), bytesBefore);

    ASSERT_TRUE(WaitFinished("next.bin"));
    EXPECT_TRUE(outcomes["next.bin"].success);
    EXPECT_EQ(ReadFile(pathOf("next.bin")), next);
    EXPECT_LE(ReadFile(pathOf("slow.bin")).size(), 1000u);
}

TEST_F(DownloadTest, FormPostSendsTheBodyAsUtf8Form) {
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { c.SendResponse(200, "ok"); });
    // The non-empty last argument turns the download into a POST. The three escaped bytes are one
    // UTF-8 character and must arrive unchanged.
    queue()->StartDownload("p.bin", server.url("/"), "", ProgressFor("p.bin"), FinishFor("p.bin"), "name=\xE5\x90\x8D&x=1");
    // A long form goes out without waiting for a "100 Continue" this server never sends.
    const std::string longForm = "k=" + std::string(2 << 20, 'v');
    queue()->StartDownload("long.bin", server.url("/"), "", ProgressFor("long.bin"), FinishFor("long.bin"), longForm);
    ASSERT_TRUE(StepUntil([&] { return Finished("long.bin"); }));
    EXPECT_TRUE(outcomes["long.bin"].success);
    ASSERT_TRUE(WaitFinished("p.bin"));
    EXPECT_TRUE(outcomes["p.bin"].success);
    ASSERT_EQ(server.requests().size(), 2u);
    // Both downloads are started together, so the order of arrival is not fixed; the short form is
    // picked out by its body.
    RawRequest req = server.requests()[0];
    if (req.body != "name=\xE5\x90\x8D&x=1") req = server.requests()[1];
    for (const auto& r : server.requests()) EXPECT_TRUE(r.header("expect").empty());
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded;charset=UTF-8");
    // Counted in bytes, not characters: 5 for "name=", 3 for the encoded character and 4 for
    // "&x=1" make 12.
    EXPECT_EQ(req.header("content-length"), "12");
    EXPECT_EQ(req.body, "name=\xE5\x90\x8D&x=1");
}

TEST_F(DownloadTest, HttpsTrustsOnlyTheConfiguredCa) {
    // This is about trust, not waiting: a loaded machine may take longer than the fixture's short
    // wait to answer a handshake.
    ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(10000);
    TestCertificates certs;
    LocalHttpServer https(certs);
    https.server().Get("/s.bin", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "application/octet-stream"); });
    https.Start();
    Fetch("s.bin", https.url("/"));  // system store: the throwaway CA is unknown
    ASSERT_TRUE(WaitFinished("s.bin"));
    EXPECT_FALSE(outcomes["s.bin"].success);
    EXPECT_EQ(outcomes["s.bin"].errorMsg, "response callback exception");

    // The setting is static and outlives a single request, so the second fetch of the same file
    // differs from the first only in its trust anchor. Clearing the outcomes keeps the earlier
    // failure from being taken for the new result.
    engine::WebRequestSettings::SetCaBundlePath(certs.caCertPath());
    outcomes.clear();
    Fetch("s.bin", https.url("/"));
    ASSERT_TRUE(WaitFinished("s.bin"));
    EXPECT_TRUE(outcomes["s.bin"].success);
    EXPECT_EQ(ReadFile(pathOf("s.bin")), "secret");
    // Locals of the test body are destroyed before the fixture's members, so without this reset
    // the engine would outlive the server it is connected to.
    engine.reset();  // connections go before the server
}

TEST(DownloadTls, OnlyAnErrorFreeCertificateIsAccepted) {
    using ResUpdate::ResourceDownloadManager;
    using ResUpdate::SslPolicyErrors;
    EXPECT_TRUE(ResourceDownloadManager::CheckValidationResult(SslPolicyErrors::None));
    // Each error is tried alone, so accepting any single one of them fails the test.
    for (auto e : {SslPolicyErrors::RemoteCertificateNotAvailable, SslPolicyErrors::RemoteCertificateNameMismatch,
                   SslPolicyErrors::RemoteCertificateChainErrors})
        EXPECT_FALSE(ResourceDownloadManager::CheckValidationResult(e));
}

// Linux lists one numeric directory per thread of the process here. Entries starting with a dot
// are skipped, which leaves out "." and "..". The result is 0 if the directory cannot be opened.
size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(DownloadTest, NoThreadOutlivesTheQueue) {
    // Taken after the fixture is set up and before the server exists, so the server's own threads
    // are not in the baseline. The inner scope ends the server before the second count for the
    // same reason.
    const size_t before = ThreadCount();
    {
        Gate never;
        RawHttpServer server([&](const RawRequest& req, RawConnection& c) {
            if (req.path == "/stall") never.Wait();
            else c.SendResponse(200, Pattern(10000));
        });
        server.Track(never);
        for (int i = 0; i < 4; ++i) Fetch("f" + std::to_string(i), server.url("/"));
        Fetch("stall", server.url("/"));
        ASSERT_TRUE(StepUntil([&] { return Finished("f3"); }));
        engine->Step(1.0 / 60.0);
        engine.reset();  // a transfer is still stalled: the queue aborts it and joins everything
    }
    EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
