/*
 * Decides whether a screen point hits the image by converting it to local space and asking the
 * object's polygon collider.
 */
#include "visual/widgets/polygon_image.h"

#include "engine/scene/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

namespace GameLogic {

bool PolygonImage::IsRaycastLocationValid(engine::Vector2 screen, const engine::UiFrame& frame, const engine::Rect&) const {
    auto* collider = gameObject().GetComponent<engine::PolygonCollider2D>();
    // A disabled collider counts as no collider, so the image cannot be hit.
    if (!collider || !collider->enabled()) return false;
    engine::Vector2 local;
    if (!frame.ToLocal(screen, local)) return false;
    return collider->OverlapPoint(local);
}

bool PolygonImage::IsRaycastLocationValid(engine::Vector2 screen) const {
    auto* rt = gameObject().GetComponent<engine::RectTransform>();
    if (!rt) return false;
    // Passes the current frame and rectangle to the overload above.
    return IsRaycastLocationValid(screen, rt->frame(), rt->rect());
}

}  // namespace GameLogic
