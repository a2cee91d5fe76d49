/*
 * Turns mouse and key input into calls on UI handler interfaces. Once per Update, Process raycasts
 * the pointer position and then handles press, drag, release, hover, scroll and keys, in that
 * order. pointer_ carries the position, the press target and the drag state from one frame to the
 * next. Canvases are walked into one drawing order and hits are read from its end, so the first
 * hit is the topmost. Handlers may destroy objects or change the selection, which is why targets
 * are kept in Refs and often read again after a call.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene/component_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"

namespace engine {

namespace detail {
void ReportHandlerException(const char* what) { Debug::LogException(std::string("UI event handler threw: ") + what); }
}  // namespace detail

namespace {
// Holds plain pointers without owning them, so a system has to take itself out before it dies. The
// last entry is the current system.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> s;
    return s;
}

// The graphic's own test comes last and sees only points inside the rectangle and the clip. The
// element's alpha and visibleInMask play no part here, so being faded out by a group does not by
// itself stop a hit.
bool HitFrom(const UiElement& e, Vector2 p) {
    if (!e.graphic || !e.graphic->raycastTarget || !e.blocksRaycasts) return false;
    if (!e.graphic->gameObject().activeInHierarchy()) return false;
    // World-space canvases are laid out in their own units, not the screen's.
    if (e.canvas && e.canvas->rootCanvas()->renderMode == Canvas::RenderMode::WorldSpace) return false;
    return ElementContains(e, p) && e.graphic->IsRaycastLocationValid(p, e.frame, e.rect);
}

// Goes through the sorted elements from the back, so the graphic drawn last comes first in `out`.
// Results are appended; the caller clears the list when it reuses one.
void CollectHits(std::vector<UiElement>& elements, Vector2 p, std::vector<RaycastResult>& out) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (!HitFrom(*it, p)) continue;
        RaycastResult r;
        r.gameObject = Ref<GameObject>::FromRaw(&it->graphic->gameObject());
        r.graphic = it->graphic;
        r.depth = it->order;
        r.sortingOrder = it->sortingOrder;
        r.screenPosition = p;
        out.push_back(std::move(r));
    }
}

// The topmost canvas on a branch decides for everything below it. If it has no enabled
// GraphicRaycaster, the search still stops there, and nested canvases under it are not looked at.
void FindRaycastCanvases(GameObject& go, std::vector<Canvas*>& out) {
    if (!go.activeInHierarchy() || go.isDestroyed()) return;
    if (auto* c = go.GetComponent<Canvas>()) {
        if (auto* rc = go.GetComponent<GraphicRaycaster>(); rc && rc->enabled()) out.push_back(c);
        return;
    }
    for (int i = 0; i < go.transform().childCount(); ++i) FindRaycastCanvases(go.transform().GetChild(i)->gameObject(), out);
}

// The object and its ancestors, nearest first.
std::vector<Ref<GameObject>> Chain(GameObject* go) {
    std::vector<Ref<GameObject>> out;
    for (GameObject* g = go; g;) {
        out.push_back(Ref<GameObject>::FromRaw(g));
        Transform* p = g->transform().parent();
        g = p ? &p->gameObject() : nullptr;
    }
    return out;
}
bool Contains(const std::vector<Ref<GameObject>>& v, GameObject* go) {
    for (auto& r : v)
        if (r.get() == go) return true;
    return false;
}
}  // namespace

void GraphicRaycaster::Raycast(Vector2 screen, std::vector<RaycastResult>& out) {
    auto* canvas = gameObject().GetComponent<Canvas>();
    if (!canvas || !enabled()) return;
    std::vector<UiElement> elements;
    WalkCanvas(*canvas, elements);
    CollectHits(elements, screen, out);
}

EventSystem::~EventSystem() {
    auto& s = Systems();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

EventSystem* EventSystem::current() {
    auto& s = Systems();
    return s.empty() ? nullptr : s.back();
}

void EventSystem::OnEnable() {
    auto& s = Systems();
    // Removing first keeps the list free of duplicates, and enabling a system again moves it to
    // the end, which makes it current.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    s.push_back(this);
}

void EventSystem::OnDisable() {
    auto& s = Systems();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
    if (selected_.get() == go) return;
    BaseEventData data;
    if (GameObject* old = selected_.get()) {
        // Cleared before the handler runs, so OnDeselect finds nothing selected and a selection
        // change made inside it does not deselect the same object twice. The event data names the
        // object about to be selected.
        selected_.reset();
        data.selectedObject = Ref<GameObject>::FromRaw(go);
        ExecuteEvent<IDeselectHandler>(old, data, &IDeselectHandler::OnDeselect);
    }
    selected_ = Ref<GameObject>::FromRaw(go);
    if (go) {
        BaseEventData sel;
        sel.selectedObject = selected_;
        ExecuteEvent<ISelectHandler>(go, sel, &ISelectHandler::OnSelect);
    }
}

void EventSystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const {
    // Falls back to the current engine when this object has none; with neither, `out` is left
    // untouched.
    Engine* e = gameObject().engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    std::vector<Canvas*> canvases;
    for (auto& r : e->roots())
        if (r && !r->isDestroyed()) FindRaycastCanvases(*r, canvases);
    // All canvases share one drawing order, so hits from several canvases sort together.
    std::vector<UiElement> elements;
    WalkCanvases(canvases, elements);
    CollectHits(elements, screen, out);
}

void EventSystem::Update() { Process(); }

void EventSystem::Process() {
    Vector3 m = Input::mousePosition();
    Vector2 pos{m.x, m.y};
    // The first call has no earlier position, so its delta is zero instead of a jump from the
    // origin.
    pointer_.delta = hasPosition_ ? Vector2{pos.x - pointer_.position.x, pos.y - pointer_.position.y} : Vector2{};
    pointer_.position = pos;
    hasPosition_ = true;

    std::vector<RaycastResult> hits;
    RaycastAll(pos, hits);
    RaycastResult top = hits.empty() ? RaycastResult{} : hits.front();
    pointer_.pointerCurrentRaycast = top;
    GameObject* target = top.gameObject.get();

    // Handlers may move, hide or destroy things: after a press or a release the pointer's target is
    // looked up again; on other frames the one raycast serves.
    bool changed = false;
    if (Input::GetMouseButtonDown(0)) {
        ProcessPress(target, top);
        changed = true;
    }
    // Skipped in the frame of the press, so a drag begins in a later frame at the earliest.
    if (pressed_ && !Input::GetMouseButtonDown(0)) ProcessDrag();
    if (Input::GetMouseButtonUp(0) && pressed_) {
        // Press and release can fall in one frame. The press handlers may then have changed what
        // lies under the pointer, so the release needs a fresh raycast.
        if (changed) {
            hits.clear();
            RaycastAll(pos, hits);
        }
        ProcessRelease(hits.empty() ? nullptr : hits.front().gameObject.get());
        changed = true;
    }
    if (changed) {
        hits.clear();
        RaycastAll(pos, hits);
    }
    // Runs after press and release so that hover reflects what their handlers left on the screen.
    // The scroll step below relies on the hoverTarget_ set here.
    ProcessMove(hits.empty() ? nullptr : hits.front().gameObject.get());

    Vector2 scroll = Input::mouseScrollDelta();
    if ((scroll.x != 0 || scroll.y != 0) && hoverTarget_) {
        pointer_.scrollDelta = scroll;
        ExecuteHierarchy<IScrollHandler>(hoverTarget_.get(), pointer_, &IScrollHandler::OnScroll);
        // Reset so that later events sent with the same pointer data do not carry this frame's
        // scroll.
        pointer_.scrollDelta = {};
    }
    ProcessKeys();
}

void EventSystem::ProcessMove(GameObject* target) {
    // A destroyed hover target also reads as null. If the pointer is now over nothing, the target
    // looks unchanged, but `hovered` may still list living ancestors that are owed an exit, hence
    // the extra test.
    if (target == hoverTarget_.get() && (target || pointer_.hovered.empty())) return;
    auto next = target ? Chain(target) : std::vector<Ref<GameObject>>{};
    auto old = pointer_.hovered;
    // The new state is stored before any handler runs, and the loops use local copies, so a
    // handler that changes pointer_ does not disturb them. Moving from C to D, both children of B,
    // exits C and enters D; B is in both chains and hears nothing.
    pointer_.hovered = next;
    pointer_.pointerEnter = Ref<GameObject>::FromRaw(target);
    hoverTarget_ = Ref<GameObject>::FromRaw(target);
    for (auto& r : old)
        if (GameObject* g = r.get(); g && !Contains(next, g))
            ExecuteEvent<IPointerExitHandler>(g, pointer_, &IPointerExitHandler::OnPointerExit);
    for (auto& r : next)
        if (GameObject* g = r.get(); g && !Contains(old, g))
            ExecuteEvent<IPointerEnterHandler>(g, pointer_, &IPointerEnterHandler::OnPointerEnter);
}

void EventSystem::ProcessPress(GameObject* target, const RaycastResult& hit) {
    // Brings hover up to date first, so an object gets its enter event before the pointer-down
    // event.
    ProcessMove(target);
    pressed_ = true;
    pointer_.button = PointerEventData::InputButton::Left;
    pointer_.pressPosition = pointer_.position;
    pointer_.pointerPressRaycast = hit;
    pointer_.eligibleForClick = true;
    pointer_.dragging = false;
    pointer_.useDragThreshold = true;
    pointer_.used = false;

    // Selection follows the press: the pressed selectable, or nothing.
    GameObject* selectable = GetEventHandler<ISelectHandler>(target);
    // A null selectable clears the selection, so pressing empty space deselects.
    if (selectable != selected_.get()) SetSelectedGameObject(selectable);

    // Held as a Ref across OnPointerDown, because the lookups after it must not use a bare pointer
    // to an object the handler destroyed.
    auto targetRef = Ref<GameObject>::FromRaw(target);
    GameObject* press = ExecuteHierarchy<IPointerDownHandler>(target, pointer_, &IPointerDownHandler::OnPointerDown);
    // A press nobody handles still goes to the click handler when the release comes back to it.
    if (!press) press = GetEventHandler<IPointerClickHandler>(targetRef.get());
    double now = Engine::Current() ? Engine::Current()->time().unscaledTime : 0;
    if (press && press == pointer_.pointerPress.get() && pointer_.clickTime >= 0 && now - pointer_.clickTime < 0.3)
        ++pointer_.clickCount;
    else
        pointer_.clickCount = 1;
    pointer_.clickTime = now;
    pointer_.pointerPress = Ref<GameObject>::FromRaw(press);
    pointer_.rawPointerPress = targetRef;
    // The drag target is chosen once, at the press, and stays the same while the pointer moves
    // over other objects.
    pointer_.pointerDrag = Ref<GameObject>::FromRaw(GetEventHandler<IDragHandler>(targetRef.get()));
    if (GameObject* d = pointer_.pointerDrag.get())
        ExecuteEvent<IInitializePotentialDragHandler>(d, pointer_, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventSystem::ProcessDrag() {
    GameObject* drag = pointer_.pointerDrag.get();
    if (!drag) return;
    if (!pointer_.dragging) {
        float dx = pointer_.position.x - pointer_.pressPosition.x, dy = pointer_.position.y - pointer_.pressPosition.y;
        float threshold = static_cast<float>(std::max(pixelDragThreshold, 0));
        bool movedAtAll = dx != 0 || dy != 0;
        // Compares squares to avoid a root. With a threshold of 10, a move of (6, 8) gives 100 and
        // starts the drag, while (6, 7) gives 85 and does not. The movedAtAll part keeps a
        // threshold of 0 from starting a drag with the pointer at rest.
        bool pastThreshold = movedAtAll && dx * dx + dy * dy >= threshold * threshold;
        // Each press sets useDragThreshold to true; a handler that clears it during the press lets
        // the smallest movement start the drag.
        if (!(pointer_.useDragThreshold ? pastThreshold : movedAtAll)) return;
        ExecuteEvent<IBeginDragHandler>(drag, pointer_, &IBeginDragHandler::OnBeginDrag);
        pointer_.dragging = true;
        // A drag on another object than the pressed one ends the press without a click.
        if (GameObject* press = pointer_.pointerPress.get(); press && press != drag) {
            ExecuteEvent<IPointerUpHandler>(press, pointer_, &IPointerUpHandler::OnPointerUp);
            pointer_.eligibleForClick = false;
            pointer_.pointerPress.reset();
            pointer_.rawPointerPress.reset();
        }
        // The begin and pointer-up handlers may have destroyed the drag target or cleared it, so
        // it is read again before OnDrag.
        drag = pointer_.pointerDrag.get();
        if (!drag) return;
    }
    // The frame that starts the drag gets here too, so OnBeginDrag can be followed by OnDrag at
    // once. A pointer at rest sends nothing.
    if (pointer_.delta.x != 0 || pointer_.delta.y != 0)
        ExecuteEvent<IDragHandler>(drag, pointer_, &IDragHandler::OnDrag);
}

// Sends pointer-up, then a click or a drop, then end-drag, and clears the press state last so that
// these handlers can still read it.
void EventSystem::ProcessRelease(GameObject* target) {
    auto targetRef = Ref<GameObject>::FromRaw(target);
    if (GameObject* press = pointer_.pointerPress.get())
        ExecuteEvent<IPointerUpHandler>(press, pointer_, &IPointerUpHandler::OnPointerUp);
    GameObject* clickHandler = GetEventHandler<IPointerClickHandler>(targetRef.get());
    GameObject* press = pointer_.pointerPress.get();
    // Click and drop exclude each other. A drag let go over the click handler that was pressed
    // ends as a click while eligibleForClick still holds; a drop is tried only when no click is
    // sent.
    if (press && pointer_.eligibleForClick && press == clickHandler)
        ExecuteEvent<IPointerClickHandler>(press, pointer_, &IPointerClickHandler::OnPointerClick);
    else if (pointer_.dragging && targetRef)
        ExecuteHierarchy<IDropHandler>(targetRef.get(), pointer_, &IDropHandler::OnDrop);
    if (pointer_.dragging)
        if (GameObject* drag = pointer_.pointerDrag.get()) ExecuteEvent<IEndDragHandler>(drag, pointer_, &IEndDragHandler::OnEndDrag);
    pointer_.eligibleForClick = false;
    pointer_.dragging = false;
    pointer_.pointerPress.reset();
    pointer_.rawPointerPress.reset();
    pointer_.pointerDrag.reset();
    pressed_ = false;
}

void EventSystem::ProcessKeys() {
    const auto keys = Input::keysDownThisFrame();  // a copy: handlers may queue input
    for (KeyCode k : keys) {
        // Read anew for each key, so when a handler moves the selection, the remaining keys of the
        // frame go to the new object. An empty selection ends the loop.
        GameObject* sel = selected_.get();
        if (!sel) return;
        KeyEventData kd;
        kd.key = k;
        kd.selectedObject = selected_;
        ExecuteEvent<IKeyHandler>(sel, kd, &IKeyHandler::OnKey);
        // OnKey is sent whatever sendNavigationEvents says; the flag only holds back submit and
        // cancel. A handler that marks the key as used holds them back for that key.
        if (!sendNavigationEvents || kd.used) continue;
        // OnKey may have changed the selection, so submit and cancel start from the object
        // selected now.
        sel = selected_.get();
        BaseEventData data;
        data.selectedObject = selected_;
        if (k == KeyCode::Return || k == KeyCode::KeypadEnter)
            ExecuteHierarchy<ISubmitHandler>(sel, data, &ISubmitHandler::OnSubmit);
        else if (k == KeyCode::Escape)
            ExecuteHierarchy<ICancelHandler>(sel, data, &ICancelHandler::OnCancel);
    }
}

void EventSystem::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    out["pixelDragThreshold"] = pixelDragThreshold;
    out["sendNavigationEvents"] = sendNavigationEvents;
}
void EventSystem::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    uijson::Read(in, "pixelDragThreshold", pixelDragThreshold);
    // Covers loaded values only; ProcessDrag clamps again at the point of use.
    if (pixelDragThreshold < 0) pixelDragThreshold = 0;
    uijson::Read(in, "sendNavigationEvents", sendNavigationEvents);
}

void RegisterEventComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<GraphicRaycaster>("GraphicRaycaster");
    r.Register<EventSystem>("EventSystem");
}

}  // namespace engine
