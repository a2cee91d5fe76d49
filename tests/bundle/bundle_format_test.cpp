// The bundle data format: round trips per codec, and every way a table of contents or a blob can
// be broken failing cleanly with a message that says what is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_codec.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    // The sequence of this generator is fixed by the C++ standard, so a seed gives the same bytes
    // on each platform and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> Build(BundleWriter& w) {
    std::string error;
    auto data = w.Build(error);
    EXPECT_TRUE(data) << error;
    // A failed build is recorded above and gives an empty vector, so the calling test goes on
    // without reading an absent value.
    return data ? *data : std::vector<uint8_t>{};
}

// Overwrites eight bytes in place, lowest first, as the format stores its numbers. The caller must
// make sure that they lie inside the data.
void Put64(std::vector<uint8_t>& d, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
    // The top byte is widened before the shift, because a value of 0x80 or more shifted by 24
    // would not fit a signed int.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
// After editing the table, make its CRC right again so that the edit itself is what is tested.
void FixTocCrc(std::vector<uint8_t>& d) {
    // The size is read from the edited header, so a test that changes the table size must do so
    // before calling this. The checksum at 20 covers the table but not the fixed header.
    const uint32_t tocSize = Get32(d, 16);
    Put32(d, 20, Crc32({d.data() + bundle_format::kFixedHeaderSize, tocSize}));
}

// A one-entry bundle: bundle name "k" (2 + 1 bytes), then the entry for "a" (tag "TextAsset").
// Offsets of the entry's fields, from the start of the data:
constexpr size_t kEntry = bundle_format::kFixedHeaderSize + 3;
// Skips the name length (2), the name "a" (1), the tag length (1) and the nine letters of
// "TextAsset", landing 13 bytes into the entry. Another name or tag would shift this and the
// offsets that follow.
constexpr size_t kCodecAt = kEntry + 2 + 1 + 1 + 9;
constexpr size_t kOffsetAt = kCodecAt + 1;
constexpr size_t kStoredAt = kOffsetAt + 8;
constexpr size_t kRawAt = kStoredAt + 8;
// The last field, 4 bytes wide, so a complete entry here takes 13 + 1 + 3 * 8 + 4 = 42 bytes.
constexpr size_t kCrcAt = kRawAt + 8;

std::vector<uint8_t> OneEntry(BundleCodec codec, const std::vector<uint8_t>& raw) {
    BundleWriter w("k", codec);
    w.Add("a", TextAsset::kTypeTag, raw);
    return Build(w);
}

// ---- round trips ----

struct RoundTripCase {
    const char* label;
    BundleCodec codec;
    std::vector<uint8_t> bytes;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, EveryAssetComesBackByteForByte) {
    const auto& c = GetParam();
    BundleWriter w("lz4/test.resbk", c.codec);
    ASSERT_TRUE(w.Add("payload", TextAsset::kTypeTag, c.bytes));
    ASSERT_TRUE(w.AddText("second", "hello"));
    auto data = Build(w);

    std::string error;
    auto toc = BundleToc::Parse(data, 0, error);
    ASSERT_TRUE(toc) << error;
    EXPECT_EQ(toc->bundleName, "lz4/test.resbk");
    ASSERT_EQ(toc->entries.size(), 2u);
    EXPECT_EQ(toc->entries[0].codec, c.codec);
    EXPECT_EQ(toc->entries[0].rawSize, c.bytes.size());
    // The stored checksum is that of the raw bytes, so it also catches a blob that decompresses
    // without complaint into wrong data.
    EXPECT_EQ(toc->entries[0].crc, Crc32(c.bytes));

    auto bundle = AssetBundle::LoadFromMemory(data);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "lz4/test.resbk");
    auto text = bundle->LoadAsset<TextAsset>("payload");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes(), c.bytes);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("second")->text(), "hello");
    bundle->Unload(true);
}

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    const std::pair<const char*, BundleCodec> codecs[] = {
        {"stored", BundleCodec::Stored}, {"lz4", BundleCodec::LZ4}, {"lzma", BundleCodec::LZMA}};
    for (auto [name, codec] : codecs) {
        // Three sizes per codec, in this order: the test names below are derived from the position
        // in the list.
        cases.push_back({name, codec, {}});
        cases.push_back({name, codec, std::vector<uint8_t>(300000, 'x')});    // compresses well
        cases.push_back({name, codec, RandomBytes(1 << 20, 7)});              // does not compress
    }
    return cases;
}

std::string RoundTripName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    static const char* const kSizes[] = {"Empty", "Repetitive", "Random"};
    // Index 4, for example, is the second LZ4 case: 4 % 3 = 1 gives "lz4Repetitive". Adding a size
    // means extending this array and the divisor too, or the names become wrong.
    return std::string(info.param.label) + kSizes[info.index % 3];
}

INSTANTIATE_TEST_SUITE_P(Codecs, RoundTrip, ::testing::ValuesIn(RoundTripCases()), RoundTripName);

TEST(BundleWriter, RefusesNamesTheFormatCannotCarry) {
    BundleWriter w;
    EXPECT_TRUE(w.AddText("a", "1"));
    EXPECT_FALSE(w.AddText("a", "2")) << "duplicate";
    EXPECT_FALSE(w.AddText("", "x")) << "empty name";
    // Just one character over the limit, so the check is tested at its edge.
    EXPECT_FALSE(w.AddText(std::string(bundle_format::kMaxNameLength + 1, 'n'), "x")) << "long name";
    EXPECT_FALSE(w.Add("t", std::string(bundle_format::kMaxTypeTagLength + 1, 't'), {})) << "long tag";
    // The refused additions left nothing behind, not even a partial entry.
    EXPECT_EQ(w.size(), 1u);
}

TEST(BundleWriter, CodecFollowsTheKeyFamily) {
    EXPECT_EQ(BundleWriter::CodecForKey("lz4/splashpanel.resbk"), BundleCodec::LZ4);
    EXPECT_EQ(BundleWriter::CodecForKey("lzma/luabytes.resbk"), BundleCodec::LZMA);
    EXPECT_EQ(BundleWriter::CodecForKey("files.resbk"), BundleCodec::Stored);
    // The slash is part of the family prefix, so the bare word "lz4" counts as an ordinary name.
    EXPECT_EQ(BundleWriter::CodecForKey("lz4"), BundleCodec::Stored);
}

// ---- broken tables of contents ----

struct TocCase {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> mutate;
    const char* expected;  // fragment of the parser's message
};

class BrokenToc : public ::testing::TestWithParam<TocCase> {};

TEST_P(BrokenToc, FailsWithAClearMessage) {
    // Raw and stored size are both 2 here, and the edits build on that. An offset of 1 overruns
    // the 2-byte blob area by one, a raw size of 3 contradicts the stored size, and an offset of
    // all ones plus 2 would wrap around to 1 in a careless sum.
    auto data = OneEntry(BundleCodec::Stored, {'h', 'i'});
    GetParam().mutate(data);
    std::string error;
    EXPECT_FALSE(BundleToc::Parse(data, 0, error));
    EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;

    testsupport::LogCapture log;
    // The same damaged data goes through the public entry point, which must log the parser's
    // message unchanged behind its own prefix.
    EXPECT_FALSE(AssetBundle::LoadFromMemory(data));
    auto errors = log.texts(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "AssetBundle.LoadFromMemory failed: " + error);
}

// Header edits need no new checksum, since it covers just the table. Edits inside the table repair
// it, or they would all stop at the CRC check; TableCrc omits the repair on purpose. The lambda at
// the end turns labels into test names, so labels must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenToc,
    ::testing::Values(
        TocCase{"Empty", [](auto& d) { d.clear(); }, "shorter than the bundle header"},
        TocCase{"HalfHeader", [](auto& d) { d.resize(20); }, "shorter than the bundle header"},
        TocCase{"BadMagic", [](auto& d) { d[0] = 'X'; }, "bad magic"},
        TocCase{"Version2", [](auto& d) { d[8] = 2; }, "unsupported bundle version 2"},
        TocCase{"Flags", [](auto& d) { d[10] = 1; }, "unsupported bundle flags"},
        TocCase{"CutInTable", [](auto& d) { d.resize(kEntry + 4); }, "does not fit"},
        TocCase{"CutInBlobs", [](auto& d) { d.pop_back(); }, "truncated: blob area"},
        TocCase{"TableCrc", [](auto& d) { d[kEntry + 2] ^= 0x20; }, "CRC mismatch"},
        TocCase{"HugeCount", [](auto& d) { Put32(d, 12, 0xFFFFFFFFu); }, "exceeds the limit"},
        TocCase{"CountTooBigForTable", [](auto& d) { Put32(d, 12, 1000); }, "cannot fit a table"},
        TocCase{"TableSizeHuge", [](auto& d) { Put32(d, 16, 0x7FFFFFFFu); }, "does not fit"},
        TocCase{"BlobAreaHuge", [](auto& d) { Put64(d, 24, ~0ull); }, "truncated: blob area"},
        TocCase{"ZeroNameLength", [](auto& d) { d[kEntry] = 0; FixTocCrc(d); }, "bad name"},
        TocCase{"UnknownCodec", [](auto& d) { d[kCodecAt] = 9; FixTocCrc(d); }, "unknown codec 9"},
        TocCase{"BlobOffsetOutside", [](auto& d) { Put64(d, kOffsetAt, 1); FixTocCrc(d); }, "outside the blob area"},
        TocCase{"BlobOffsetWraps", [](auto& d) { Put64(d, kOffsetAt, ~0ull); FixTocCrc(d); }, "outside the blob area"},
        TocCase{"StoredSizeWraps",
                [](auto& d) { Put64(d, kStoredAt, ~0ull - 1); FixTocCrc(d); }, "outside the blob area"},
        TocCase{"RawSizeHuge", [](auto& d) { Put64(d, kRawAt, 1ull << 40); FixTocCrc(d); }, "exceeds the limit"},
        TocCase{"StoredRawDiffer", [](auto& d) { Put64(d, kRawAt, 3); FixTocCrc(d); }, "differs from its stored size"},
        TocCase{"StrayTableBytes",
                [](auto& d) {
                    // One more table byte than the entries use: grow the table into the blob area.
                    Put32(d, 16, Get32(d, 16) + 1);
                    // The blob area gives up the byte that the table gained, keeping the total
                    // length right. Both entry sizes shrink to 1 as well, so that no earlier check
                    // fails before the one for stray bytes.
                    Put64(d, 24, 1);
                    Put64(d, kStoredAt, 1);
                    Put64(d, kRawAt, 1);
                    FixTocCrc(d);
                },
                "stray bytes"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BundleToc, DuplicateNamesAreRefused) {
    BundleWriter w("k");
    w.AddText("ab", "1");
    w.AddText("ac", "2");
    auto data = Build(w);
    // Rename the second entry to the first one's name.
    const size_t second = kEntry + 2 + 2 + 1 + 9 + 1 + 8 + 8 + 8 + 4;
    // Guards the offset computed above: if the entry layout changes, the test stops here instead
    // of damaging some other field.
    ASSERT_EQ(data[second + 2], 'a');
    data[second + 3] = 'b';
    FixTocCrc(data);
    std::string error;
    EXPECT_FALSE(BundleToc::Parse(data, 0, error));
    EXPECT_NE(error.find("duplicate asset name"), std::string::npos) << error;
}

// ---- broken blobs: found when the asset is loaded ----

struct BlobCase {
    const char* label;
    BundleCodec codec;
    // Receives the position and stored size of the blob, because compressed lengths are not known
    // in advance.
    std::function<void(std::vector<uint8_t>&, size_t blobStart, size_t blobSize)> mutate;
    const char* expected;
};

class BrokenBlob : public ::testing::TestWithParam<BlobCase> {};

TEST_P(BrokenBlob, AssetLoadFailsWithOneErrorLine) {
    const auto& c = GetParam();
    auto raw = RandomBytes(5000, 3);
    // Random bytes followed by a long run give compressed streams with both literal and repeated
    // parts. The raw size is 25000, so the 100 and 1 << 20 used below lie on either side of it.
    raw.insert(raw.end(), 20000, 'z');
    auto data = OneEntry(c.codec, raw);
    std::string error;
    // Parsed before the damage is done, since the edit needs the blob's true place and size.
    auto toc = BundleToc::Parse(data, 0, error);
    ASSERT_TRUE(toc) << error;
    c.mutate(data, static_cast<size_t>(toc->blobAreaStart), static_cast<size_t>(toc->entries[0].storedSize));

    auto bundle = AssetBundle::LoadFromMemory(data);
    ASSERT_TRUE(bundle) << "the table is intact, so the bundle opens";
    // Capturing starts after the open, so the single expected line can come only from the asset
    // load.
    testsupport::LogCapture log;
    EXPECT_FALSE(bundle->LoadAsset("a"));
    auto errors = log.texts(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    // A search that may match only at position 0 makes this a test for the prefix; the codec's own
    // reason follows it.
    EXPECT_EQ(errors[0].rfind("AssetBundle 'k': asset 'a' is corrupt: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.expected), std::string::npos) << errors[0];
    bundle->Unload(true);
}

// Flipping bits with a nonzero mask is sure to change the byte, which writing a fixed value would
// not be. The blob must not be empty.
void FlipMiddle(std::vector<uint8_t>& d, size_t start, size_t size) { d[start + size / 2] ^= 0x55; }

// Where just the table is edited, the blob stays valid and the load must notice that the two
// disagree. The size cases cover both directions: output that does not fit the recorded size, and
// output that ends before reaching it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBlob,
    ::testing::Values(
        BlobCase{"StoredFlip", BundleCodec::Stored, FlipMiddle, "CRC mismatch"},
        BlobCase{"Lz4Flip", BundleCodec::LZ4, FlipMiddle, ""},
        BlobCase{"LzmaFlip", BundleCodec::LZMA, FlipMiddle, ""},
        BlobCase{"CrcInTable", BundleCodec::LZ4,
                 [](auto& d, size_t, size_t) { d[kCrcAt] ^= 1; FixTocCrc(d); }, "CRC mismatch"},
        BlobCase{"Lz4RawSizeTooSmall", BundleCodec::LZ4,
                 [](auto& d, size_t, size_t) { Put64(d, kRawAt, 100); FixTocCrc(d); }, "lz4"},
        BlobCase{"Lz4RawSizeTooLarge", BundleCodec::LZ4,
                 [](auto& d, size_t, size_t) { Put64(d, kRawAt, 1 << 20); FixTocCrc(d); }, "lz4"},
        BlobCase{"LzmaRawSizeTooSmall", BundleCodec::LZMA,
                 [](auto& d, size_t, size_t) { Put64(d, kRawAt, 100); FixTocCrc(d); },
                 "longer than the raw size"},
        BlobCase{"LzmaRawSizeTooLarge", BundleCodec::LZMA,
                 [](auto& d, size_t, size_t) { Put64(d, kRawAt, 1 << 20); FixTocCrc(d); },
                 "shorter than the raw size"},
        BlobCase{"LzmaStoredSizeShort", BundleCodec::LZMA,
                 [](auto& d, size_t, size_t size) { Put64(d, kStoredAt, size - 10); FixTocCrc(d); }, "lzma"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BundleCodec, DecompressionNeverExceedsTheRawSize) {
    auto raw = std::vector<uint8_t>(100000, 'q');
    for (auto codec : {BundleCodec::LZ4, BundleCodec::LZMA}) {
        std::string error;
        auto stored = CompressBlob(codec, raw, error);
        ASSERT_TRUE(stored) << error;
        std::vector<uint8_t> out;
        // One byte short of the real size is enough to fail, and the output must be left empty
        // rather than partly filled.
        EXPECT_FALSE(DecompressBlob(codec, *stored, 99999, out, error)) << BundleCodecName(codec);
        EXPECT_TRUE(out.empty());
        // The same buffer is used again after a failure, so the decompressor must not depend on a
        // fresh one.
        EXPECT_TRUE(DecompressBlob(codec, *stored, 100000, out, error)) << error;
        EXPECT_EQ(out, raw);
        auto trailing = *stored;
        // All the output can be produced before this extra byte is reached, so success must also
        // require that the input is used up.
        trailing.push_back(0);
        EXPECT_FALSE(DecompressBlob(codec, trailing, 100000, out, error)) << BundleCodecName(codec);
        EXPECT_NE(error.find("after the end"), std::string::npos) << error;
    }
}

}  // namespace

namespace {

// A wrapped negative header length once wrote zeros until the disk was full.
TEST(BundleWriterFile, RefusesAHugeHeaderAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    engine::BundleWriter w("lz4/a.resbk");
    w.AddText("a", "text");
    const std::string path = dir.str() + "/a.resbk";
    std::string error;
    // Converted to unsigned, -5 becomes 2^64 - 5, so a check for negative lengths could not catch
    // it; an upper limit does.
    EXPECT_FALSE(w.WriteFile(path, static_cast<uint64_t>(-5), error));
    EXPECT_NE(error.find("above the limit"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    // Neither the target nor the temporary next to it may remain after a refusal.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // The writer keeps its entries after the refusal and can be used again with a valid length.
    ASSERT_TRUE(w.WriteFile(path, 128, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(path) > 128, true);
}

}  // namespace
