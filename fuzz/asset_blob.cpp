// libFuzzer target: asset blob decoding. The LZ4 and LZMA decoders run over arbitrary bytes with an
// arbitrary declared raw size, the codec round-trips the blob (compressed, it must decode to exactly
// itself), then the same blob is wrapped in a one-asset bundle (CRC made right when the blob decodes,
// so the asset decoders behind it are reached) and loaded as the chosen kind.
//
// Input layout: byte 0 picks the codec (low 2 bits) and the asset kind (next 3 bits); its top 3 bits
// clear (one input in eight) also runs the slow LZMA round trip; bytes 1..8 are the declared raw size
// (little-endian u64); the rest is the stored blob.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_codec.h"
#include "engine/bundle/bundle_format.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

namespace {

// The kinds whose decoders take outside bytes without a third-party image or font parser behind them
// (those have their own fuzzing upstream); three bits pick one, the common ones twice.
constexpr const char* kKinds[] = {"TextAsset", "ConfigAsset", "AudioClip", "Material",
                                  "AudioMixer", "ConfigAsset", "GameObject", "Material"};

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutStr16(std::vector<uint8_t>& out, const std::string& s) {
    PutU16(out, static_cast<uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// One-entry bundle data around the blob, written field by field as the format describes, so the
// fuzzed bytes land in the blob area unchanged (the writer would re-compress them).
std::vector<uint8_t> BundleAround(engine::BundleCodec codec, const std::string& kind, const uint8_t* blob, size_t blobSize,
                                  uint64_t rawSize, uint32_t crc) {
    std::vector<uint8_t> toc;
    PutStr16(toc, "lz4/fuzz.resbk");
    PutStr16(toc, "blob");
    toc.push_back(static_cast<uint8_t>(kind.size()));
    toc.insert(toc.end(), kind.begin(), kind.end());
    toc.push_back(static_cast<uint8_t>(codec));
    PutU64(toc, 0);
    PutU64(toc, blobSize);
    PutU64(toc, rawSize);
    PutU32(toc, crc);

    std::vector<uint8_t> out(engine::bundle_format::kMagic, engine::bundle_format::kMagic + 8);
    PutU16(out, engine::bundle_format::kVersion);
    PutU16(out, 0);
    PutU32(out, 1);
    PutU32(out, static_cast<uint32_t>(toc.size()));
    PutU32(out, engine::Crc32(toc));
    PutU64(out, blobSize);
    out.insert(out.end(), toc.begin(), toc.end());
    out.insert(out.end(), blob, blob + blobSize);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const auto codec = static_cast<engine::BundleCodec>(data[0] & 3);
    const std::string kind = kKinds[(data[0] >> 2) & 7];
    uint64_t rawSize = 0;
    for (int i = 0; i < 8; ++i) rawSize |= static_cast<uint64_t>(data[1 + i]) << (8 * i);
    const uint8_t* blob = data + 9;
    const size_t blobSize = size - 9;

    // The decoders themselves, with the size as declared and with the size the blob really has
    // (a stored size used as raw size is the common honest case for small blobs).
    std::string error;
    std::vector<uint8_t> raw;
    const bool decoded = engine::DecompressBlob(codec, {blob, blobSize}, rawSize, raw, error);
    if (decoded && raw.size() != rawSize) __builtin_trap();  // success promises exactly rawSize bytes
    if (!decoded && !raw.empty()) __builtin_trap();           // failure leaves nothing behind
    std::vector<uint8_t> other;
    (void)engine::DecompressBlob(codec, {blob, blobSize}, blobSize, other, error);

    // Round trip: what a codec compresses, it decodes back to the same bytes. The LZMA encoder sets up
    // tens of megabytes per call, which would slow every run down to a crawl: one input in eight.
    const bool lzmaRoundTrip = (data[0] >> 5) == 0;
    if (codec != engine::BundleCodec::LZMA || lzmaRoundTrip) {
        if (auto packed = engine::CompressBlob(codec, {blob, blobSize}, error)) {
            std::vector<uint8_t> back;
            if (!engine::DecompressBlob(codec, *packed, blobSize, back, error) ||
                back != std::vector<uint8_t>(blob, blob + blobSize))
                __builtin_trap();
        }
    }

    const uint32_t crc = decoded ? engine::Crc32(raw) : 0;
    auto bundle = engine::AssetBundle::LoadFromMemory(BundleAround(codec, kind, blob, blobSize, rawSize, crc));
    if (!bundle) return 0;
    (void)bundle->LoadAsset("blob", kind);
    (void)bundle->LoadAsset("blob");
    (void)bundle->LoadAllAssets();
    bundle->Unload(true);
    return 0;
}
