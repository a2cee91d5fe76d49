#pragma once
// Asset kinds by type tag. A kind is one registration: a decoder from the stored bytes to an object,
// and optionally a finishing step that resolves references to other assets of the same store (a
// prefab's sprites). Derivations make one kind from an already loaded object of another (a sprite
// covering a whole texture, a text asset from a configuration object), so the same stored entry
// answers several typed loads.
//
// Thread rule: decoders marked `workerSafe` may run on the bundle worker threads and must touch no
// engine state; the others, finishing steps and derivations run on the main thread. Register kinds at
// start-up, before the first load; lookups are safe from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"

namespace engine {

struct AssetDecodeInput {
    const std::string& name;      // asset name; decoders give the object this name
    std::string_view typeTag;     // the stored tag
    std::vector<uint8_t>& bytes;  // the raw bytes; a decoder may move them into the object
};

// The object, or none with `error` set (one short phrase, e.g. "not a PNG or JPEG image").
using AssetDecodeFn = std::function<std::shared_ptr<Object>(AssetDecodeInput& in, std::string& error)>;
// Another asset of the same store by name and tag (none when absent). Main thread only.
using AssetSiblingLoader = std::function<std::shared_ptr<Object>(const std::string& name, std::string_view typeTag)>;
using AssetFinishFn = std::function<void(Object& object, const AssetSiblingLoader& siblings)>;
using AssetDeriveFn = std::function<std::shared_ptr<Object>(const std::shared_ptr<Object>& source)>;

struct AssetTypeInfo {
    std::string tag;
    AssetDecodeFn decode;
    bool workerSafe = true;
    AssetFinishFn finish;  // optional
};

class AssetRegistry {
public:
    // Built with the engine's own kinds registered.
    static AssetRegistry& Instance();

    void Register(AssetTypeInfo info);
    void RegisterDerived(std::string targetTag, std::string sourceTag, AssetDeriveFn derive);

    std::shared_ptr<const AssetTypeInfo> Find(std::string_view tag) const;
    // The derivation of `targetTag` from an object stored as `sourceTag`, or none.
    AssetDeriveFn FindDerived(std::string_view targetTag, std::string_view sourceTag) const;
    // Whether a load asking for `requestedTag` can be served by an entry stored as `storedTag`
    // (same tag, any tag, or through a derivation).
    bool Serves(std::string_view requestedTag, std::string_view storedTag) const;

    // Decodes and finishes in one call (main thread). None with `error` set on failure.
    std::shared_ptr<Object> Decode(const std::string& name, std::string_view storedTag, std::vector<uint8_t>& bytes,
                                   const AssetSiblingLoader& siblings, std::string& error) const;

private:
    AssetRegistry();
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const AssetTypeInfo>> kinds_;
    std::unordered_map<std::string, AssetDeriveFn> derived_;  // key: target + '\n' + source
};

// The engine's own kinds: TextAsset, GameObject (prefab), Texture2D, Sprite, ConfigAsset, AudioClip,
// Font, Material. Called once by the registry itself.
void RegisterBuiltinAssetTypes(AssetRegistry& registry);

}  // namespace engine
