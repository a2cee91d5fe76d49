#pragma once
// Interface model: canvases and graphics as data (drawn by the window presenter, clickable from code).
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {

class Texture2D;
class Sprite;
class Material;
class Font;

class Canvas : public Component {
public:
    std::string TypeName() const override { return "Canvas"; }
    int sortingOrder = 0;
    bool overrideSorting = false;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

class Graphic : public Component {
public:
    Color color;
    bool raycastTarget = true;
    std::shared_ptr<Material> material;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

class Image : public Graphic {
public:
    std::string TypeName() const override { return "Image"; }
    std::shared_ptr<Sprite> sprite;
    float fillAmount = 1;
    // Asset name of the sprite in the prefab description; resolved by whoever loads the prefab.
    std::string spriteName;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

class Text : public Graphic {
public:
    std::string TypeName() const override { return "Text"; }
    std::string text;
    int fontSize = 14;
    // The font drawn with; none means the text back end's default.
    std::shared_ptr<Font> font;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

// Registers the interface components by name for prefabs.
void RegisterUiComponents();

}  // namespace engine
