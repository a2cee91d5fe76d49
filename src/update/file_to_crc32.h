#pragma once
// CRC-32 (IEEE 802.3 / zlib, reflected polynomial 0xEDB88320) as unsigned decimal text. "-" stands
// for a file that was not checksummed and never equals a manifest CRC.
//
// Thread rule: callable from any thread (the downloader checks finished files on pool threads).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ResUpdate {

class FileToCRC32 {
public:
    // Files of this size or larger are not read: their CRC is "-".
    static constexpr uint64_t kMaxFileBytes = 52428800;

    static std::string GetCRC32(std::span<const uint8_t> bytes);
    static std::string GetStrCRC32(std::string_view str);
    static std::string GetFileCRC32(const std::string& filePath);

    // The raw value, for callers that keep numbers (same algorithm as the text forms).
    static uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t seed = 0);

    // The standard reflected table, built once; the reference the fast path is checked against.
    static const std::array<uint32_t, 256>& Crc32Table();
};

}  // namespace ResUpdate
