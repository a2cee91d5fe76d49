#pragma once
// Renderers as the sorting components and the Util helpers see them: a scene renderer (mesh) or an
// effect graphic that sorts like one (particle effect, trail). Both have a sorting order; setting an
// effect graphic's order makes it draw at that order among the canvases.
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/game_object.h"

namespace GameLogic {

bool IsRenderer(const engine::Component* c);
// The current sorting order (0 for an effect graphic never sorted, or for a non-renderer).
int RendererSortingOrder(const engine::Component* c);
void SetRendererSortingOrder(engine::Component* c, int order);
// The first renderer on the object itself, or none.
engine::Component* FindRenderer(const engine::GameObject& go);
// Every renderer on the object and its descendants (inactive ones included), in tree order.
void CollectRenderers(const engine::GameObject& go, std::vector<engine::Component*>& out);
// a + b + c clamped to the int range (orders near the ends do not wrap).
int AddOrders(long long a, long long b, long long c = 0);

// One shared comparer: ascending by sorting order; equal orders compare equal.
class RendererCompare {
public:
    static RendererCompare& Instance();
    // < 0, 0 or > 0 as a's order is below, equal to or above b's.
    int Compare(const engine::Component* a, const engine::Component* b) const;
    bool operator()(const engine::Component* a, const engine::Component* b) const { return Compare(a, b) < 0; }

private:
    RendererCompare() = default;
};

}  // namespace GameLogic
