#pragma once
// Assets an object holds through the resources manager, whose every load counts one reference:
// each name is loaded once per object, however often a helper asks, and let go when the helper
// releases it or the object is destroyed. The Util helpers that swap materials or route sounds
// keep their references on the object this way. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "res/resources_manager.h"

namespace GameLogic::UtilLib {

class HeldAssets : public engine::Component {
public:
    ~HeldAssets() override { ReleaseAll(); }

    // The named asset, loaded on the first call for this object; none when it cannot be loaded
    // (which counts no reference).
    template <class T>
    std::shared_ptr<T> Hold(const std::string& name) {
        for (const auto& [n, asset] : held_)
            if (n == name) return std::dynamic_pointer_cast<T>(asset);
        auto asset = ResourcesManager::Instance().LoadAsset<T>(name);
        if (asset) held_.emplace_back(name, asset);
        return asset;
    }
    bool Holds(const std::string& name) const;
    void Release(const std::string& name);
    virtual void ReleaseAll();
    void OnDestroy() override { ReleaseAll(); }

private:
    std::vector<std::pair<std::string, std::shared_ptr<engine::Object>>> held_;
};

}  // namespace GameLogic::UtilLib
