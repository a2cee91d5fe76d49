#pragma once
// The built-in resource store: a directory of source files shipped with the shell (the setting
// SetRoot), read the way kvbpack reads a bundle source tree (asset_file_types.h). `path` is relative
// to the root, uses '/', and has no extension: "Fonts/UpdatePanelFont" finds
// <root>/Fonts/UpdatePanelFont.ttf. Paths that are absolute or climb out of the root find nothing.
//
// Ownership: the store keeps what it loaded (the same path loads the same object) until
// UnloadUnusedAssets() frees the objects nobody else holds. Objects of unloaded bundles that were
// not destroyed (AssetBundle::Unload(false)) wait here for the same sweep.
// Thread rule: main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_type.h"
#include "engine/core/object.h"

namespace engine {

class Resources {
public:
    static void SetRoot(std::string directory);
    static const std::string& root();

    // None when no file of that path serves the type (empty tag: any type). A TextAsset load is
    // served by any text-like file (JSON configuration, prefab, material) as its raw bytes.
    static std::shared_ptr<Object> Load(const std::string& path, std::string_view typeTag = {});
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::dynamic_pointer_cast<T>(Load(path, AssetTypeTag<T>()));
    }

    // Every asset directly in `folder` ("" for the root) serving the type, in file-name order.
    static std::vector<std::shared_ptr<Object>> LoadAll(const std::string& folder, std::string_view typeTag = {});
    template <class T>
    static std::vector<std::shared_ptr<T>> LoadAll(const std::string& folder) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : LoadAll(folder, AssetTypeTag<T>()))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }

    // Frees loaded objects nobody else holds; returns how many were let go.
    static size_t UnloadUnusedAssets();

    // Internal: objects of a bundle unloaded without destroying them.
    static void AdoptOrphans(std::vector<std::shared_ptr<Object>> objects);
};

}  // namespace engine
