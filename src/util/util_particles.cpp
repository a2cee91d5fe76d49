/*
 * Changes sorting orders, particle scale and trails over a whole object tree. Each function
 * collects its components into a vector first and then works through them, keeping no state
 * between calls.
 */
#include "util/util_particles.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "visual/sorting/renderer_order.h"

namespace GameLogic::UtilLib {

void AddParticleSortLayer(engine::GameObject* go, int layer) {
    if (!go || go->isDestroyed() || layer == 0) return;
    std::vector<engine::Component*> renderers;
    CollectRenderers(*go, renderers);
    // Starts from each renderer's own order, so their relative order survives unless the clamp is
    // reached: 1 and 3 with layer 10 become 11 and 13. SetParticleSortLayer instead gives them one
    // common order.
    for (engine::Component* r : renderers) SetRendererSortingOrder(r, AddOrders(RendererSortingOrder(r), layer));
}

void SetParticleSortLayer(engine::GameObject* go, int layer) {
    if (!go || go->isDestroyed()) return;
    std::vector<engine::Component*> renderers;
    CollectRenderers(*go, renderers);
    for (engine::Component* r : renderers) SetRendererSortingOrder(r, layer);
}

bool SetParticleScale(engine::GameObject* go, float scale) {
    if (!go || go->isDestroyed()) return false;
    if (!std::isfinite(scale) || !(scale > 0)) {
        engine::Debug::LogWarning("Util.SetParticleScale on \"" + go->name() + "\": refused scale " + std::to_string(scale) +
                                  " (it must be a positive number)");
        return false;
    }
    std::vector<engine::ParticleSystem*> systems;
    go->GetComponentsInChildren(systems, true);
    for (engine::ParticleSystem* ps : systems) {
        // Works on current values, so calls compound: a start size of 2 scaled by 0.5 twice ends
        // at 0.5.
        ps->setStartSize(ps->startSize() * scale);
        ps->setStartSpeed(ps->startSpeed() * scale);
        engine::Transform& t = ps->transform();
        t.localScale = t.localScale * scale;
    }
    // Must follow the loop. If `go` has a particle system itself, its scale was multiplied above,
    // and this assignment replaces the product: 2 times 0.5 gives 1, then 0.5 is set.
    if (!systems.empty()) go->transform().localScale = engine::Vector3{scale, scale, scale};
    return true;
}

int ClearTrailRender(engine::GameObject* go) {
    if (!go || go->isDestroyed()) return 0;
    std::vector<engine::TrailRenderer*> trails;
    // The false leaves inactive objects out of the search.
    go->GetComponentsInChildren(trails, false);
    int cleared = 0;
    for (engine::TrailRenderer* t : trails) {
        if (!t->enabled()) continue;
        t->Clear();
        ++cleared;
    }
    return cleared;
}

}  // namespace GameLogic::UtilLib
