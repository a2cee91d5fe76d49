#pragma once
// Assets an object holds through the resources manager, whose every load counts one reference:
// each name is loaded once per object, however often a helper asks, and let go when the helper
// releases it or the object is destroyed. The Util helpers that swap materials or route sounds
// keep their references on the object this way. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "res/res_resources_manager.h"
#include "res/resources_manager.h"

namespace GameLogic::UtilLib {

class HeldAssets : public engine::Component {
public:
    ~HeldAssets() override { ReleaseAll(); }

    // The named asset, loaded on the first call for this object; none when it cannot be loaded
    // (which counts no reference).
    template <class T>
    std::shared_ptr<T> Hold(const std::string& name) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->name != name) continue;
            if (Counted(*it)) return std::dynamic_pointer_cast<T>(it->asset);
            held_.erase(it);  // unloaded by a restart: load it again, counting anew
            break;
        }
        auto asset = ResourcesManager::Instance().LoadAsset<T>(name);
        if (!asset) return nullptr;
        // The reference belongs to the manager that counted it, until it unloads everything: a
        // later manager, or the same one after a restart, never hears of it again.
        auto* manager = ResMgr::ResourcesManager::Existing();
        held_.push_back({name, asset, engine::Ref<ResMgr::ResourcesManager>::FromRaw(manager),
                         manager ? manager->unloadAllCount() : 0});
        return asset;
    }
    bool Holds(const std::string& name) const;
    void Release(const std::string& name);
    virtual void ReleaseAll();
    void OnDestroy() override { ReleaseAll(); }

private:
    struct Held {
        std::string name;
        std::shared_ptr<engine::Object> asset;
        engine::Ref<ResMgr::ResourcesManager> manager;
        uint64_t unloadAllCount = 0;
    };
    // Whether the reference still counts with the manager that counted it.
    static bool Counted(const Held& h);
    std::vector<Held> held_;
};

}  // namespace GameLogic::UtilLib
