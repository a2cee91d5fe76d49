/*
 * Loads a configured set of assets and counts them in. LoadGlobalRes initialises the resources
 * facade, takes the names from the list asset and requests each one asynchronously. Completions
 * arrive in LoadOneFinish, which stores the asset and runs the stored callback once the last one
 * is in; UnLoadAll hands the stored assets back to the same facade.
 */
#include "res/global_res_loader.h"

#include <chrono>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/config_manager.h"
#include "engine/assets/config_asset.h"
#include "res/resources_manager.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {
// The cast cuts fractions, so 1.9 ms is logged as 1.
int64_t MillisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

void GlobalResLoader::LoadGlobalRes(std::function<void()> onFinish) {
    action = std::move(onFinish);
    auto& resources = ResourcesManager::Instance();

    auto start = std::chrono::steady_clock::now();
    resources.Initialize(AppConst::bundleMode);
    BaseLogger::Log(util::CsFormat("[DIAG-Global] ResMgr.Initialize 耗时: {0}ms", MillisSince(start)));

    start = std::chrono::steady_clock::now();
    auto listAsset = resources.LoadAsset<engine::ConfigAsset>(kListAssetName);
    BaseLogger::Log(util::CsFormat("[DIAG-Global] LoadAsset InitResConfig 耗时: {0}ms", MillisSince(start)));

    std::vector<std::string> names;
    if (listAsset) {
        if (listAsset->configType() == kListConfigType) names = GameCore::StringArrayConfig::FromJson(listAsset->json()).Configs;
        else BaseLogger::LogError("[DIAG-Global] InitResConfig 类型不是 StringArrayConfig: " + listAsset->configType());
        // Released whatever its type was: the names are already copied out, and a wrong type has
        // left them empty.
        resources.UnLoadAsset(listAsset->name());
    } else {
        BaseLogger::LogWarning("[DIAG-Global] InitResConfig 加载失败, 没有全局资源可加载");
    }

    // Set before the first request, so that a completion arriving while the loop still runs is
    // compared with the full number.
    totalCount = static_cast<int32_t>(names.size());
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) joined += (i ? "," : "") + names[i];
    BaseLogger::Log(util::CsFormat("[DIAG-Global] 开始加载全局资源, totalCount={0}, 列表: {1}", static_cast<int64_t>(totalCount), joined));

    // The callback below holds a raw this; the token expires with the loader, so a late completion
    // cannot touch a destroyed object.
    std::weak_ptr<bool> alive = alive_;
    for (const auto& name : names) {
        resources.LoadAssetAsync(name, [this, alive](const std::string& n, std::shared_ptr<engine::Object> asset) {
            if (!alive.expired()) LoadOneFinish(n, std::move(asset));
        });
    }
}

void GlobalResLoader::LoadOneFinish(const std::string& name, std::shared_ptr<engine::Object> asset) {
    // A null asset is stored and counted like any other, since otherwise the total would not be
    // reached; UnLoadAll skips the null entries.
    list.push_back(std::move(asset));
    ++finishCount;
    BaseLogger::Log(util::CsFormat("[DIAG-Global] 加载完成: {0}, 进度: {1}/{2}, Progress={3}", name, static_cast<int64_t>(finishCount),
                                   static_cast<int64_t>(totalCount), Progress()));
    if (finishCount == totalCount && action) {
        // Moved to a local and cleared before the call, so the callback may store a new action
        // without replacing the function that is running.
        auto done = std::move(action);
        action = nullptr;
        done();
    }
}

void GlobalResLoader::UnLoadAll() {
    auto& resources = ResourcesManager::Instance();
    for (const auto& asset : list)
        if (asset) resources.UnLoadAsset(asset->name());
    list.clear();
}

}  // namespace GameLogic
