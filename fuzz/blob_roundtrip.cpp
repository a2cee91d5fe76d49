// libFuzzer target: the two compressed blob codecs, decoding and the compress/decompress round
// trip. The first byte picks the codec (LZ4 or LZMA), the next four the declared raw size (capped at
// 1 MiB); the rest is the stored blob. One input in eight (bits 1-3 of the first byte clear) also
// round-trips: the rest, compressed with the chosen codec, must decode to exactly itself
// (compression is the slow part, so decoding gets most of the runs).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/bundle/bundle_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const engine::BundleCodec codec = (data[0] & 1) ? engine::BundleCodec::LZMA : engine::BundleCodec::LZ4;
    const uint32_t declared = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<uint32_t>(data[4]) << 24);
    const uint64_t rawSize = declared % ((1u << 20) + 1);
    std::span<const uint8_t> stored(data + 5, size - 5);

    std::string error;
    std::vector<uint8_t> out;
    if (engine::DecompressBlob(codec, stored, rawSize, out, error) && out.size() != rawSize) std::abort();

    if ((data[0] & 0x0e) != 0) return 0;
    auto packed = engine::CompressBlob(codec, stored, error);
    if (!packed) return 0;
    std::vector<uint8_t> back;
    if (!engine::DecompressBlob(codec, *packed, stored.size(), back, error)) std::abort();
    if (back.size() != stored.size() || !std::equal(back.begin(), back.end(), stored.begin())) std::abort();
    return 0;
}
