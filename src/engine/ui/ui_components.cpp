/*
 * Implements the canvas helpers: the scale factor for a screen size, saving and loading of the
 * scaler, group and mask settings, and the walk up the hierarchy that decides whether an element
 * may be interacted with. Each Serialize and Deserialize pair uses the same keys and calls the
 * Component version first. The widgets' IsInteractable depends on GroupsAllowInteraction.
 */
#include "engine/ui/ui_components.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace engine {

using uijson::Read;

namespace {
// Kept in the order of the ScaleMode enumerators; a new mode belongs at the same place in both.
const char* const kScaleModes[] = {"ConstantPixelSize", "ScaleWithScreenSize"};
}

float CanvasScaler::ScaleFor(float w, float h) const {
    float f = scaleFactor;
    if (uiScaleMode == ScaleMode::ScaleWithScreenSize) {
        float rw = referenceResolution.x, rh = referenceResolution.y;
        if (rw > 0 && rh > 0 && w > 0 && h > 0) {
            // A blend that is not finite counts as 0, which matches the width.
            float m = std::clamp(std::isfinite(matchWidthOrHeight) ? matchWidthOrHeight : 0.0f, 0.0f, 1.0f);
            float lw = std::log2(w / rw), lh = std::log2(h / rh);
            // Blending logarithms makes doubling one side cancel halving the other. For 1600x600
            // against 800x600 the logs are 1 and 0, so a match of 0 gives 2, 0.5 gives about 1.41
            // and 1 gives 1.
            f = std::exp2(lw + (lh - lw) * m);
        } else {
            f = 1;
        }
    }
    // Also covers a scaleFactor of zero, below zero or NaN in constant mode.
    return std::isfinite(f) && f > 0 ? f : 1.0f;
}

void CanvasScaler::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["uiScaleMode"] = uijson::EnumName(uiScaleMode, kScaleModes);
    out["scaleFactor"] = scaleFactor;
    out["referenceResolution"] = uijson::Write(referenceResolution);
    out["matchWidthOrHeight"] = matchWidthOrHeight;
}
void CanvasScaler::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uijson::ReadEnum(in, "uiScaleMode", uiScaleMode, kScaleModes);
    Read(in, "scaleFactor", scaleFactor);
    Read(in, "referenceResolution", referenceResolution);
    Read(in, "matchWidthOrHeight", matchWidthOrHeight);
}

void CanvasGroup::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["alpha"] = alpha;
    out["interactable"] = interactable;
    out["blocksRaycasts"] = blocksRaycasts;
    out["ignoreParentGroups"] = ignoreParentGroups;
}
void CanvasGroup::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "alpha", alpha);
    // Loaded data may hold any number, so alpha is brought back to 0 to 1 here.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    Read(in, "interactable", interactable);
    Read(in, "blocksRaycasts", blocksRaycasts);
    Read(in, "ignoreParentGroups", ignoreParentGroups);
}

void Mask::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["showMaskGraphic"] = showMaskGraphic;
}
void Mask::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "showMaskGraphic", showMaskGraphic);
}

// Starts at the component's own object and climbs to the root; one enabled group that is not
// interactable is enough to refuse. A disabled group is passed over entirely, including its
// ignoreParentGroups.
bool GroupsAllowInteraction(const Component& c) {
    for (Transform* t = &c.transform(); t; t = t->parent()) {
        auto* g = t->gameObject().GetComponent<CanvasGroup>();
        if (!g || !g->enabled()) continue;
        if (!g->interactable) return false;
        // Tested after interactable, so a group that ignores its parents still applies its own
        // setting.
        if (g->ignoreParentGroups) break;
    }
    return true;
}

void RegisterUiHelperComponents() {
    auto& r = ComponentRegistry::Instance();
    // The names are the same strings the classes return from TypeName().
    r.Register<CanvasScaler>("CanvasScaler");
    r.Register<CanvasGroup>("CanvasGroup");
    r.Register<Mask>("Mask");
    r.Register<RectMask2D>("RectMask2D");
}

}  // namespace engine
