/*
 * Scrolls a content rectangle inside a view by drag, glide and scrollbars, and also holds a
 * polygon hit test. Drag events move the content directly and leave Glide only the speed to
 * measure; once the drag ends, Glide carries the content on, springs it back or clamps it.
 * LateUpdate runs Glide first and then SyncScrollbars, so the bars reflect where the content ended
 * up that frame. Both work on the rectangles from Bounds, and do nothing to the content when
 * Bounds fails.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/time/time.h"
#include "engine/ui/json_read.h"

namespace engine {

using uijson::Read;

RectTransform* ScrollRect::View() const {
    if (auto* v = viewport.get()) return v;
    return gameObject().GetComponent<RectTransform>();
}

// Gives content and view rectangles in the view's local space, so their edges can be subtracted
// directly. The content must be a direct child of the view, because PivotIn and RectIn are handed
// the view's rectangle as the parent's.
bool ScrollRect::Bounds(Rect& c, Rect& v) const {
    RectTransform* view = View();
    RectTransform* cont = content.get();
    if (!view || !cont || cont->transform().parent() != &view->transform()) return false;
    v = view->rect();
    Vector2 pivot = cont->PivotIn(v);
    Rect local = cont->RectIn(v);
    c = {pivot.x + local.x, pivot.y + local.y, local.width, local.height};
    return true;
}

float ScrollRect::NormalizedPosition(int axis) const {
    Rect c, v;
    if (!Bounds(c, v)) return 0;
    float extra = axis == 0 ? c.width - v.width : c.height - v.height;
    if (extra <= 0) return 0;
    // 0 means the left or bottom edges meet, 1 the right or top ones. With a view at 0 of width
    // 200 and content 500 wide, 300 units are hidden, so a content edge at -150 gives 0.5.
    float t = axis == 0 ? (v.x - c.x) / extra : (v.y - c.y) / extra;
    return std::clamp(t, 0.0f, 1.0f);
}

void ScrollRect::SetNormalizedPosition(int axis, float t) {
    Rect c, v;
    if (!std::isfinite(t) || !Bounds(c, v)) return;
    t = std::clamp(t, 0.0f, 1.0f);
    float extra = std::max(0.0f, axis == 0 ? c.width - v.width : c.height - v.height);
    // Wanted content edge: view edge - t * extra.
    float want = (axis == 0 ? v.x : v.y) - t * extra;
    float have = axis == 0 ? c.x : c.y;
    // The anchored position differs from the content's edge by a fixed offset, so it is shifted by
    // the distance still to go instead of being set to the wanted edge.
    Vector2 p = content->anchoredPosition();
    if (axis == 0) p.x += want - have;
    else p.y += want - have;
    content->setAnchoredPosition(p);
}

// Returns the shift that brings `edge` back into its allowed range, or 0 inside it. With a view at
// 0 of width 200 and content 500 wide the range is -300 to 0: an edge at 40 gives -40, one at -350
// gives 50. Content smaller than the view has a single allowed place, its left or bottom edge on
// the view's.
float ScrollRect::Correction(const Rect& c, const Rect& v, int axis, float edge) {
    const float extra = axis == 0 ? c.width - v.width : c.height - v.height;
    const float hi = axis == 0 ? v.x : v.y;
    const float lo = hi - std::max(0.0f, extra);
    if (edge < lo) return lo - edge;
    if (edge > hi) return hi - edge;
    return 0;
}

// Callers must have checked `content` first, as a successful Bounds does.
void ScrollRect::MoveContent(int axis, float delta) {
    if (delta == 0 || !std::isfinite(delta)) return;
    Vector2 p = content->anchoredPosition();
    if (axis == 0) p.x += delta;
    else p.y += delta;
    content->setAnchoredPosition(p);
}

// A NaN speed would survive the decay in Glide and keep the content from gliding, so non-finite
// parts become 0.
void ScrollRect::setVelocity(Vector2 v) {
    velocity_[0] = std::isfinite(v.x) ? v.x : 0;
    velocity_[1] = std::isfinite(v.y) ? v.y : 0;
}

namespace {
// The resistance of an elastic content pulled `over` units past its edge in a view `size` wide:
// the content moves less the further it is pulled, never a whole view past the edge.
float RubberDelta(float over, float size) {
    if (size <= 0) return over;
    // A pull of 100 in a view of 200 gives (1 - 1 / 1.275) * 200, about 43. The sign of `over` is
    // kept, and the result nears `size` without reaching it.
    return (1 - 1 / (std::fabs(over) * 0.55f / size + 1)) * size * (over < 0 ? -1.0f : 1.0f);
}
// A critically damped spring from `current` towards `target` over about `smoothTime` seconds; it
// never overshoots the target.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps the division below valid when elasticity is 0, which Deserialize accepts.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // True when the step has reached or passed the target, from either side; landing exactly on it
    // with no speed left ends the spring.
    if ((target - current > 0) == (out > target)) {
        out = target;
        velocity = 0;
    }
    return out;
}
}  // namespace

void ScrollRect::OnBeginDrag(PointerEventData&) {
    dragging_ = isActiveAndEnabled();
    StopMovement();
    Rect c, v;
    if (!Bounds(c, v)) return;
    for (int axis = 0; axis < 2; ++axis) {
        // prevEdge_ starts at the current edge as well, so the first speed Glide measures does not
        // include movement from before the drag.
        dragStartEdge_[axis] = prevEdge_[axis] = axis == 0 ? c.x : c.y;
        dragTotal_[axis] = 0;
    }
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!dragging_) return;
    RectTransform* view = View();
    if (!view || !content) return;
    UiFrame f = view->frame();
    if (f.scale.x == 0 || f.scale.y == 0) return;
    Rect c, v;
    if (!Bounds(c, v)) return;
    for (int axis = 0; axis < 2; ++axis) {
        if (!AxisOn(axis)) continue;
        // Pointer pixels to local units; the content follows the pointer from where the drag began.
        const float d = axis == 0 ? e.delta.x / f.scale.x : e.delta.y / f.scale.y;
        if (!std::isfinite(d)) continue;
        // The whole travel is summed from the starting edge instead of being added to the current
        // one. Travel past a limit is therefore remembered, and the pointer has to come back over
        // it before the content leaves the limit.
        dragTotal_[axis] += d;
        const float raw = dragStartEdge_[axis] + dragTotal_[axis];
        float want = raw;
        if (movementType != MovementType::Unrestricted) {
            const float off = Correction(c, v, axis, raw);
            want = raw + off;
            // `raw + off` is the limit itself, and `off` points back inside, so subtracting its
            // damped length leaves the content a little outside. With the limit at 0 and raw at
            // 100, off is -100 and, in a view of 200, want is about 43.
            if (movementType == MovementType::Elastic && off != 0) want -= RubberDelta(off, axis == 0 ? v.width : v.height);
        }
        MoveContent(axis, want - (axis == 0 ? c.x : c.y));
    }
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::Glide() {
    const float dt = static_cast<float>(Time::unscaledDeltaTime());
    // A zero step must stop here, as the drag branch divides by dt.
    if (!(dt > 0) || !std::isfinite(dt) || !content) return;
    Rect c, v;
    if (!Bounds(c, v)) return;
    for (int axis = 0; axis < 2; ++axis) {
        float& vel = velocity_[axis];
        if (!AxisOn(axis)) {
            vel = 0;
            continue;
        }
        const float edge = axis == 0 ? c.x : c.y;
        if (dragging_) {
            // The speed of the last frames of the drag, smoothed, for the glide after release.
            if (inertia) {
                const float now = (edge - prevEdge_[axis]) / dt;
                // Blends the newest speed in by a weight of ten times dt, at most 1: a frame of
                // 0.02 s counts for a fifth. A jerky last frame thus does not decide the glide
                // alone.
                vel += (now - vel) * std::min(1.0f, dt * 10);
            } else {
                vel = 0;
            }
            prevEdge_[axis] = edge;
            continue;
        }
        const float off = Correction(c, v, axis, edge);
        float moved = edge;
        // Tested before inertia, so elastic content returns to its limit even with inertia off.
        if (movementType == MovementType::Elastic && off != 0) {
            moved = SmoothDamp(edge, edge + off, vel, elasticity, dt);
            if (std::fabs(vel) < 1) vel = 0;
        } else if (inertia) {
            // The rate is the share of speed left after one second, and raising it to dt makes the
            // slowdown independent of frame rate. At 0.135, a speed of 1000 falls to 135 in a
            // second.
            vel *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
            if (std::fabs(vel) < 1) vel = 0;
            moved = edge + vel * dt;
        } else {
            vel = 0;
        }
        if (movementType == MovementType::Clamped) {
            // Also catches content that is at rest but out of range, for example after the view
            // has grown.
            const float back = Correction(c, v, axis, moved);
            if (back != 0) {
                moved += back;
                vel = 0;
            }
        }
        MoveContent(axis, moved - edge);
        prevEdge_[axis] = moved;
    }
}

// Decides for each bar which side leads. A bar whose value differs from the one recorded last
// frame was moved from outside, so the content follows it; otherwise the bar follows the content.
// A negative lastBar_ means no value is recorded yet, so a newly attached bar takes the content's
// position first.
void ScrollRect::SyncScrollbars() {
    Rect c, v;
    bool bounds = Bounds(c, v);
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = (axis == 0 ? horizontalScrollbar : verticalScrollbar).get();
        if (!bar) {
            lastBar_[axis] = -1;
            continue;
        }
        if (bounds) {
            float contentLen = axis == 0 ? c.width : c.height, viewLen = axis == 0 ? v.width : v.height;
            // The handle covers the visible share, 200 of 500 giving 0.4, and fills the bar when
            // everything fits.
            bar->setSize(contentLen > viewLen && contentLen > 0 ? viewLen / contentLen : 1);
        }
        if (lastBar_[axis] >= 0 && bar->value() != lastBar_[axis]) SetNormalizedPosition(axis, bar->value());
        else bar->setValue(NormalizedPosition(axis));  // its listeners hear the content move
        // Read back from the bar, so that next frame's comparison is with what the bar itself
        // reports.
        lastBar_[axis] = bar->value();
    }
}

void ScrollRect::LateUpdate() {
    Glide();
    SyncScrollbars();
}

void ScrollRect::Serialize(nlohmann::json& out) const {
    out["horizontal"] = horizontal;
    out["vertical"] = vertical;
    out["movementType"] = movementType == MovementType::Elastic ? "Elastic"
                          : movementType == MovementType::Unrestricted ? "Unrestricted" : "Clamped";
    out["elasticity"] = elasticity;
    out["inertia"] = inertia;
    out["decelerationRate"] = decelerationRate;
    // References are saved as paths only; one assigned in code without a path is not written.
    if (!contentPath.empty()) out["content"] = contentPath;
    if (!viewportPath.empty()) out["viewport"] = viewportPath;
    if (!horizontalScrollbarPath.empty()) out["horizontalScrollbar"] = horizontalScrollbarPath;
    if (!verticalScrollbarPath.empty()) out["verticalScrollbar"] = verticalScrollbarPath;
}
void ScrollRect::Deserialize(const nlohmann::json& in) {
    Read(in, "horizontal", horizontal);
    Read(in, "vertical", vertical);
    if (auto it = in.find("movementType"); it != in.end()) {
        // A value that is not a string becomes empty, and so ends in the warning below.
        const std::string type = it->is_string() ? it->get<std::string>() : std::string();
        if (type == "Elastic") movementType = MovementType::Elastic;
        else if (type == "Unrestricted") movementType = MovementType::Unrestricted;
        else if (type == "Clamped") movementType = MovementType::Clamped;
        else Debug::LogWarning("ScrollRect: movementType must be \"Unrestricted\", \"Elastic\" or \"Clamped\"; kept \"Clamped\"");
    }
    Read(in, "elasticity", elasticity);
    // Checked after the read, so it covers the value already held as well as a new one; the
    // negated comparison also catches NaN.
    if (!(elasticity >= 0) || !std::isfinite(elasticity)) elasticity = 0.1f;
    Read(in, "inertia", inertia);
    Read(in, "decelerationRate", decelerationRate);
    if (!(decelerationRate >= 0 && decelerationRate <= 1)) decelerationRate = 0.135f;
    Read(in, "content", contentPath);
    Read(in, "viewport", viewportPath);
    Read(in, "horizontalScrollbar", horizontalScrollbarPath);
    Read(in, "verticalScrollbar", verticalScrollbarPath);
}
// Needs the paths that Deserialize fills in. An empty path, or one that finds nothing, leaves the
// reference as it was, so a reference set in code survives.
void ScrollRect::ResolveReferences(const nlohmann::json&) {
    auto find = [&](const std::string& path, const char* what) -> RectTransform* {
        if (path.empty()) return nullptr;
        Transform* t = transform().Find(path);
        RectTransform* rt = t ? t->gameObject().GetComponent<RectTransform>() : nullptr;
        if (!rt) Debug::LogWarning("ScrollRect on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return rt;
    };
    if (auto* v = find(viewportPath, "viewport")) viewport = Ref<RectTransform>::FromRaw(v);
    if (auto* c = find(contentPath, "content")) content = Ref<RectTransform>::FromRaw(c);
    auto bar = [&](const std::string& path, const char* what) -> Scrollbar* {
        if (path.empty()) return nullptr;
        Transform* t = transform().Find(path);
        Scrollbar* b = t ? t->gameObject().GetComponent<Scrollbar>() : nullptr;
        if (!b) Debug::LogWarning("ScrollRect on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
        return b;
    };
    if (auto* b = bar(horizontalScrollbarPath, "horizontalScrollbar")) horizontalScrollbar = Ref<Scrollbar>::FromRaw(b);
    if (auto* b = bar(verticalScrollbarPath, "verticalScrollbar")) verticalScrollbar = Ref<Scrollbar>::FromRaw(b);
}

// Casts a ray towards +x and flips `inside` at each edge crossed, so an odd count means inside. In
// a square from 0 to 4, the point (1, 2) crosses only the edge at x = 4. Where an outline overlaps
// itself, an area covered twice counts as outside.
bool PolygonCollider2D::OverlapPoint(Vector2 p) const {
    if (points.size() < 3) return false;
    p = {p.x - offset.x, p.y - offset.y};
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Vector2 a = points[i], b = points[j];
        // Only one end may lie strictly above the point. A vertex shared by two edges is then not
        // counted twice, and horizontal edges are skipped, which keeps the division below from
        // being by zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

void PolygonCollider2D::Serialize(nlohmann::json& out) const {
    auto arr = nlohmann::json::array();
    for (auto& p : points) arr.push_back({p.x, p.y});
    out["points"] = arr;
    out["offset"] = {offset.x, offset.y};
}
void PolygonCollider2D::Deserialize(const nlohmann::json& in) {
    Read(in, "offset", offset);
    auto it = in.find("points");
    if (it == in.end() || !it->is_array()) return;
    points.clear();
    for (auto& e : *it) {
        // A malformed point is dropped and the others stay in order. If fewer than three remain,
        // OverlapPoint reports no hit.
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) continue;
        float x = e[0].get<float>(), y = e[1].get<float>();
        if (std::isfinite(x) && std::isfinite(y)) points.push_back({x, y});
    }
}

void RegisterScrollComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<ScrollRect>("ScrollRect");
    r.Register<PolygonCollider2D>("PolygonCollider2D");
}

}  // namespace engine
