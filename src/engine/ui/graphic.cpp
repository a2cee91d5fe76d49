/*
 * Saves and loads the drawable interface components as JSON and hands their runtime resources to
 * clones. Every Serialize and Deserialize calls its base class first, so an Image puts the
 * component's, the graphic's and its own fields into one object. A key that is absent or of the
 * wrong type leaves its field as it was. Materials, sprites and fonts stay out of the JSON and
 * travel only through CopyRuntimeState.
 */
#include "engine/ui/graphic.h"

#include <nlohmann/json.hpp>

#include "engine/scene/component_registry.h"
#include "engine/ui/widgets.h"

namespace engine {

namespace {
nlohmann::json ToJson(const Color& c) { return {c.r, c.g, c.b, c.a}; }
void ReadColor(const nlohmann::json& in, const char* key, Color& out) {
    auto it = in.find(key);
    // All or nothing: the array is checked in full before out is written, so [1, 0, "x", 1] leaves
    // the old colour whole.
    if (it == in.end() || !it->is_array() || it->size() != 4) return;
    for (auto& e : *it)
        if (!e.is_number()) return;
    out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
}
template <class T>
void Read(const nlohmann::json& in, const char* key, T& out) {
    auto it = in.find(key);
    if (it == in.end()) return;
    // The JSON type is tested first because get throws on a mismatch. For an int field, 14.7 is
    // cut to 14.
    if constexpr (std::is_same_v<T, bool>) { if (it->is_boolean()) out = it->get<bool>(); }
    else if constexpr (std::is_same_v<T, std::string>) { if (it->is_string()) out = it->get<std::string>(); }
    else { if (it->is_number()) out = it->get<T>(); }
}
}  // namespace

void Canvas::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["sortingOrder"] = sortingOrder;
    out["overrideSorting"] = overrideSorting;
}
void Canvas::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "sortingOrder", sortingOrder);
    Read(in, "overrideSorting", overrideSorting);
}

void Graphic::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["color"] = ToJson(color);
    out["raycastTarget"] = raycastTarget;
}
void Graphic::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    ReadColor(in, "color", color);
    Read(in, "raycastTarget", raycastTarget);
}

void Graphic::CopyRuntimeState(const Component& original) {
    // The clone shares the same material; an original of another type gives a null cast and
    // changes nothing.
    if (auto* g = dynamic_cast<const Graphic*>(&original)) material = g->material;
}

void Image::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    if (auto* i = dynamic_cast<const Image*>(&original)) sprite = i->sprite;
}

void Image::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["fillAmount"] = fillAmount;
    // An empty name is left out, so loading such a description keeps the spriteName already set.
    if (!spriteName.empty()) out["sprite"] = spriteName;
}
void Image::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    Read(in, "fillAmount", fillAmount);
    Read(in, "sprite", spriteName);
}

void Text::CopyRuntimeState(const Component& original) {
    Graphic::CopyRuntimeState(original);
    if (auto* t = dynamic_cast<const Text*>(&original)) font = t->font;
}

void Text::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["text"] = text;
    out["fontSize"] = fontSize;
}
void Text::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    Read(in, "text", text);
    Read(in, "fontSize", fontSize);
}

void RegisterUiComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Canvas>("Canvas");
    r.Register<Image>("Image");
    r.Register<Text>("Text");
    RegisterUiWidgets();
}

}  // namespace engine
