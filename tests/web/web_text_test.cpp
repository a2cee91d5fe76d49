/*
 * Checks the text helpers beneath the web requests without sockets, an engine or a worker: status
 * and transfer error texts, response header parsing, URL classification and percent decoding.
 * Apart from the header parser these are plain functions, tested by comparing input with exact
 * output. The parser keeps state between calls, so its lines have to be fed in the order a
 * transfer would receive them.
 */
#include <gtest/gtest.h>

#include "engine/net/web_errors.h"
#include "engine/net/web_headers.h"
#include "engine/net/web_url.h"

using namespace engine::webdetail;

namespace {

// The version comes from the status line and the code from the argument. The phrase is the
// standard one where the code has one, otherwise the server's own after filtering.
TEST(WebTextTest, StatusTextUsesTheStandardPhraseAndCleansTheServers) {
    struct Case {
        std::string statusLine;
        long code;
        std::string text;
    };
    // For 599 the server's phrase is kept, but control bytes are removed, so
    // "Bad\x01\x1b[31mcolour" leaves "Bad[31mcolour", and 200 characters are cut to 64. "garbage"
    // holds no version, so HTTP/1.1 is assumed, and 450 has no standard phrase, so nothing follows
    // the code.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", 404, "HTTP/1.1 404 Not Found"},
        {"HTTP/1.1 404 Nope", 404, "HTTP/1.1 404 Not Found"},  // the standard phrase wins
        {"HTTP/1.0 500 Oops", 500, "HTTP/1.0 500 Internal Server Error"},
        {"HTTP/2 403", 403, "HTTP/2 403 Forbidden"},
        {"HTTP/1.1 599 Custom Trouble", 599, "HTTP/1.1 599 Custom Trouble"},
        {"HTTP/1.1 599 Bad\x01\x1b[31mcolour", 599, "HTTP/1.1 599 Bad[31mcolour"},
        {"HTTP/1.1 599 " + std::string(200, 'x'), 599, "HTTP/1.1 599 " + std::string(64, 'x')},
        {"HTTP/1.1 599", 599, "HTTP/1.1 599"},
        {"garbage", 450, "HTTP/1.1 450"},
        {"HTTP/1.1\r\n<script> 404 x", 404, "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) EXPECT_EQ(HttpStatusText(c.statusLine, c.code), c.text) << c.statusLine;
}

TEST(WebTextTest, TransferErrorsHaveStableTexts) {
    // 6 resolve, 7 connect, 28 time-out, 35 handshake, 60 verification, 42 abort
    EXPECT_EQ(TransferErrorText(6, 0), "Cannot resolve destination host");
    EXPECT_EQ(TransferErrorText(7, 0), "Cannot connect to destination host");
    EXPECT_EQ(TransferErrorText(28, 0), "Request timeout");
    EXPECT_EQ(TransferErrorText(35, 0), "Unable to complete SSL connection");
    // For code 60 the second argument helps choose the text: 20 is a CA error and 0 a host name
    // mismatch. With 1, the row below relies on the detail message, which names the mismatch.
    EXPECT_EQ(TransferErrorText(60, 20), "SSL CA certificate error");
    EXPECT_EQ(TransferErrorText(60, 0), "SSL certificate host name mismatch");
    EXPECT_EQ(TransferErrorText(60, 1, "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"),
              "SSL certificate host name mismatch");
    EXPECT_EQ(TransferErrorText(60, 20, "SSL certificate problem: unable to get local issuer certificate"),
              "SSL CA certificate error");
    EXPECT_EQ(TransferErrorText(42, 0), "Request aborted");
    // Code 0 is no error and gives an empty text.
    EXPECT_EQ(TransferErrorText(0, 0), "");
}

TEST(WebTextTest, HeadersOfTheFinalResponseAreKept) {
    using Line = ResponseHeaderParser::Line;
    ResponseHeaderParser parser;
    struct Step {
        std::string line;
        Line kind;
    };
    // Every status line discards the headers before it, so Location from the 302 is gone at the
    // end. Values are trimmed, a repeated name joins the first with ", ", and a line starting with
    // a tab continues the previous value after one space. Ignored lines do not stop the parsing.
    const Step steps[] = {
        {"HTTP/1.1 100 Continue\r\n", Line::Status},
        {"\r\n", Line::End},
        {"HTTP/1.1 302 Found\r\n", Line::Status},
        {"Location: /elsewhere\r\n", Line::Header},
        {"\r\n", Line::End},
        {"HTTP/1.1 200 OK\r\n", Line::Status},
        {"Content-Type:text/plain \r\n", Line::Header},
        {"Set-Cookie: a=1\r\n", Line::Header},
        {"set-cookie: b=2\r\n", Line::Header},
        {"X-Long: first\r\n", Line::Header},
        {"\t second\r\n", Line::Header},
        {"no colon here\r\n", Line::Ignored},
        {": no name\r\n", Line::Ignored},
        {"\r\n", Line::End},
    };
    for (const Step& s : steps) EXPECT_EQ(parser.Feed(s.line), s.kind) << s.line;
    EXPECT_EQ(parser.statusLine(), "HTTP/1.1 200 OK");
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parser.headers(), (Headers{{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1, b=2"}, {"X-Long", "first second"}}));

    // A whole megabyte of distinct names (and repeats of them, in another case) is taken in one
    // pass; every repeat still joins its first spelling.
    ResponseHeaderParser many;
    EXPECT_EQ(many.Feed("HTTP/1.1 200 OK\r\n"), Line::Status);
    const int distinct = 60000;
    for (int i = 0; i < distinct; ++i) ASSERT_EQ(many.Feed("x" + std::to_string(i) + ": v\r\n"), Line::Header);
    // Repeats every thousandth name in upper case, 60 in all. The count stays at 60000 and entry i
    // is still x<i>, so x1000 becomes "v, w" while x1001 keeps "v".
    for (int i = 0; i < distinct; i += 1000) ASSERT_EQ(many.Feed("X" + std::to_string(i) + ": w\r\n"), Line::Header);
    ASSERT_EQ(many.headers().size(), static_cast<size_t>(distinct));
    EXPECT_EQ(many.headers()[1000], (std::pair<std::string, std::string>{"x1000", "v, w"}));
    EXPECT_EQ(many.headers()[1001], (std::pair<std::string, std::string>{"x1001", "v"}));
    EXPECT_EQ(many.Feed("HTTP/1.1 200 OK\r\n"), Line::Status);
    // The earlier x0 was forgotten with its response, so the name now takes the new spelling.
    EXPECT_EQ(many.Feed("X0: again\r\n"), Line::Header);
    EXPECT_EQ(many.headers(), (Headers{{"X0", "again"}})) << "a new response starts a new set";

    // The 17-byte status line fits in 64 bytes, but the X-Big line alone has 7 + 60 + 2 = 69. The
    // blank line after it would fit again, yet still reports TooLarge: once exceeded, the limit
    // stays exceeded.
    ResponseHeaderParser small(64);
    EXPECT_EQ(small.Feed("HTTP/1.1 200 OK\r\n"), Line::Status);
    EXPECT_EQ(small.Feed("X-Big: " + std::string(60, 'x') + "\r\n"), Line::TooLarge);
    EXPECT_EQ(small.Feed("\r\n"), Line::TooLarge);
}

TEST(WebTextTest, UrlsAreSortedByWhereTheyGo) {
    struct Case {
        std::string url;
        UrlKind kind;
        std::string target;
    };
    // Http targets keep their spelling, except that a space becomes %20. File targets lose the
    // scheme and an empty or localhost host, so four slashes leave "//data/a.txt". A drive letter
    // reads as a scheme, which makes "C:/Windows/win.ini" Unsupported and not a path.
    const Case cases[] = {
        {"http://127.0.0.1:8080/a?b=c", UrlKind::Http, "http://127.0.0.1:8080/a?b=c"},
        {"HTTPS://example.test/x", UrlKind::Http, "HTTPS://example.test/x"},
        {"http://h/with space", UrlKind::Http, "http://h/with%20space"},
        {"http://h/\xe5\x9b\xbe.png", UrlKind::Http, "http://h/\xe5\x9b\xbe.png"},
        {"http://h/tab\there", UrlKind::Malformed, ""},
        {"file:///data/a.txt", UrlKind::File, "/data/a.txt"},
        {"file:////data/a.txt", UrlKind::File, "//data/a.txt"},
        {"file://localhost/data/a.txt", UrlKind::File, "/data/a.txt"},
        {"file:/data/a.txt", UrlKind::File, "/data/a.txt"},
        {"file:///a%25b", UrlKind::File, "/a%25b"},  // literal: decoding is only a fallback
        {"file://server/share/a", UrlKind::Unsupported, ""},
        {"file://", UrlKind::Malformed, ""},
        // Without a scheme nothing is a local file: paths the shell builds go through GetLocalFile.
        {"/abs/path.txt", UrlKind::NoScheme, ""},
        {"relative/path.txt", UrlKind::NoScheme, ""},
        {"//etc/hostname", UrlKind::NoScheme, ""},
        {"//127.0.0.1:8080/a", UrlKind::NoScheme, ""},
        {":no-scheme", UrlKind::NoScheme, ""},
        {"C:/Windows/win.ini", UrlKind::Unsupported, ""},
        {"hTtPs://h/x", UrlKind::Http, "hTtPs://h/x"},
        {"FiLe:///data/a.txt", UrlKind::File, "/data/a.txt"},
        {"gopher://h/", UrlKind::Unsupported, ""},
        {"jar:file:///x.apk!/assets", UrlKind::Unsupported, ""},
        {"", UrlKind::Malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ClassifiedUrl got = ClassifyUrl(c.url);
        EXPECT_EQ(got.kind, c.kind) << got.why;
        // The target is compared only for the two kinds that can be fetched; for the others the
        // kind alone is checked.
        if (c.kind == UrlKind::Http || c.kind == UrlKind::File) {
            EXPECT_EQ(got.target, c.target);
        }
    }
    // Valid escapes are decoded with hex digits in either case. The invalid %zz and the incomplete
    // %4 at the end stay as written, without an error and without reading past the end.
    EXPECT_EQ(PercentDecode("a%20b%2fc%zz%4"), "a b/c%zz%4");
}

}  // namespace
