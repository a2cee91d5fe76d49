#pragma once
// Assets by name with reference counts: one record (ResData) per asset that is loaded or loading,
// found through the resource path table, its bundle obtained from the bundle manager. A loaded
// record is registered on its bundle's loader, so the bundle stays open while any asset taken from
// it is in use; the bundle manager closes it once the last record let go and it idled out.
//
// Counting rule: every load (synchronous or asynchronous, successful, pending or answered from a
// record that is still loading) counts one reference on the name's record; every UnLoadAsset
// releases one. A failed name counts nothing and fails at once until the failed map is cleared.
//
// A pending record holds its bundle from the bundle's arrival to the asset's (see ResData), so a
// slow asset load is never cut off by the bundle idling out.
//
// Records are pooled. A record released while its load is pending goes back to the pool with its
// listeners; when that load ends later it finds a record of another generation and hands nothing
// over (no registration on the loader, no callback), so a reused record never receives a stale
// result.
//
// Thread rule: main thread only. Callbacks run during the requesting call (loaded, failed, not in
// the table) or on a later frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_type.h"
#include "engine/core/object.h"
#include "res/pool/object_pool.h"

namespace ResMgr {

class AssetBundleLoader;
class ResourcePathConfig;

// Whether an object is of the requested type (the typed wrappers pass a captureless check).
using AssetTypeCheck = bool (*)(const engine::Object*);
template <class T>
bool IsAssetOf(const engine::Object* o) {
    if constexpr (std::is_same_v<T, engine::Object>) return o != nullptr;
    else return dynamic_cast<const T*>(o) != nullptr;
}

using AssetAction = std::function<void(const std::string& name, std::shared_ptr<engine::Object> asset)>;

class ResLoader {
public:
    virtual ~ResLoader() = default;

    virtual void Init() {}
    virtual std::shared_ptr<engine::Object> LoadAsset(const std::string& name, std::string_view typeTag,
                                                      AssetTypeCheck isType) = 0;
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& name) {
        return std::static_pointer_cast<T>(LoadAsset(name, engine::AssetTypeTag<T>(), &IsAssetOf<T>));
    }
    virtual void LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType,
                                AssetAction action) = 0;
    template <class T>
    void LoadAssetAsync(const std::string& name, AssetAction action) {
        LoadAssetAsync(name, engine::AssetTypeTag<T>(), &IsAssetOf<T>, std::move(action));
    }
    virtual bool HaveAsset(const std::string& assetName) const = 0;
    virtual void UnLoadAsset(const std::string& name) = 0;
    virtual void UnLoadAsset(const std::string& name, int32_t count) = 0;
    virtual void ClearFailedMap() = 0;
    virtual void UnLoadUnUseAsset() = 0;
    virtual void UnLoadAll() = 0;
    virtual void Update() {}

    const std::shared_ptr<ResourcePathConfig>& ResPathConfig() const { return resPathConfig; }
    void SetResPathConfig(std::shared_ptr<ResourcePathConfig> table) { resPathConfig = std::move(table); }

protected:
    std::shared_ptr<ResourcePathConfig> resPathConfig;
};

class RuntimeResLoader : public ResLoader {
public:
    // One asset's record. Listeners receive the record's asset as it was when the load ended.
    class ResData {
    public:
        using Listener = std::function<void(const std::shared_ptr<engine::Object>& asset)>;

        std::vector<Listener> OnLoadFinish;
        std::string Name;
        std::shared_ptr<engine::Object> Asset;
        int32_t RefCount = 0;
        bool IsFinish = false;
        engine::Ref<AssetBundleLoader> Loader;
        // Bumped on every return to the pool: a pending load ends only on the record it started.
        uint64_t generation = 0;
        // Between its bundle's arrival and its asset's, a pending record holds the bundle's loader
        // (one entry in refResDatas), so the idle countdown cannot close the bundle under the
        // asset load; the hold becomes the record's registration when the asset arrives.
        bool pendingHold = false;

        void LoadSuccess(AssetBundleLoader* loader, std::shared_ptr<engine::Object> asset);
        void LoadFailed(AssetBundleLoader* loader);
        void UnLoad();
        void Release();

    private:
        void Fire();
    };
    using Record = std::shared_ptr<ResData>;

    RuntimeResLoader() = default;
    ~RuntimeResLoader() override;

    // Loads the resource path table (InitResPathConfig) and logs the outcome.
    void Init() override;
    // The table: the built-in store's first, else the one inside "lzma/resconfigs.resbk"; none when
    // neither has one.
    static std::shared_ptr<ResourcePathConfig> InitResPathConfig();
    // The information line's probe: our binder's math module in its 64-bit build.
    static constexpr const char* kProbeAssetName = "math%64";

    using ResLoader::LoadAsset;
    using ResLoader::LoadAssetAsync;
    std::shared_ptr<engine::Object> LoadAsset(const std::string& name, std::string_view typeTag,
                                              AssetTypeCheck isType) override;
    void LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType,
                        AssetAction action) override;
    bool HaveAsset(const std::string& assetName) const override;
    void UnLoadAsset(const std::string& name) override { UnLoadAsset(name, 1); }
    void UnLoadAsset(const std::string& name, int32_t count) override;
    void ClearFailedMap() override;
    void UnLoadUnUseAsset() override;
    void UnLoadAll() override;

    void OnLoadFailed(const Record& record, AssetBundleLoader* loader);

    static GameCore::ObjectPool<ResData>& resDataPool();

    // Inspection.
    const std::unordered_map<std::string, Record>& ResMap() const { return resMap; }
    const std::unordered_map<std::string, Record>& ResFailedMap() const { return resFailedMap; }

private:
    std::string BundleKeyOf(const std::string& name) const;
    Record TakeRecord(const std::string& name);
    // Gives back a waiter's reference when the asset it is handed is of another type.
    std::function<void(const std::shared_ptr<engine::Object>&)> Uncounter(const Record& record, AssetTypeCheck isType);
    // Removes, unloads and pools every record the predicate picks, over a snapshot of resMap.
    template <class Pick>
    void Sweep(Pick pick);

    std::unordered_map<std::string, Record> resMap;
    std::unordered_map<std::string, Record> resFailedMap;
    // Set while this loader lives; pending bundle and asset callbacks check it before touching us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ResMgr
