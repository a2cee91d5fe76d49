// The Util members on particle effects and renderers, over small effect trees.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "support/log_capture.h"
#include "util/util_particles.h"

using namespace engine;
namespace U = GameLogic::UtilLib;

namespace {

// Fx (mesh, order 2) > Sparks (particles, never sorted) > Tail (inactive, trail, order 7).
struct Effect {
    // Members are built in declaration order and destroyed in reverse, so the engine exists before
    // the first object is created and outlives them all.
    Engine engine{true};
    std::shared_ptr<GameObject> fx = GameObject::Create("Fx");
    // Each initialiser uses members above it: sparks hangs under fx and tail under sparks, and the
    // component pointers need all three. Reordering them would read members that are not built
    // yet.
    std::shared_ptr<GameObject> sparks = Under(*fx, "Sparks");
    std::shared_ptr<GameObject> tail = Under(*sparks, "Tail");
    MeshRenderer* mesh = fx->AddComponent<MeshRenderer>();
    ParticleSystem* ps = sparks->AddComponent<ParticleSystem>();
    ParticleSystemRenderer* particles = sparks->AddComponent<ParticleSystemRenderer>();
    TrailRenderer* trail = tail->AddComponent<TrailRenderer>();
    Effect() {
        // The particle renderer gets no order here, so hasSortingOrder() starts false; the rows
        // that tell "unset" from "set to 0" rely on that.
        mesh->sortingOrder = 2;
        trail->setSortingOrder(7);
        // With Tail inactive, the expected trail orders also prove that the sort calls reach
        // inactive objects: adding 10 turns its 7 into 17.
        tail->SetActive(false);
    }
    static std::shared_ptr<GameObject> Under(GameObject& parent, const char* name) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        return go;
    }
};

}  // namespace

TEST(UtilParticles, SortLayerAddAndSetOverEveryRenderer) {
    // The largest int makes 2 + kMax and 7 + kMax overflow unless the sum is clamped, so both are
    // expected to stop at kMax.
    const int kMax = std::numeric_limits<int>::max();
    struct Case {
        bool add;
        int layer;
        int mesh, particles, trail;
        // Tells an order of 0 from no order at all: adding 0 and setting 0 both read 0 on the
        // particles, but only setting marks them as sorted.
        bool particlesSorted;
    } cases[] = {
        {true, 0, 2, 0, 7, false},  // adding 0 does nothing (an unsorted effect stays unsorted)
        {true, 10, 12, 10, 17, true},
        {true, -3, -1, -3, 4, true},
        {true, kMax, kMax, kMax, kMax, true},  // clamped
        {false, 0, 0, 0, 0, true},
        {false, 25, 25, 25, 25, true},
    };
    for (const auto& c : cases) {
        // A fresh tree per row, because the calls change the orders. The sums start from 2 for the
        // mesh, 0 for the unsorted particles and 7 for the trail, so -3 gives -1, -3 and 4.
        Effect e;
        if (c.add) U::AddParticleSortLayer(e.fx.get(), c.layer);
        else U::SetParticleSortLayer(e.fx.get(), c.layer);
        EXPECT_EQ(e.mesh->sortingOrder, c.mesh) << c.add << " " << c.layer;
        EXPECT_EQ(e.particles->sortingOrder(), c.particles) << c.add << " " << c.layer;
        EXPECT_EQ(e.particles->hasSortingOrder(), c.particlesSorted) << c.add << " " << c.layer;
        EXPECT_EQ(e.trail->sortingOrder(), c.trail) << c.add << " " << c.layer;
    }
    U::AddParticleSortLayer(nullptr, 3);  // a missing object: nothing happens
    U::SetParticleSortLayer(nullptr, 3);
}

TEST(UtilParticles, ParticleScaleOverTheChildren) {
    struct Case {
        float scale;
        bool applied;
        // Size and speed are multiplied from 2 and 5, so 0.5 gives 1 and 2.5. The root scale is
        // replaced, not multiplied: 3 becomes 2 for a scale of 2, not 6.
        float size, speed, systemScale, rootScale;
    } cases[] = {
        {2, true, 4, 10, 2, 2},
        {0.5f, true, 1, 2.5f, 0.5f, 0.5f},
        {1, true, 2, 5, 1, 1},
        {0, false, 2, 5, 1, 3},  // refused: sizes and scales stay
        {-2, false, 2, 5, 1, 3},
        {std::nanf(""), false, 2, 5, 1, 3},
        {std::numeric_limits<float>::infinity(), false, 2, 5, 1, 3},
    };
    for (const auto& c : cases) {
        Effect e;
        // One capture per row, so a refusal logged for an earlier row cannot satisfy this one.
        testsupport::LogCapture log;
        e.ps->setStartSize(2);
        e.ps->setStartSpeed(5);
        // Starting from 3 rather than 1 shows both that an accepted scale overwrites the root's
        // and that a refused one leaves it.
        e.fx->transform().localScale = {3, 3, 3};
        EXPECT_EQ(U::SetParticleScale(e.fx.get(), c.scale), c.applied) << c.scale;
        EXPECT_FLOAT_EQ(e.ps->startSize(), c.size) << c.scale;
        EXPECT_FLOAT_EQ(e.ps->startSpeed(), c.speed) << c.scale;
        EXPECT_FLOAT_EQ(e.sparks->transform().localScale.x, c.systemScale) << c.scale;
        EXPECT_FLOAT_EQ(e.sparks->transform().localScale.z, c.systemScale) << c.scale;
        EXPECT_FLOAT_EQ(e.fx->transform().localScale.y, c.rootScale) << c.scale;
        // The refusal must be logged exactly when the call returns false, and it names the root
        // object.
        EXPECT_EQ(log.Contains("Util.SetParticleScale on \"Fx\": refused scale"), !c.applied) << c.scale;
    }
}

TEST(UtilParticles, ParticleScaleLeavesAnObjectWithoutSystemsAlone) {
    Engine engine{true};
    auto go = GameObject::Create("Empty");
    go->transform().localScale = {3, 3, 3};
    // True means the scale was acceptable, not that something changed: with no particle system
    // below, the root keeps its 3.
    EXPECT_TRUE(U::SetParticleScale(go.get(), 2));
    EXPECT_EQ(go->transform().localScale, (Vector3{3, 3, 3}));
    // An inactive system counts.
    auto child = GameObject::Create("Off");
    child->transform().SetParent(&go->transform(), false);
    child->SetActive(false);
    child->AddComponent<ParticleSystem>()->setStartSize(1);
    EXPECT_TRUE(U::SetParticleScale(go.get(), 2));
    EXPECT_EQ(go->transform().localScale, (Vector3{2, 2, 2}));
    EXPECT_FLOAT_EQ(child->GetComponent<ParticleSystem>()->startSize(), 2);
    EXPECT_FALSE(U::SetParticleScale(nullptr, 2));
}

// Three trails cover the three states: active and enabled, disabled on an active object, and
// enabled on an inactive object.
TEST(UtilParticles, ClearTrailRenderClearsTheActiveTrailsOnly) {
    Effect e;
    auto on = Effect::Under(*e.fx, "On");
    auto* onTrail = on->AddComponent<TrailRenderer>();
    auto disabledGo = Effect::Under(*e.fx, "Disabled");
    auto* disabled = disabledGo->AddComponent<TrailRenderer>();
    disabled->setEnabled(false);
    // Tail must be active while it moves, or it would have no points whose survival could be
    // checked later.
    e.tail->SetActive(true);
    for (int i = 0; i < 5; ++i) {
        // Moves each object before the frame, through x = 0, 10, 20, 30 and 40, so the trails have
        // distance to record.
        for (auto* go : {on.get(), disabledGo.get(), e.tail.get()}) go->transform().localPosition = {10.0f * i, 0, 0};
        e.engine.Step(1.0 / 60);
    }
    ASSERT_GT(onTrail->positionCount(), 1);
    ASSERT_GT(e.trail->positionCount(), 1);
    // Read rather than assumed, so the later check holds however many points a disabled trail has.
    const int disabledPoints = disabled->positionCount();
    e.tail->SetActive(false);
    // The return value counts the cleared trails: of the three, only the one on "On" qualifies.
    EXPECT_EQ(U::ClearTrailRender(e.fx.get()), 1);
    EXPECT_EQ(onTrail->positionCount(), 0);
    EXPECT_GT(e.trail->positionCount(), 1);  // on an inactive object: left alone
    EXPECT_EQ(disabled->positionCount(), disabledPoints);
    EXPECT_EQ(U::ClearTrailRender(nullptr), 0);
}
