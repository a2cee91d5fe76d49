#pragma once
// Canvas helpers without a picture of their own: the scaler, groups and masks.
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {

// Decides a root canvas's scale factor. ScaleWithScreenSize blends the width and height ratios of
// the screen to the reference resolution (in log space: 0 = match the width, 1 = the height).
class CanvasScaler : public Component {
public:
    std::string TypeName() const override { return "CanvasScaler"; }
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;
    Vector2 referenceResolution{800, 600};
    float matchWidthOrHeight = 0;
    // The factor for a screen of this size; always finite and > 0.
    float ScaleFor(float screenWidth, float screenHeight) const;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

// Alpha, interactability and raycast blocking for an element and everything under it (multiplied
// or and-ed with the groups above unless ignoreParentGroups).
class CanvasGroup : public Component {
public:
    std::string TypeName() const override { return "CanvasGroup"; }
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

// Clips the element's children to its rectangle (drawing and raycasts). A Mask also clips by its
// own graphic and may hide that graphic; the renderer clips both kinds by the rectangle.
class Mask : public Component {
public:
    std::string TypeName() const override { return "Mask"; }
    bool showMaskGraphic = true;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

class RectMask2D : public Component {
public:
    std::string TypeName() const override { return "RectMask2D"; }
};

// The interactability an element gets from the groups above it (and on it).
bool GroupsAllowInteraction(const Component& c);

void RegisterUiHelperComponents();

}  // namespace engine
