#include "util/held_assets.h"

#include <algorithm>

#include "res/res_resources_manager.h"

namespace GameLogic::UtilLib {

bool HeldAssets::Holds(const std::string& name) const {
    return std::any_of(held_.begin(), held_.end(), [&](const auto& h) { return h.first == name; });
}

void HeldAssets::Release(const std::string& name) {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == name; });
    if (it == held_.end()) return;
    held_.erase(it);
    // Never creates a manager: on shutdown there may be none left to tell.
    if (auto* m = ResMgr::ResourcesManager::Existing()) m->UnLoadAsset(name);
}

void HeldAssets::ReleaseAll() {
    while (!held_.empty()) Release(held_.front().first);
}

}  // namespace GameLogic::UtilLib
