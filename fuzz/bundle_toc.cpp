// libFuzzer target: the bundle table-of-contents parser, then every blob of a table that parses
// (read, decompress, CRC check), then a full open from memory with typed loads of the safe kinds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_source.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Failures are the expected case here; printing each would dominate the run.
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

namespace {
// Mutated tables almost never carry a matching CRC, which would stop every input at the CRC check.
// So each input also runs with its table CRC made right, reaching the field checks behind it.
std::vector<uint8_t> WithTocCrcFixed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    constexpr size_t kFixed = engine::bundle_format::kFixedHeaderSize;
    if (size < kFixed) return copy;
    const uint32_t tocSize = copy[16] | (copy[17] << 8) | (copy[18] << 16) | (static_cast<uint32_t>(copy[19]) << 24);
    if (tocSize > size - kFixed) return copy;
    const uint32_t crc = engine::Crc32({copy.data() + kFixed, tocSize});
    for (int i = 0; i < 4; ++i) copy[20 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return copy;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t rawSize) {
    std::string error;
    (void)engine::BundleToc::Parse({raw, rawSize}, 0, error);
    const std::vector<uint8_t> fixed = WithTocCrcFixed(raw, rawSize);
    const uint8_t* data = fixed.data();
    const size_t size = fixed.size();
    std::span<const uint8_t> bytes(data, size);
    (void)engine::BundleToc::PrefixSize(bytes, size, error);
    auto toc = engine::BundleToc::Parse(bytes, 0, error);
    if (!toc) return 0;

    auto opened = engine::detail::OpenBundleMemory(std::vector<uint8_t>(data, data + size), 0);
    if (!opened.source) return 0;
    for (const auto& entry : opened.source->toc.entries) {
        if (entry.rawSize > (16u << 20)) continue;  // valid, but too slow to decompress per run
        std::vector<uint8_t> raw;
        (void)opened.source->ReadAsset(entry, raw, error);
    }

    auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(data, data + size));
    if (!bundle) return 0;
    for (const auto& name : bundle->GetAllAssetNames()) {
        const std::string tag = bundle->GetAssetTypeTag(name);
        if (tag == engine::TextAsset::kTypeTag || tag == "ConfigAsset" || tag == "AudioClip" || tag == "Material")
            (void)bundle->LoadAsset(name, tag);
    }
    bundle->Unload(true);
    return 0;
}
