/*
 * Turns the stored lists of the resource table into two hash maps and answers lookups from them.
 * FromBundle picks the configuration asset and passes it to FromConfigAsset, which checks its
 * type, and FromJson then fills the four lists. Init fills the same lists from the build side.
 * Both paths end in OnAfterDeserialize, which drops bad records and builds the maps. The lookups
 * rely on that pass: they index the string lists without checking, so a list changed later needs
 * the pass run again.
 */
#include "res/path/resource_path_config.h"

#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/assets/config_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"
#include "base/log/base_logger.h"

namespace ResMgr {

using GameCore::BaseLogger;

namespace {

constexpr const char* kTag = "[ResourcePathConfig] ";

void Warn(const std::string& text) { BaseLogger::LogWarning(kTag + text); }

// The sign test comes before the cast, so -1, which ReadIndex stores for a number too large for
// int32, is refused whatever the list size.
bool InRange(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// A list of strings; false when the member is present but is not an array of strings.
bool ReadStrings(const nlohmann::json& data, const char* member, std::vector<std::string>& out, std::string& error) {
    auto it = data.find(member);
    // A missing or null member succeeds and leaves `out` as it was, so a bundle record without
    // "dependences" is valid and has none.
    if (it == data.end() || it->is_null()) return true;
    if (!it->is_array()) {
        error = std::string("\"") + member + "\" is not an array";
        return false;
    }
    out.reserve(it->size());
    // On a bad element `out` keeps the strings read so far; callers must discard the whole table
    // or record when this returns false.
    for (const auto& v : *it) {
        if (!v.is_string()) {
            error = std::string("\"") + member + "\" holds a value that is not a string";
            return false;
        }
        out.push_back(v.get<std::string>());
    }
    return true;
}

// Returns a pointer into `data`, valid only while `data` lives, or to a shared empty array when
// the member is missing or null. Callers can therefore loop without a special case, and nullptr
// always means a wrong type with `error` set.
const nlohmann::json* ReadArray(const nlohmann::json& data, const char* member, std::string& error) {
    static const nlohmann::json empty = nlohmann::json::array();
    auto it = data.find(member);
    if (it == data.end() || it->is_null()) return &empty;
    if (!it->is_array()) {
        error = std::string("\"") + member + "\" is not an array";
        return nullptr;
    }
    return &*it;
}

// False for a missing member and for anything not stored as an integer: 1.0 and "1" are both
// refused, and the caller skips the record.
bool ReadIndex(const nlohmann::json& entry, const char* member, int32_t& out) {
    auto it = entry.find(member);
    if (it == entry.end() || !it->is_number_integer()) return false;
    // Values outside int32 are kept as an index no list has, so the range check rejects them.
    if (it->is_number_unsigned()) {
        auto v = it->get<uint64_t>();
        // A plain cast would wrap: 4294967296 would become 0 and quietly select the first list
        // entry. It becomes -1 instead, and OnAfterDeserialize drops the record with a warning.
        out = v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(v);
    } else {
        auto v = it->get<int64_t>();
        out = v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(v);
    }
    return true;
}

bool ReadString(const nlohmann::json& entry, const char* member, std::string& out) {
    auto it = entry.find(member);
    if (it == entry.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

const std::vector<std::string>& ResourcePathConfig::EmptyStrArray() {
    static const std::vector<std::string> empty;
    return empty;
}

// The map keys only set the order of the lists. Lookups later go by the name inside each record,
// so a record whose resName differs from its map key is found under resName.
void ResourcePathConfig::Init(std::vector<std::string> resList, std::vector<std::string> abNames,
                              const std::map<std::string, ResPathInfo>& resInfos,
                              const std::map<std::string, AssetBundleInfo>& dependences) {
    resPathList = std::move(resList);
    resAbNameList = std::move(abNames);
    resInfoList.clear();
    resInfoList.reserve(resInfos.size());
    for (const auto& [name, info] : resInfos) resInfoList.push_back(info);
    assetBundleList.clear();
    assetBundleList.reserve(dependences.size());
    for (const auto& [key, info] : dependences) assetBundleList.push_back(info);
    OnAfterDeserialize();
}

// Filters the two record lists while filling the maps. resPathList and resAbNameList are never
// shortened, even for an unsafe key, because the records refer to them by position and removing an
// entry would shift every later index.
void ResourcePathConfig::OnAfterDeserialize() {
    resPathInfoMap_.clear();
    dependences_.clear();

    // A bundle key ends up in a file path; one that could leave the data directories is refused.
    std::vector<bool> safeBundle(resAbNameList.size());
    // The keys here have no extension, so the check runs on the form GetABName will return:
    // "lz4/ui/Main" is tested as "lz4/ui/Main.resbk". One result per key serves all the assets
    // that share the bundle.
    for (size_t i = 0; i < resAbNameList.size(); ++i)
        safeBundle[i] = PathHelper::IsSafeKey(resAbNameList[i] + ResConfig::ABExtName);

    std::vector<ResPathInfo> kept;
    kept.reserve(resInfoList.size());
    for (auto& info : resInfoList) {
        if (!InRange(info.resPathIndex, resPathList.size())) {
            Warn("skipped \"" + info.resName + "\": resPathIndex " + std::to_string(info.resPathIndex) +
                 " outside resPathList (" + std::to_string(resPathList.size()) + " entries)");
            continue;
        }
        // This range check has to come before the safeBundle test below, which uses the index
        // directly.
        if (!InRange(info.resAbNameIndex, resAbNameList.size())) {
            Warn("skipped \"" + info.resName + "\": resAbNameIndex " + std::to_string(info.resAbNameIndex) +
                 " outside resAbNameList (" + std::to_string(resAbNameList.size()) + " entries)");
            continue;
        }
        if (!safeBundle[static_cast<size_t>(info.resAbNameIndex)]) {
            Warn("skipped \"" + info.resName + "\": unsafe bundle key \"" + resAbNameList[info.resAbNameIndex] + "\"");
            continue;
        }
        if (resPathInfoMap_.count(info.resName)) {
            Warn("skipped \"" + info.resName + "\": name listed twice");
            continue;
        }
        // The map takes its copy first; the next line moves the record away and leaves its strings
        // unusable.
        resPathInfoMap_.emplace(info.resName, info);
        kept.push_back(std::move(info));
    }
    resInfoList = std::move(kept);

    std::vector<AssetBundleInfo> keptBundles;
    keptBundles.reserve(assetBundleList.size());
    for (auto& info : assetBundleList) {
        // Unlike resAbNameList, these names already carry the extension and are checked as they
        // stand.
        if (!PathHelper::IsSafeKey(info.assetBundleName)) {
            Warn("skipped bundle \"" + info.assetBundleName + "\": unsafe bundle key");
            continue;
        }
        bool unsafe = false;
        // One unsafe dependency drops the whole bundle record, not just that key.
        // GetAllDependencies then returns the empty array for the bundle, while its assets stay in
        // resInfoList and can still be looked up.
        for (const auto& dep : info.dependences)
            if (!PathHelper::IsSafeKey(dep)) {
                Warn("skipped bundle \"" + info.assetBundleName + "\": unsafe dependency key \"" + dep + "\"");
                unsafe = true;
                break;
            }
        if (unsafe) continue;
        if (dependences_.count(info.assetBundleName)) {
            Warn("skipped bundle \"" + info.assetBundleName + "\": name listed twice");
            continue;
        }
        dependences_.emplace(info.assetBundleName, info);
        keptBundles.push_back(std::move(info));
    }
    assetBundleList = std::move(keptBundles);
}

std::string ResourcePathConfig::GetABName(const std::string& resName) const {
    auto it = resPathInfoMap_.find(resName);
    if (it == resPathInfoMap_.end()) return {};
    // No range check is needed, since only records with valid indices enter the map. The extension
    // is read at call time, whereas the safety check used its value at load time.
    return resAbNameList[static_cast<size_t>(it->second.resAbNameIndex)] + ResConfig::ABExtName;
}

std::string ResourcePathConfig::GetPath(const std::string& resName) const {
    auto it = resPathInfoMap_.find(resName);
    if (it == resPathInfoMap_.end()) return {};
    // With directory "Assets/UI", name "MainPanel" and extension ".prefab" this gives
    // "Assets/UI/MainPanel.prefab".
    return resPathList[static_cast<size_t>(it->second.resPathIndex)] + "/" + resName + it->second.extension;
}

// The match is exact, including case. GetABName may return "lz4/ui/Main.resbk" while the record is
// stored as "lz4/ui/main.resbk", so the caller has to lower the key first. The reference into a
// record lasts until the maps are rebuilt.
const std::vector<std::string>& ResourcePathConfig::GetAllDependencies(const std::string& assetBundleName) const {
    auto it = dependences_.find(assetBundleName);
    return it == dependences_.end() ? EmptyStrArray() : it->second.dependences;
}

namespace {
// One body for both JSON types keeps the stored form and the text form in step: nlohmann::json
// sorts the members by name, ordered_json keeps the order in which they are set here.
template <class Json>
Json ToJsonImpl(const ResourcePathConfig& c) {
    Json infos = Json::array();
    for (const auto& i : c.resInfoList)
        infos.push_back({{"resName", i.resName},
                         {"extension", i.extension},
                         {"resPathIndex", i.resPathIndex},
                         {"resAbNameIndex", i.resAbNameIndex}});
    Json bundles = Json::array();
    for (const auto& b : c.assetBundleList)
        bundles.push_back({{"assetBundleName", b.assetBundleName}, {"dependences", b.dependences}});
    Json out = Json::object();
    out["resPathList"] = c.resPathList;
    out["resAbNameList"] = c.resAbNameList;
    out["resInfoList"] = std::move(infos);
    out["assetBundleList"] = std::move(bundles);
    return out;
}
}  // namespace

nlohmann::json ResourcePathConfig::ToJson() const { return ToJsonImpl<nlohmann::json>(*this); }

std::string ResourcePathConfig::ToJsonText(int indent) const {
    return ToJsonImpl<nlohmann::ordered_json>(*this).dump(indent);
}

// Failures have two levels: a wrong type for the value or for one of its four lists fails the
// whole load, while a malformed record costs only itself and a warning.
std::shared_ptr<ResourcePathConfig> ResourcePathConfig::FromJson(const nlohmann::json& data, std::string& error) {
    if (!data.is_object()) {
        error = "the table is not a JSON object";
        return nullptr;
    }
    auto table = std::make_shared<ResourcePathConfig>();
    if (!ReadStrings(data, "resPathList", table->resPathList, error)) return nullptr;
    if (!ReadStrings(data, "resAbNameList", table->resAbNameList, error)) return nullptr;

    const nlohmann::json* infos = ReadArray(data, "resInfoList", error);
    if (!infos) return nullptr;
    table->resInfoList.reserve(infos->size());
    // Counts skipped records too, so a warning gives the position in the source array rather than
    // in resInfoList.
    size_t position = 0;
    for (const auto& entry : *infos) {
        ResPathInfo info;
        if (!entry.is_object() || !ReadString(entry, "resName", info.resName) ||
            !ReadString(entry, "extension", info.extension) || !ReadIndex(entry, "resPathIndex", info.resPathIndex) ||
            !ReadIndex(entry, "resAbNameIndex", info.resAbNameIndex)) {
            Warn("skipped resInfoList[" + std::to_string(position) + "]: not a resource record");
        } else {
            table->resInfoList.push_back(std::move(info));
        }
        ++position;
    }

    const nlohmann::json* bundles = ReadArray(data, "assetBundleList", error);
    if (!bundles) return nullptr;
    table->assetBundleList.reserve(bundles->size());
    position = 0;
    for (const auto& entry : *bundles) {
        AssetBundleInfo info;
        // The reason is dropped because a bad "dependences" member only skips this record; `error`
        // stays untouched on a load that succeeds.
        std::string ignored;
        if (!entry.is_object() || !ReadString(entry, "assetBundleName", info.assetBundleName) ||
            !ReadStrings(entry, "dependences", info.dependences, ignored)) {
            Warn("skipped assetBundleList[" + std::to_string(position) + "]: not a bundle record");
        } else {
            table->assetBundleList.push_back(std::move(info));
        }
        ++position;
    }

    // Must run after all four lists are read: the index checks need the complete string lists, and
    // until now both maps are empty.
    table->OnAfterDeserialize();
    return table;
}

std::shared_ptr<ResourcePathConfig> ResourcePathConfig::FromConfigAsset(const engine::ConfigAsset& asset,
                                                                        std::string& error) {
    if (asset.configType() != kConfigType) {
        error = "configuration \"" + asset.name() + "\" is of type \"" + asset.configType() + "\", not " + kConfigType;
        return nullptr;
    }
    return FromJson(asset.json(), error);
}

// Only the lists are stored; a reader gets the maps back through OnAfterDeserialize.
std::shared_ptr<engine::ConfigAsset> ResourcePathConfig::ToConfigAsset() const {
    return std::make_shared<engine::ConfigAsset>(kAssetName, kConfigType, ToJson());
}

std::shared_ptr<ResourcePathConfig> ResourcePathConfig::FromBundle(engine::AssetBundle& bundle, std::string& error) {
    auto named = bundle.LoadAsset<engine::ConfigAsset>(kAssetName);
    // An asset with the right name but another type does not end the search. Once an asset of the
    // right type is found, its result is final: if FromJson fails on it, no other asset is tried.
    if (named && named->configType() == kConfigType) return FromConfigAsset(*named, error);
    for (const auto& asset : bundle.LoadAllAssets<engine::ConfigAsset>())
        if (asset->configType() == kConfigType) return FromConfigAsset(*asset, error);
    error = std::string("no ") + kConfigType + " in bundle " + bundle.sourcePath();
    return nullptr;
}

}  // namespace ResMgr
