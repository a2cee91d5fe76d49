#pragma once
// Scrolling and shapes for interface elements: a ScrollRect moves its content inside its viewport
// by dragging or by normalised position; a PolygonCollider2D is a polygon in its object's local
// space (for an interface element: the rectangle's space, origin at the pivot) that shaped hit
// tests ask whether a point is inside.
//
// Thread rule: main thread only.
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/component.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scrollbar.h"

namespace engine {

// Content is a child of the viewport (the scroll rect's own object when there is no viewport). The
// content's position stays inside its bounds: 0 shows its left (bottom) edge, 1 its right (top) edge;
// content no larger than the viewport has position 0. Drags move it with the pointer.
class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
public:
    std::string TypeName() const override { return "ScrollRect"; }
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = false;
    // Linked scroll bars: their value follows the position and their size the visible share; moving
    // a bar scrolls the content (kept in step after each frame's updates).
    Ref<Scrollbar> horizontalScrollbar, verticalScrollbar;
    // Prefab paths below the scroll rect's object.
    std::string contentPath, viewportPath, horizontalScrollbarPath, verticalScrollbarPath;
    void SyncScrollbars();
    void LateUpdate() override { SyncScrollbars(); }

    float horizontalNormalizedPosition() const { return NormalizedPosition(0); }
    void setHorizontalNormalizedPosition(float t) { SetNormalizedPosition(0, t); }
    float verticalNormalizedPosition() const { return NormalizedPosition(1); }
    void setVerticalNormalizedPosition(float t) { SetNormalizedPosition(1, t); }
    bool isDragging() const { return dragging_; }

    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = true; }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnDisable() override { dragging_ = false; }

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    RectTransform* View() const;
    // The content's and the viewport's rectangles in the viewport's local space.
    bool Bounds(Rect& contentRect, Rect& viewRect) const;
    float NormalizedPosition(int axis) const;
    void SetNormalizedPosition(int axis, float t);
    bool dragging_ = false;
    float lastBar_[2] = {-1, -1};  // each bar's value after the last sync
};

class PolygonCollider2D : public Component {
public:
    std::string TypeName() const override { return "PolygonCollider2D"; }
    std::vector<Vector2> points;
    Vector2 offset;
    // Even-odd rule; fewer than three points hold nothing, non-finite points read as absent.
    bool OverlapPoint(Vector2 local) const;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
};

void RegisterScrollComponents();

}  // namespace engine
