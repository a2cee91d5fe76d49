/*
 * Draws a weighted polygon as a fan of triangles round the rectangle's centre and tests hits
 * against the same shape. AxisPoint supplies the corners to both PopulateMesh and the hit test, so
 * the two agree. Weights enter through SetEdges, also when read from JSON, which keeps them within
 * 0 and 1.
 */
#include "engine/core/float_narrow.h"
#include "visual/widgets/radar_chart.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"

namespace GameLogic {

using engine::Rect;
using engine::Vector2;

namespace {
constexpr float kDegToRad = 0.017453292f;
Vector2 Centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
}  // namespace

void RadarChart::SetEdges(const std::vector<float>& edges) {
    m_Weights.clear();
    m_Weights.reserve(edges.size());
    // Weights -0.5, 1.7 and NaN become 0, 1 and 0. Finiteness is tested first because clamp would
    // let NaN through.
    for (float w : edges) m_Weights.push_back(std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f);
}

Vector2 RadarChart::AxisPoint(const Rect& rect, int i) const {
    const int n = EdgeCount();
    const float r = std::min(rect.width, rect.height) / 2;
    const float delta = 360.0f / static_cast<float>(n);
    // i may equal n: the last triangle's next point wraps to weight 0, while the angle has made a
    // full turn. There must be at least one weight, as the remainder by zero is undefined.
    const int k = i % n;
    // The 90 degrees put axis 0 at the top; with four weights axis 1 lies at 180 degrees, to the
    // left.
    const float angle = (static_cast<float>(i) * delta + 90.0f) * kDegToRad;
    const float len = r * m_Weights[static_cast<size_t>(k)];
    Vector2 c = Centre(rect);
    return {c.x + len * std::cos(angle), c.y + len * std::sin(angle)};
}

void RadarChart::PopulateMesh(const Rect& rect, engine::UiMesh& out) const {
    const int n = EdgeCount();
    if (n < 3) {
        MeshGraphic::PopulateMesh(rect, out);
        return;
    }
    out.vertices.reserve(static_cast<size_t>(n) * 3);
    out.indices.reserve(static_cast<size_t>(n) * 3);
    const Vector2 c = Centre(rect);
    for (int i = 0; i < n; ++i) {
        // Corners are not shared between triangles, so five weights give 15 vertices and 15
        // indices.
        auto a = out.AddVertex(c, color, {0, 0});
        auto b = out.AddVertex(AxisPoint(rect, i + 1), color, {0, 1});
        auto d = out.AddVertex(AxisPoint(rect, i), color, {1, 0});
        out.AddTriangle(a, b, d);
    }
}

bool RadarChart::IsRaycastLocationValid(Vector2 screen, const engine::UiFrame& frame, const Rect& rect) const {
    if (!raycastTarget) return false;
    Vector2 p;
    if (!frame.ToLocal(screen, p)) return false;
    const int n = EdgeCount();
    if (n < 3) return p.x >= rect.x && p.x <= rect.x + rect.width && p.y >= rect.y && p.y <= rect.y + rect.height;
    const Vector2 c = Centre(rect);
    // The same triangles as in PopulateMesh; a change to one needs the other.
    for (int i = 0; i < n; ++i)
        if (engine::PointInTriangle(p, c, AxisPoint(rect, i + 1), AxisPoint(rect, i))) return true;
    return false;
}

bool RadarChart::IsRaycastLocationValid(Vector2 screen) const {
    auto* rt = gameObject().GetComponent<engine::RectTransform>();
    if (!rt) return false;
    return IsRaycastLocationValid(screen, rt->frame(), rt->rect());
}

void RadarChart::Serialize(nlohmann::json& out) const {
    Graphic::Serialize(out);
    out["weights"] = m_Weights;
}
void RadarChart::Deserialize(const nlohmann::json& in) {
    Graphic::Deserialize(in);
    auto it = in.find("weights");
    if (it == in.end() || !it->is_array()) return;
    std::vector<float> w;
    // An entry that is no number becomes 0 rather than being dropped, so later weights keep their
    // axes.
    for (auto& e : *it) w.push_back(e.is_number() ? engine::ClampToFloat(e.get<double>()) : 0.0f);
    SetEdges(w);
}

}  // namespace GameLogic
