/*
 * Implements the button, toggle and slider on top of Selectable. Pointer events are turned into
 * Click or DragTo, which refuse when IsInteractable is false, and otherwise change the state and
 * invoke the listeners. Setting a value from code does not pass that check, so a disabled slider
 * or toggle can still be updated by the program. Loading writes the fields directly and notifies
 * nobody.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/json_read.h"
#include "engine/ui/ui_components.h"

namespace engine {

namespace detail {
void ReportListenerException(const char* what) {
    Debug::LogException(std::string("UI listener threw: ") + what);
}
}  // namespace detail

namespace {
// Leaves out unchanged when the key is absent, has another JSON type or holds a number that is not
// finite, so the caller's current value acts as the default. Numbers are not accepted for a bool.
template <class T>
void Read(const nlohmann::json& in, const char* key, T& out) {
    auto it = in.find(key);
    if (it == in.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->get<bool>();
    } else {
        if (it->is_number()) {
            double v = it->get<double>();
            if (std::isfinite(v)) out = static_cast<T>(v);
        }
    }
}
}  // namespace

void Selectable::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["interactable"] = interactable;
    out["disabledColor"] = {disabledColor.r, disabledColor.g, disabledColor.b, disabledColor.a};
}
void Selectable::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "interactable", interactable);
    // Qualified on purpose: the Read template above handles only booleans and numbers, not
    // colours.
    uijson::Read(in, "disabledColor", disabledColor);
}

// An explicitly assigned graphic wins; otherwise the one on the same object is used.
Graphic* Selectable::TargetGraphic() const {
    if (Graphic* g = targetGraphic.get()) return g;
    return gameObject().GetComponent<Graphic>();
}

bool Selectable::IsInteractable() const {
    return interactable && isActiveAndEnabled() && GroupsAllowInteraction(*this);
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button == PointerEventData::InputButton::Left) Click();
}

void Toggle::OnPointerClick(PointerEventData& e) {
    if (e.button == PointerEventData::InputButton::Left) Click();
}

namespace {
// Gives the pointer's place along the rectangle from 0 at the left edge to 1 at the right, or -1
// when there is none. With r.x = -50 and a width of 200, a local x of 0 gives 0.25. Pointers
// beyond an end are clamped to it, so callers can take any negative result as no position.
float SliderPosition(const RectTransform* rt, Vector2 screen) {
    if (!rt) return -1;
    UiFrame f = rt->frame();
    Rect r = rt->rect();
    Vector2 local;
    if (!f.ToLocal(screen, local) || r.width <= 0) return -1;
    return std::clamp((local.x - r.x) / r.width, 0.0f, 1.0f);
}
}  // namespace

void Slider::OnPointerDown(PointerEventData& e) {
    float t = SliderPosition(gameObject().GetComponent<RectTransform>(), e.position);
    if (t >= 0) DragTo(t);
}

void Slider::OnDrag(PointerEventData& e) {
    float t = SliderPosition(gameObject().GetComponent<RectTransform>(), e.position);
    if (t >= 0) DragTo(t);
}

bool Button::Click() {
    if (!IsInteractable()) return false;
    onClick.Invoke();
    return true;
}

float Slider::Clamp(float v) const {
    // NaN has to go first, because std::clamp would return it unchanged.
    if (std::isnan(v)) v = min_;
    v = std::clamp(v, min_, max_);
    if (wholeNumbers_) v = std::round(v);
    // Rounding can leave the range, so the limits are applied again and win over whole numbers:
    // with a maximum of 2.6, a value of 2.6 rounds to 3 and comes back to 2.6.
    return std::clamp(v, min_, max_);
}

void Slider::Set(float v, bool notify) {
    float next = Clamp(v);
    // Compares the clamped value, so pushing past a limit already reached notifies nobody.
    if (next == value_) return;
    // Stored before the listeners run, so they read the new value, and one that sets the same
    // value again stops at the test above.
    value_ = next;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(value_);
}

void Slider::UpdateVisuals() {
    GameObject* fill = fillRect.get();
    if (!fill) return;
    // Stretches the fill from its own left anchor towards 1. With anchorMin.x at 0.2 and the
    // slider half way, anchorMax.x becomes 0.6.
    if (auto* rt = fill->GetComponent<RectTransform>()) rt->anchorMax.x = rt->anchorMin.x + (1 - rt->anchorMin.x) * normalizedValue();
}

void Slider::ResolveReferences(const nlohmann::json& in) {
    if (fillRectPath.empty()) return;
    Transform* t = transform().Find(fillRectPath);
    if (!t) {
        Debug::LogWarning("Slider on \"" + gameObject().name() + "\": fillRect \"" + fillRectPath + "\" not found");
        return;
    }
    fillRect = Ref<GameObject>::FromRaw(&t->gameObject());
    // Deserialize sets the value without touching the fill, so the loaded value first shows here,
    // once the object is known.
    UpdateVisuals();
}

float Slider::normalizedValue() const {
    // An empty range would divide by zero; it reads as the left end.
    if (max_ - min_ <= 0) return 0;
    return (value_ - min_) / (max_ - min_);
}

void Slider::setNormalizedValue(float t) {
    if (std::isnan(t)) return;
    setValue(min_ + (max_ - min_) * std::clamp(t, 0.0f, 1.0f));
}

// Rejects the pair if either limit is not finite, and accepts them in either order. The value is
// then set again to bring it inside: 8 becomes 5 when the range changes to 0 to 5.
void Slider::SetRange(float min, float max) {
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    if (max < min) std::swap(min, max);
    min_ = min;
    max_ = max;
    setValue(value_);
}

void Slider::setWholeNumbers(bool whole) {
    wholeNumbers_ = whole;
    setValue(value_);
}

// Returns whether the drag was accepted, not whether the value moved.
bool Slider::DragTo(float normalized) {
    if (!IsInteractable()) return false;
    setNormalizedValue(normalized);
    return true;
}

void Slider::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    out["minValue"] = min_;
    out["maxValue"] = max_;
    out["wholeNumbers"] = wholeNumbers_;
    out["value"] = value_;
    // Saves the path, not the object held in fillRect; ResolveReferences looks it up again after
    // loading.
    if (!fillRectPath.empty()) out["fillRect"] = fillRectPath;
}
void Slider::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    // Starting from the current values means a missing key keeps what the slider had.
    float min = min_, max = max_, value = value_;
    Read(in, "minValue", min);
    Read(in, "maxValue", max);
    Read(in, "wholeNumbers", wholeNumbers_);
    Read(in, "value", value);
    if (auto it = in.find("fillRect"); it != in.end() && it->is_string()) fillRectPath = it->get<std::string>();
    if (max < min) std::swap(min, max);
    // The limits and wholeNumbers_ must be in place before Clamp runs, since it reads all three.
    min_ = min;
    max_ = max;
    value_ = Clamp(value);  // loading a description is not a change anyone listens for
}

void Toggle::setIsOn(bool on) {
    // Setting the state it already has is silent, which also ends a loop of two toggles that copy
    // each other.
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(isOn_);
}

bool Toggle::Click() {
    if (!IsInteractable()) return false;
    setIsOn(!isOn_);
    return true;
}

void Toggle::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    out["isOn"] = isOn_;
}
void Toggle::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    // Writes the field directly instead of calling setIsOn, so loading does not invoke
    // onValueChanged.
    Read(in, "isOn", isOn_);
}

// Also registers the input field, scrollbar and dropdown through their own functions. The canvas
// helpers are not included; RegisterUiHelperComponents does those.
void RegisterUiWidgets() {
    auto& r = ComponentRegistry::Instance();
    r.Register<RectTransform>("RectTransform");
    r.Register<Button>("Button");
    r.Register<Slider>("Slider");
    r.Register<Toggle>("Toggle");
    RegisterInputField();
    RegisterScrollbarDropdown();
}

}  // namespace engine
