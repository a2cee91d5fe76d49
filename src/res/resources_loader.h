#pragma once
// The loader the resources manager owns: forwards every operation to the ResLoader it created
// (the runtime bundle loader in bundle mode; no other mode exists on this shell).
#include <memory>
#include <string>

#include "res/runtime_res_loader.h"

namespace ResMgr {

class ResourcesLoader {
public:
    // With isReleaseVer set: creates a RuntimeResLoader and initialises it (loads the path table).
    explicit ResourcesLoader(bool isReleaseVer);
    // Tests stand in their own loader.
    ResourcesLoader(bool isReleaseVer, std::unique_ptr<ResLoader> loader);

    std::shared_ptr<engine::Object> LoadAsset(const std::string& name, std::string_view typeTag, AssetTypeCheck isType) {
        return resLoader ? resLoader->LoadAsset(name, typeTag, isType) : nullptr;
    }
    void LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType, AssetAction action);
    bool HaveAsset(const std::string& name) const { return resLoader && resLoader->HaveAsset(name); }
    void UnLoadAsset(const std::string& name) {
        if (resLoader) resLoader->UnLoadAsset(name);
    }
    void UnLoadAsset(const std::string& name, int32_t count) {
        if (resLoader) resLoader->UnLoadAsset(name, count);
    }
    void UnLoadUnUseAssetAndAssetBundle() {
        if (resLoader) resLoader->UnLoadUnUseAsset();
    }
    void ClearMemory() { UnLoadUnUseAssetAndAssetBundle(); }
    void ClearFailedMap() {
        if (resLoader) resLoader->ClearFailedMap();
    }
    void UnLoadAll() {
        if (resLoader) resLoader->UnLoadAll();
    }
    void Update() {
        if (resLoader) resLoader->Update();
    }

    ResLoader* loader() const { return resLoader.get(); }
    bool IsReleaseVer() const { return isReleaseVer; }

private:
    std::unique_ptr<ResLoader> resLoader;
    bool isReleaseVer = false;
};

}  // namespace ResMgr
