#pragma once
// An image whose clickable area is the polygon collider on its object (points in the rectangle's
// local space, origin at the pivot). Without a collider nothing is hit.
#include <string>

#include "engine/ui/graphic.h"

namespace GameLogic {

class PolygonImage : public engine::Image {
public:
    std::string TypeName() const override { return "PolygonImage"; }
    bool IsRaycastLocationValid(engine::Vector2 screen, const engine::UiFrame& frame, const engine::Rect& rect) const override;
    // The same test from the element's current layout (what scripts call).
    bool IsRaycastLocationValid(engine::Vector2 screen) const;
};

}  // namespace GameLogic
