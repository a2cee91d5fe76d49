// The request reader on its own: heads, target paths, range headers.
#include <gtest/gtest.h>

#include "http/http_request.h"

using namespace kvbdev;

namespace {

TEST(DevHttpRequestTest, ParsesHeadsAndDecidesKeepAlive) {
    struct Case {
        std::string head;
        bool ok;
        bool keepAlive;
    };
    // Names and tokens match in either case, and Close wins over Keep-Alive in the same list.
    // Without a Connection header, HTTP/1.1 stays open and HTTP/1.0 closes. Bare \n line ends are
    // accepted, but a doubled space, a folded line or a control character rejects the whole head.
    // In rejected rows the last column is only a filler.
    const Case cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n", true, true},
        {"GET /a HTTP/1.1\nHost: x\n", true, true},
        {"GET /a HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n", true, false},
        {"GET /a HTTP/1.0\r\n", true, false},
        {"GET /a HTTP/1.0\r\nconnection: keep-alive\r\n", true, true},
        {"GET  /a HTTP/1.1\r\n", false, false},
        {"GET /a HTTP/1.1 x\r\n", false, false},
        {"GET /a\r\n", false, false},
        {"G(T /a HTTP/1.1\r\n", false, false},
        {"GET /a HTTP/1.1\r\n folded: x\r\n", false, false},
        {"GET /a HTTP/1.1\r\nName With Space: x\r\n", false, false},
        {"GET /a HTTP/1.1\r\nX: a\x01z\r\n", false, false},
        {"GET /a\x01 HTTP/1.1\r\n", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        RequestHead head;
        std::string error;
        EXPECT_EQ(ParseRequestHead(c.head, head, error), c.ok) << error;
        // KeepAlive is asked only after a successful parse, since a rejected head promises nothing
        // about its fields.
        if (c.ok) {
            EXPECT_EQ(head.KeepAlive(), c.keepAlive);
        }
    }
    RequestHead head;
    std::string error;
    // The value loses the blanks on both sides, the lookup ignores case, and an absent header
    // yields an empty optional, not an empty string. The target keeps its query at this stage.
    ASSERT_TRUE(ParseRequestHead("GET /x?y HTTP/1.1\r\nRange:   bytes=1-2  \r\n", head, error));
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/x?y");
    EXPECT_EQ(head.Header("range").value_or(""), "bytes=1-2");
    EXPECT_FALSE(head.Header("Host"));
}

TEST(DevHttpRequestTest, DecodesTargetPathsExactlyOnce) {
    struct Case {
        std::string target;
        std::optional<std::string> path;
    };
    // One pass turns "/%252e" into "/%2e" and stops there; a second pass would make it "/.". The
    // query is cut off before decoding, so the bad escape in "?x=%zz" does no harm. Dot segments
    // come out as they are ("/../x"), so keeping the path inside the root is up to the caller. A
    // decoded NUL, a broken escape or a target without a leading slash gives nullopt.
    const Case cases[] = {
        {"/Android/files.resbk", "/Android/files.resbk"},
        {"/a%20b?x=%zz#f", "/a b"},
        {"/%2e%2e/x", "/../x"},
        {"/%252e", "/%2e"},
        {"/a%2Fb", "/a/b"},
        {"/a%00b", std::nullopt},
        {"/a%0", std::nullopt},
        {"/a%", std::nullopt},
        {"/a%g0", std::nullopt},
        {"a/b", std::nullopt},
        {"*", std::nullopt},
        {"http://h/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(DecodeTargetPath(c.target), c.path);
    }
}

TEST(DevHttpRequestTest, ReadsSingleByteRanges) {
    struct Case {
        std::string header;
        uint64_t size;
        RangeKind kind;
        uint64_t first, last;
    };
    // Both ends are inclusive, so for size 10 "bytes=-3" means 10 - 3 = 7 up to 9, and "-30" is
    // cut to the whole file. The end 18446744073709551615 is the largest uint64_t and the longer
    // one overflows it, yet both clamp to 9. A well-formed range that selects no byte is
    // kUnsatisfiable; a malformed, reversed, multiple or non-byte one is kNone.
    const Case cases[] = {
        {"bytes=0-", 10, RangeKind::kSatisfiable, 0, 9},
        {"bytes=3-5", 10, RangeKind::kSatisfiable, 3, 5},
        {"BYTES=3-50", 10, RangeKind::kSatisfiable, 3, 9},
        {"bytes=-3", 10, RangeKind::kSatisfiable, 7, 9},
        {"bytes=-30", 10, RangeKind::kSatisfiable, 0, 9},
        {"bytes=9-18446744073709551615", 10, RangeKind::kSatisfiable, 9, 9},
        {"bytes=9-99999999999999999999999", 10, RangeKind::kSatisfiable, 9, 9},
        {"bytes=10-", 10, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=-0", 10, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=5-3", 10, RangeKind::kNone, 0, 0},
        {"bytes=1-2,4-5", 10, RangeKind::kNone, 0, 0},
        {"bytes=a-", 10, RangeKind::kNone, 0, 0},
        {"bytes=-", 10, RangeKind::kNone, 0, 0},
        {"bytes=+1-", 10, RangeKind::kNone, 0, 0},
        {"pages=1-2", 10, RangeKind::kNone, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ByteRange range;
        RangeKind kind = ParseRange(c.header, c.size, range);
        EXPECT_EQ(kind, c.kind);
        // The bounds mean something only for a satisfiable range; the zeros in the other rows are
        // fillers.
        if (kind == RangeKind::kSatisfiable) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        }
    }
}

TEST(DevHttpRequestTest, PrintableTargetsCannotForgeLogLines) {
    // The backslash is escaped too, so a literal "\x0a" in a target can't be mistaken for an
    // escaped newline. Spaces are escaped because they separate the fields of a log line.
    EXPECT_EQ(PrintableTarget("/a b\n\\\x7f\xff"), "/a\\x20b\\x0a\\x5c\\x7f\\xff");
    EXPECT_EQ(PrintableTarget(std::string(300, 'a')), std::string(256, 'a') + "...");
}

}  // namespace
