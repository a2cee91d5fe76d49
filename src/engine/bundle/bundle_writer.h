#pragma once
// Builds bundle data in code (kvbpack, tests, the shell's own caches). Assets keep the order in
// which they were added.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/bundle/bundle_format.h"

namespace engine {

class BundleWriter {
public:
    // `bundleName` is the build key stored in the bundle (AssetBundle::name()).
    explicit BundleWriter(std::string bundleName = {}, BundleCodec codec = BundleCodec::Stored)
        : bundleName_(std::move(bundleName)), codec_(codec) {}

    // The codec a build key's family asks for: "lz4/..." LZ4, "lzma/..." LZMA, anything else stored.
    static BundleCodec CodecForKey(std::string_view key);

    // False (and nothing added) when the name is empty, too long, already present, or the tag is
    // invalid. The bundle's codec applies unless one is given.
    bool Add(std::string name, std::string typeTag, std::vector<uint8_t> bytes, std::optional<BundleCodec> codec = {});
    bool AddText(std::string name, std::string_view text);
    bool AddConfig(std::string name, const std::string& configType, const nlohmann::json& data);
    bool AddPrefab(std::string name, const nlohmann::json& description);

    size_t size() const { return assets_.size(); }
    const std::string& bundleName() const { return bundleName_; }

    // The bundle data (no header). None with `error` set when a blob cannot be compressed.
    std::optional<std::vector<uint8_t>> Build(std::string& error) const;
    // Header lengths above this are refused (the shell's header is EncyptBytesLength bytes).
    static constexpr uint64_t kMaxHeaderLength = 1u << 20;
    // Writes `headerLength` zero bytes followed by the bundle data, through a temporary file renamed
    // into place (a crash never leaves half a bundle; a failed write leaves no ".tmp"). `crcOut`
    // receives the CRC-32 of the bundle data (what AssetBundle::LoadFromFile's crc argument checks).
    bool WriteFile(const std::string& path, uint64_t headerLength, std::string& error, uint32_t* crcOut = nullptr) const;

private:
    struct Pending {
        std::string name;
        std::string typeTag;
        BundleCodec codec;
        std::vector<uint8_t> bytes;
    };
    std::string bundleName_;
    BundleCodec codec_;
    std::vector<Pending> assets_;
    std::unordered_set<std::string> names_;
};

}  // namespace engine
