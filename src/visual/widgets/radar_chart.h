#pragma once
// A radar (spider) chart: one axis per weight, each weight 0..1 of the radius (half the smaller
// side of the rectangle). Axis 0 points up; the axes go anticlockwise at 360° / n. Drawn as one
// triangle per axis (centre, next axis point, this axis point) in the graphic's colour; hit only
// inside those triangles. Fewer than three weights draw (and hit) the plain rectangle.
#include <string>
#include <vector>

#include "engine/ui/mesh_graphic.h"

namespace GameLogic {

class RadarChart : public engine::MeshGraphic {
public:
    std::string TypeName() const override { return "RadarChart"; }
    std::vector<float> m_Weights;

    int EdgeCount() const { return static_cast<int>(m_Weights.size()); }
    const std::vector<float>& Weights() const { return m_Weights; }
    // Replaces every weight, each kept in [0, 1] (non-finite weights read as 0): the chart stays
    // inside its rectangle.
    void SetEdges(const std::vector<float>& edges);

    void PopulateMesh(const engine::Rect& rect, engine::UiMesh& out) const override;
    bool IsRaycastLocationValid(engine::Vector2 screen, const engine::UiFrame& frame, const engine::Rect& rect) const override;
    // The same test from the element's current layout (what scripts call).
    bool IsRaycastLocationValid(engine::Vector2 screen) const;
    // The point of axis i (local to the rectangle's pivot) for the rectangle.
    engine::Vector2 AxisPoint(const engine::Rect& rect, int i) const;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

}  // namespace GameLogic
