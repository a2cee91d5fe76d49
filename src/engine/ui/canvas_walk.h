#pragma once
// One walk of a canvas tree that both the raycaster and the draw-list builder use, so what is hit
// and what is drawn follow one rule: the elements of the active, enabled graphics in drawing order
// (back to front), each with its place on the screen, its clip rectangle (masks above it), the
// alpha and raycast blocking of the groups above it, and its sorting order.
//
// Drawing order: root canvases and nested canvases with overrideSorting form sorting layers, drawn by
// ascending sorting order (ties: the order the walk met them); inside a layer, the object tree in
// depth-first order (parents under children, earlier siblings under later ones).
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Canvas;
class Graphic;
class Engine;

struct UiElement {
    Graphic* graphic = nullptr;
    Canvas* canvas = nullptr;      // the canvas whose sorting layer it draws in
    UiFrame frame;                 // local -> screen
    Rect rect;                     // local rectangle
    Rect screenRect;               // the rectangle on the screen
    Rect clip;                     // screen clip rectangle (valid when clipped)
    bool clipped = false;
    bool visibleInMask = true;     // false for a Mask's own graphic with showMaskGraphic off
    float alpha = 1;               // the groups' alpha product
    bool blocksRaycasts = true;
    int sortingOrder = 0;
    int layer = 0;                 // index of its sorting layer in the walk
    int order = 0;                 // drawing position after sorting (0 = drawn first)
};

// Walks one root canvas into `out` (appended, then everything in `out` sorted into drawing order).
void WalkCanvas(Canvas& root, std::vector<UiElement>& out);
// Several root canvases merged into one drawing order.
void WalkCanvases(const std::vector<Canvas*>& roots, std::vector<UiElement>& out);
// Every root canvas of the running engine's scene, merged into one drawing order.
void WalkScene(Engine& engine, std::vector<UiElement>& out);
// Sorts a collection by sorting order, layer and tree order and numbers `order`.
void SortElements(std::vector<UiElement>& elements);

// Whether a screen point is inside an element's rectangle and clip.
bool ElementContains(const UiElement& e, Vector2 screen);

// Rectangle intersection (empty result has zero size).
Rect Intersect(const Rect& a, const Rect& b);

}  // namespace engine
