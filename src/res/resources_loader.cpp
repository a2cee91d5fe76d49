#include "res/resources_loader.h"

namespace ResMgr {

ResourcesLoader::ResourcesLoader(bool isReleaseVer) : isReleaseVer(isReleaseVer) {
    if (!isReleaseVer) return;
    resLoader = std::make_unique<RuntimeResLoader>();
    resLoader->Init();
}

ResourcesLoader::ResourcesLoader(bool isReleaseVer, std::unique_ptr<ResLoader> loader)
    : resLoader(std::move(loader)), isReleaseVer(isReleaseVer) {}

void ResourcesLoader::LoadAssetAsync(const std::string& name, std::string_view typeTag, AssetTypeCheck isType,
                                     AssetAction action) {
    if (resLoader) {
        resLoader->LoadAssetAsync(name, typeTag, isType, std::move(action));
        return;
    }
    // Without a loader nothing can load: the caller still hears back, at once.
    if (action) action(name, nullptr);
}

}  // namespace ResMgr
