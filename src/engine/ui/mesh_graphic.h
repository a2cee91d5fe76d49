#pragma once
// Graphics that describe their own triangles (charts, shapes): a MeshGraphic fills a UiMesh in its
// element's local space each time it is drawn, and the renderer maps it to the screen with the
// element's frame, group alpha and clip. The default mesh is the rectangle in the graphic's colour.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace engine {

struct UiVertex {
    Vector2 position;  // element-local
    Vector2 uv;
    Color color;
};

struct UiMesh {
    std::vector<UiVertex> vertices;
    std::vector<std::uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
    std::uint32_t AddVertex(Vector2 position, const Color& color, Vector2 uv) {
        vertices.push_back({position, uv, color});
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }
    void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

// Fills `out` with the rectangle as two triangles in `color` (uv 0..1).
void AddRectangleMesh(const Rect& rect, const Color& color, UiMesh& out);

// Whether P lies in triangle A, B, C (edges included, within rounding), by barycentric coordinates. A degenerate
// triangle holds no point.
bool PointInTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c);

class MeshGraphic : public Graphic {
public:
    // Called with the element's local rectangle; `out` arrives empty.
    virtual void PopulateMesh(const Rect& rect, UiMesh& out) const { AddRectangleMesh(rect, color, out); }
    // The texture the triangles' uv coordinates read (none: white).
    virtual std::shared_ptr<Texture2D> meshTexture() const { return nullptr; }
};

}  // namespace engine
