/*
 * Checks the CRC-32 code from the bottom up: known values and table entries first, then the fast
 * loops and chained calls, then files on disk. The in-memory tests hold each loop against
 * Crc32Reference, the plain table loop, passing a finished CRC back in as the seed to continue.
 * The file tests compare GetFileCRC32 with literal numbers, GetStrCRC32 or that same reference.
 * The batch form is then held against GetFileCRC32, so a wrong single-file result is for the
 * earlier tests to catch. Results in text form are decimal, with "-" for a path that has no
 * checksum.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "update/file_to_crc32.h"

namespace {

namespace fs = std::filesystem;
using ResUpdate::FileToCRC32;

// A view without a copy, so the string must outlive it. The length comes from size(), which keeps
// embedded NUL bytes in the sum.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Crc32Text, KnownValues) {
    struct Case {
        std::string input;
        std::string crc;
    };
    // The one-NUL input is built by count because the literal "\0" would convert to an empty
    // string and give "0".
    const Case cases[] = {
        {"abc", "891568578"},  // 0x352441C2
        {"", "0"},
        {"123456789", "3421780262"},  // the CRC-32 check value 0xCBF43926
        {"The quick brown fox jumps over the lazy dog", "1095738169"},
        {std::string(1, '\0'), "3523407757"},  // 0xD202EF8D: no sign, no leading zeros
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileToCRC32::GetStrCRC32(c.input), c.crc) << '"' << c.input << '"';
        EXPECT_EQ(FileToCRC32::GetCRC32(Bytes(c.input)), c.crc);
    }
    // A default span has a null data pointer, unlike the empty string above, and must still give
    // zero.
    EXPECT_EQ(FileToCRC32::GetCRC32({}), "0");
}

TEST(Crc32Text, TableIsTheStandardReflectedOne) {
    const auto& t = FileToCRC32::Crc32Table();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    // Index 128 shows the polynomial itself: seven right shifts bring 0x80 down to 1 with no XOR,
    // and the eighth drops that bit and XORs 0xEDB88320 in.
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
}

// Every loop the processor offers (folding on 128- and 512-bit registers, zlib) must give the
// table loop's value for every length, start alignment and running seed.
TEST(Crc32Fast, EveryKernelEqualsTheTableAlgorithmForEveryLengthAndOffset) {
    using K = FileToCRC32::Crc32Kernel;
    std::mt19937 rng(20261224);
    // The 64 spare bytes leave room for the offset: the furthest read ends at 63 + 4096 = 4159,
    // within 4160.
    std::vector<uint8_t> buffer(4096 + 64);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());
    std::uniform_int_distribution<size_t> offsetDist(0, 63);
    int tested = 0;
    for (K kernel : {K::Zlib, K::Clmul128, K::Vpclmul512}) {
        // An unsupported loop must not be called, since its instructions could stop the process.
        if (!FileToCRC32::KernelSupported(kernel)) continue;
        ++tested;
        for (size_t len = 0; len <= 4096; ++len) {
            size_t offset = offsetDist(rng);
            std::span<const uint8_t> piece(buffer.data() + offset, len);
            // Every third length starts fresh from zero and the others continue from a random CRC,
            // so both uses of the seed are covered.
            uint32_t seed = len % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
            ASSERT_EQ(FileToCRC32::Crc32With(kernel, piece, seed), FileToCRC32::Crc32Reference(piece, seed))
                << "kernel " << static_cast<int>(kernel) << " length " << len << " offset " << offset << " seed " << seed;
        }
    }
    // Without this the test would pass with no comparison made if every kernel were reported as
    // unsupported.
    EXPECT_GE(tested, 1);
}

// The dispatcher picks the best loop the processor reports.
TEST(Crc32Fast, DispatchFollowsTheProcessor) {
    using K = FileToCRC32::Crc32Kernel;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
        EXPECT_TRUE(FileToCRC32::KernelSupported(K::Clmul128));
        // Only Zlib is ruled out here, because a processor with the wider registers rightly picks
        // Vpclmul512 instead.
        EXPECT_NE(FileToCRC32::ActiveKernel(), K::Zlib);
    }
    if (FileToCRC32::KernelSupported(K::Vpclmul512)) {
        EXPECT_EQ(FileToCRC32::ActiveKernel(), K::Vpclmul512);
    }
#endif
    EXPECT_TRUE(FileToCRC32::KernelSupported(K::Zlib));
}

TEST(Crc32Fast, PiecewiseEqualsWhole) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(1 << 20);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint32_t whole = FileToCRC32::Crc32Reference(data);
    uint32_t crc = 0;
    size_t at = 0;
    while (at < data.size()) {
        // The 1 + keeps each piece non-empty so the loop advances, and the min stops the last
        // piece at the end of the data. Pieces run from 1 to 70000 bytes, so the joins fall at
        // uneven places.
        size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 70000);
        crc = FileToCRC32::Crc32({data.data() + at, n}, crc);
        at += n;
    }
    EXPECT_EQ(crc, whole);
    EXPECT_EQ(FileToCRC32::Crc32(data), whole);
}

class FileCrcTest : public ::testing::Test {
protected:
    // Makes a file of the given size that reads as zeros. Growing it with resize_file writes no
    // data, so on file systems with holes a 50 MiB file takes almost no disk space.
    std::string Sparse(const std::string& name, uint64_t size) {
        std::string path = (dir.path() / name).string();
        { std::ofstream(path, std::ios::binary); }
        // The file has to exist before it can be resized, hence the stream above, closed by its
        // own braces.
        fs::resize_file(path, size);
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(FileCrcTest, FilesAndTheirSizes) {
    // Starts at a wrong value so that the check for 3 proves the call wrote the size.
    uint64_t size = 99;
    EXPECT_EQ(FileToCRC32::GetFileCRC32(dir.Write("abc.bin", "abc"), &size), "891568578");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(FileToCRC32::GetFileCRC32(dir.Write("empty.bin", "")), "0");

    // Bigger than one read, so the pieces are chained.
    std::string big(700000, 'x');
    // The i * 31 part repeats every 256 bytes. Adding i >> 9 shifts that pattern every 512 bytes,
    // so neighbouring blocks differ and a block read twice or out of order changes the sum.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 9));
    EXPECT_EQ(FileToCRC32::GetFileCRC32(dir.Write("big.bin", big), &size), FileToCRC32::GetStrCRC32(big));
    EXPECT_EQ(size, big.size());
}

TEST_F(FileCrcTest, NotChecksummedGivesDash) {
    fs::create_directories(dir.path() / "folder");
    const std::string cases[] = {"", (dir.path() / "missing.bin").string(), (dir.path() / "folder").string()};
    for (const auto& path : cases) EXPECT_EQ(FileToCRC32::GetFileCRC32(path), "-") << path;

    std::string fifo = (dir.path() / "pipe").string();
    // The owner may read the pipe, so the "-" comes from the kind of file and not from denied
    // access.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(FileToCRC32::GetFileCRC32(fifo), "-");  // and does not hang waiting for a writer
}

// Files of 50 MiB and more are checksummed like any other (a skipped file never matches its
// manifest entry and would be downloaded at every update).
TEST_F(FileCrcTest, FiftyMebibytesAndMoreAreChecksummedToo) {
    for (uint64_t bytes : {52428800ull, 52428801ull}) {
        uint64_t size = 0;
        uint32_t zeros = 0;
        std::vector<uint8_t> chunk(1 << 20, 0);
        // Builds the expected CRC from one reused 1 MiB block of zeros. 52428800 bytes take 50
        // rounds; 52428801 take a 51st round of a single byte.
        for (uint64_t left = bytes; left > 0;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            zeros = FileToCRC32::Crc32Reference({chunk.data(), n}, zeros);
            left -= n;
        }
        EXPECT_EQ(FileToCRC32::GetFileCRC32(Sparse("at" + std::to_string(bytes) + ".bin", bytes), &size), std::to_string(zeros));
        EXPECT_EQ(size, bytes);
    }
}

TEST_F(FileCrcTest, OneByteBelowFiftyMebibytes) {
    std::string below = Sparse("below.bin", 52428799);
    uint32_t zeros = 0;
    std::vector<uint8_t> chunk(1 << 20, 0);
    // Here the 50th round is the short one, with 1048575 bytes.
    for (uint64_t left = 52428799; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        zeros = FileToCRC32::Crc32Reference({chunk.data(), n}, zeros);
        left -= n;
    }
    EXPECT_EQ(FileToCRC32::GetFileCRC32(below), std::to_string(zeros));
}

// The scan's batch form gives what the one-file form gives, whatever the thread count.
TEST_F(FileCrcTest, BatchEqualsOneByOne) {
    // Mixes real files with a missing path, a directory and an empty path, so failures in the
    // middle of a batch must not shift the results after them.
    std::vector<std::string> paths = {dir.Write("a", "abc"), dir.Write("e", ""), (dir.path() / "missing").string(),
                                      Sparse("big", 52428800), dir.path().string(), ""};
    std::string data(300000, 'q');
    for (int i = 0; i < 40; ++i) {
        // Each round changes one more byte, the last at 39 * 7000 = 273000 of 300000. All 40 files
        // therefore differ, and a result stored under the wrong index shows up.
        data[static_cast<size_t>(i) * 7000] = static_cast<char>(i);
        paths.push_back(dir.Write("f" + std::to_string(i), data));
    }
    for (unsigned threads : {1u, 3u, 0u}) {
        auto batch = FileToCRC32::GetFilesCRC32(paths, threads);
        // Must stop the test on a mismatch, because the loop below indexes batch by the positions
        // in paths.
        ASSERT_EQ(batch.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            uint64_t size = 0;
            EXPECT_EQ(batch[i].crc, FileToCRC32::GetFileCRC32(paths[i], &size)) << paths[i] << " threads " << threads;
            EXPECT_EQ(batch[i].size, size) << paths[i];
        }
    }
    EXPECT_TRUE(FileToCRC32::GetFilesCRC32({}).empty());
}

TEST_F(FileCrcTest, UnlimitedReadForTheBuilder) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(FileToCRC32::FileCrc32Unlimited(Sparse("huge.bin", 52428800), crc, size, error)) << error;
    EXPECT_EQ(size, 52428800u);
    EXPECT_FALSE(FileToCRC32::FileCrc32Unlimited((dir.path() / "nope").string(), crc, size, error));
    // The message has to name the path that failed.
    EXPECT_NE(error.find("nope"), std::string::npos) << error;
}

}  // namespace
