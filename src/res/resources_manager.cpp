/*
 * Forwards asset and file requests to the engine component, and answers the callback itself with a
 * failure when that component cannot be obtained. On-demand downloads are handled here instead:
 * the first request for a name starts the fetch, later ones join its waiting list, and completion
 * calls the whole list back. A saved flag together with the file on disk lets later requests skip
 * the download.
 */
#include "res/resources_manager.h"

#include <filesystem>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "config/version_manager.h"
#include "engine/prefs/player_prefs.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"
#include "update/download/resource_download_manager.h"
#include "update/update_configs.h"

namespace GameLogic {

using GameCore::BaseLogger;

void ResourcesManager::Initialize(bool isReleaseVer) {
    // Both roots are copied before Init, so that anything the loader's start-up reads from
    // ResConfig already has the current values.
    ResMgr::ResConfig::PersistentDataPath = AppConst::PersistentDataPath;
    ResMgr::ResConfig::StreamPath = AppConst::StreamPath;
    if (auto* m = resMgr()) m->Init(isReleaseVer);
}

std::shared_ptr<engine::Object> ResourcesManager::LoadAsset(const std::string& assetName) {
    auto* m = resMgr();
    return m ? m->LoadAsset(assetName) : nullptr;
}

void ResourcesManager::LoadAssetAsync(const std::string& assetName, ResMgr::AssetAction action) {
    // Without a component the callback runs before this call returns, so callers must be ready for
    // an immediate answer.
    if (auto* m = resMgr()) m->LoadAssetAsync(assetName, std::move(action));
    else if (action) action(assetName, nullptr);
}

void ResourcesManager::LoadAssetAsyncForScript(const std::string& assetName, ResMgr::AssetAction luaFunction) {
    // The wrapper itself is never empty, so the asset is loaded even when no script function was
    // given; the check for one has to be made inside.
    LoadAssetAsync(assetName, [luaFunction](const std::string& name, std::shared_ptr<engine::Object> asset) {
        if (luaFunction) {
            BaseLogger::Log("ResourcesManager LoadAssetAsync luaFunc");
            luaFunction(name, std::move(asset));
        } else {
            BaseLogger::Log("ResourcesManager LoadAssetAsync luaFunc ==null");
        }
    });
}

void ResourcesManager::PreLoadAssetAsync(const std::string& assetName, PreLoadAction luaFunc) {
    const std::string prefKey = assetName + "_IsPreLoad";
    const auto local = ResMgr::PathHelper::JoinChecked(AppConst::PersistentDataPath, assetName);
    if (!local) {
        BaseLogger::LogError("[PreLoadAssetAsync] refused asset name: " + assetName);
        if (luaFunc) luaFunc(false);
        return;
    }
    std::error_code ec;
    // Both conditions are needed. A file without the flag may be a partial download, and a flag
    // without the file means that the file has since been removed; either case fetches again. With
    // the error_code overload, a failed file check counts as absent instead of throwing.
    if (std::filesystem::is_regular_file(*local, ec) && engine::PlayerPrefs::GetInt(prefKey, 0) == 1) {
        if (luaFunc) luaFunc(true);
        return;
    }
    auto& waiters = (*preLoadWaiters_)[assetName];
    // An empty callback is queued as well, because the list's size shows whether a fetch is
    // running. The first request makes it 1 and goes on to download; a second makes it 2 and
    // returns below.
    waiters.push_back(std::move(luaFunc));
    if (waiters.size() > 1) return;  // joins the download already running for that name

    auto* downloads = ResUpdate::ResourceDownloadManager::Instance();
    if (!downloads) {
        // waiters refers into the map, so the list is moved out before its entry is erased. With
        // the entry gone, a callback that asks for the same name again starts afresh instead of
        // growing the list being walked.
        auto callers = std::move(waiters);
        preLoadWaiters_->erase(assetName);
        for (auto& c : callers)
            if (c) c(false);
        return;
    }
    // The queue writes under the update's data root, which is this same directory (the update flow
    // sets it too; a fetch outside an update run must not find it unset or stale).
    ResUpdate::UpdateConfigs::PersistentDataPath = AppConst::PersistentDataPath;
    // Nothing is inserted between resUrl and PlatformPath, so a separator needed there must be
    // part of one of them.
    const std::string baseUrl = VersionManager::Instance().GetVersionInfo("resUrl").value_or("") + AppConst::PlatformPath + "/";
    // Only a weak reference to the waiting lists is captured, so a download that outlives the
    // facade does not keep them alive or touch freed memory. The flag is saved before that
    // reference is tested, so a finished fetch is remembered even when nobody is left to call.
    downloads->StartDownload(assetName, baseUrl, "", nullptr, [pending = std::weak_ptr(preLoadWaiters_), assetName, prefKey](const std::string&, bool isOk) {
        // Only a completed fetch is remembered: a failed one may leave a partial file behind, which
        // must not pass for the asset on the next request.
        if (isOk) engine::PlayerPrefs::SetInt(prefKey, 1);
        auto waiting = pending.lock();
        if (!waiting) return;
        auto it = waiting->find(assetName);
        if (it == waiting->end()) return;
        // Moved out and erased before the calls, as in the branch without a download manager, so a
        // callback may safely request this name again.
        auto callers = std::move(it->second);
        waiting->erase(it);
        for (auto& c : callers)
            if (c) c(isOk);
    }, "");
}

void ResourcesManager::UnLoadAsset(const std::string& assetName) {
    // The unload calls and HaveAsset use Existing() where the loads use Instance(); with no
    // component they do nothing, and HaveAsset answers false.
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->UnLoadAsset(assetName);
}

void ResourcesManager::UnLoadAsset(const std::string& assetName, int32_t count) {
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->UnLoadAsset(assetName, count);
}

void ResourcesManager::ClearFailedMap() {
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->ClearFailedMap();
}

void ResourcesManager::UnLoadAll() {
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->UnLoadAll();
}

void ResourcesManager::UnLoadUnUseAssetAndAssetBundle() {
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->UnLoadUnUseAssetAndAssetBundle();
}

bool ResourcesManager::HaveAsset(const std::string& asset) {
    auto* m = ResMgr::ResourcesManager::Existing();
    return m && m->HaveAsset(asset);
}

void ResourcesManager::LoadStreamingTexture(const std::string& name, ResMgr::ResourcesManager::SpriteAction luaFunction) {
    if (auto* m = resMgr()) m->LoadStreamingTexture(name, std::move(luaFunction));
    else if (luaFunction) luaFunction(nullptr);
}

void ResourcesManager::LoadStreamingText(const std::string& name, ResMgr::ResourcesManager::TextScriptAction luaFunction) {
    // The unused callback is passed as null, and the routine skips it. The overloads here differ
    // only in callback type, so a bare nullptr from a caller would be ambiguous.
    if (auto* m = resMgr()) m->LoadStreamingText(name, std::move(luaFunction), nullptr);
    else if (luaFunction) luaFunction(std::nullopt);
}

void ResourcesManager::LoadStreamingText(const std::string& name, ResMgr::ResourcesManager::TextAction action) {
    if (auto* m = resMgr()) m->LoadStreamingText(name, nullptr, std::move(action));
    else if (action) action(false, std::string());
}

}  // namespace GameLogic
