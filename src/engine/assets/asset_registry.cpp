/*
 * Maps type tags to decoders, and target and source tag pairs to derive functions, in tables
 * guarded by one mutex. Lookups return a shared pointer or a copy, so decoding runs with the lock
 * released and a decoder may call back into the registry.
 */
#include "engine/assets/asset_registry.h"

namespace engine {

namespace {
// The newline keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share a key.
std::string DerivedKey(std::string_view target, std::string_view source) {
    std::string key(target);
    key += '\n';
    key += source;
    return key;
}
}  // namespace

AssetRegistry& AssetRegistry::Instance() {
    static AssetRegistry registry;
    return registry;
}

// Passes itself because calling Instance() here would re-enter the static's initialisation.
AssetRegistry::AssetRegistry() { RegisterBuiltinAssetTypes(*this); }

void AssetRegistry::Register(AssetTypeInfo info) {
    std::lock_guard lock(mutex_);
    // Copied first, since the move below empties info before the key is used. Registering a tag
    // again replaces its entry, while earlier holders keep the old one alive.
    std::string tag = info.tag;
    kinds_[tag] = std::make_shared<const AssetTypeInfo>(std::move(info));
}

void AssetRegistry::RegisterDerived(std::string targetTag, std::string sourceTag, AssetDeriveFn derive) {
    std::lock_guard lock(mutex_);
    derived_[DerivedKey(targetTag, sourceTag)] = std::move(derive);
}

std::shared_ptr<const AssetTypeInfo> AssetRegistry::Find(std::string_view tag) const {
    std::lock_guard lock(mutex_);
    auto it = kinds_.find(std::string(tag));
    return it == kinds_.end() ? nullptr : it->second;
}

AssetDeriveFn AssetRegistry::FindDerived(std::string_view targetTag, std::string_view sourceTag) const {
    std::lock_guard lock(mutex_);
    auto it = derived_.find(DerivedKey(targetTag, sourceTag));
    return it == derived_.end() ? nullptr : it->second;
}

bool AssetRegistry::Serves(std::string_view requestedTag, std::string_view storedTag) const {
    // An empty request accepts any stored type.
    if (requestedTag.empty() || requestedTag == storedTag) return true;
    return FindDerived(requestedTag, storedTag) != nullptr;
}

std::shared_ptr<Object> AssetRegistry::Decode(const std::string& name, std::string_view storedTag,
                                              std::vector<uint8_t>& bytes, const AssetSiblingLoader& siblings,
                                              std::string& error) const {
    auto kind = Find(storedTag);
    if (!kind) {
        error = "unknown asset type \"" + std::string(storedTag) + "\"";
        return nullptr;
    }
    AssetDecodeInput in{name, storedTag, bytes};
    std::shared_ptr<Object> object = kind->decode(in, error);
    if (!object) {
        // The decoder's own message takes precedence over this general one.
        if (error.empty()) error = "cannot decode " + std::string(storedTag);
        return nullptr;
    }
    // Optional step, run only on a successfully decoded object, with access to its siblings.
    if (kind->finish) kind->finish(*object, siblings);
    return object;
}

}  // namespace engine
