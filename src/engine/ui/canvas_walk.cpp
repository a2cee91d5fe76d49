/*
 * Flattens canvas trees into a list of UiElement records and puts them in drawing order. WalkScene
 * gathers the topmost canvases, WalkCanvases walks them in turn with one running layer counter,
 * and SortElements fixes the final positions. On the way down a WalkState is copied at each step,
 * so what an object sets reaches its descendants but not its siblings. The output list and the
 * layer counter are shared by the whole walk.
 */
#include "engine/ui/canvas_walk.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"

namespace engine {

Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool ElementContains(const UiElement& e, Vector2 p) {
    auto inside = [&](const Rect& r) { return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height; };
    if (e.clipped && !inside(e.clip)) return false;
    // The edges are inclusive, so without this test an element of zero size could be hit exactly
    // at its corner.
    if (e.screenRect.width <= 0 || e.screenRect.height <= 0) return false;
    return inside(e.screenRect);
}

namespace {
struct WalkState {
    UiFrame frame;
    Rect rect;
    Rect clip;
    bool clipped = false;
    float alpha = 1;
    bool blocks = true;
    Canvas* canvas = nullptr;
    int sortingOrder = 0;
    int layer = 0;
};

struct Walker {
    std::vector<UiElement>& out;
    // The next free layer number. It only grows during a walk, so a layer met later wins a tie in
    // sorting order.
    int layers = 0;
    std::vector<Graphic*> extra;

    // An inactive or destroyed object ends its whole subtree. The state is a private copy: layout,
    // canvas and group changes apply before this object's graphics are emitted, the mask change
    // only after.
    void Visit(GameObject& go, WalkState s, bool isRoot) {
        if (!go.activeInHierarchy() || go.isDestroyed()) return;
        // One pass over the components: the layout parts by exact type (cheap), graphics by base.
        RectTransform* rt = nullptr;
        Canvas* canvas = nullptr;
        CanvasGroup* group = nullptr;
        Mask* mask = nullptr;
        bool rectMask = false;
        // Up to four graphics fit here without touching the heap; a fifth one switches to the
        // slower second pass below.
        Graphic* graphics[4];
        int graphicCount = 0;
        bool moreGraphics = false;
        for (auto& comp : go.components()) {
            Component* c = comp.get();
            if (c->isDestroyed()) continue;
            const std::type_info& type = typeid(*c);
            if (type == typeid(RectTransform)) { if (!rt) rt = static_cast<RectTransform*>(c); }
            else if (type == typeid(Transform)) continue;
            else if (type == typeid(Canvas)) { if (!canvas) canvas = static_cast<Canvas*>(c); }
            else if (type == typeid(CanvasGroup)) { if (!group) group = static_cast<CanvasGroup*>(c); }
            else if (type == typeid(Mask)) { if (!mask) mask = static_cast<Mask*>(c); }
            else if (type == typeid(RectMask2D)) rectMask = rectMask || c->enabled();
            else if (auto* g = dynamic_cast<Graphic*>(c)) {
                if (graphicCount < 4) graphics[graphicCount++] = g;
                else moreGraphics = true;
            }
        }
        if (rt && !isRoot) {
            // FrameIn needs the parent's rectangle, so it runs before the next line overwrites it.
            // The root is left out because RootLayout has already set both.
            s.frame = rt->FrameIn(s.frame, s.rect);
            s.rect = rt->RectIn(s.rect);
        }
        if (!isRoot && canvas && canvas->enabled() && canvas->overrideSorting) {
            s.canvas = canvas;
            s.sortingOrder = canvas->sortingOrder;
            s.layer = layers++;
            // A canvas sorted on its own is drawn apart from its parents, so their masks do not cut
            // it: a drop-down list opened inside a scroll view shows whole.
            s.clipped = false;
        }
        if (group && group->enabled()) {
            // A NaN or infinite alpha counts as opaque. Group alphas of 0.5 inside 0.5 give 0.25,
            // or 0.5 when the inner group ignores its parents.
            float a = std::isfinite(group->alpha) ? std::clamp(group->alpha, 0.0f, 1.0f) : 1.0f;
            if (group->ignoreParentGroups) {
                s.alpha = a;
                s.blocks = group->blocksRaycasts;
            } else {
                s.alpha *= a;
                s.blocks = s.blocks && group->blocksRaycasts;
            }
        }
        if (moreGraphics) {
            graphicCount = 0;  // an object with many graphics (rare): take them all, in order
            extra.clear();
            for (auto& comp : go.components())
                if (auto* g = dynamic_cast<Graphic*>(comp.get()); g && !g->isDestroyed()) extra.push_back(g);
        }
        Rect screen = s.frame.ToScreen(s.rect);
        bool masksChildren = (mask && mask->enabled()) || rectMask;
        // Reads the state as it stands at the call, before the mask step below, so a mask's own
        // graphic is not clipped by that mask.
        auto emit = [&](Graphic* g) {
            if (!g->enabled()) return;
            UiElement e;
            e.graphic = g;
            e.canvas = s.canvas;
            e.frame = s.frame;
            e.rect = s.rect;
            e.screenRect = screen;
            e.clip = s.clip;
            e.clipped = s.clipped;
            e.visibleInMask = !(mask && mask->enabled() && !mask->showMaskGraphic);
            e.alpha = s.alpha;
            e.blocksRaycasts = s.blocks;
            e.sortingOrder = s.sortingOrder;
            e.layer = s.layer;
            // Only this element moves to the new layer; the children keep the layer in the state.
            if (const int* own = g->rendererSortingOrder()) {  // its own layer at its own order
                e.sortingOrder = *own;
                e.layer = layers++;
            }
            out.push_back(e);
        };
        for (int i = 0; i < graphicCount; ++i) emit(graphics[i]);
        if (moreGraphics)
            for (Graphic* g : std::vector<Graphic*>(extra)) emit(g);
        if (masksChildren) {
            // Nested masks can only narrow the clip: 0..100 with 50..150 inside it leaves 50..100.
            s.clip = s.clipped ? Intersect(s.clip, screen) : screen;
            s.clipped = true;
        }
        Transform& t = go.transform();
        for (int i = 0; i < t.childCount(); ++i)
            if (Transform* child = t.GetChild(i)) Visit(child->gameObject(), s, false);
    }
};
}  // namespace

void SortElements(std::vector<UiElement>& elements) {
    // The walk appends in tree order; a stable sort by (sorting order, layer) keeps it inside layers.
    std::stable_sort(elements.begin(), elements.end(), [](const UiElement& a, const UiElement& b) {
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
        return a.layer < b.layer;
    });
    // Numbers the whole list, including elements that were in it before the last walk.
    for (size_t i = 0; i < elements.size(); ++i) elements[i].order = static_cast<int>(i);
}

namespace {
void WalkInto(Canvas& root, std::vector<UiElement>& out, int& layers) {
    if (!root.enabled() || !root.gameObject().activeInHierarchy()) return;
    WalkState s;
    root.RootLayout(s.frame, s.rect);
    s.canvas = &root;
    s.sortingOrder = root.sortingOrder;
    s.layer = layers++;
    Walker w{out, layers, {}};
    w.Visit(root.gameObject(), s, true);
    // Hands the counter back so that the next root starts on a fresh layer instead of sharing one
    // with this canvas.
    layers = w.layers;
}

void FindRootCanvases(GameObject& go, std::vector<Canvas*>& out) {
    if (!go.activeInHierarchy() || go.isDestroyed()) return;
    if (auto* c = go.GetComponent<Canvas>()) {
        out.push_back(c);  // everything under it belongs to this canvas's walk
        return;
    }
    for (int i = 0; i < go.transform().childCount(); ++i) FindRootCanvases(go.transform().GetChild(i)->gameObject(), out);
}
}  // namespace

// Layers start at 0 on each call, so roots that must stay apart in one list go through
// WalkCanvases.
void WalkCanvas(Canvas& root, std::vector<UiElement>& out) {
    int layers = 0;
    WalkInto(root, out, layers);
    SortElements(out);
}

void WalkCanvases(const std::vector<Canvas*>& roots, std::vector<UiElement>& out) {
    int layers = 0;
    for (Canvas* c : roots)
        if (c) WalkInto(*c, out, layers);
    SortElements(out);
}

void WalkScene(Engine& engine, std::vector<UiElement>& out) {
    std::vector<Canvas*> canvases;
    for (auto& r : engine.roots())
        if (r && !r->isDestroyed()) FindRootCanvases(*r, canvases);
    WalkCanvases(canvases, out);
}

}  // namespace engine
