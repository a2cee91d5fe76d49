/*
 * Keeps a time-stamped queue of world positions, oldest at the front, and turns it into a triangle
 * strip. LateUpdate alone adds points and expires old ones; PopulateMesh only reads them, placing
 * each relative to the object's current position, so the strip shifts as the object moves even
 * when no point is added. Both take their time from Time::time(). Values from code and from JSON
 * pass through the same checked setters, which keeps the trail time above zero for the division in
 * PopulateMesh.
 */
#include "engine/particles/trail_renderer.h"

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

namespace {
constexpr float kMaxValue = 1e7f;
// NaN and infinity fail here. Zero passes, so setTime tests for it separately.
bool Usable(float v) { return std::isfinite(v) && v >= 0 && v <= kMaxValue; }
float Lerp(float a, float b, float f) { return a + (b - a) * f; }
Color Lerp(const Color& a, const Color& b, float f) { return {Lerp(a.r, b.r, f), Lerp(a.g, b.g, f), Lerp(a.b, b.b, f), Lerp(a.a, b.a, f)}; }
}  // namespace

// Returns false so that a setter can return the refusal directly.
bool TrailRenderer::Refuse(const char* field, double value) const {
    Debug::LogWarning("TrailRenderer on \"" + gameObject().name() + "\": refused " + field + " = " + std::to_string(value) +
                      " (it keeps its value)");
    return false;
}

bool TrailRenderer::setTime(float v) { return Usable(v) && v > 0 ? (time_ = v, true) : Refuse("time", v); }
bool TrailRenderer::setStartWidth(float v) { return Usable(v) ? (startWidth_ = v, true) : Refuse("startWidth", v); }
bool TrailRenderer::setEndWidth(float v) { return Usable(v) ? (endWidth_ = v, true) : Refuse("endWidth", v); }
bool TrailRenderer::setMinVertexDistance(float v) { return Usable(v) ? (minVertexDistance_ = v, true) : Refuse("minVertexDistance", v); }

// Index 0 is the oldest point; an index out of range gives a default vector.
Vector3 TrailRenderer::GetPosition(int index) const {
    if (index < 0 || index >= positionCount()) return {};
    return points_[static_cast<size_t>(index)].world - transform().position();
}

void TrailRenderer::LateUpdate() {
    const double now = Time::time();
    while (!points_.empty() && now - points_.front().at > time_) points_.pop_front();
    // Tested after the expiry above, so a trail that stops emitting still shrinks away.
    if (!emitting) return;
    const Vector3 here = transform().position();
    if (!points_.empty()) {
        const Vector3 d = here - points_.back().world;
        // With a minimum distance of 0 this never returns, and a resting object adds a point each
        // frame.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < minVertexDistance_) return;
    }
    points_.push_back({here, now});
    if (points_.size() > kMaxPoints) points_.pop_front();
}

void TrailRenderer::PopulateMesh(const Rect& rect, UiMesh& out) const {
    if (points_.empty()) return;
    const double now = Time::time();
    const Vector3 here = transform().position();
    const Vector2 centre{rect.x + rect.width / 2, rect.y + rect.height / 2};
    // Newest first: the object itself, then the recorded points back to the oldest.
    struct P {
        Vector2 at;
        float f;  // 0 at the object, 1 at the end of the trail's time
    };
    std::vector<P> ps;
    ps.reserve(points_.size() + 1);
    ps.push_back({centre, 0});
    for (auto it = points_.rbegin(); it != points_.rend(); ++it) {
        const Vector3 rel = it->world - here;
        // Width and colour follow age, not index: with a time of 0.5, a point 0.25 s old gets f =
        // 0.5. The clamp covers points that outlived the time since the last LateUpdate.
        const float f = static_cast<float>(std::clamp((now - it->at) / time_, 0.0, 1.0));
        const Vector2 at{centre.x + rel.x, centre.y + rel.y};
        // The newest point often lies right at the object; a repeated position would give the
        // strip no direction there.
        if (std::fabs(at.x - ps.back().at.x) < 1e-4f && std::fabs(at.y - ps.back().at.y) < 1e-4f) continue;
        ps.push_back({at, f});
    }
    // Also keeps the divisor `ps.size() - 1` below from being zero.
    if (ps.size() < 2) return;
    std::uint32_t prevA = 0, prevB = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        // The direction at a point runs between its two neighbours; the ends use themselves and
        // their one neighbour.
        const Vector2 a = ps[i > 0 ? i - 1 : i].at, b = ps[i + 1 < ps.size() ? i + 1 : i].at;
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0) dx /= len, dy /= len;
        const float half = Lerp(startWidth_, endWidth_, ps[i].f) * 0.5f;
        Color c = Lerp(startColor, endColor, ps[i].f);
        c = {c.r * color.r, c.g * color.g, c.b * color.b, c.a * color.a};
        const float v = static_cast<float>(i) / static_cast<float>(ps.size() - 1);
        // (-dy, dx) is the direction turned a quarter: for (1, 0) and half = 5, the vertices sit
        // at y + 5 and y - 5.
        const auto va = out.AddVertex({ps[i].at.x - dy * half, ps[i].at.y + dx * half}, c, {v, 1});
        const auto vb = out.AddVertex({ps[i].at.x + dy * half, ps[i].at.y - dx * half}, c, {v, 0});
        if (i > 0) {
            out.AddTriangle(prevA, prevB, vb);
            out.AddTriangle(prevA, vb, va);
        }
        prevA = va;
        prevB = vb;
    }
}

void TrailRenderer::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    SerializeSorting(out);
    out["time"] = time_;
    out["startWidth"] = startWidth_;
    out["endWidth"] = endWidth_;
    out["minVertexDistance"] = minVertexDistance_;
    out["startColor"] = uijson::Write(startColor);
    out["endColor"] = uijson::Write(endColor);
    out["emitting"] = emitting;
}

void TrailRenderer::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    DeserializeSorting(in);
    // Without the key, the constructor's choice holds, whatever the base class read.
    if (!in.contains("raycastTarget")) raycastTarget = false;
    // A missing key leaves the field alone; a value that is no number becomes NaN, which the
    // setter refuses with its warning.
    auto number = [&](const char* key, bool (TrailRenderer::*setter)(float)) {
        auto it = in.find(key);
        if (it == in.end()) return;
        (this->*setter)(it->is_number() ? it->get<float>() : std::nanf(""));
    };
    number("time", &TrailRenderer::setTime);
    number("startWidth", &TrailRenderer::setStartWidth);
    number("endWidth", &TrailRenderer::setEndWidth);
    number("minVertexDistance", &TrailRenderer::setMinVertexDistance);
    uijson::Read(in, "startColor", startColor);
    uijson::Read(in, "endColor", endColor);
    uijson::Read(in, "emitting", emitting);
}

void RegisterTrailComponents() { ComponentRegistry::Instance().Register<TrailRenderer>("TrailRenderer"); }

}  // namespace engine
