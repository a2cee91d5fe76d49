#pragma once
// The resource path table: the build-time mapping from an asset's name to the bundle that holds it,
// the asset's directory in the build tree and each bundle's dependencies. The build tools write it
// as the configuration asset "ResourcePathConfig" (configuration type "ResourcePathConfig") into the
// bundle "lzma/resconfigs.resbk"; the runtime loader reads it once and keeps it to the end of the
// process. Main thread only.
//
// Stored form (the data of the configuration asset), the four persisted lists:
//   {"resPathList":   ["Assets/UI", ...],
//    "resAbNameList": ["lz4/ui/Main", ...],              bundle keys without extension, case kept
//    "resInfoList":   [{"resName": "MainPanel", "extension": ".prefab",
//                       "resPathIndex": 0, "resAbNameIndex": 0}, ...],
//    "assetBundleList": [{"assetBundleName": "lz4/ui/main.resbk",   with extension, lower case
//                         "dependences": ["lz4/common.resbk"]}, ...]}
// The two lookup maps are rebuilt from the lists on every load and never stored.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {
class AssetBundle;
class ConfigAsset;
}  // namespace engine

namespace ResMgr {

struct ResPathInfo {
    std::string resName;    // flat, unique across the table
    std::string extension;  // with the dot
    int32_t resPathIndex = 0;
    int32_t resAbNameIndex = 0;
};

struct AssetBundleInfo {
    std::string assetBundleName;            // with extension, lower case
    std::vector<std::string> dependences;  // keys with extension
};

class ResourcePathConfig {
public:
    static constexpr const char* kConfigType = "ResourcePathConfig";
    static constexpr const char* kAssetName = "ResourcePathConfig";
    static constexpr const char* kBundleKey = "lzma/resconfigs.resbk";

    // The one zero-length array handed out for bundles without dependencies.
    static const std::vector<std::string>& EmptyStrArray();

    std::vector<std::string> resPathList;
    std::vector<std::string> resAbNameList;
    std::vector<ResPathInfo> resInfoList;
    std::vector<AssetBundleInfo> assetBundleList;

    // Build tools: stores the two lists and the values of the two maps in the maps' order, then
    // builds the lookup maps as a load would.
    void Init(std::vector<std::string> resList, std::vector<std::string> abNames,
              const std::map<std::string, ResPathInfo>& resInfos, const std::map<std::string, AssetBundleInfo>& dependences);

    void OnBeforeSerialize() {}
    // Rebuilds both lookup maps from the lists, in list order. Entries that would make a lookup
    // fail or escape the data directories are dropped from the lists, one warning each: an index
    // outside its list, a bundle key that is not a safe relative key (PathHelper::IsSafeKey), a
    // repeated asset or bundle name (the first one stays).
    void OnAfterDeserialize();

    // The key, with extension and with the case stored in the table, of the bundle holding the
    // asset; "" when the table does not have it. The table is read from a bundle, so its keys are
    // outside names: resolve them (and the dependency keys) with PathHelper::GetFullPathChecked.
    std::string GetABName(const std::string& resName) const;
    // The asset's build-tree path (directory + "/" + name + extension); "" when absent.
    std::string GetPath(const std::string& resName) const;
    // The dependency keys of a bundle (lower-case key with extension), or EmptyStrArray().
    const std::vector<std::string>& GetAllDependencies(const std::string& assetBundleName) const;

    const std::unordered_map<std::string, ResPathInfo>& resPathInfoMap() const { return resPathInfoMap_; }
    const std::unordered_map<std::string, AssetBundleInfo>& dependences() const { return dependences_; }

    // ---- stored form
    nlohmann::json ToJson() const;
    // The table in the stored form's field order, as text (what `kvbpack pathtable --json` writes).
    std::string ToJsonText(int indent = 2) const;
    // None with `error` set when a list is not an array or the value is not an object. A list
    // that is missing counts as empty; malformed entries are skipped with a warning.
    static std::shared_ptr<ResourcePathConfig> FromJson(const nlohmann::json& data, std::string& error);
    // None with `error` set when the asset is of another configuration type or FromJson fails.
    static std::shared_ptr<ResourcePathConfig> FromConfigAsset(const engine::ConfigAsset& asset, std::string& error);
    std::shared_ptr<engine::ConfigAsset> ToConfigAsset() const;
    // The asset "ResourcePathConfig" of the table's type, else the first asset of that type in the
    // bundle. The bundle stays open; the caller closes it.
    static std::shared_ptr<ResourcePathConfig> FromBundle(engine::AssetBundle& bundle, std::string& error);

private:
    std::unordered_map<std::string, ResPathInfo> resPathInfoMap_;       // asset name -> record
    std::unordered_map<std::string, AssetBundleInfo> dependences_;      // bundle key -> record
};

}  // namespace ResMgr
