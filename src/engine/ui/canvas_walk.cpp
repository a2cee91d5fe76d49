#include "engine/ui/canvas_walk.h"

#include <algorithm>
#include <cmath>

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
    int layers = 0;

    void Visit(GameObject& go, WalkState s, bool isRoot) {
        if (!go.activeInHierarchy() || go.isDestroyed()) return;
        auto* rt = go.GetComponent<RectTransform>();
        if (rt && !isRoot) {
            s.frame = rt->FrameIn(s.frame, s.rect);
            s.rect = rt->RectIn(s.rect);
        }
        if (!isRoot)
            if (auto* c = go.GetComponent<Canvas>(); c && c->enabled() && c->overrideSorting) {
                s.canvas = c;
                s.sortingOrder = c->sortingOrder;
                s.layer = layers++;
            }
        if (auto* g = go.GetComponent<CanvasGroup>(); g && g->enabled()) {
            float a = std::isfinite(g->alpha) ? std::clamp(g->alpha, 0.0f, 1.0f) : 1.0f;
            if (g->ignoreParentGroups) {
                s.alpha = a;
                s.blocks = g->blocksRaycasts;
            } else {
                s.alpha *= a;
                s.blocks = s.blocks && g->blocksRaycasts;
            }
        }
        Rect screen = s.frame.ToScreen(s.rect);
        auto* mask = go.GetComponent<Mask>();
        bool masksChildren = (mask && mask->enabled());
        if (auto* m2 = go.GetComponent<RectMask2D>(); m2 && m2->enabled()) masksChildren = true;
        for (auto& comp : go.components()) {
            auto* g = dynamic_cast<Graphic*>(comp.get());
            if (!g || g->isDestroyed() || !g->enabled()) continue;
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
            out.push_back(e);
        }
        if (masksChildren) {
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
    Walker w{out, layers};
    w.Visit(root.gameObject(), s, true);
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
