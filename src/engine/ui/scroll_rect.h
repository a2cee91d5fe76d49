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

// Content is a child of the viewport (the scroll rect's own object when there is no viewport). Its
// bounds: 0 shows its left (bottom) edge, 1 its right (top) edge; content no larger than the viewport
// rests at position 0. Drags move it with the pointer. How it treats its bounds is `movementType`:
// Clamped keeps it inside; Elastic lets a drag pull it past an edge against a growing resistance and
// springs it back (`elasticity`: the spring's time in seconds) once released; Unrestricted leaves it
// wherever it goes. With `inertia` a released content glides on at the speed of the drag's last
// frames, keeping `decelerationRate` of its speed per second, and stops below 1 unit per second.
// The movement runs on the unscaled frame time (the stepped clock in tests).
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
    enum class MovementType { Unrestricted, Elastic, Clamped };
    MovementType movementType = MovementType::Clamped;
    float elasticity = 0.1f;
    bool inertia = false;
    float decelerationRate = 0.135f;
    // Prefab paths below the scroll rect's object.
    std::string contentPath, viewportPath, horizontalScrollbarPath, verticalScrollbarPath;
    void SyncScrollbars();

    float horizontalNormalizedPosition() const { return NormalizedPosition(0); }
    void setHorizontalNormalizedPosition(float t) { SetNormalizedPosition(0, t); }
    float verticalNormalizedPosition() const { return NormalizedPosition(1); }
    void setVerticalNormalizedPosition(float t) { SetNormalizedPosition(1, t); }
    bool isDragging() const { return dragging_; }
    // Units per second in the viewport's space.
    Vector2 velocity() const { return {velocity_[0], velocity_[1]}; }
    void setVelocity(Vector2 v);
    void StopMovement() { velocity_[0] = velocity_[1] = 0; }
    void LateUpdate() override;

    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = true; }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnDisable() override {
        dragging_ = false;
        StopMovement();
    }

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void Glide();  // the glide after a drag and the elastic return (LateUpdate, before the bars)
    RectTransform* View() const;
    // The content's and the viewport's rectangles in the viewport's local space.
    bool Bounds(Rect& contentRect, Rect& viewRect) const;
    float NormalizedPosition(int axis) const;
    void SetNormalizedPosition(int axis, float t);
    bool AxisOn(int axis) const { return axis == 0 ? horizontal : vertical; }
    // How far the content's edge must move to be inside its bounds (0 when it is).
    static float Correction(const Rect& c, const Rect& v, int axis, float edge);
    void MoveContent(int axis, float delta);
    bool dragging_ = false;
    float lastBar_[2] = {-1, -1};  // each bar's value after the last sync
    float velocity_[2] = {0, 0};
    float dragStartEdge_[2] = {0, 0};
    float dragTotal_[2] = {0, 0};
    float prevEdge_[2] = {0, 0};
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
