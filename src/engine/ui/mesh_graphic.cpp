#include "engine/ui/mesh_graphic.h"

namespace engine {

void AddRectangleMesh(const Rect& r, const Color& color, UiMesh& out) {
    auto a = out.AddVertex({r.x, r.y}, color, {0, 1});
    auto b = out.AddVertex({r.x + r.width, r.y}, color, {1, 1});
    auto c = out.AddVertex({r.x + r.width, r.y + r.height}, color, {1, 0});
    auto d = out.AddVertex({r.x, r.y + r.height}, color, {0, 0});
    out.AddTriangle(a, b, c);
    out.AddTriangle(c, d, a);
}

bool PointInTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
    // e = C - A, f = B - A, g = P - A.
    const double ex = c.x - a.x, ey = c.y - a.y, fx = b.x - a.x, fy = b.y - a.y, gx = p.x - a.x, gy = p.y - a.y;
    const double ee = ex * ex + ey * ey, ff = fx * fx + fy * fy, ef = ex * fx + ey * fy;
    const double eg = ex * gx + ey * gy, fg = fx * gx + fy * gy;
    const double d = ee * ff - ef * ef;
    if (!(d > 1e-12)) return false;  // zero weights collapse the triangle: nothing is inside
    const double u = (ff * eg - ef * fg) / d;
    const double w = (ee * fg - ef * eg) / d;
    // A little slack so that points on an edge two triangles share (a chart's axis line) are not
    // lost to rounding in both.
    constexpr double eps = 1e-5;
    return u >= -eps && u <= 1 + eps && w >= -eps && w <= 1 + eps && u + w <= 1 + eps;
}

}  // namespace engine
