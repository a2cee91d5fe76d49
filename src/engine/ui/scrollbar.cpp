/*
 * Implements a scroll bar, a drop-down list and a button that fires while it is held. Each turns
 * pointer events into a small clamped state, and the scroll bar and drop-down push value changes
 * through one private Set, which stores, redraws and then notifies. Loading takes two steps:
 * Deserialize reads values and paths, then ResolveReferences turns the paths into object
 * references and refreshes what is shown, so it has to come second. The open list and its blocker
 * exist only between Show and Hide, while the long press is driven by frame time through Advance.
 */
#include "engine/ui/scrollbar.h"

#include <algorithm>
#include <cmath>

#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"

namespace engine {

using uijson::Read;

namespace {
// Indexed by the numeric value of Scrollbar::Direction when saving and cast back when loading, so
// the order must match the enum.
const char* const kDirections[] = {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"};
// NaN and infinities become 0. std::clamp alone would let NaN through, and NaN would then defeat
// the change test in Set.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// An empty path means the reference is not used and gives an empty Ref silently; a path that finds
// nothing gives the same result with a warning.
Ref<GameObject> Resolve(Component& c, const std::string& path, const char* type, const char* what) {
    if (path.empty()) return {};
    Transform* t = c.transform().Find(path);
    if (!t) {
        Debug::LogWarning(std::string(type) + " on \"" + c.gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return {};
    }
    return Ref<GameObject>::FromRaw(&t->gameObject());
}

// Depth first, the object itself included.
GameObject* FindNamed(GameObject& root, const std::string& name) {
    // The whole name must match, so a search for "Item" passes over "Item Checkmark".
    if (root.name() == name) return &root;
    for (int i = 0; i < root.transform().childCount(); ++i)
        if (GameObject* g = FindNamed(root.transform().GetChild(i)->gameObject(), name)) return g;
    return nullptr;
}
}  // namespace

// ---- Scrollbar

void Scrollbar::setSize(float s) {
    size_ = Clamp01(s);
    UpdateVisuals();
}

// The current value is snapped again to the new stops without notifying listeners. 0 and 1 both
// leave the value continuous.
void Scrollbar::setNumberOfSteps(int n) {
    steps_ = std::clamp(n, 0, 10000);
    Set(value_, false);
}

float Scrollbar::Snap(float v) const {
    v = Clamp01(v);
    // With 5 steps the stops are 0, 0.25, 0.5, 0.75 and 1: 0.3 * 4 = 1.2 rounds to 1, giving 0.25.
    // The test for more than one step also keeps the divisor from being zero.
    if (steps_ > 1) v = std::round(v * static_cast<float>(steps_ - 1)) / static_cast<float>(steps_ - 1);
    return v;
}

void Scrollbar::Set(float v, bool notify) {
    float next = Snap(v);
    // Compared after snapping, so a drag that stays within one stop does not notify. The value and
    // the handle are updated before the listeners run, so they see the new state.
    bool changed = next != value_;
    value_ = next;
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(value_);
}

void Scrollbar::UpdateVisuals() {
    GameObject* h = handleRect.get();
    auto* rt = h ? h->GetComponent<RectTransform>() : nullptr;
    if (!rt) return;
    int axis = direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
    bool reversed = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    // The handle covers size_ of the bar, so its start travels only over the remaining 1 - size_.
    // With value 0.25 and size 0.2 it starts at 0.2 and covers 0.2 to 0.4; a reversed direction
    // mirrors that to 0.6 to 0.8.
    float start = value_ * (1 - size_);
    float lo = reversed ? 1 - start - size_ : start;
    Vector2 mn = rt->anchorMin, mx = rt->anchorMax;
    if (axis == 0) {
        mn = {lo, 0};
        mx = {lo + size_, 1};
    } else {
        mn = {0, lo};
        mx = {1, lo + size_};
    }
    rt->anchorMin = mn;
    rt->anchorMax = mx;
}

bool Scrollbar::PositionAt(Vector2 screen, float& t) const {
    auto* rt = gameObject().GetComponent<RectTransform>();
    if (!rt) return false;
    Vector2 local;
    if (!rt->ScreenPointToLocal(screen, local)) return false;
    Rect r = rt->rect();
    int axis = direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
    float len = axis == 0 ? r.width : r.height;
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(len > 0)) return false;
    // Not clamped: a pointer beyond the bar's ends gives a result below 0 or above 1, which Set
    // later limits.
    t = axis == 0 ? (local.x - r.x) / len : (local.y - r.y) / len;
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
    return std::isfinite(t);
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
    // Cleared before any early return, so a drag following a press on the track or with another
    // button finds -1 and does nothing.
    grab_ = -1;
    if (e.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
    float t = 0;
    if (!PositionAt(e.position, t)) return;
    // PositionAt already allows for the direction, so the handle's span is compared here
    // unmirrored, unlike in UpdateVisuals.
    float start = value_ * (1 - size_);
    if (t >= start && t <= start + size_) {
        grab_ = t - start;  // on the handle: drags hold it there
        return;
    }
    float page = std::max(size_, 0.1f);
    setValue(t < start ? value_ - page : value_ + page);
}

void Scrollbar::OnDrag(PointerEventData& e) {
    if (grab_ < 0 || !IsInteractable()) return;
    float t = 0;
    if (!PositionAt(e.position, t)) return;
    if (size_ >= 1) return;  // nothing to scroll
    // The inverse of the start computed in OnPointerDown. With size 0.2 and value 0.5 the handle
    // starts at 0.4; grabbed at 0.45 it keeps 0.05, and dragging to 0.65 gives 0.6 / 0.8 = 0.75.
    // The check above keeps a full-size handle from dividing by zero.
    setValue((t - grab_) / (1 - size_));
}

void Scrollbar::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    out["direction"] = kDirections[static_cast<int>(direction)];
    out["value"] = value_;
    out["size"] = size_;
    out["numberOfSteps"] = steps_;
    if (!handleRectPath.empty()) out["handleRect"] = handleRectPath;
}

void Scrollbar::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    std::string d;
    // An unknown direction name matches nothing and leaves the current direction.
    if (Read(in, "direction", d))
        for (int i = 0; i < 4; ++i)
            if (d == kDirections[i]) direction = static_cast<Direction>(i);
    float v = value_, s = size_;
    int n = steps_;
    Read(in, "value", v);
    Read(in, "size", s);
    Read(in, "numberOfSteps", n);
    Read(in, "handleRect", handleRectPath);
    size_ = Clamp01(s);
    steps_ = std::clamp(n, 0, 10000);
    // Snapped last because Snap reads steps_. No listener runs during loading, and the handle is
    // placed later by ResolveReferences.
    value_ = Snap(v);
}

void Scrollbar::ResolveReferences(const nlohmann::json&) {
    handleRect = Resolve(*this, handleRectPath, "Scrollbar", "handleRect");
    UpdateVisuals();
}

// ---- Dropdown

void Dropdown::Set(int v, bool notify) {
    int n = static_cast<int>(options.size());
    // The empty case is handled apart because std::clamp needs its upper bound to be no lower than
    // its lower one, and n - 1 would be -1.
    int next = n == 0 ? 0 : std::clamp(v, 0, n - 1);
    bool changed = next != value_;
    value_ = next;
    RefreshShownValue();
    if (changed && notify) onValueChanged.Invoke(value_);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (auto& t : texts) options.push_back({t, {}});
    RefreshShownValue();
}

void Dropdown::AddOption(std::string text) {
    options.push_back({std::move(text), {}});
    RefreshShownValue();
}

// Resets the index to 0 without running onValueChanged.
void Dropdown::ClearOptions() {
    options.clear();
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    GameObject* c = captionText.get();
    Text* t = c ? c->GetComponent<Text>() : nullptr;
    if (!t) return;
    t->text = value_ >= 0 && value_ < static_cast<int>(options.size()) ? options[static_cast<size_t>(value_)].text : "";
}

void Dropdown::OnPointerClick(PointerEventData& e) {
    if (e.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
    if (isShown()) Hide();
    else Show();
}

void Dropdown::Show() {
    if (isShown() || !IsInteractable()) return;
    GameObject* tmpl = templateObject.get();
    if (!tmpl) {
        Debug::LogWarning("Dropdown on \"" + gameObject().name() + "\" has no template to show its options in");
        return;
    }
    // The copy is switched on explicitly because ResolveReferences leaves the template inactive.
    auto list = Instantiate(*tmpl, &transform());
    list->setName("Dropdown List");
    list->SetActive(true);
    // Above everything while it is open, for drawing and for the pointer.
    auto* listCanvas = list->GetComponent<Canvas>();
    if (!listCanvas) listCanvas = list->AddComponent<Canvas>();
    listCanvas->overrideSorting = true;
    // One above the blocker's 29999, so the list takes presses first and the blocker gets those
    // that miss it. Change the two together.
    listCanvas->sortingOrder = 30000;
    if (!list->GetComponent<GraphicRaycaster>()) list->AddComponent<GraphicRaycaster>();
    GameObject* item = FindNamed(*list, "Item");
    if (item) {
        Transform* parent = item->transform().parent();
        auto* itemRt = item->GetComponent<RectTransform>();
        float h = itemRt ? itemRt->rect().height : 0;
        Vector2 p0 = itemRt ? itemRt->anchoredPosition() : Vector2{0, 0};
        Ref<Dropdown> self = Ref<Dropdown>::FromRaw(this);
        for (size_t i = 0; i < options.size(); ++i) {
            auto copy = Instantiate(*item, parent);
            copy->setName("Item " + std::to_string(i) + ": " + options[i].text);
            copy->SetActive(true);
            // Items stack downward from the pattern's own position: with a height of 20, the third
            // copy sits 40 below it.
            if (auto* rt = copy->GetComponent<RectTransform>()) rt->setAnchoredPosition({p0.x, p0.y - h * static_cast<float>(i)});
            if (auto* label = copy->GetComponentInChildren<Text>(true)) label->text = options[i].text;
            // The tick shows on the chosen option only.
            if (GameObject* mark = FindNamed(*copy, "Item Checkmark")) mark->SetActive(static_cast<int>(i) == value_);
            int index = static_cast<int>(i);
            // Holds a Ref and tests it on use, not a bare pointer, so a listener that runs after
            // the dropdown is gone does nothing.
            auto choose = [self, index] {
                if (Dropdown* d = self.get()) {
                    d->setValue(index);
                    d->Hide();
                }
            };
            if (auto* toggle = copy->GetComponent<Toggle>()) {
                // Set silently and before the listener is added; otherwise marking the chosen
                // option would itself choose it and close the list. The listener ignores the
                // toggle's new state, so switching the chosen item off closes the list too.
                toggle->SetIsOnWithoutNotify(index == value_);
                toggle->onValueChanged.AddListener([choose](bool) { choose(); });
            } else {
                Button* b = copy->GetComponent<Button>();
                if (!b) b = copy->AddComponent<Button>();
                b->onClick.AddListener(choose);
            }
        }
        // The original item served only as the pattern for the copies and would otherwise show as
        // an extra row.
        item->SetActive(false);
        // The content grows to hold every item.
        if (parent && h > 0)
            if (auto* prt = parent->gameObject().GetComponent<RectTransform>())
                prt->SetSizeWithCurrentAnchors(1, h * static_cast<float>(options.size()));
    }
    list_ = Ref<GameObject>::FromRaw(list.get());
    // A press anywhere else closes the list.
    Canvas* root = nullptr;
    // No break on a match, so the outermost canvas wins and the blocker can span all of it.
    // Without a canvas no blocker is made.
    for (Transform* t = &transform(); t; t = t->parent())
        if (auto* c = t->gameObject().GetComponent<Canvas>()) root = c;
    if (root) {
        auto blocker = GameObject::Create("Blocker");
        blocker->transform().SetParent(&root->transform(), false);
        auto* rt = blocker->AddComponent<RectTransform>();
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->sizeDelta = {0, 0};
        auto* c = blocker->AddComponent<Canvas>();
        c->overrideSorting = true;
        c->sortingOrder = 29999;
        blocker->AddComponent<GraphicRaycaster>();
        blocker->AddComponent<Image>()->color = {0, 0, 0, 0};
        Ref<Dropdown> self = Ref<Dropdown>::FromRaw(this);
        blocker->AddComponent<Button>()->onClick.AddListener([self] {
            if (Dropdown* d = self.get()) d->Hide();
        });
        blocker_ = Ref<GameObject>::FromRaw(blocker.get());
    }
}

// Harmless to repeat: with both references empty nothing happens, so choosing, cancelling,
// disabling and destroying can all call it.
void Dropdown::Hide() {
    if (GameObject* l = list_.get()) Destroy(l);
    if (GameObject* b = blocker_.get()) Destroy(b);
    list_.reset();
    blocker_.reset();
}

void Dropdown::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    auto arr = nlohmann::json::array();
    for (auto& o : options) {
        nlohmann::json j = {{"text", o.text}};
        if (!o.image.empty()) j["image"] = o.image;
        arr.push_back(j);
    }
    out["options"] = arr;
    out["value"] = value_;
    if (!captionTextPath.empty()) out["captionText"] = captionTextPath;
    if (!templatePath.empty()) out["template"] = templatePath;
}

void Dropdown::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    // Options may be plain strings or objects with text and image; other entries are skipped and
    // at most 10000 are kept. The value is clamped afterwards, against the new count.
    if (auto it = in.find("options"); it != in.end() && it->is_array()) {
        options.clear();
        for (auto& o : *it) {
            if (options.size() >= 10000) break;
            if (o.is_string()) options.push_back({o.get<std::string>(), {}});
            else if (o.is_object()) {
                DropdownOption d;
                Read(o, "text", d.text);
                Read(o, "image", d.image);
                options.push_back(std::move(d));
            }
        }
    }
    int v = value_;
    Read(in, "value", v);
    int n = static_cast<int>(options.size());
    value_ = n == 0 ? 0 : std::clamp(v, 0, n - 1);
    Read(in, "captionText", captionTextPath);
    Read(in, "template", templatePath);
}

void Dropdown::ResolveReferences(const nlohmann::json&) {
    captionText = Resolve(*this, captionTextPath, "Dropdown", "captionText");
    templateObject = Resolve(*this, templatePath, "Dropdown", "template");
    if (GameObject* t = templateObject.get()) t->SetActive(false);  // shown only as copies
    RefreshShownValue();
}

// ---- LongPressButton

void LongPressButton::OnPointerDown(PointerEventData& e) {
    if (e.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
    held_ = true;
    fired_ = false;
    heldFor_ = 0;
    fires_ = 0;
}

void LongPressButton::OnPointerUp(PointerEventData& e) {
    if (held_ && fired_) e.eligibleForClick = false;  // the press was a long one, not a click
    held_ = false;
}

void LongPressButton::Advance(double seconds) {
    if (!held_ || !(seconds > 0)) return;
    // Losing interactability ends the hold for good; a new press is needed to start again.
    if (!IsInteractable()) {
        held_ = false;
        return;
    }
    // The floor also keeps an interval of 0 from dividing by zero below.
    const double step = std::max(static_cast<double>(interval), 0.05);
    heldFor_ += seconds;
    // At most one call a frame, however long the frame was.
    const double eps = 1e-9;  // frames of a tenth add up to a hair below a whole
    if (heldFor_ + eps >= step * (fires_ + 1)) {
        // Skips the calls a long frame missed instead of queuing them: with a step of 0.5, a
        // single frame of 1.7 seconds fires once, sets the count to 3, and the next call comes at
        // 2.0.
        fires_ = static_cast<int>((heldFor_ + eps) / step);
        fired_ = true;
        onLongPress.Invoke();
    }
}

void LongPressButton::Update() { Advance(Time::unscaledDeltaTime()); }

void LongPressButton::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    out["interval"] = interval;
}

void LongPressButton::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    Read(in, "interval", interval);
    // Negative and NaN intervals fall back to the default; 0 is kept and raised to 0.05 by
    // Advance.
    if (!(interval >= 0)) interval = 0.5f;
}

// The names registered are the same strings that each class returns from TypeName.
void RegisterScrollbarDropdown() {
    auto& r = ComponentRegistry::Instance();
    r.Register<Scrollbar>("Scrollbar");
    r.Register<Dropdown>("Dropdown");
    r.Register<LongPressButton>("LongPressButton");
}

}  // namespace engine
