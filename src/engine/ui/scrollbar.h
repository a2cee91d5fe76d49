#pragma once
// Scroll bars, drop-down lists and long presses.
//
// Scrollbar: a value in 0..1 and a handle `size` (the visible share, 0..1); the handle's anchors
// follow them along the bar's direction. Dragging the handle moves the value with the pointer; a
// press on the track beside the handle moves it a page (its size, at least a tenth) toward the
// press. With `numberOfSteps` > 1 the value snaps to that many evenly spaced stops. A ScrollRect
// linked to a scroll bar keeps the two in step.
//
// Dropdown: a list of options and the index chosen (`value`, always a valid index, 0 without
// options). A click (or Submit) opens the list: the `template` object below the dropdown is copied
// as "Dropdown List" (drawn and hit above everything through its own sorting canvas), with one copy
// of its "Item" object per option (the item's first Text shows the option, its Toggle is on and
// its "Item Checkmark" shown for the chosen one); a click on an item chooses it and closes the list, as does a click anywhere else (a
// full-screen "Blocker" under the list) or Cancel. `captionText` shows the chosen option.
//
// LongPressButton: runs onLongPress once the pointer has been held on the object for `interval`
// seconds (unscaled), and again every `interval` while it stays held; releasing or leaving stops
// it. A press that fired a long press does not also click.
//
// Thread rule: main thread only.
#include <string>
#include <vector>

#include "engine/ui/widgets.h"

namespace engine {

class Scrollbar : public Selectable, public IPointerDownHandler, public IInitializePotentialDragHandler, public IDragHandler {
public:
    std::string TypeName() const override { return "Scrollbar"; }
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
    Direction direction = Direction::LeftToRight;

    float value() const { return value_; }
    void setValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float size() const { return size_; }
    void setSize(float s);
    int numberOfSteps() const { return steps_; }
    void setNumberOfSteps(int n);
    UIEvent<float> onValueChanged;

    // The handle (a path below the bar in a prefab, "handleRect"); its anchors show value and size.
    Ref<GameObject> handleRect;
    std::string handleRectPath;
    void UpdateVisuals();
    // Where a screen point lies along the bar (0 at its start for the direction, 1 at its end).
    bool PositionAt(Vector2 screen, float& t) const;

    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
    void OnDrag(PointerEventData& e) override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void Set(float v, bool notify);
    float Snap(float v) const;
    float value_ = 0, size_ = 0.2f;
    int steps_ = 0;
    float grab_ = -1;  // where along the handle the drag holds it (-1: not on the handle)
};

struct DropdownOption {
    std::string text;
    std::string image;  // sprite name (kept for scripts; the list shows the text)
};

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
public:
    std::string TypeName() const override { return "Dropdown"; }
    std::vector<DropdownOption> options;
    int value() const { return value_; }
    // Clamped to the options; runs onValueChanged when it changed.
    void setValue(int v) { Set(v, true); }
    void SetValueWithoutNotify(int v) { Set(v, false); }
    void AddOptions(const std::vector<std::string>& texts);
    void AddOption(std::string text);
    void ClearOptions();
    // Shows the chosen option in the caption (after options change).
    void RefreshShownValue();
    UIEvent<int> onValueChanged;

    void Show();
    void Hide();
    bool isShown() const { return static_cast<bool>(list_); }
    GameObject* list() const { return list_.get(); }

    Ref<GameObject> captionText;
    Ref<GameObject> templateObject;
    std::string captionTextPath, templatePath;

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData&) override { Show(); }
    void OnCancel(BaseEventData&) override { Hide(); }
    void OnDisable() override { Hide(); }
    void OnDestroy() override { Hide(); }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void Set(int v, bool notify);
    int value_ = 0;
    Ref<GameObject> list_, blocker_;
};

class LongPressButton : public Selectable, public IPointerDownHandler, public IPointerUpHandler, public IPointerExitHandler {
public:
    std::string TypeName() const override { return "LongPressButton"; }
    float interval = 0.5f;  // seconds; below 0.05 counts as 0.05
    UIEvent<> onLongPress;
    bool isHeld() const { return held_; }
    // Advances a held press by `seconds` (Update does, with the frame's unscaled time).
    void Advance(double seconds);

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerExit(PointerEventData&) override { held_ = false; }
    void Update() override;
    void OnDisable() override { held_ = false; }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    bool held_ = false;
    bool fired_ = false;
    double heldFor_ = 0;
    int fires_ = 0;
};

void RegisterScrollbarDropdown();

}  // namespace engine
