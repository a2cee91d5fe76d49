/*
 * Saves, loads and copies the state of the canvas, image and text components, and works out where
 * a root canvas lies. Each Serialize, Deserialize and CopyRuntimeState calls its base class first
 * and then handles its own fields. Materials, sprites, textures and fonts are saved by name only;
 * the loaded objects themselves pass from one component to another through CopyRuntimeState.
 * RootLayout depends on EffectiveScaleFactor for a scale it can divide by.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/canvas_walk.h"
#include "engine/ui/event_system.h"
#include "engine/ui/json_read.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/widgets.h"

namespace engine {

using uijson::Read;
using uijson::ReadEnum;
using uijson::EnumName;

namespace {
// These names go into saved data through EnumName and are matched again by ReadEnum, so changing
// one breaks data already saved with it.
const char* const kImageTypes[] = {"Simple", "Sliced", "Filled"};
const char* const kFillMethods[] = {"Horizontal", "Vertical", "Radial360"};
const char* const kAnchors[] = {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};
const char* const kHWrap[] = {"Wrap", "Overflow"};
const char* const kVWrap[] = {"Truncate", "Overflow"};
const char* const kFontStyles[] = {"Normal", "Bold", "Italic", "BoldAndItalic"};
}  // namespace

// Climbs to the top of the hierarchy and keeps the last canvas found, so canvases in between are
// passed over. Returns this canvas when none lies above, never null.
Canvas* Canvas::rootCanvas() const {
    Canvas* top = const_cast<Canvas*>(this);
    for (Transform* t = transform().parent(); t; t = t->parent())
        if (auto* c = t->gameObject().GetComponent<Canvas>()) top = c;
    return top;
}

float Canvas::EffectiveScaleFactor() const {
    float f = scaleFactor;
    // An enabled scaler replaces scaleFactor; the two are not multiplied.
    if (auto* scaler = gameObject().GetComponent<CanvasScaler>(); scaler && scaler->enabled())
        f = scaler->ScaleFor(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    // Zero, negative, infinite or NaN factors become 1, since RootLayout divides by the result.
    return std::isfinite(f) && f > 0 ? f : 1.0f;
}

// Gives the canvas rectangle in its own units, with the pivot at (0, 0), and the frame that maps
// those units outwards as an origin and a scale.
void Canvas::RootLayout(UiFrame& frame, Rect& rect) const {
    if (renderMode == RenderMode::WorldSpace) {
        Vector2 size{100, 100}, pivot{0.5f, 0.5f};
        if (auto* rt = gameObject().GetComponent<RectTransform>()) {
            size = rt->sizeDelta;
            pivot = rt->pivot;
        }
        // A broken or negative size collapses to an empty rectangle, and a broken pivot falls back
        // to the centre.
        if (!std::isfinite(size.x) || size.x < 0) size.x = 0;
        if (!std::isfinite(size.y) || size.y < 0) size.y = 0;
        if (!std::isfinite(pivot.x)) pivot.x = 0.5f;
        if (!std::isfinite(pivot.y)) pivot.y = 0.5f;
        frame = {{0, 0}, {1, 1}};
        // A size of 200 by 100 with a centred pivot gives x -100, y -50, width 200, height 100.
        rect = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
        return;
    }
    float s = EffectiveScaleFactor();
    // In the screen modes the size comes from the screen, not from sizeDelta; only the pivot is
    // taken from the RectTransform.
    float w = static_cast<float>(std::max(Screen::width(), 0)) / s;
    float h = static_cast<float>(std::max(Screen::height(), 0)) / s;
    Vector2 pivot{0.5f, 0.5f};
    if (auto* rt = gameObject().GetComponent<RectTransform>()) pivot = rt->pivot;
    if (!std::isfinite(pivot.x)) pivot.x = 0.5f;
    if (!std::isfinite(pivot.y)) pivot.y = 0.5f;
    // The rectangle covers the screen whatever the pivot. For 1920 by 1080 at scale 2 with a
    // centred pivot, the origin is (960, 540) and the rectangle starts at (-480, -270) and
    // measures 960 by 540; its left edge lands at 960 - 2 * 480 = 0.
    frame = {{w * s * pivot.x, h * s * pivot.y}, {s, s}};
    rect = {-pivot.x * w, -pivot.y * h, w, h};
}

void Canvas::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    // Only these two modes are written; overlay is the case without a key.
    if (renderMode == RenderMode::ScreenSpaceCamera) out["renderMode"] = "ScreenSpaceCamera";
    if (renderMode == RenderMode::WorldSpace) out["renderMode"] = "WorldSpace";
    out["sortingOrder"] = sortingOrder;
    out["overrideSorting"] = overrideSorting;
    out["scaleFactor"] = scaleFactor;
}
void Canvas::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    // A missing key, a value that is not a string or an unknown name leaves renderMode as it was.
    if (auto it = in.find("renderMode"); it != in.end() && it->is_string()) {
        if (*it == "ScreenSpaceCamera") renderMode = RenderMode::ScreenSpaceCamera;
        else if (*it == "ScreenSpaceOverlay") renderMode = RenderMode::ScreenSpaceOverlay;
        else if (*it == "WorldSpace") renderMode = RenderMode::WorldSpace;
    }
    Read(in, "sortingOrder", sortingOrder);
    Read(in, "overrideSorting", overrideSorting);
    Read(in, "scaleFactor", scaleFactor);
}

void Graphic::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["color"] = uijson::Write(color);
    out["raycastTarget"] = raycastTarget;
    // No key is written for an empty name, as with sprite, texture and font below.
    if (!materialName.empty()) out["material"] = materialName;
}
void Graphic::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "color", color);
    Read(in, "raycastTarget", raycastTarget);
    Read(in, "material", materialName);
}

void Graphic::CopyRuntimeState(const Component& original) {
    // An original of another type casts to null, and nothing is copied.
    if (auto* g = dynamic_cast<const Graphic*>(&original)) {
        material = g->material;
        materialName = g->materialName;
    }
}

void Image::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    if (auto* i = dynamic_cast<const Image*>(&original)) {
        // The sprite and its missing flag are copied together, so the copy agrees with the
        // original on whether the sprite was found.
        sprite = i->sprite;
        missingSprite = i->missingSprite;
    }
}

void Image::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["imageType"] = EnumName(type, kImageTypes);
    out["fillMethod"] = EnumName(fillMethod, kFillMethods);
    out["fillOrigin"] = fillOrigin;
    out["fillAmount"] = fillAmount;
    out["fillClockwise"] = fillClockwise;
    out["fillCenter"] = fillCenter;
    out["preserveAspect"] = preserveAspect;
    if (!spriteName.empty()) out["sprite"] = spriteName;
}
void Image::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    ReadEnum(in, "imageType", type, kImageTypes);
    ReadEnum(in, "fillMethod", fillMethod, kFillMethods);
    Read(in, "fillOrigin", fillOrigin);
    Read(in, "fillAmount", fillAmount);
    // Brings a loaded fraction into range: 1.5 becomes 1 and -0.2 becomes 0. Values set from code
    // do not pass through here.
    fillAmount = std::clamp(fillAmount, 0.0f, 1.0f);
    Read(in, "fillClockwise", fillClockwise);
    Read(in, "fillCenter", fillCenter);
    Read(in, "preserveAspect", preserveAspect);
    Read(in, "sprite", spriteName);
}

void RawImage::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    if (auto* i = dynamic_cast<const RawImage*>(&original)) {
        // Same pairing as in Image: the texture goes with its missing flag.
        texture = i->texture;
        missingTexture = i->missingTexture;
    }
}
void RawImage::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["uvRect"] = uijson::Write(uvRect);
    if (!textureName.empty()) out["texture"] = textureName;
}
void RawImage::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    Read(in, "uvRect", uvRect);
    Read(in, "texture", textureName);
}

void Text::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    // Only the font object needs copying here; Serialize already writes the text, its settings and
    // the font's name.
    if (auto* t = dynamic_cast<const Text*>(&original)) font = t->font;
}

// Keys and name tables must match those in Deserialize, so a new field has to be added to both.
void Text::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["text"] = text;
    out["fontSize"] = fontSize;
    out["fontStyle"] = EnumName(fontStyle, kFontStyles);
    out["alignment"] = EnumName(alignment, kAnchors);
    out["richText"] = richText;
    out["horizontalOverflow"] = EnumName(horizontalOverflow, kHWrap);
    out["verticalOverflow"] = EnumName(verticalOverflow, kVWrap);
    out["lineSpacing"] = lineSpacing;
    out["resizeTextForBestFit"] = resizeTextForBestFit;
    out["resizeTextMinSize"] = resizeTextMinSize;
    out["resizeTextMaxSize"] = resizeTextMaxSize;
    if (!fontName.empty()) out["font"] = fontName;
}
void Text::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    Read(in, "text", text);
    Read(in, "fontSize", fontSize);
    ReadEnum(in, "fontStyle", fontStyle, kFontStyles);
    ReadEnum(in, "alignment", alignment, kAnchors);
    Read(in, "richText", richText);
    ReadEnum(in, "horizontalOverflow", horizontalOverflow, kHWrap);
    ReadEnum(in, "verticalOverflow", verticalOverflow, kVWrap);
    Read(in, "lineSpacing", lineSpacing);
    Read(in, "resizeTextForBestFit", resizeTextForBestFit);
    Read(in, "resizeTextMinSize", resizeTextMinSize);
    Read(in, "resizeTextMaxSize", resizeTextMaxSize);
    Read(in, "font", fontName);
}

// Registers the types defined here directly and leaves the others to the function of their own
// group, so this one call covers them all. A new widget or scroll component belongs in its group's
// function.
void RegisterUiComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Canvas>("Canvas");
    r.Register<Image>("Image");
    r.Register<RawImage>("RawImage");
    r.Register<Text>("Text");
    RegisterUiHelperComponents();
    RegisterUiWidgets();
    RegisterEventComponents();
    RegisterScrollComponents();
}

}  // namespace engine
