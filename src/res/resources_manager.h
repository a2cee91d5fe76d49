#pragma once
// The resources facade used by scripts and the shell: assets by name with reference counts (every
// load is paired with one UnLoadAsset), the package's plain text and image files, and single files
// fetched from the resource server on demand. Forwards to ResMgr::ResourcesManager, looked up on
// each call (the component is recreated with a new engine; the facade outlives it).
//
// Callbacks are native here; the script binder wraps them (a script's function becomes one of these
// with the same arguments). Thread rule: main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"
#include "res/res_resources_manager.h"

namespace GameLogic {

class ResourcesManager : public GameCore::Singleton<ResourcesManager> {
public:
    using PreLoadAction = std::function<void(bool isOk)>;

    virtual ~ResourcesManager() = default;

    // Copies AppConst's two roots into ResConfig, then initialises ResMgr.ResourcesManager.
    void Initialize(bool isReleaseVer);

    std::shared_ptr<engine::Object> LoadAsset(const std::string& assetName);
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& assetName) {
        auto* m = resMgr();
        return m ? m->LoadAsset<T>(assetName) : nullptr;
    }
    std::shared_ptr<engine::Sprite> LoadSpriteAsset(const std::string& assetName) { return LoadAsset<engine::Sprite>(assetName); }
    void LoadAssetAsync(const std::string& assetName, ResMgr::AssetAction action);
    // The script form: logs "ResourcesManager LoadAssetAsync luaFunc" before calling the function,
    // "ResourcesManager LoadAssetAsync luaFunc ==null" when there is none.
    void LoadAssetAsyncForScript(const std::string& assetName, ResMgr::AssetAction luaFunction);
    template <class T>
    void LoadAssetAsync(const std::string& assetName, ResMgr::AssetAction action) {
        if (auto* m = resMgr()) m->LoadAssetAsync<T>(assetName, std::move(action));
        else if (action) action(assetName, nullptr);
    }

    // Fetches AppConst.PersistentDataPath + assetName from the resource server unless a fetch of it
    // already succeeded (file present and "<assetName>_IsPreLoad" = 1). Requests for a name already
    // being fetched wait for that download and are called back with it, in request order.
    void PreLoadAssetAsync(const std::string& assetName, PreLoadAction luaFunc);

    void UnLoadAsset(const std::string& assetName);
    void UnLoadAsset(const std::string& assetName, int32_t count);
    void ClearFailedMap();
    void UnLoadGame() { UnLoadAll(); }
    // Unloads every loaded asset and bundle.
    virtual void UnLoadAll();
    void UnLoadUnUseAssetAndAssetBundle();
    bool HaveAsset(const std::string& asset);
    void Reset() {}

    void LoadStreamingTexture(const std::string& name, ResMgr::ResourcesManager::SpriteAction luaFunction);
    void LoadStreamingText(const std::string& name, ResMgr::ResourcesManager::TextScriptAction luaFunction);
    void LoadStreamingText(const std::string& name, ResMgr::ResourcesManager::TextAction action);

    // Read and written by scripts only.
    bool isLoading = false;

private:
    static ResMgr::ResourcesManager* resMgr() { return ResMgr::ResourcesManager::Instance(); }
    // Callers waiting for an on-demand download, by asset name.
    using Waiters = std::map<std::string, std::vector<PreLoadAction>>;
    std::shared_ptr<Waiters> preLoadWaiters_ = std::make_shared<Waiters>();
};

}  // namespace GameLogic
