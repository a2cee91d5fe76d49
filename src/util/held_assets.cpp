/*
 * Finds an object's held assets by name and tells whether the manager recorded with each one still
 * counts its reference.
 */
#include "util/held_assets.h"

#include <algorithm>


namespace GameLogic::UtilLib {

bool HeldAssets::Holds(const std::string& name) const {
    return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.name == name; });
}

bool HeldAssets::Counted(const Held& h) {
    ResMgr::ResourcesManager* manager = h.manager.get();
    // Hold stored the manager's count at load time: an entry taken at 2 no longer counts once the
    // manager reads 3.
    return manager && manager->unloadAllCount() == h.unloadAllCount;
}

void HeldAssets::Release(const std::string& name) {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.name == name; });
    if (it == held_.end()) return;
    ResMgr::ResourcesManager* manager = it->manager.get();  // gone on shutdown: nobody left to tell
    const bool counted = Counted(*it);
    held_.erase(it);
    if (counted) manager->UnLoadAsset(name);
}

void HeldAssets::ReleaseAll() {
    while (!held_.empty()) Release(held_.front().name);
}

}  // namespace GameLogic::UtilLib
