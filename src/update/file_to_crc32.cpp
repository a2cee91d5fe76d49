#include "update/file_to_crc32.h"

#include <zlib.h>

#include "engine/io/file_io.h"

namespace ResUpdate {

const std::array<uint32_t, 256>& FileToCRC32::Crc32Table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

uint32_t FileToCRC32::Crc32(std::span<const uint8_t> bytes, uint32_t seed) {
    // zlib's crc32 is the same CRC (pre- and post-inverted), only faster than the table loop.
    uLong crc = seed;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::string FileToCRC32::GetCRC32(std::span<const uint8_t> bytes) { return std::to_string(Crc32(bytes)); }

std::string FileToCRC32::GetStrCRC32(std::string_view str) {
    return GetCRC32({reinterpret_cast<const uint8_t*>(str.data()), str.size()});
}

std::string FileToCRC32::GetFileCRC32(const std::string& filePath) {
    if (filePath.empty()) return "-";
    auto r = engine::io::ReadFile(filePath, kMaxFileBytes - 1);
    if (!r) return "-";
    return GetStrCRC32(r.data);
}

}  // namespace ResUpdate
