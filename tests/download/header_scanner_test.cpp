// Which header block of a transfer is the final response, and the Content-Range start it carries.
#include <gtest/gtest.h>

#include <vector>

#include "update/download/response_header_scanner.h"

namespace {

using ResUpdate::ResponseHeaderScanner;

struct Block {
    std::vector<const char*> lines;  // status line first; the blank line is added
    long status;                     // what curl reports at the blank line
};

// The blocks are in the order the transfer delivers them, as one response may follow interim
// answers, redirects or a proxy's reply.
struct ScanCase {
    const char* name;
    std::vector<Block> blocks;
    int finalBlock;  // index of the block taken as the response, -1 none
    const char* contentRange;
};

TEST(ResponseHeaderScanner, PicksTheFinalResponse) {
    const ScanCase cases[] = {
        {"plain", {{{"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"}, 200}}, 0, ""},
        {"interim then partial",
         {{{"HTTP/1.1 100 Continue\r\n"}, 100}, {{"HTTP/1.1 206 Partial\r\n", "content-range:  bytes 10-19/20 \r\n"}, 206}},
         1, "bytes 10-19/20"},
        {"followed redirect", {{{"HTTP/1.1 302 Found\r\n", "Location: /b\r\n"}, 302}, {{"HTTP/1.1 200 OK\r\n"}, 200}}, 1, ""},
        {"redirect without location is final", {{{"HTTP/1.1 304 Not Modified\r\n"}, 304}}, 0, ""},
        {"proxy tunnel reads as status 0", {{{"HTTP/1.1 200 Connection established\r\n"}, 0}, {{"HTTP/1.1 404 No\r\n"}, 404}}, 1, ""},
        {"range of an earlier block is forgotten",
         {{{"HTTP/1.1 301 Moved\r\n", "Content-Range: bytes 0-1/2\r\n", "Location: /x\r\n"}, 301}, {{"HTTP/1.1 200 OK\r\n"}, 200}}, 1, ""},
    };
    for (const auto& c : cases) {
        // One scanner takes the blocks of a case in turn, so what it keeps between them is tested
        // too.
        ResponseHeaderScanner s;
        int taken = -1;
        for (size_t b = 0; b < c.blocks.size(); ++b) {
            for (const char* line : c.blocks[b].lines) EXPECT_EQ(s.Feed(line), ResponseHeaderScanner::Step::Continue) << c.name;
            ASSERT_EQ(s.Feed("\r\n"), ResponseHeaderScanner::Step::BlockEnd) << c.name;
            // A later final block overwrites an earlier one. In the redirect case, 302 with a
            // Location is not final and 200 is, so taken ends as 1; 304 without a Location is
            // final at once.
            if (s.IsFinal(c.blocks[b].status)) taken = static_cast<int>(b);
        }
        EXPECT_EQ(taken, c.finalBlock) << c.name;
        EXPECT_EQ(s.contentRange(), c.contentRange) << c.name;
        // Trailers after the final block change nothing.
        EXPECT_EQ(s.Feed("Content-Range: bytes 5-6/7\r\n"), ResponseHeaderScanner::Step::Continue);
        // Once the final block is taken, a blank line no longer counts as the end of a block.
        EXPECT_EQ(s.Feed("\r\n"), ResponseHeaderScanner::Step::Continue);
        EXPECT_EQ(s.contentRange(), c.contentRange) << c.name;
    }
}

TEST(ResponseHeaderScanner, ContentRangeStart) {
    // The unit matches in either case, and a start needs digits followed by '-'. "bytes 7-" gives
    // 7 although its end is missing; "bytes 12", a '*' range, another unit or a number too large
    // for int64_t gives -1.
    const std::pair<const char*, int64_t> cases[] = {
        {"bytes 1000-4999/5000", 1000}, {"BYTES 0-0/1", 0}, {"bytes 7-", 7}, {"bytes */5000", -1}, {"bytes -5/10", -1},
        {"items 1-2/3", -1}, {"bytes 12", -1}, {"", -1}, {"bytes 99999999999999999999-1/2", -1},
    };
    for (auto [text, start] : cases) EXPECT_EQ(ResponseHeaderScanner::ContentRangeStart(text), start) << text;
}

}  // namespace
