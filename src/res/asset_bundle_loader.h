#pragma once
// One bundle's loader: opens the bundle (synchronously or as a routine), hands out its assets, and
// keeps the three reference lists that decide when the bundle manager may close it.
//
// Reference rules:
//  - refResDatas: one entry per live resource record (the runtime loader) holding an asset of this
//    bundle; AddRefResData on a record's successful load, RemoveRefResData when the record unloads.
//  - refBundles: one entry per loaded bundle that depends on this one; removed when that dependent
//    bundle unloads.
//  - A loader is free when both lists are empty; only free loaders count down and are unloaded.
//
// Thread rule: main thread only. The loader is a component on a pooled scene object owned by the
// bundle manager; other code keeps plain pointers only while the manager holds the loader.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_type.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/routine/routine.h"
#include "engine/scene/component.h"

namespace ResMgr {

enum class ABLoaderState : int32_t { Wait = 0, Loading = 1, Success = 2, Failed = 3, Release = 4 };

class AssetBundleLoader;
using ABLoaderAction = std::function<void(AssetBundleLoader*)>;

class AssetBundleLoader : public engine::Component {
public:
    AssetBundleLoader();
    ~AssetBundleLoader() override;
    std::string TypeName() const override { return "ResMgr.AssetBundleLoader"; }
    // A loader destroyed with its bundle still open (teardown) closes it, so the file is free again.
    void OnDestroy() override;

    void Init(const std::string& path, const std::string& fullPath);
    // Opens the bundle at fullPath; true when it opened.
    virtual bool LoadAssetBundle();
    // Opens the bundle asynchronously; ends when the open ended (either way).
    virtual engine::Routine LoadAssetBundleAsyn();

    // None when no bundle is open (with the warning "LoadAB:" + name + ", Failed").
    std::shared_ptr<engine::Object> LoadAsset(const std::string& assetName, std::string_view typeTag = {});
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& assetName) {
        return std::dynamic_pointer_cast<T>(LoadAsset(assetName, engine::AssetTypeTag<T>()));
    }
    // Calls action with the asset (none when the bundle is not open, at once, or when the asset is
    // missing or of another type).
    void LoadAssetAsyn(const std::string& assetName, std::string_view typeTag,
                       std::function<void(std::shared_ptr<engine::Object>)> action);
    template <class T>
    void LoadAssetAsyn(const std::string& assetName, std::function<void(std::shared_ptr<T>)> action) {
        LoadAssetAsyn(assetName, engine::AssetTypeTag<T>(),
                      [action = std::move(action)](std::shared_ptr<engine::Object> o) { action(std::dynamic_pointer_cast<T>(o)); });
    }
    std::vector<std::shared_ptr<engine::Object>> LoadAllAsset(std::string_view typeTag = {});

    void AddListener(ABLoaderAction action);
    void AddDependence(AssetBundleLoader* loader);
    void AddRefBundle(AssetBundleLoader* loader);
    void RemoveRefBundle(AssetBundleLoader* loader);
    void AddRefResData(const std::string& resName);
    void RemoveRefResData(const std::string& resName);

    void UnLoad(bool isForce);
    void Release();

    ABLoaderState AbLoaderState() const { return abLoaderState; }
    bool IsLoadFinish() const { return isLoadFinish; }
    const std::string& FullPath() const { return fullPath; }
    const std::string& Path() const { return path; }
    float Progress() const { return progress; }
    bool IsGlobal() const { return isGlobal; }
    void SetIsGlobal(bool global) { isGlobal = global; }
    int32_t LifeTime() const { return leftLife; }
    void SetLifeTime(int32_t life) { leftLife = life; }
    bool IsFree() const;

    const std::shared_ptr<engine::AssetBundle>& assetBundleHandle() const { return assetBundle; }
    const std::vector<std::string>& RefResDatas() const { return refResDatas; }
    const std::vector<AssetBundleLoader*>& Dependences() const;
    const std::vector<AssetBundleLoader*>& RefBundles() const;

    // The manager's internals (ending a load fires the one-shot listeners).
    void EndLoad(bool success);
    // Counts releases: a routine that outlives a release of its loader (the loader may already
    // serve another key) sees the change and stops touching it.
    uint64_t Generation() const { return generation_; }

protected:
    std::string path;
    std::string fullPath;
    std::shared_ptr<engine::AssetBundle> assetBundle;
    std::vector<ABLoaderAction> onLoadFinish;
    std::shared_ptr<std::vector<AssetBundleLoader*>> dependences;  // from the list pool
    std::shared_ptr<std::vector<AssetBundleLoader*>> refBundles;   // from the list pool
    std::vector<std::string> refResDatas;
    bool isLoadFinish = false;
    float progress = 0;
    ABLoaderState abLoaderState = ABLoaderState::Wait;
    int32_t priority = 0;
    bool isGlobal = false;
    int32_t leftLife = 0;

private:
    engine::Routine LoadAssetRoutine(std::shared_ptr<engine::AssetBundleRequest> request,
                                     std::function<void(std::shared_ptr<engine::Object>)> action);
    // Closes what the engine opened for this loader's asynchronous open, should the open be dropped
    // (a release, the loader destroyed) after the engine took the bundle but before it was stored.
    void DropOpenRequest();
    uint64_t generation_ = 0;
    // The asynchronous open under way; the engine opens (adopts) the bundle when the request is
    // first seen done, which may be in any look at it, progress included.
    std::shared_ptr<engine::AssetBundleCreateRequest> openRequest_;
};

}  // namespace ResMgr
