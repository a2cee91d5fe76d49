#pragma once
// ResMgr.ResourcesManager: the component behind the resources facade. Owns the ResourcesLoader,
// starts the bundle manager's idle timer in bundle mode, and runs the two routines that read plain
// files shipped in the package ("<package data>/Res/<name>.txt" and ".png") through web requests.
//
// Names given to the file routines come from scripts: they reach the file system only through
// PathHelper::JoinChecked under the package's "Res/" folder; a refused name is reported as a
// failed read. Thread rule: main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "base/singleton.h"
#include "engine/assets/sprite.h"
#include "engine/routine/routine.h"
#include "res/resources_loader.h"

namespace ResMgr {

class ResourcesManager : public GameCore::ComponentSingleton<ResourcesManager> {
public:
    using TextAction = std::function<void(bool ok, const std::string& text)>;
    // The Lua-facing form: the text on success, false (nullopt) on error.
    using TextScriptAction = std::function<void(const std::optional<std::string>& textOrFalse)>;
    // A sprite over the whole picture, or none (the script receives false).
    using SpriteAction = std::function<void(std::shared_ptr<engine::Sprite>)>;

    void Init(bool isReleaseVer);
    static std::shared_ptr<ResourcePathConfig> InitResPathConfig() { return RuntimeResLoader::InitResPathConfig(); }

    std::shared_ptr<engine::Object> LoadAsset(const std::string& name) {
        return LoadAsset(name, {}, &IsAssetOf<engine::Object>);
    }
    std::shared_ptr<engine::Object> LoadAsset(const std::string& name, std::string_view typeTag, AssetTypeCheck isType) {
        return resLoader ? resLoader->LoadAsset(name, typeTag, isType) : nullptr;
    }
    template <class T>
    std::shared_ptr<T> LoadAsset(const std::string& name) {
        return std::static_pointer_cast<T>(LoadAsset(name, engine::AssetTypeTag<T>(), &IsAssetOf<T>));
    }
    void LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType, AssetAction action);
    void LoadAssetAsync(const std::string& name, AssetAction action) {
        LoadAssetAsync(name, {}, &IsAssetOf<engine::Object>, std::move(action));
    }
    template <class T>
    void LoadAssetAsync(const std::string& name, AssetAction action) {
        LoadAssetAsync(name, engine::AssetTypeTag<T>(), &IsAssetOf<T>, std::move(action));
    }
    bool HaveAsset(const std::string& name) const { return resLoader && resLoader->HaveAsset(name); }
    void UnLoadAsset(const std::string& name) {
        if (resLoader) resLoader->UnLoadAsset(name);
    }
    void UnLoadAsset(const std::string& name, int32_t count) {
        if (resLoader) resLoader->UnLoadAsset(name, count);
    }
    void UnLoadUnUseAssetAndAssetBundle() {
        if (resLoader) resLoader->UnLoadUnUseAssetAndAssetBundle();
    }
    void ClearFailedMap() {
        if (resLoader) resLoader->ClearFailedMap();
    }
    // Every record, then every bundle at once.
    void UnLoadAll();
    // How many times everything was unloaded: a reference counted before the last UnLoadAll is
    // gone already, and whoever held it must not release it again.
    uint64_t unloadAllCount() const { return unloadAllCount_; }

    void LoadStreamingText(const std::string& name, TextScriptAction luaFunction, TextAction action);
    engine::Routine LoadTextFromStream(std::string name, TextScriptAction luaFunction, TextAction action);
    void LoadStreamingTexture(const std::string& name, SpriteAction luaFunction);
    engine::Routine LoadTextureFromStream(std::string name, SpriteAction luaFunction);

    bool IsReleaseVer() const { return isReleaseVer; }
    ResourcesLoader* Loader() const { return resLoader.get(); }

    void Update() override {
        if (resLoader) resLoader->Update();
    }

private:
    uint64_t unloadAllCount_ = 0;
    std::unique_ptr<ResourcesLoader> resLoader;
    bool isReleaseVer = false;
};

}  // namespace ResMgr
