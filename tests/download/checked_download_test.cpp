// A fresh download checked against its manifest entry, against servers that lie about sizes,
// send more than the file holds, dribble bytes, answer without a length or plant links: the file
// in force only ever changes to a whole, checked file, and a transfer stops as soon as it is wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "download/download_fixture.h"
#include "download/raw_http_server.h"
#include "update/file_to_crc32.h"

namespace {

using namespace testsupport;
using ResUpdate::DownloadExpectation;
using ResUpdate::FileToCRC32;
namespace fs = std::filesystem;

class CheckedDownloadTest : public DownloadTest {
protected:
    void FetchChecked(const std::string& file, const std::string& base, int64_t size, const std::string& crc) {
        DownloadExpectation e;
        e.size = size;
        e.crc = crc;
        FetchExpecting(file, base, e);
    }
    // Everything below the data directory that is not `keep`.
    std::vector<std::string> Leftovers(const std::set<std::string>& keep) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const std::string name = fs::relative(e.path(), root_).generic_string();
            if (!keep.count(name)) out.push_back(name);
        }
        return out;
    }
};

std::string Chunked(const std::string& body) {
    std::string out;
    for (size_t off = 0; off < body.size(); off += 1000) {
        const std::string piece = body.substr(off, 1000);
        char head[32];
        std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
        out += head + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

struct CheckedCase {
    const char* name;
    // How the server answers for the 4,573-byte file `body`; the sent byte count is recorded.
    std::function<void(RawConnection&, const std::string& body, std::atomic<size_t>& sent)> answer;
    bool rightCrc;
    const char* errorMsg;  // empty: success
    size_t maxSent;        // the server cannot have sent more than this (0: no check)
};

class CheckedTableTest : public CheckedDownloadTest, public ::testing::WithParamInterface<CheckedCase> {};

TEST_P(CheckedTableTest, OnlyAWholeCheckedFileReplacesTheOneInForce) {
    const auto& tc = GetParam();
    const std::string body = Pattern(4573, 11);
    std::atomic<size_t> sent{0};
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { tc.answer(c, body, sent); });
    Write("lz4/f.resbk", "the earlier release");
    FetchChecked("lz4/f.resbk", server.url("/"), 4573, tc.rightCrc ? FileToCRC32::GetStrCRC32(body) : "12345");
    ASSERT_TRUE(WaitFinished("lz4/f.resbk"));
    const auto& o = outcomes["lz4/f.resbk"];
    EXPECT_EQ(o.errorMsg, tc.errorMsg);
    if (*tc.errorMsg == '\0') {
        EXPECT_TRUE(o.success);
        EXPECT_EQ(ReadFile(pathOf("lz4/f.resbk")), body);
    } else {
        EXPECT_FALSE(o.success);
        EXPECT_EQ(ReadFile(pathOf("lz4/f.resbk")), "the earlier release");
    }
    EXPECT_EQ(Leftovers({"lz4", "lz4/f.resbk"}), std::vector<std::string>{});
    if (tc.maxSent) {
        EXPECT_LE(sent.load(), tc.maxSent);
    }
}

// Sends `head` and then body bytes in blocks of 64 KiB until the client stops reading or `limit`.
void Flood(RawConnection& c, const std::string& head, size_t limit, std::atomic<size_t>& sent) {
    if (!c.Send(head)) return;
    const std::string block(64 * 1024, 'z');
    while (sent < limit && c.Send(block)) sent += block.size();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CheckedTableTest,
    ::testing::Values(
        CheckedCase{"Honest", [](RawConnection& c, const std::string& b, std::atomic<size_t>&) { c.SendResponse(200, b); }, true, "", 0},
        CheckedCase{"ChunkedOfTheRightSize",
                    [](RawConnection& c, const std::string& b, std::atomic<size_t>&) {
                        c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + Chunked(b));
                    },
                    true, "", 0},
        CheckedCase{"WrongCrc", [](RawConnection& c, const std::string& b, std::atomic<size_t>&) { c.SendResponse(200, b); }, false,
                    "crc verify failed", 0},
        CheckedCase{"TenGibibytesAnnounced",
                    [](RawConnection& c, const std::string&, std::atomic<size_t>& sent) {
                        Flood(c, "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n", 64u << 20, sent);
                    },
                    true, "size verify failed", 16u << 20},
        CheckedCase{"ChunkedWithoutEnd",
                    [](RawConnection& c, const std::string&, std::atomic<size_t>& sent) {
                        if (!c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
                        const std::string piece = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
                        while (sent < (64u << 20) && c.Send(piece)) sent += piece.size();
                    },
                    true, "size verify failed", 16u << 20},
        CheckedCase{"NoLengthAndTooLong",
                    [](RawConnection& c, const std::string&, std::atomic<size_t>& sent) {
                        Flood(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 64u << 20, sent);
                    },
                    true, "size verify failed", 16u << 20},
        CheckedCase{"ShorterThanTheManifest",
                    [](RawConnection& c, const std::string& b, std::atomic<size_t>&) {
                        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b.substr(0, 4000));
                    },
                    true, "size verify failed", 0},
        CheckedCase{"DroppedMidBody",
                    [](RawConnection& c, const std::string& b, std::atomic<size_t>&) {
                        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4573\r\n\r\n" + b.substr(0, 3000));
                    },
                    true, "read bytes exception", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte every 50 ms never trips the read wait, but the file has a deadline of its size at the
// minimum rate (plus the response wait): the transfer fails there instead of never ending.
TEST_F(CheckedDownloadTest, ADribblingServerMeetsTheFilesDeadline) {
    engine::WebRequestSettings::SetMinDownloadBytesPerSecond(4573);  // one second for the file
    const std::string body = Pattern(4573, 3);
    std::atomic<size_t> sent{0};
    RawHttpServer server([&](const RawRequest&, RawConnection& c) {
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 4573\r\n\r\n")) return;
        for (char ch : body) {
            if (server.stopping() || !c.Send(std::string(1, ch))) return;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Write("d.bin", "in force");
    FetchChecked("d.bin", server.url("/"), 4573, FileToCRC32::GetStrCRC32(body));
    ASSERT_TRUE(WaitFinished("d.bin"));
    EXPECT_EQ(outcomes["d.bin"].errorMsg, "transfer too slow");
    EXPECT_LT(sent.load(), body.size());
    EXPECT_EQ(ReadFile(pathOf("d.bin")), "in force");
    EXPECT_FALSE(fs::exists(pathOf("d.bin.tmp")));
    EXPECT_TRUE(log->Contains("Failed to download file d.bin, slower than 4573 bytes per second!"));
}

// A link planted at the temporary name is not written through, and the file outside stays.
TEST_F(CheckedDownloadTest, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const std::string body = Pattern(3000, 5);
    RawHttpServer server([&](const RawRequest&, RawConnection& c) { c.SendResponse(200, body); });
    fs::create_directories(root.path() / "outside");
    const std::string victim = (root.path() / "outside" / "victim").string();
    std::ofstream(victim) << "victim";
    fs::create_symlink(victim, pathOf("v.bin.tmp"));
    FetchChecked("v.bin", server.url("/"), 3000, FileToCRC32::GetStrCRC32(body));
    ASSERT_TRUE(WaitFinished("v.bin"));
    EXPECT_TRUE(outcomes["v.bin"].success) << outcomes["v.bin"].errorMsg;
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(ReadFile(pathOf("v.bin")), body);
    EXPECT_FALSE(fs::is_symlink(pathOf("v.bin")));
    // The same for a resumable download: the link is not resumed into, it is replaced.
    fs::create_symlink(victim, pathOf("r.bin.tmp"));
    FetchResumable("r.bin", server.url("/"), 3000, FileToCRC32::GetStrCRC32(body));
    ASSERT_TRUE(WaitFinished("r.bin"));
    EXPECT_TRUE(outcomes["r.bin"].success) << outcomes["r.bin"].errorMsg;
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(ReadFile(pathOf("r.bin")), body);
}

// Without an expectation, a response without a length still cannot succeed; with a byte bound (the
// manifest's own download) it can, and stops at the bound.
TEST_F(CheckedDownloadTest, ABoundWithoutASizeAcceptsAnUnannouncedLengthUpToTheBound) {
    const std::string body = Pattern(5000, 9);
    RawHttpServer server([&](const RawRequest& req, RawConnection& c) {
        c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
               Chunked(req.path == "/big" ? body + body : body));
    });
    DownloadExpectation bound;
    bound.maxBytes = 6000;
    FetchExpecting("m", server.url("/"), bound);
    FetchExpecting("big", server.url("/"), bound);
    Fetch("plain", server.url("/"));
    ASSERT_TRUE(StepUntil([&] { return Finished("m") && Finished("big") && Finished("plain"); }));
    EXPECT_TRUE(outcomes["m"].success) << outcomes["m"].errorMsg;
    EXPECT_EQ(ReadFile(pathOf("m")), body);
    EXPECT_EQ(outcomes["big"].errorMsg, "size verify failed");
    EXPECT_FALSE(fs::exists(pathOf("big")));
    EXPECT_EQ(outcomes["plain"].errorMsg, "size verify failed");
}

}  // namespace
