#pragma once
// Rectangle layout of interface elements. Each element's rectangle is placed inside its parent's:
// the anchors are fractions of the parent rectangle (min and max corners); where they differ the
// element stretches with the parent. The pivot is the fraction of the element's own rectangle that
// sits at the anchored position, measured from the anchor reference point (the point of the anchor
// rectangle at the pivot's fraction). Rotation is not part of interface layout; scale is.
//
// Coordinates: screen pixels with the origin at the bottom-left (as Input reports the pointer).
// An element's local space has its origin at its pivot, one unit = one reference pixel of its canvas
// times the scales on the way down.
//
// The anchored position is the x, y of the object's local position, so tweens and layout code share
// one value (and a default element, anchors at the parent's centre, behaves as before).
#include <optional>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/component.h"

namespace engine {

// Where an element's local space lies on the screen: screen = origin + scale * local.
struct UiFrame {
    Vector2 origin{0, 0};
    Vector2 scale{1, 1};
    Vector2 ToScreen(Vector2 local) const { return {origin.x + scale.x * local.x, origin.y + scale.y * local.y}; }
    // False when a scale is zero (a collapsed element has no local point for a screen point).
    bool ToLocal(Vector2 screen, Vector2& local) const;
    // A local rectangle on the screen (normalised: width and height never negative).
    Rect ToScreen(const Rect& local) const;
};

class RectTransform : public Component {
public:
    std::string TypeName() const override { return "RectTransform"; }
    bool isBehaviour() const override { return false; }

    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};

    Vector2 anchoredPosition() const;
    void setAnchoredPosition(Vector2 p);
    Vector3 anchoredPosition3D() const;
    void setAnchoredPosition3D(Vector3 p);
    // Sets the size along an axis (0 = x, 1 = y) whatever the anchors are.
    void SetSizeWithCurrentAnchors(int axis, float size);

    // The rectangle in local space given the parent's rectangle: x, y are its bottom-left corner
    // relative to the pivot. Negative sizes (anchors crossed, negative size deltas) clamp to zero.
    Rect RectIn(const Rect& parentRect) const;
    // The pivot's place in the parent's local space.
    Vector2 PivotIn(const Rect& parentRect) const;
    // The frame of this element given its parent's frame and rectangle.
    UiFrame FrameIn(const UiFrame& parentFrame, const Rect& parentRect) const;

    // Layout from the object tree: up to the nearest root canvas (whose rectangle is the screen
    // divided by its scale factor). An element under no canvas is laid out in a screen-sized parent.
    Rect rect() const;
    UiFrame frame() const;
    Rect screenRect() const { return frame().ToScreen(rect()); }
    bool ScreenPointToLocal(Vector2 screen, Vector2& local) const { return frame().ToLocal(screen, local); }
    Vector2 LocalToScreen(Vector2 local) const { return frame().ToScreen(local); }
    bool ContainsScreenPoint(Vector2 screen) const;

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    void Resolve(UiFrame& frame, Rect& rect) const;
};

// The rectangle of the element's parent as layout sees it, for an object without a RectTransform
// in a tree (a plain object between two interface elements passes its parent's rectangle through).
RectTransform* ParentRectTransform(const Component& c);

}  // namespace engine
