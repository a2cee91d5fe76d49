#pragma once
// The bundle data format (docs/formats/bundle.md has the same table for people writing tools).
// All integers little-endian. Offsets are from the first byte of the bundle data, which on disk may
// sit behind a header of any length (the reader is given the start offset).
//
//   fixed header (32 bytes)
//     0  8  magic "KVBNDL\r\n"
//     8  2  format version (1)
//    10  2  flags (0; readers refuse other values)
//    12  4  entry count
//    16  4  table size T: bytes of the table of contents that follow the fixed header
//    20  4  CRC-32 of those T bytes
//    24  8  blob area size B
//   table of contents (T bytes)
//     u16 bundle-name length, bundle name (UTF-8, the build key, e.g. "lz4/splashpanel.resbk")
//     per entry:
//       u16 name length, asset name    (1..kMaxNameLength bytes, unique within the bundle)
//       u8  type length, type tag      (1..kMaxTypeTagLength bytes, e.g. "Texture2D")
//       u8  codec                      (0 stored, 1 LZ4 frame, 2 xz/LZMA2)
//       u64 blob offset                (from the start of the blob area)
//       u64 stored size                (bytes in the blob area)
//       u64 raw size                   (bytes after decompression; == stored size when stored)
//       u32 CRC-32 of the raw bytes
//   blob area (B bytes), starting at 32 + T
//
// Bytes after the blob area are ignored. Every size is checked before anything is allocated: the
// table must fit the data, every blob must lie inside the blob area, and raw sizes are capped.
#include "engine/core/crc32.h"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

enum class BundleCodec : uint8_t { Stored = 0, LZ4 = 1, LZMA = 2 };

const char* BundleCodecName(BundleCodec codec);

namespace bundle_format {
inline constexpr char kMagic[8] = {'K', 'V', 'B', 'N', 'D', 'L', '\r', '\n'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kFixedHeaderSize = 32;
inline constexpr uint32_t kMaxEntries = 262144;
inline constexpr size_t kMaxNameLength = 1024;
inline constexpr size_t kMaxTypeTagLength = 64;
inline constexpr size_t kMaxBundleNameLength = 1024;
// Smallest possible entry record: one-byte name and tag.
inline constexpr size_t kMinEntrySize = 2 + 1 + 1 + 1 + 1 + 8 + 8 + 8 + 4;
inline constexpr uint64_t kMaxTocSize = 64ull << 20;
// No single asset decompresses to more than this (a hostile table could ask for anything).
inline constexpr uint64_t kMaxRawSize = 512ull << 20;
}  // namespace bundle_format

struct BundleTocEntry {
    std::string name;
    std::string typeTag;
    BundleCodec codec = BundleCodec::Stored;
    uint64_t offset = 0;  // from the start of the blob area
    uint64_t storedSize = 0;
    uint64_t rawSize = 0;
    uint32_t crc = 0;
};

// The parsed table of contents: a value type with no file behind it, so tests and the fuzzer drive
// it from bytes alone.
struct BundleToc {
    uint16_t version = 0;
    std::string bundleName;
    std::vector<BundleTocEntry> entries;
    uint64_t blobAreaStart = 0;  // from the start of the bundle data
    uint64_t blobAreaSize = 0;

    const BundleTocEntry* Find(std::string_view name) const;

    // Length of the fixed header plus the table, read from the fixed header; none with `error` set
    // when the first bytes are not a bundle header or the table cannot fit `dataSize`.
    static std::optional<uint64_t> PrefixSize(std::span<const uint8_t> fixedHeader, uint64_t dataSize,
                                              std::string& error);
    // Parses the fixed header and the table from the first bytes of the bundle data. `dataSize` is
    // the full length of the bundle data (blob extents are checked against it); when it is 0 the
    // length of `bytes` is used.
    static std::optional<BundleToc> Parse(std::span<const uint8_t> bytes, uint64_t dataSize, std::string& error);

private:
    std::unordered_map<std::string, size_t> index_;  // asset name -> entry
};

// Outside text made safe for one log line: control bytes become '?', long text is cut.
std::string Printable(std::string_view text);

}  // namespace engine
