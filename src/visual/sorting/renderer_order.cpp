/*
 * Lets scene renderers and sorted mesh graphics be handled through one Component pointer, by
 * trying a cast to each of the two types. The sorting components collect renderers from an object
 * tree, rank them with RendererCompare, and pass orders computed by AddOrders to the setter.
 */
#include "visual/sorting/renderer_order.h"

#include <algorithm>
#include <limits>

#include "engine/particles/sorted_mesh_graphic.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/transform.h"

namespace GameLogic {

using engine::Component;
using engine::SceneRenderer;
using engine::SortedMeshGraphic;

bool IsRenderer(const Component* c) {
    return c && !c->isDestroyed() && (dynamic_cast<const SceneRenderer*>(c) || dynamic_cast<const SortedMeshGraphic*>(c));
}

// A null pointer gives 0 as well, since both casts then yield null.
int RendererSortingOrder(const Component* c) {
    if (auto* r = dynamic_cast<const SceneRenderer*>(c)) return r->sortingOrder;
    if (auto* g = dynamic_cast<const SortedMeshGraphic*>(c)) return g->sortingOrder();
    return 0;
}

void SetRendererSortingOrder(Component* c, int order) {
    if (!c || c->isDestroyed()) return;
    if (auto* r = dynamic_cast<SceneRenderer*>(c)) r->sortingOrder = order;
    else if (auto* g = dynamic_cast<SortedMeshGraphic*>(c)) g->setSortingOrder(order);
}

Component* FindRenderer(const engine::GameObject& go) {
    for (auto& c : go.components())
        if (IsRenderer(c.get())) return c.get();
    return nullptr;
}

// An object's own renderers come before those of its children, and a destroyed object ends the
// walk for its whole subtree.
void CollectRenderers(const engine::GameObject& go, std::vector<Component*>& out) {
    if (go.isDestroyed()) return;
    for (auto& c : go.components())
        if (IsRenderer(c.get())) out.push_back(c.get());
    const engine::Transform& t = go.transform();
    for (int i = 0; i < t.childCount(); ++i)
        if (engine::Transform* child = t.GetChild(i)) CollectRenderers(child->gameObject(), out);
}

// For example, 2147483647 + 1 stays 2147483647 instead of wrapping to a negative order.
int AddOrders(long long a, long long b, long long c) {
    const long long sum = a + b + c;  // three ints cannot overflow 64 bits
    return static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

RendererCompare& RendererCompare::Instance() {
    static RendererCompare instance;
    return instance;
}

// Compared rather than subtracted, because the difference of two distant orders could overflow.
int RendererCompare::Compare(const Component* a, const Component* b) const {
    const int x = RendererSortingOrder(a), y = RendererSortingOrder(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace GameLogic
