#include "res/runtime_res_loader.h"

#include <chrono>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/resources.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/scene/game_object.h"
#include "res/asset_bundle_loader.h"
#include "res/asset_bundle_manager.h"
#include "res/mencypt_util.h"
#include "res/path/path_helper.h"
#include "res/path/resource_path_config.h"

namespace ResMgr {

using GameCore::BaseLogger;

namespace {
// The asynchronous path traces every step. The steps of a load that goes well (joined, finished,
// asset present) are information lines: written as errors they would make a healthy game fail
// `--fail-on-error` and fill the run summary. The failures stay errors.
const std::string kAsyncPrefix = "RunttimeResLoader LoadAssetAsync ab name: ";
}

// ---- ResData

void RuntimeResLoader::ResData::Fire() {
    // Listeners may release this record (back to the pool clears both); each sees the asset the
    // load ended with.
    auto listeners = std::move(OnLoadFinish);
    OnLoadFinish.clear();
    const auto asset = Asset;
    for (auto& l : listeners)
        if (l) l(asset);
}

// State and registration are complete before Fire. A listener that requests the name again is
// answered from the finished record, and one that unloads it finds the registration UnLoad has to
// remove.
void RuntimeResLoader::ResData::LoadSuccess(AssetBundleLoader* loader, std::shared_ptr<engine::Object> asset) {
    Asset = std::move(asset);
    Loader = engine::Ref<AssetBundleLoader>::FromRaw(loader);
    IsFinish = true;
    if (loader) loader->AddRefResData(Name);
    Fire();
}

// Nothing is registered on the loader here. Asset stays null, so UnLoad's test for a finished
// record with an asset fails and no registration is removed that was not made.
void RuntimeResLoader::ResData::LoadFailed(AssetBundleLoader* loader) {
    Loader = engine::Ref<AssetBundleLoader>::FromRaw(loader);
    IsFinish = true;
    Fire();
}

// Needs Name intact, because the loader's entry is removed by name. Callers therefore run this
// before the pool's Release clears the record. Listeners are not told.
void RuntimeResLoader::ResData::UnLoad() {
    // Only a registered record (finished with an asset) or a pending one holding its bundle is on
    // its loader's list.
    if (AssetBundleLoader* loader = Loader.get(); loader && ((IsFinish && Asset) || pendingHold)) loader->RemoveRefResData(Name);
    pendingHold = false;
    // The bundle keeps every object it handed out and returns the same one on the next load, so a
    // single object is never destroyed here (a later load would receive a destroyed object): it is
    // freed with its bundle, which the manager closes once the bundle idled out. Templates
    // (scene-object prefabs) follow the same rule by definition.
    Asset.reset();
}

// Runs when the pool takes a record back; it drops the loader without unregistering, which is
// UnLoad's job. The generation counts on instead of resetting: a load begun at generation 4 finds
// 5 afterwards and stops, even if the record already serves the same name again.
void RuntimeResLoader::ResData::Release() {
    RefCount = 0;
    Asset.reset();
    Loader.reset();
    IsFinish = false;
    pendingHold = false;
    Name.clear();
    OnLoadFinish.clear();
    ++generation;
}

// A function-local static, so all RuntimeResLoader objects share one pool and a record may move
// from one loader to another.
GameCore::ObjectPool<RuntimeResLoader::ResData>& RuntimeResLoader::resDataPool() {
    static GameCore::ObjectPool<ResData> pool({}, [](const Record& r) { r->Release(); });
    return pool;
}

// ---- table

std::shared_ptr<ResourcePathConfig> RuntimeResLoader::InitResPathConfig() {
    std::string error;
    for (const auto& asset : engine::Resources::LoadAll<engine::ConfigAsset>("")) {
        if (asset->configType() != ResourcePathConfig::kConfigType) continue;
        // Only the first asset of the matching config type is tried. If it cannot be converted,
        // the loop ends and the bundle file is read instead.
        if (auto table = ResourcePathConfig::FromConfigAsset(*asset, error)) return table;
        BaseLogger::LogWarning("[InitResPathConfig] " + error);
        break;
    }
    BaseLogger::LogWarning("[InitResPathConfig] Resources.LoadAll 没找到 ResourcePathConfig, 回退到 LoadFromFile");
    const std::string path = PathHelper::GetFullPath(std::string("lzma/resconfigs") + ".resbk");
    BaseLogger::LogWarning(util::CsFormat("[InitResPathConfig] 2. 读 persistent: {0}", path));
    auto bundle = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey,
                                                          GameLogic::AppConst::EncyptBytesLength);
    if (!bundle) {
        BaseLogger::LogWarning("[InitResPathConfig] PersistentDataPath LoadFromFile 失败, 首次启动或 jar 路径, 走 Resources.LoadAll 兜底");
        return nullptr;
    }
    auto table = ResourcePathConfig::FromBundle(*bundle, error);
    bundle->Unload(false);  // the table is our own copy; the bundle's objects go with the sweep
    if (table) BaseLogger::LogWarning("[InitResPathConfig] PersistentDataPath LoadFromFile 成功");
    else BaseLogger::LogWarning("[InitResPathConfig] PersistentDataPath LoadAsset 返回 null");
    return table;
}

// On failure the table stays null. BundleKeyOf then answers empty, so HaveAsset is false and loads
// of new names end without reaching the bundle manager.
void RuntimeResLoader::Init() {
    const auto start = std::chrono::steady_clock::now();
    resPathConfig = InitResPathConfig();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!resPathConfig) {
        BaseLogger::LogError("[DIAG-ResLoader] 加载 ResourcePathConfig 失败, ResPathConfig 为 null!");
        return;
    }
    int probes = 0;
    for (const auto& info : resPathConfig->resInfoList)
        if (info.resName == kProbeAssetName) ++probes;
    BaseLogger::Log(util::CsFormat("[DIAG-ResLoader] ResourcePathConfig 加载完成, 耗时: {0:F1}ms, resInfoList: {1}, {2}: {3}", ms,
                                   static_cast<int64_t>(resPathConfig->resInfoList.size()), std::string(kProbeAssetName),
                                   static_cast<int64_t>(probes)));
}

// An empty key means "not found" to the callers, whether the table lacks the name or there is no
// table.
std::string RuntimeResLoader::BundleKeyOf(const std::string& name) const {
    return resPathConfig ? resPathConfig->GetABName(name) : std::string();
}

bool RuntimeResLoader::HaveAsset(const std::string& assetName) const { return !BundleKeyOf(assetName).empty(); }

// Overwrites the name's entry in resMap, so the caller must have checked that there is none.
// Release left RefCount at 0, hence the increment makes it 1, the reference of the load in
// progress.
RuntimeResLoader::Record RuntimeResLoader::TakeRecord(const std::string& name) {
    Record record = resDataPool().Get();
    record->Name = name;
    ++record->RefCount;
    resMap[name] = record;
    return record;
}

// ---- loads

std::shared_ptr<engine::Object> RuntimeResLoader::LoadAsset(const std::string& name, std::string_view typeTag,
                                                            AssetTypeCheck isType) {
    if (resFailedMap.count(name)) {
        BaseLogger::LogError("LoadAsset:" + name + ", resFailedMap");
        return nullptr;
    }
    if (auto it = resMap.find(name); it != resMap.end()) {
        ResData& data = *it->second;
        // A finished record's asset of another type is not handed out, so it is not counted either:
        // the caller could never know to release it. A record still loading counts the request.
        if (data.IsFinish && !isType(data.Asset.get())) return nullptr;
        ++data.RefCount;
        return isType(data.Asset.get()) ? data.Asset : nullptr;
    }
    const std::string key = BundleKeyOf(name);
    if (key.empty()) {
        if (BaseLogger::isDebug) BaseLogger::LogError(util::CsFormat("没有找到包含资源{0}的AssetBundle！", name));
        return nullptr;
    }
    auto* manager = AssetBundleManager::Instance();
    AssetBundleLoader* loader = manager ? manager->LoadAssetBundle(key, resPathConfig.get()) : nullptr;
    Record record = TakeRecord(name);
    std::shared_ptr<engine::Object> asset;
    if (loader) asset = loader->LoadAsset(name, typeTag);
    if (asset && isType(asset.get())) {
        record->LoadSuccess(loader, asset);
        return asset;
    }
    BaseLogger::LogError("LoadAsset failed, asset is null: " + name);
    resMap.erase(name);
    OnLoadFailed(record, loader);
    return nullptr;
}

// A waiter handed none because the asset arrived as another type gives back the reference it was
// counted for: nobody would release it, and the bundle would stay loaded for good.
std::function<void(const std::shared_ptr<engine::Object>&)> RuntimeResLoader::Uncounter(const Record& record,
                                                                                        AssetTypeCheck isType) {
    std::weak_ptr<ResData> weak = record;
    std::weak_ptr<bool> alive = alive_;
    const uint64_t generation = record->generation;
    return [this, weak, alive, generation, isType](const std::shared_ptr<engine::Object>& asset) {
        auto r = weak.lock();
        if (!asset || isType(asset.get()) || !r || alive.expired() || r->generation != generation) return;
        if (auto it = resMap.find(r->Name); it != resMap.end() && it->second == r) UnLoadAsset(r->Name, 1);
    };
}

void RuntimeResLoader::LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType,
                                      AssetAction action) {
    auto deliver = [name, isType, action](const std::shared_ptr<engine::Object>& asset) {
        if (action) action(name, isType(asset.get()) ? asset : nullptr);
    };
    if (resFailedMap.count(name)) {
        BaseLogger::LogError(kAsyncPrefix + name + "  in resFailedMap!");
        deliver(nullptr);
        return;
    }
    if (auto it = resMap.find(name); it != resMap.end()) {
        Record record = it->second;
        if (record->IsFinish) {
            // Counted only when the asset is handed out (not for an asset of another type).
            if (isType(record->Asset.get())) ++record->RefCount;
            BaseLogger::Log(kAsyncPrefix + name + "  resData.IsFinish!");
            deliver(record->Asset);
            return;
        }
        BaseLogger::Log(kAsyncPrefix + name + "  resData not Finish!");
        ++record->RefCount;
        record->OnLoadFinish.push_back([name, deliver, uncount = Uncounter(record, isType)](const std::shared_ptr<engine::Object>& asset) {
            BaseLogger::Log(kAsyncPrefix + name + "  resData.IsFinish 2!");
            uncount(asset);
            deliver(asset);
        });
        return;
    }
    const std::string key = BundleKeyOf(name);
    if (key.empty()) {
        BaseLogger::LogError("RunttimeResLoader LoadAssetAsync path err path: " + name);
        deliver(nullptr);
        return;
    }
    Record record = resDataPool().Get();
    record->Name = name;
    ++record->RefCount;
    record->OnLoadFinish.push_back([name, deliver, uncount = Uncounter(record, isType)](const std::shared_ptr<engine::Object>& asset) {
        BaseLogger::Log(kAsyncPrefix + name + "  resData.IsFinish 3!");
        uncount(asset);
        deliver(asset);
    });
    resMap[name] = record;

    auto* manager = AssetBundleManager::Instance();
    if (!manager) {
        BaseLogger::LogError("RunttimeResLoader LoadAssetAsync ABLoaderState.Failed ab name: " + name);
        OnLoadFailed(record, nullptr);
        return;
    }
    // A pending load may outlive its record (released, unloaded) or this loader: each step checks
    // that the record still has the generation it started with and is still the name's record.
    const uint64_t generation = record->generation;
    std::weak_ptr<bool> alive = alive_;
    auto current = [alive, record, generation, name]() {
        return !alive.expired() && record->generation == generation && record->Name == name && !record->IsFinish;
    };
    std::string tag(typeTag);
    manager->LoadAssetBundleAsyn(
        key,
        [this, current, record, name, tag](AssetBundleLoader* loader) {
            if (!current()) return;
            if (!loader || loader->AbLoaderState() == ABLoaderState::Failed) {
                BaseLogger::LogError("RunttimeResLoader LoadAssetAsync ABLoaderState.Failed ab name: " + name);
                OnLoadFailed(record, loader);
                return;
            }
            engine::Ref<AssetBundleLoader> loaderRef = engine::Ref<AssetBundleLoader>::FromRaw(loader);
            record->Loader = loaderRef;
            record->pendingHold = true;
            loader->AddRefResData(name);
            loader->LoadAssetAsyn(name, tag, [this, current, record, name, loaderRef](std::shared_ptr<engine::Object> asset) {
                if (!current()) return;
                AssetBundleLoader* l = loaderRef.get();
                if (l && record->pendingHold) l->RemoveRefResData(name);  // replaced by the registration below
                record->pendingHold = false;
                if (asset && l) {
                    BaseLogger::Log("RunttimeResLoader LoadAssetAsync tmpAsset!=null ab name: " + name);
                    record->LoadSuccess(l, std::move(asset));
                } else {
                    BaseLogger::LogError("RunttimeResLoader LoadAssetAsync tmpAsset==null ab name: " + name);
                    OnLoadFailed(record, l);
                }
            });
        },
        resPathConfig.get());
}

// Both maps are updated before the listeners run, so a listener that retries the name is refused
// at once instead of starting a new load. The identity check spares a newer record that holds the
// same name.
void RuntimeResLoader::OnLoadFailed(const Record& record, AssetBundleLoader* loader) {
    if (auto it = resMap.find(record->Name); it != resMap.end() && it->second == record) resMap.erase(it);
    resFailedMap.emplace(record->Name, record);
    record->LoadFailed(loader);
}

// ---- releases

void RuntimeResLoader::UnLoadAsset(const std::string& name, int32_t count) {
    // An unknown or failed name has no entry here and is ignored.
    auto it = resMap.find(name);
    if (it == resMap.end()) return;
    Record record = it->second;
    record->RefCount -= count;
    // With RefCount 3, releasing 2 leaves 1 and the record stays; releasing 1 more reaches 0 and
    // unloads it. A pending record may go this way too, and its listeners are then dropped
    // uncalled.
    if (record->RefCount > 0) return;
    resMap.erase(it);
    record->UnLoad();
    resDataPool().Release(record);
}

template <class Pick>
void RuntimeResLoader::Sweep(Pick pick) {
    // Erasing while iterating over resMap would invalidate the loop's iterator. The copied
    // pointers also keep the records alive once the map lets go of them.
    std::vector<Record> picked;
    picked.reserve(resMap.size());
    for (const auto& [name, record] : resMap)
        if (pick(*record)) picked.push_back(record);
    for (const auto& record : picked) {
        resMap.erase(record->Name);
        record->UnLoad();
        resDataPool().Release(record);
    }
}

RuntimeResLoader::~RuntimeResLoader() {
    *alive_ = false;
    // Registrations and holds of records nobody can release any more would pin their bundles.
    Sweep([](const ResData&) { return true; });
}

void RuntimeResLoader::UnLoadUnUseAsset() {
    // Pending records are left alone, whatever their count.
    Sweep([](const ResData& r) { return r.IsFinish && r.RefCount == 0; });
    resFailedMap.clear();
    // Comes after the sweep, so the bundle manager sees the loaders without the registrations just
    // removed.
    if (auto* manager = AssetBundleManager::Existing()) manager->UnLoadUnUseAssetBundles();
}

// Ignores reference counts and takes pending records as well, whose callbacks then do not run. A
// shared_ptr that a caller still holds keeps its object.
void RuntimeResLoader::UnLoadAll() {
    Sweep([](const ResData&) { return true; });
    resFailedMap.clear();
    if (auto* manager = AssetBundleManager::Existing()) manager->UnLoadUnUseAssetBundles();
}

void RuntimeResLoader::ClearFailedMap() {
    auto failed = std::move(resFailedMap);
    resFailedMap.clear();
    // UnLoad is not needed first, since a failed record has neither a registration nor a hold on
    // its loader.
    for (auto& [name, record] : failed) resDataPool().Release(record);
    // Bundle failures are remembered separately by the manager and are cleared along with the
    // names.
    if (auto* manager = AssetBundleManager::Existing()) manager->ClearFailedMap();
}

}  // namespace ResMgr
