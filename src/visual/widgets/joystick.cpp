/*
 * Turns pointer drags into a knob position and a direction for registered handlers. A drag event
 * goes through KnobPositionFor, which converts the screen point, and MoveKnob, which limits it and
 * stores offset; NormalizedOffset makes the direction from that. hasMoving marks a running drag:
 * OnBeginDrag sets it, Update sends move events while it holds, and OnEndDrag or OnDisable clears
 * it.
 */
#include "visual/widgets/joystick.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace GameLogic {

using engine::Vector2;
using engine::Vector3;

namespace {
// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals.
engine::Ref<JoyStick>& LastInstance() {
    static engine::Ref<JoyStick> ins;
    return ins;
}
}  // namespace

void JoyStickEvent::Remove(const JoyStickHandler& h) {
    if (!h) return;
    // Only the first match goes: a handler added twice is still called once after one removal.
    auto it = std::find(handlers_.begin(), handlers_.end(), h);
    if (it != handlers_.end()) handlers_.erase(it);
}

void JoyStickEvent::Invoke(JoyStick* sender, const JoyStickArgs& args) const {
    // The copy shares ownership, so a handler that removes itself stays alive while it runs and
    // the loop's iterators stay valid.
    auto snapshot = handlers_;
    for (auto& h : snapshot) {
        try {
            (*h)(sender, args);
        } catch (const std::exception& e) {
            engine::Debug::LogException(std::string("JoyStick handler threw: ") + e.what());
        } catch (...) {
            engine::Debug::LogException("JoyStick handler threw: unknown exception");
        }
    }
}

JoyStick::~JoyStick() = default;

JoyStick* JoyStick::Inst() { return LastInstance().get(); }

void JoyStick::RigisterJoyStickHandler(const JoyStickHandler& onBegin, const JoyStickHandler& onMove, const JoyStickHandler& onEnd) {
    beginHandler.Add(onBegin);
    moveHandler.Add(onMove);
    endHandler.Add(onEnd);
}

void JoyStick::UnRigisterJoyStickHandler(const JoyStickHandler& onBegin, const JoyStickHandler& onMove, const JoyStickHandler& onEnd) {
    beginHandler.Remove(onBegin);
    moveHandler.Remove(onMove);
    endHandler.Remove(onEnd);
}

Vector3 JoyStick::NormalizedOffset() const {
    // Doubles keep the squares of very large floats from overflowing.
    double len = std::sqrt(double(offset.x) * offset.x + double(offset.y) * offset.y + double(offset.z) * offset.z);
    // Written as a negation so that a NaN length also gives zero. An offset of (30, 40, 0) has
    // length 50 and gives (0.6, 0.8, 0).
    if (!(len > 1e-5)) return {0, 0, 0};
    return {static_cast<float>(offset.x / len), static_cast<float>(offset.y / len), static_cast<float>(offset.z / len)};
}

engine::RectTransform* JoyStick::Base() const {
    if (auto* b = viewPivot.get()) return b;
    return gameObject().GetComponent<engine::RectTransform>();
}

void JoyStick::Awake() { LastInstance() = engine::Ref<JoyStick>::FromRaw(this); }

void JoyStick::OnEnable() {
    auto* base = Base();
    // A base 200 wide gives a radius of 100. The width is read here, not during the drag, so a
    // later resize needs another call. With no base the radius is 0.
    radius = base ? base->rect().width / 2 : 0;
    offset = {0, 0, 0};
    hasMoving = false;
}

void JoyStick::OnDisable() {
    // Ends the drag without calling endHandler: later OnDrag and OnEndDrag calls return at once.
    hasMoving = false;
    offset = {0, 0, 0};
}

void JoyStick::MoveKnob(Vector2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    double len = std::sqrt(double(p.x) * p.x + double(p.y) * p.y);
    // With radius 100, (300, 400) has length 500 and becomes (60, 80): same direction, on the
    // circle.
    if (len > radius && len > 0) {
        p.x = static_cast<float>(p.x / len * radius);
        p.y = static_cast<float>(p.y / len * radius);
    }
    Vector3 pos{p.x, p.y, 0};
    if (auto* knob = pot.get()) {
        // The knob's own depth is kept; a drag changes x and y only.
        pos.z = knob->anchoredPosition3D().z;
        knob->setAnchoredPosition3D(pos);
    }
    offset = pos;
    // The axes are tested separately and after the knob has moved: (0.5, 40) shows the knob there
    // but stores (0, 40).
    if (offset.x > -1 && offset.x < 1) offset.x = 0;
    if (offset.y > -1 && offset.y < 1) offset.y = 0;
}

bool JoyStick::KnobPositionFor(Vector2 screen, Vector2& anchored) const {
    auto* base = Base();
    auto* knob = pot.get();
    if (!base || !knob) return false;
    Vector2 local;
    if (!base->ScreenPointToLocal(screen, local)) return false;
    // The knob's anchored position is measured from its anchor point in the base's rectangle.
    engine::Rect r = base->rect();
    // The mean of both anchors is used. In a base from x = -100 to 100, a knob anchored at 0 has
    // its anchor point at -100, so local x 20 becomes 120.
    Vector2 anchorAt{r.x + r.width * (knob->anchorMin.x + knob->anchorMax.x) / 2,
                     r.y + r.height * (knob->anchorMin.y + knob->anchorMax.y) / 2};
    anchored = {local.x - anchorAt.x, local.y - anchorAt.y};
    return true;
}

void JoyStick::OnBeginDrag(engine::PointerEventData& e) {
    if (!isActiveAndEnabled()) return;
    hasMoving = true;
    Vector2 p;
    // The knob moves before the handlers are called, so the begin event already carries the
    // pointer's direction.
    if (KnobPositionFor(e.position, p)) MoveKnob(p);
    beginHandler.Invoke(this, {NormalizedOffset()});
}

void JoyStick::OnDrag(engine::PointerEventData& e) {
    if (!hasMoving) return;
    Vector2 p;
    if (KnobPositionFor(e.position, p)) MoveKnob(p);
}

void JoyStick::OnEndDrag(engine::PointerEventData&) {
    if (!hasMoving) return;
    hasMoving = false;
    // Sent before the offset is cleared, so handlers get the last direction of the drag; hasMoving
    // is already false by then.
    endHandler.Invoke(this, {NormalizedOffset()});
    if (auto* knob = pot.get()) knob->setAnchoredPosition3D({0, 0, knob->anchoredPosition3D().z});
    offset = {0, 0, 0};
}

void JoyStick::Update() {
    // Sent each frame even if the pointer rests, with the direction of the last move.
    if (hasMoving) moveHandler.Invoke(this, {NormalizedOffset()});
}

void JoyStick::Serialize(nlohmann::json& out) const {
    if (!viewPivotPath.empty()) out["viewPivot"] = viewPivotPath;
    if (!potPath.empty()) out["pot"] = potPath;
}
void JoyStick::Deserialize(const nlohmann::json& in) {
    engine::uijson::Read(in, "viewPivot", viewPivotPath);
    engine::uijson::Read(in, "pot", potPath);
}
void JoyStick::ResolveReferences(const nlohmann::json&) {
    auto find = [&](const std::string& path, const char* what) -> engine::RectTransform* {
        // An empty path is no error: the reference stays as it is, without a warning.
        if (path.empty()) return nullptr;
        engine::Transform* t = transform().Find(path);
        auto* rt = t ? t->gameObject().GetComponent<engine::RectTransform>() : nullptr;
        if (!rt) engine::Debug::LogWarning("JoyStick on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return rt;
    };
    if (auto* b = find(viewPivotPath, "viewPivot")) viewPivot = engine::Ref<engine::RectTransform>::FromRaw(b);
    if (auto* k = find(potPath, "pot")) pot = engine::Ref<engine::RectTransform>::FromRaw(k);
    if (isActiveAndEnabled()) OnEnable();  // the radius follows the base found here
}

}  // namespace GameLogic
