#pragma once
// Interface model: canvases and the graphics drawn on them, as data with layout. Drawing belongs to
// the renderer (engine/render), which reads these fields through the canvas walk (canvas_walk.h);
// raycasts and events need no window.
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Texture;
class Texture2D;
class Sprite;
class Material;
class Font;

// A root of interface drawing. Screen space: a root canvas covers the screen, divided by its scale
// factor (a CanvasScaler on the same object decides it; otherwise `scaleFactor`). A nested canvas
// lays out inside its parent; with overrideSorting it draws (and is hit) in its own sorting order.
class Canvas : public Component {
public:
    std::string TypeName() const override { return "Canvas"; }
    // Overlay: drawn over everything, after every camera. Camera: drawn at the interface stage of
    // `worldCamera` (a Camera), or when none is set of the first camera by depth that draws to the
    // screen and whose culling mask holds the canvas object's layer. World: a rectangle of
    // sizeDelta units placed by the object's transform, drawn by every camera whose culling mask
    // holds its layer, as a scene renderer; it takes no pointer raycasts.
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Component> worldCamera;
    int sortingOrder = 0;
    bool overrideSorting = false;
    float scaleFactor = 1;

    // The canvas with no canvas above it (this one for a root canvas).
    Canvas* rootCanvas() const;
    bool isRootCanvas() const { return rootCanvas() == this; }
    // Scale from reference pixels to screen pixels (the scaler's when there is one); always > 0.
    float EffectiveScaleFactor() const;
    // The frame and rectangle of a root canvas's object: the whole screen (world space: its own
    // rectangle, in its object's units).
    void RootLayout(UiFrame& frame, Rect& rect) const;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

class Graphic : public Component {
public:
    Color color;
    bool raycastTarget = true;
    std::shared_ptr<Material> material;
    // Asset name of the material in the prefab description; resolved by whoever loads the prefab.
    std::string materialName;
    // Whether the element draws anything (a missing picture or font draws the placeholder).
    virtual bool isPlaceholder() const { return false; }
    // Whether a screen point inside the element's rectangle hits it; shaped graphics (polygons)
    // narrow it. `frame` and `rect` are the element's as the canvas walk laid it out.
    virtual bool IsRaycastLocationValid(Vector2 /*screen*/, const UiFrame& /*frame*/, const Rect& /*rect*/) const { return true; }
    // Graphics that sort like renderers (particle effects, trails) return their own sorting order
    // once one is set; they then draw at that order among the canvases instead of at their canvas's.
    virtual const int* rendererSortingOrder() const { return nullptr; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

class Image : public Graphic {
public:
    std::string TypeName() const override { return "Image"; }
    enum class Type { Simple, Sliced, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    // 0 starts at the left (bottom for vertical, top for radial); 1 at the other side.
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    bool preserveAspect = false;
    // Sliced images without their centre.
    bool fillCenter = true;
    // Asset name of the sprite in the prefab description; resolved by whoever loads the prefab.
    std::string spriteName;
    // A named sprite that could not be found: drawn as the placeholder.
    bool missingSprite = false;
    bool isPlaceholder() const override { return missingSprite; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

// A texture drawn as it is, through a uv rectangle (no sprite, no slicing).
class RawImage : public Graphic {
public:
    std::string TypeName() const override { return "RawImage"; }
    // A picture or a render target. None: the material's main texture (or the global it reads).
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};
    std::string textureName;
    bool missingTexture = false;
    bool isPlaceholder() const override { return missingTexture; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };
enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

class Text : public Graphic {
public:
    std::string TypeName() const override { return "Text"; }
    std::string text;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool richText = true;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    // The font drawn with; none means the text back end's default.
    std::shared_ptr<Font> font;
    // Asset name of the font in the prefab description; resolved by whoever loads the prefab.
    std::string fontName;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void CopyRuntimeState(const Component& original) override;
};

// Registers the interface components by name for prefabs.
void RegisterUiComponents();

}  // namespace engine
