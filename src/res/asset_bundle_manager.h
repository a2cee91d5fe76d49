#pragma once
// Owner of every bundle the game opens after start-up: one loader per lower-case bundle key,
// synchronous and asynchronous loads with dependencies, and idle unloading (a free bundle survives
// five ticks of a one-second timer, then is closed; at most one bundle is closed per frame).
//
// Ownership: the manager owns all loaders (pooled scene objects under its grouping nodes "ab",
// "abRelease", "abLoadFailed"); a loader is in at most one of bundleMap and failedMap. A loader's
// bundle is closed only by its UnLoad. Thread rule: main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"
#include "res/asset_bundle_loader.h"

namespace GameCore {
class SimplePool;
}

namespace ResMgr {

class ResourcePathConfig;

class AssetBundleManager : public GameCore::ComponentSingleton<AssetBundleManager> {
public:
    AssetBundleManager();
    ~AssetBundleManager() override;

    // Starts the idle timer: UpdateAssetBundles 1 s after the call, then every second.
    void Init();
    // Synchronous load with dependencies; never none (a failed loader reports Failed).
    AssetBundleLoader* LoadAssetBundle(const std::string& path, const ResourcePathConfig* manifest);
    // Asynchronous load with dependencies; action (may be empty) receives the loader when its load
    // has ended, at once when it already has.
    AssetBundleLoader* LoadAssetBundleAsyn(const std::string& path, ABLoaderAction action, const ResourcePathConfig* manifest);
    void UnLoadUnUseAssetBundles();
    void UnLoadAll();
    void ClearFailedMap();
    void UnLoadAssetBundle(const std::string& path, bool isForce);
    AssetBundleLoader* GetLoader(const std::string& path);
    void Dispose() {}

    // The one-second tick (public for tests driving it directly).
    void UpdateAssetBundles();

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    const std::map<std::string, AssetBundleLoader*>& BundleMap() const { return bundleMap; }
    const std::map<std::string, AssetBundleLoader*>& FailedMap() const { return failedMap; }
    const std::vector<AssetBundleLoader*>& UnLoadList() const { return unLoadList; }
    // Ticks a free bundle survives before it is queued for unloading.
    static constexpr int32_t kLifeTicks = 5;

private:
    engine::Routine LoadDependencies(AssetBundleLoader* loader, const ResourcePathConfig* manifest);
    // The grouping nodes, the template and the pool, made once (on Awake, or on first use).
    void EnsureNodes();
    // Into failedMap, under abLoadFailed, ended as failed (its listeners run).
    void MarkFailed(AssetBundleLoader* loader);

    std::map<std::string, AssetBundleLoader*> bundleMap;
    std::map<std::string, AssetBundleLoader*> failedMap;
    std::vector<AssetBundleLoader*> unLoadList;
    std::unique_ptr<GameCore::SimplePool> loaderPool;
    engine::GameObject* ab = nullptr;
    engine::GameObject* abRelease = nullptr;
    engine::GameObject* abLoadFailed = nullptr;
    uint64_t timerId_ = 0;
    engine::Engine* timerEngine_ = nullptr;
};

}  // namespace ResMgr
