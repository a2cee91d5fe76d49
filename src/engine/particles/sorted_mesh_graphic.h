#pragma once
// The base of the effect graphics that sort like renderers (ParticleSystemRenderer, TrailRenderer).
// Until a sorting order is set they draw in their canvas's order, in tree order like any graphic;
// once one is set (by a script, a sorting component or a prefab's "sortingOrder") they draw at that
// order among the canvases and the scene renderers.
#include <nlohmann/json.hpp>

#include "engine/ui/mesh_graphic.h"

namespace engine {

class SortedMeshGraphic : public MeshGraphic {
public:
    // The order set, or 0 (as for a renderer that was never sorted) when none is.
    int sortingOrder() const { return hasSortingOrder_ ? sortingOrder_ : 0; }
    void setSortingOrder(int order) {
        sortingOrder_ = order;
        hasSortingOrder_ = true;
    }
    bool hasSortingOrder() const { return hasSortingOrder_; }
    // Back to drawing in the canvas's order.
    void clearSortingOrder() { hasSortingOrder_ = false; }
    const int* rendererSortingOrder() const override { return hasSortingOrder_ ? &sortingOrder_ : nullptr; }

protected:
    void SerializeSorting(nlohmann::json& out) const {
        if (hasSortingOrder_) out["sortingOrder"] = sortingOrder_;
    }
    void DeserializeSorting(const nlohmann::json& in) {
        auto it = in.find("sortingOrder");
        if (it != in.end() && it->is_number_integer()) setSortingOrder(it->get<int>());
    }

private:
    int sortingOrder_ = 0;
    bool hasSortingOrder_ = false;
};

}  // namespace engine
