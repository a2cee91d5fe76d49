// Faults the resource server injects on request, each checked by the bytes a client gets (times only
// as lower bounds).
#include <gtest/gtest.h>

#include "devhttp/devhttp_fixture.h"

using namespace devhttptest;

namespace {

// Tests here fill a FaultOptions, pass it to StartWith, and compare what libcurl or a raw socket
// receives with slices of the fixture's 300,000-byte body. StartWith wraps the faults in server
// options and goes through StartServer, which stops a running server first, so one test can move
// from fault to fault. Because the expected body is patterned, a cut at the wrong offset or count
// shows as a mismatch. Where the server's own account matters, the test also reads the request
// log.
class DevHttpFaultTest : public DevServerTest {
protected:
    void StartWith(const kvbdev::FaultOptions& faults) {
        kvbdev::HttpServerOptions options;
        options.faults = faults;
        StartServer(options);
    }
};

TEST_F(DevHttpFaultTest, LatencyDelaysEveryMatchingResponse) {
    kvbdev::FaultOptions faults;
    faults.latencyMs = 300;
    StartWith(faults);
    Fetched f = Fetch(Url("/Android/files.resbk"));
    EXPECT_EQ(f.body, "manifest bytes");
    EXPECT_GE(f.seconds, 0.3);
    // The missing file shows that an error answer waits as long as a served one.
    Fetched missing = Fetch(Url("/Android/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_GE(missing.seconds, 0.3);
}

TEST_F(DevHttpFaultTest, RateCapsThroughputPerConnection) {
    kvbdev::FaultOptions faults;
    // 2000 kilobits are 2,000,000 bits, and divided by 8 that gives 250,000 bytes.
    faults.rateKbps = 2000;  // 250,000 bytes per second
    StartWith(faults);
    Fetched f = Fetch(Url("/Android/lz4/big.resbk"));
    ASSERT_EQ(f.code, CURLE_OK);
    EXPECT_TRUE(f.body == big);
    // 300,000 bytes at 250,000 B/s; the first slice goes out at once.
    EXPECT_GE(f.seconds, (300'000.0 - 12'500.0) / 250'000.0);
}

TEST_F(DevHttpFaultTest, StallSendsTheFirstBytesThenNothingWhileTheConnectionStaysOpen) {
    kvbdev::FaultOptions faults;
    faults.stallAfter = 1000;
    StartWith(faults);
    // The stalled transfer never completes, so the client's own 700 ms limit has to end it. The
    // default of 20 s would pass too, but slowly.
    Fetched f = Fetch(Url("/Android/lz4/big.resbk"), WithTimeout(700));
    EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(f.code);
    EXPECT_EQ(f.status, 200);
    // The full length is announced although 1000 bytes arrive, which is why the client keeps
    // waiting instead of finishing.
    EXPECT_EQ(f.header("content-length"), std::to_string(big.size()));
    EXPECT_TRUE(f.body == big.substr(0, 1000)) << f.body.size();
    // A body shorter than the stall point goes out whole.
    Fetched small = Fetch(Url("/Android/files.resbk"));
    EXPECT_EQ(small.code, CURLE_OK);
    EXPECT_EQ(small.body, "manifest bytes");
    // The silent connection stays open (no close seen before the quiet time ends).
    bool closed = true;
    // Since closed starts as true, a false afterwards must have been written by RawExchange, which
    // means it connected and then saw 300 ms of silence.
    std::string raw = RawExchange(port(), "GET /Android/lz4/big.resbk HTTP/1.1\r\n\r\n", &closed, 300);
    EXPECT_FALSE(closed);
    // The body begins 4 bytes after the start of the blank-line marker, so this difference is the
    // number of body bytes.
    EXPECT_EQ(raw.size() - raw.find("\r\n\r\n") - 4, 1000u);
}

TEST_F(DevHttpFaultTest, StopEndsStalledConnections) {
    kvbdev::FaultOptions faults;
    faults.stallAfter = 10;
    StartWith(faults);
    // The 60 s limit is far longer than the test needs, so it is the server's stop that frees this
    // client and not its own timeout.
    std::thread client([this] { Fetch(Url("/Android/lz4/big.resbk"), WithTimeout(60'000)); });
    // The request is logged when the stall begins.
    for (int i = 0; i < 5000 && Log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The wait above lasts about 10 s at least before giving up. Once the line is there, the
    // client thread has finished with Url and therefore with server_, which StopServer is about to
    // reset.
    ASSERT_EQ(Log(), std::vector<std::string>{"GET /Android/lz4/big.resbk 200 10 stalled"});
    StopServer();  // returns although the client still waits
    client.join();
}

TEST_F(DevHttpFaultTest, DropClosesTheConnectionAfterTheFirstBytes) {
    kvbdev::FaultOptions faults;
    faults.dropAfter = 4096;
    StartWith(faults);
    Fetched f = Fetch(Url("/Android/lz4/big.resbk"));
    // The headers promise 300,000 bytes, so a close after 4096 reaches curl as a partial file.
    EXPECT_EQ(f.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(f.code);
    EXPECT_TRUE(f.body == big.substr(0, 4096)) << f.body.size();
    // A range is cut the same way, counted from its own first byte.
    Fetched r = Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({"Range: bytes=5000-"}));
    EXPECT_EQ(r.status, 206);
    // These are bytes 5000 to 9095 of the file. Counting the drop from the start of the file would
    // have left nothing to send.
    EXPECT_TRUE(r.body == big.substr(5000, 4096));
    StopServer();
    EXPECT_EQ(Log().at(0), "GET /Android/lz4/big.resbk 200 4096 dropped");
}

TEST_F(DevHttpFaultTest, WrongLengthAnnouncesAnotherLengthAndClosesAfterTheBody) {
    struct Case {
        int64_t delta;
        CURLcode code;
        size_t received;
    };
    const Case cases[] = {
        {+100, CURLE_PARTIAL_FILE, 300'000},  // client waits for bytes that never come
        {-100, CURLE_OK, 299'900},            // client stops early and keeps a short file
    };
    // Each round starts a new server, so Url is called again after StartWith to pick up its
    // address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        kvbdev::FaultOptions faults;
        faults.wrongLength = c.delta;
        StartWith(faults);
        Fetched f = Fetch(Url("/Android/lz4/big.resbk"));
        EXPECT_EQ(f.code, c.code) << curl_easy_strerror(f.code);
        EXPECT_EQ(f.header("content-length"), std::to_string(300'000 + c.delta));
        EXPECT_EQ(f.header("connection"), "close");
        EXPECT_TRUE(f.body == big.substr(0, c.received)) << f.body.size();
        // HEAD has to carry the same altered length as GET, although no body follows it.
        Fetched head = Fetch(Url("/Android/lz4/big.resbk"), HeadOnly());
        EXPECT_EQ(head.header("content-length"), std::to_string(300'000 + c.delta));
    }
    // Never below zero.
    kvbdev::FaultOptions faults;
    faults.wrongLength = -1000;
    StartWith(faults);
    // The file has 14 bytes, and 14 - 1000 = -986 is raised to 0.
    EXPECT_EQ(Fetch(Url("/Android/files.resbk")).header("content-length"), "0");
}

TEST_F(DevHttpFaultTest, StatusOverridesAnswerExactPathsWithAShortBody) {
    kvbdev::FaultOptions faults;
    faults.statusByPath["/Android/files.resbk"] = 503;
    // No such file exists under the root, so a 500 here shows that the override wins over the
    // usual 404.
    faults.statusByPath["/Android/nothing-here"] = 500;
    faults.statusByPath["/Android/teapot"] = 418;
    StartWith(faults);
    struct Case {
        const char* path;
        long status;
        std::string body;
    };
    // The query is left out when a path is matched, so "?v=2" still gets the 503. Status 418 falls
    // back to a general phrase for its class, and version.txt, which is not in the map, is served
    // as usual.
    const Case cases[] = {
        {"/Android/files.resbk", 503, "503 Service Unavailable\n"},
        {"/Android/files.resbk?v=2", 503, "503 Service Unavailable\n"},
        {"/Android/nothing-here", 500, "500 Internal Server Error\n"},
        {"/Android/teapot", 418, "418 Client Error\n"},
        {"/version.txt", 200, "{\"version\":\"1.0.0\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched f = Fetch(Url(c.path));
        EXPECT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.body, c.body);
    }
}

TEST_F(DevHttpFaultTest, IgnoreRangeAnswersTheWholeBody) {
    kvbdev::FaultOptions faults;
    faults.ignoreRange = true;
    StartWith(faults);
    // The second range starts past the 300,000 bytes and would normally get a 416, so a 200 shows
    // that the header is not evaluated at all.
    for (const char* range : {"Range: bytes=10-19", "Range: bytes=999999-"}) {
        Fetched f = Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({range}));
        EXPECT_EQ(f.status, 200) << range;
        EXPECT_EQ(f.header("content-range"), "");
        EXPECT_TRUE(f.body == big);
    }
}

TEST_F(DevHttpFaultTest, FaultPathLimitsTheFaultsToMatchingPaths) {
    kvbdev::FaultOptions faults;
    faults.pathGlob = "/Android/lz4/*";
    faults.dropAfter = 100;
    faults.ignoreRange = true;
    root.Write("Android/lz4/deep/other.resbk", big);
    StartWith(faults);
    EXPECT_EQ(Fetch(Url("/Android/lz4/big.resbk")).body.size(), 100u);
    EXPECT_EQ(Fetch(Url("/Android/lz4/deep/other.resbk")).body.size(), 100u) << "'*' crosses '/'";
    // This file is shorter than the 100-byte drop point, so its size could not prove that the
    // faults stay away. The honoured range does, because ignoreRange would have turned it into a
    // 200.
    Fetched outside = Fetch(Url("/Android/files.resbk"), WithHeaders({"Range: bytes=0-3"}));
    EXPECT_EQ(outside.code, CURLE_OK);
    EXPECT_EQ(outside.status, 206);
    EXPECT_EQ(outside.body, "mani");
}

TEST_F(DevHttpFaultTest, FaultsCombine) {
    kvbdev::FaultOptions faults;
    faults.latencyMs = 200;
    faults.rateKbps = 800;  // 100,000 B/s
    faults.dropAfter = 20'000;
    faults.wrongLength = 7;
    StartWith(faults);
    Fetched f = Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({"Range: bytes=1000-"}));
    EXPECT_EQ(f.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(f.status, 206);
    // The wrong length is added to the length of the range, not of the file: 300,000 - 1000 =
    // 299,000, plus 7.
    EXPECT_EQ(f.header("content-length"), std::to_string(299'000 + 7));
    EXPECT_TRUE(f.body == big.substr(1000, 20'000));
    // The rate lets 5,000 bytes (50 ms worth) go at once, so the bound is 0.2 + 15,000 / 100,000 =
    // 0.35 s. Latency and rate limit add up.
    EXPECT_GE(f.seconds, 0.2 + (20'000.0 - 5'000.0) / 100'000.0);
    // Stall before drop: the smaller count wins.
    faults = {};
    faults.stallAfter = 50;
    faults.dropAfter = 500;
    StartWith(faults);
    Fetched s = Fetch(Url("/Android/lz4/big.resbk"), WithTimeout(500));
    // Had the drop come first, the client would have seen a partial file of 500 bytes instead of a
    // timeout.
    EXPECT_EQ(s.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(s.body.size(), 50u);
}

}  // namespace
