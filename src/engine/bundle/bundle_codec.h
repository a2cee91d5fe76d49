#pragma once
// Blob compression for bundles: LZ4 frames, xz (LZMA2) streams, or stored as is.
// Thread rule: pure functions, safe on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/bundle/bundle_format.h"

namespace engine {

std::optional<std::vector<uint8_t>> CompressBlob(BundleCodec codec, std::span<const uint8_t> raw, std::string& error);

// Decompresses into exactly `rawSize` bytes. Fails (with `error` set) when the stream is corrupt,
// ends early, would produce more than `rawSize` bytes, or has bytes after its end. The output buffer
// grows with the bytes the stream actually yields (never past `rawSize`), and the codecs' working
// memory is bounded, so a lying table cannot make it allocate much.
bool DecompressBlob(BundleCodec codec, std::span<const uint8_t> stored, uint64_t rawSize, std::vector<uint8_t>& out,
                    std::string& error);

}  // namespace engine
