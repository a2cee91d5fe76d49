// The resource server without faults: files, ranges, errors, path checks, keep-alive, the log.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>

#include "devhttp/devhttp_fixture.h"

using namespace devhttptest;

namespace {

// These tests compare status, headers and body with what the fixture put on disk, often row by row
// from a table. Parsed answers come through Fetch or a Client, while RawExchange serves where curl
// would get in the way: pipelined, malformed or HTTP/1.0 requests. Links and special files are
// created under root before StartServer. The last test leaves the fixture's server alone and
// builds its own HttpServer objects, because it needs Start to fail.
class DevHttpServeTest : public DevServerTest {};

TEST_F(DevHttpServeTest, GetAndHeadAnswerTheFileWithItsLength) {
    StartServer();
    Fetched get = Fetch(Url("/Android/lz4/big.resbk"));
    ASSERT_EQ(get.code, CURLE_OK);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, big);
    EXPECT_EQ(get.header("content-length"), std::to_string(big.size()));
    EXPECT_EQ(get.header("accept-ranges"), "bytes");

    Fetched head = Fetch(Url("/Android/lz4/big.resbk"), HeadOnly());
    ASSERT_EQ(head.code, CURLE_OK);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // HEAD announces the length that GET would send, although its body is empty.
    EXPECT_EQ(head.header("content-length"), std::to_string(big.size()));

    // The query plays no part in finding the file.
    Fetched text = Fetch(Url("/version.txt?cache=123"));
    EXPECT_EQ(text.body, "{\"version\":\"1.0.0\"}");
    EXPECT_EQ(text.header("content-type"), "text/plain; charset=utf-8");

    Fetched empty = Fetch(Url("/Android/empty.bin"));
    EXPECT_EQ(empty.status, 200);
    // An empty file still gets an explicit length, so a client on a kept connection knows that the
    // answer is complete.
    EXPECT_EQ(empty.header("content-length"), "0");
}

TEST_F(DevHttpServeTest, SingleByteRanges) {
    StartServer();
    const std::string size = std::to_string(big.size());
    struct Case {
        const char* range;
        long status;
        size_t first;  // expected body = big.substr(first, count)
        size_t count;
        std::string contentRange;
    };
    // With 300,000 bytes the last index is 299,999. A suffix such as "-5" starts at 300,000 - 5 =
    // 299,995, and an end beyond the file is cut back, so 299990-999999999 yields 10 bytes. A
    // start at or past the size gets a 416, while a range the server does not accept is answered
    // as if the header were absent.
    const Case cases[] = {
        {"bytes=0-", 206, 0, big.size(), "bytes 0-299999/" + size},
        {"bytes=1000-", 206, 1000, big.size() - 1000, "bytes 1000-299999/" + size},
        {"bytes=10-19", 206, 10, 10, "bytes 10-19/" + size},
        {"bytes=299999-299999", 206, 299999, 1, "bytes 299999-299999/" + size},
        {"bytes=299990-999999999", 206, 299990, 10, "bytes 299990-299999/" + size},  // end clamped
        {"bytes=-5", 206, 299995, 5, "bytes 299995-299999/" + size},
        {"bytes=300000-", 416, 0, 0, "bytes */" + size},
        {"bytes=99999999999999999999999-", 416, 0, 0, "bytes */" + size},  // past 64 bits
        {"bytes=20-10", 200, 0, big.size(), ""},                            // invalid: ignored
        {"bytes=0-1,5-6", 200, 0, big.size(), ""},                          // several: whole body
        {"items=0-1", 200, 0, big.size(), ""},
    };
    // One client sends all the ranges, so different kinds of answer can follow each other on a
    // kept connection.
    Client client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        Fetched f = client.Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({std::string("Range: ") + c.range}));
        ASSERT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.header("content-range"), c.contentRange);
        // The 416 rows carry no expected body, their first and count being mere fillers.
        if (c.status != 416) {
            EXPECT_EQ(f.header("content-length"), std::to_string(c.count));
            EXPECT_TRUE(f.body == big.substr(c.first, c.count)) << "body of " << f.body.size() << " bytes";
        }
    }
    // A range of an empty file cannot be satisfied.
    Fetched f = client.Fetch(Url("/Android/empty.bin"), WithHeaders({"Range: bytes=0-"}));
    // Even offset 0 lies past the end of an empty file, so "0-" fails here although it is fine for
    // other files.
    EXPECT_EQ(f.status, 416);
    EXPECT_EQ(f.header("content-range"), "bytes */0");
}

TEST_F(DevHttpServeTest, MissingFilesAndDirectoriesAre404AndNeverListed) {
    StartServer();
    // The last path treats a file as a directory. The others, apart from the missing file, name
    // real directories with and without the closing slash.
    for (const char* path : {"/Android/missing.resbk", "/Android/", "/Android", "/", "/Android/lz4/big.resbk/x"}) {
        SCOPED_TRACE(path);
        Fetched f = Fetch(Url(path));
        ASSERT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, 404);
        // Comparing the whole body rules out a listing hidden behind the right status.
        EXPECT_EQ(f.body, "404 Not Found\n");
    }
}

TEST_F(DevHttpServeTest, PathsThatLeaveTheRootAreRefused) {
    testsupport::TempDir outside;
    outside.Write("secret.txt", "SECRET");
    // The two outside links cover different checks: here a directory in the middle of the path
    // leads out, and in the next line the file itself does.
    std::filesystem::create_directory_symlink(outside.path(), root.path() / "Android/out");
    std::filesystem::create_symlink(outside.path() / "secret.txt", root.path() / "Android/secret-link.txt");
    std::filesystem::create_symlink(root.path() / "version.txt", root.path() / "Android/inside-link.txt");
    // The name on disk literally holds percent signs. A request for it must write each one as %25,
    // and decoding that request twice would turn it into "..".
    root.Write("Android/%2e%2e", "a file with an odd name");
    // A relative path from the root to the outside file.
    std::string up = std::filesystem::relative(outside.path() / "secret.txt", root.path()).string();
    StartServer();

    struct Case {
        std::string path;
        long status;
    };
    // A 400 answers the form of the path: a dot or empty segment, an encoded slash, a backslash, a
    // NUL or a broken escape, even where the tidied path would name a real file. A 404 answers a
    // well-formed path whose link leads outside, the same status as for a missing file.
    const Case cases[] = {
        {"/../" + up, 400},
        {"/Android/../../" + up, 400},
        {"/Android/..", 400},
        {"/%2e%2e/" + up, 400},
        {"/Android/%2E%2e/%2e%2e/" + up, 400},
        {"/Android%2f..%2f..%2f" + up, 400},
        {"/Android/%00secret", 400},
        {"/Android\\..\\version.txt", 400},
        {"/Android/%5c..%5cversion.txt", 400},
        {"/Android//files.resbk", 400},
        {"/Android/./files.resbk", 400},
        {"/Android/bad%zzescape", 400},
        {"/Android/bad%2", 400},
        {"/Android/out/secret.txt", 404},      // directory link out of the root
        {"/Android/secret-link.txt", 404},     // file link out of the root
        {"/Android/%252e%252e", 200},          // decoded once: the file named "%2e%2e"
        {"/Android/inside-link.txt", 200},     // a link that stays inside is served
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched f = Fetch(Url(c.path));
        ASSERT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.status, c.status);
        // The outside content is looked for in each answer, so a leak under an error status would
        // show as well.
        EXPECT_EQ(f.body.find("SECRET"), std::string::npos);
    }
    // Straight from a socket, without any client tidying the target.
    std::string raw = RawExchange(port(), "GET /../" + up + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(raw.rfind("HTTP/1.1 400 ", 0), 0u) << raw;
    EXPECT_EQ(raw.find("SECRET"), std::string::npos);
}

TEST_F(DevHttpServeTest, UnreadableFilesAndFifosDoNotHang) {
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A server that simply opened it would hang until the client's timeout, and the
    // check on f.code would fail.
    ASSERT_EQ(::mkfifo((root.path() / "Android/pipe").c_str(), 0644), 0);
    StartServer();
    Fetched f = Fetch(Url("/Android/pipe"));
    ASSERT_EQ(f.code, CURLE_OK);
    EXPECT_EQ(f.status, 404);
}

TEST_F(DevHttpServeTest, KeepAliveServesManyRequestsOnOneConnection) {
    StartServer();
    Client client;
    for (int i = 0; i < 5; ++i) {
        // Missing and present files alternate, so a 404 must keep the connection open just as a
        // 200 does.
        Fetched f = client.Fetch(Url(i % 2 ? "/Android/files.resbk" : "/Android/missing"));
        ASSERT_EQ(f.code, CURLE_OK);
        EXPECT_EQ(f.newConnections, i == 0 ? 1 : 0) << "request " << i;
    }
    // Pipelined requests are answered in order; "Connection: close" ends the connection.
    bool closed = false;
    // All three requests leave in one send. The last one asks for a close, so RawExchange ends
    // without waiting out its quiet time.
    std::string raw = RawExchange(port(),
                                  "GET /Android/files.resbk HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "HEAD /version.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /Android/files.resbk HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                  &closed);
    EXPECT_TRUE(closed);
    size_t first = raw.find("HTTP/1.1 200 OK");
    size_t second = raw.find("HTTP/1.1 200 OK", first + 1);
    size_t third = raw.find("HTTP/1.1 200 OK", second + 1);
    ASSERT_NE(third, std::string::npos) << raw;
    EXPECT_NE(raw.find("manifest bytes"), std::string::npos);
    // The last 14 bytes are the length of the manifest text, so nothing may follow the body of the
    // third answer.
    EXPECT_EQ(raw.substr(raw.size() - 14), "manifest bytes");
    EXPECT_EQ(raw.find("{\"version\""), std::string::npos) << "HEAD sends no body";
    // HTTP/1.0 closes unless asked to keep the connection.
    std::string old = RawExchange(port(), "GET /Android/files.resbk HTTP/1.0\r\n\r\n", &closed);
    // The request does not ask for a close, so this one comes from the protocol version alone.
    EXPECT_TRUE(closed);
    EXPECT_NE(old.find("Connection: close"), std::string::npos);
}

// A connection counts against the limit while it is open, even if it is idle between requests.
TEST_F(DevHttpServeTest, ConnectionsBeyondTheLimitGet503) {
    kvbdev::HttpServerOptions options;
    options.maxConnections = 1;
    StartServer(options);
    Client kept;  // keeps its connection, and so its server thread, alive
    ASSERT_EQ(kept.Fetch(Url("/Android/files.resbk")).status, 200);
    Fetched refused = Fetch(Url("/Android/files.resbk"));
    EXPECT_EQ(refused.status, 503);
    // Turning the second client away must not disturb the one already connected.
    EXPECT_EQ(kept.Fetch(Url("/Android/files.resbk")).body, "manifest bytes");
}

TEST_F(DevHttpServeTest, MalformedRequestsGetAClearStatus) {
    StartServer();
    struct Case {
        std::string request;
        std::string statusLine;
    };
    // Among the less obvious rows, a GET that announces a body is refused, whether by length or by
    // chunks, and so is a target written as a full address. The 20,000-byte header gets its own
    // status, 431, instead of a plain 400.
    const Case cases[] = {
        {"POST /Android/files.resbk HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET /Android/files.resbk HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400 Bad Request"},
        {"GET /Android/files.resbk HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /x HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET http://example.invalid/x HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /x HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases) {
        // The cut keeps the 20,000-byte header out of a failure message.
        SCOPED_TRACE(c.request.substr(0, 60));
        std::string raw = RawExchange(port(), c.request);
        EXPECT_EQ(raw.substr(0, c.statusLine.size()), c.statusLine) << raw.substr(0, 200);
    }
    std::string allow = RawExchange(port(), "DELETE /x HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The raw text is searched, so the spelling and the line end of the header must match exactly.
    EXPECT_NE(allow.find("Allow: GET, HEAD\r\n"), std::string::npos);
}

TEST_F(DevHttpServeTest, LogsOneLinePerRequestWithStatusAndBytes) {
    StartServer();
    Client client;
    client.Fetch(Url("/Android/files.resbk"));
    client.Fetch(Url("/Android/lz4/big.resbk"), WithHeaders({"Range: bytes=100-199"}));
    client.Fetch(Url("/Android/files.resbk"), HeadOnly());
    client.Fetch(Url("/Android/missing"));
    // The encoded line feed must stay encoded in the log. Written out decoded, this single request
    // would look like two lines.
    RawExchange(port(), "GET /a%0aGET%20/forged HTTP/1.1\r\nConnection: close\r\n\r\n");
    StopServer();  // every line is written once the connections are done
    // A line holds the method, the target as sent, the status and the number of body bytes. Range
    // 100-199 counts 100, HEAD counts 0, and "404 Not Found\n" is 14 bytes, by chance as many as
    // the manifest.
    std::vector<std::string> expected = {
        "GET /Android/files.resbk 200 14",
        "GET /Android/lz4/big.resbk 206 100",
        "HEAD /Android/files.resbk 200 0",
        "GET /Android/missing 404 14",
        "GET /a%0aGET%20/forged 404 14",
    };
    // Each connection is served on its own thread, which writes its line after the response has
    // gone out, so the next request's line may come first: one line each, in any order.
    std::vector<std::string> lines = Log();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    // Whole sorted lists are compared, so a line written twice or left out fails as well.
    EXPECT_EQ(lines, expected);
}

TEST_F(DevHttpServeTest, StartFailsWithAMessageNamingTheCause) {
    struct Case {
        kvbdev::HttpServerOptions options;
        std::string fragment;
    };
    int busy = 0;
    {
        kvbdev::HttpServerOptions o;
        o.root = root.str();
        kvbdev::HttpServer holder(o);
        std::string error;
        // Start alone takes the port: Run is never called on this server, yet the second one below
        // must fail.
        ASSERT_TRUE(holder.Start(error));
        busy = holder.port();
        kvbdev::HttpServerOptions again;
        again.root = root.str();
        again.port = busy;
        kvbdev::HttpServer second(again);
        EXPECT_FALSE(second.Start(error));
        EXPECT_NE(error.find("port " + std::to_string(busy)), std::string::npos) << error;
    }
    std::vector<std::pair<kvbdev::HttpServerOptions, std::string>> cases;
    // One options object is changed step by step and copied into the list each time. The previous
    // mistake is put right before the next is made, so each case fails for a single reason.
    kvbdev::HttpServerOptions o;
    o.root = root.str() + "/missing";
    cases.push_back({o, "missing"});
    o.root = root.str();
    // A host name is not accepted as a bind address, and the message must quote it.
    o.bindAddress = "localhost";
    cases.push_back({o, "\"localhost\""});
    o.bindAddress = "127.0.0.1";
    o.tls = true;
    // The file exists but holds no certificate or key, so this case fails on its content and not
    // because it is missing.
    o.certFile = root.str() + "/version.txt";
    o.keyFile = root.str() + "/version.txt";
    cases.push_back({o, "version.txt"});
    for (auto& [options, fragment] : cases) {
        kvbdev::HttpServer server(options);
        std::string error;
        EXPECT_FALSE(server.Start(error));
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
    }
}

}  // namespace
