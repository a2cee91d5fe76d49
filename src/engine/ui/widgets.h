#pragma once
// Interactive interface widgets: buttons, sliders and toggles. They take pointer and key events from
// the event system (a click on a button, Return on the selected one); code and tests can "click"
// through Click() / SetValue(), which run the same listeners a pointer would.
//
// Listeners are runtime state: they are neither serialised nor copied into clones (a prefab carries
// the fields only). A listener that throws is logged at exception severity and the others still run;
// listeners may add or remove listeners (the change counts from the next call).
//
// Thread rule: main thread only.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/component.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine {

// A list of listeners called in the order they were added.
template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;
    using Handle = std::uint64_t;

    Handle AddListener(Listener fn) {
        if (!fn) return 0;
        Handle h = ++next_;
        CopyOnWrite();
        listeners_->push_back({h, std::move(fn)});
        return h;
    }
    bool RemoveListener(Handle h) {
        for (size_t i = 0; i < listeners_->size(); ++i) {
            if ((*listeners_)[i].handle != h) continue;
            CopyOnWrite();
            listeners_->erase(listeners_->begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }
    void RemoveAllListeners() { listeners_ = std::make_shared<std::vector<Entry>>(); }
    size_t listenerCount() const { return listeners_->size(); }
    // Calls every listener present when the call begins.
    void Invoke(Args... args) const {
        auto snapshot = listeners_;  // additions and removals during the call go to a new list
        for (auto& e : *snapshot) Call(e.fn, args...);
    }

private:
    struct Entry { Handle handle; Listener fn; };
    void CopyOnWrite() {
        if (listeners_.use_count() > 1) listeners_ = std::make_shared<std::vector<Entry>>(*listeners_);
    }
    static void Call(const Listener& fn, Args... args);

    std::shared_ptr<std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
    Handle next_ = 0;

public:
    UIEvent() = default;
    // Copies start empty: listeners belong to one object.
    UIEvent(const UIEvent&) : UIEvent() {}
    UIEvent& operator=(const UIEvent&) { RemoveAllListeners(); return *this; }
};

namespace detail {
void ReportListenerException(const char* what);
}

template <class... Args>
void UIEvent<Args...>::Call(const Listener& fn, Args... args) {
    try {
        fn(args...);
    } catch (const std::exception& e) {
        detail::ReportListenerException(e.what());
    } catch (...) {
        detail::ReportListenerException("unknown exception");
    }
}

// Base of the clickable widgets.
class Selectable : public Component, public ISelectHandler, public IDeselectHandler {
public:
    bool interactable = true;
    // The colour the control's graphic takes while it cannot be used.
    Color disabledColor{0.784314f, 0.784314f, 0.784314f, 0.501961f};
    // The graphic that shows the control's state; none means the graphic on the control's object.
    Ref<Graphic> targetGraphic;
    Graphic* TargetGraphic() const;
    // Interactable, enabled on an active object, and no canvas group above turns interaction off.
    bool IsInteractable() const;
    bool isSelected() const { return selected_; }
    void OnSelect(BaseEventData&) override { selected_ = true; }
    void OnDeselect(BaseEventData&) override { selected_ = false; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    bool selected_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    std::string TypeName() const override { return "Button"; }
    UIEvent<> onClick;
    // A press released over the button: runs onClick when interactable. True when it ran.
    bool Click();
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData&) override { Click(); }
};

class Slider : public Selectable, public IPointerDownHandler, public IInitializePotentialDragHandler, public IDragHandler {
public:
    std::string TypeName() const override { return "Slider"; }

    // The value always lies in [minValue, maxValue] (rounded when wholeNumbers). Setting it runs
    // onValueChanged when it changed; SetValueWithoutNotify does not.
    float value() const { return value_; }
    void setValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    // The value mapped to [0, 1] (0 when the range is empty).
    float normalizedValue() const;
    void setNormalizedValue(float t);

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    // A range with max below min is taken as [max, min]; the value is clamped into the new range.
    void SetRange(float min, float max);
    bool wholeNumbers() const { return wholeNumbers_; }
    void setWholeNumbers(bool whole);

    // What a drag to `t` of the track does: refused (false) when not interactable.
    bool DragTo(float normalized);

    UIEvent<float> onValueChanged;

    // The pointer sets the value from its place along the slider's rectangle (left to right).
    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
    void OnDrag(PointerEventData& e) override;

    // The bar that shows the value: its right anchor follows the normalised value (left to right).
    // In a prefab, "fillRect" is a path below the slider's object.
    Ref<GameObject> fillRect;
    std::string fillRectPath;
    void UpdateVisuals();

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    float Clamp(float v) const;
    void Set(float v, bool notify);
    float min_ = 0, max_ = 1, value_ = 0;
    bool wholeNumbers_ = false;
};

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    std::string TypeName() const override { return "Toggle"; }
    bool isOn() const { return isOn_; }
    // Runs onValueChanged when the state changes.
    void setIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
    // A click flips the state when interactable. True when it did.
    bool Click();

    UIEvent<bool> onValueChanged;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData&) override { Click(); }

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    bool isOn_ = false;
};

// Registers the widgets by name for prefabs (called with the other interface components).
void RegisterUiWidgets();

}  // namespace engine
