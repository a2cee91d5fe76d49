/*
 * Drives particle systems through fixed time steps and compares counts, positions, play state and
 * mesh sizes with numbers that can be worked out by hand. Each test has an Engine alive before it
 * creates objects, and stepping that engine advances the systems; the shape checks call Simulate
 * on the system instead. Systems are set up either through the setters or from prefab JSON, and
 * both routes must refuse the same kinds of bad value with a warning while the old value stays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "support/log_capture.h"

using namespace engine;

namespace {
// The owning pointer goes out through `go` because the return value is a bare pointer to a
// component of that object. The caller has to keep `go` for as long as it uses the system.
ParticleSystem* Make(std::shared_ptr<GameObject>& go, float rate, float lifetime, bool loop, float duration) {
    go = GameObject::Create("Fx");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->setRateOverTime(rate);
    ps->setStartLifetime(lifetime);
    ps->setDuration(duration);
    ps->loop = loop;
    return ps;
}
}  // namespace

TEST(ParticleSystem, CountsOverSteppedFrames) {
    // Expected counts are rate times emitting time, less the particles that have expired. At 25 a
    // second a 0.1 s frame is worth 2.5 particles, so four frames give 10 only if the half is
    // carried over to the next frame; dropping it would give 8.
    struct Case {
        float rate, lifetime;
        bool loop;
        float duration;
        int frames;  // of 0.1 s
        int want;
    } cases[] = {
        {10, 5, true, 5, 10, 10},   // one a tenth of a second
        {10, 0.35f, true, 5, 10, 4},  // each lives 0.35 s: ages 0, 0.1, 0.2 and 0.3 remain
        {10, 5, false, 0.5f, 10, 5},  // emission ends with the duration
        {25, 5, true, 5, 4, 10},
        {0, 5, true, 5, 10, 0},
    };
    for (const auto& c : cases) {
        // A fresh engine for each case, so no system from an earlier row is stepped along with
        // this one.
        Engine engine(true);
        std::shared_ptr<GameObject> go;
        auto* ps = Make(go, c.rate, c.lifetime, c.loop, c.duration);
        for (int i = 0; i < c.frames; ++i) engine.Step(0.1);
        EXPECT_EQ(ps->particleCount(), c.want) << "rate " << c.rate << " lifetime " << c.lifetime;
    }
}

TEST(ParticleSystem, LifetimesEndAndNonLoopingSystemsStop) {
    Engine engine(true);
    std::shared_ptr<GameObject> go;
    auto* ps = Make(go, 10, 1, false, 1);
    EXPECT_TRUE(ps->isPlaying());  // play on awake
    // Ten steps use up the one-second duration. Particles appear at the end of a step, so the
    // oldest is about 0.9 s old here and all ten are still within their one-second lifetime.
    for (int i = 0; i < 10; ++i) engine.Step(0.1);
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_FALSE(ps->isStopped());  // the last ones still live
    EXPECT_EQ(ps->particleCount(), 10);
    // Ten more steps bring even the youngest particle, emitted at about 1.0 s, to the end of its
    // life. Only then does isStopped turn true, since it needs both emission over and no particle
    // left.
    for (int i = 0; i < 10; ++i) engine.Step(0.1);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(ps->isStopped());
    // Play again starts a new cycle.
    ps->Play();
    engine.Step(0.1);
    EXPECT_EQ(ps->particleCount(), 1);
}

TEST(ParticleSystem, StopPauseClearAndMaxParticles) {
    Engine engine(true);
    std::shared_ptr<GameObject> go;
    auto* ps = Make(go, 100, 10, true, 5);
    ASSERT_TRUE(ps->setMaxParticles(25));
    // 100 a second for 0.5 s would be 50 particles; the limit holds the count at 25. With a
    // lifetime of 10 s none expires during the test, so index 0 stays the same particle in the
    // checks below.
    for (int i = 0; i < 5; ++i) engine.Step(0.1);
    EXPECT_EQ(ps->particleCount(), 25);
    ps->Pause();
    EXPECT_TRUE(ps->isPaused());
    const float y = ps->particles()[0].position.y;
    engine.Step(0.1);
    EXPECT_FLOAT_EQ(ps->particles()[0].position.y, y);  // a paused system holds still
    // Stop also ends the pause: emission stays off, but the particles already there move again.
    ps->Stop();
    EXPECT_FALSE(ps->isPlaying());
    engine.Step(0.1);
    EXPECT_GT(ps->particles()[0].position.y, y);  // stopped: they run out their lives
    ps->Clear();
    EXPECT_EQ(ps->particleCount(), 0);
    ps->Play();
    engine.Step(0.1);
    // Passing true removes the live particles as well. They have nearly 10 s left, so without that
    // isStopped would still be false here.
    ps->Stop(true);
    EXPECT_TRUE(ps->isStopped());
}

TEST(ParticleSystem, MovesBySpeedAndGravity) {
    Engine engine(true);
    std::shared_ptr<GameObject> go;
    auto* ps = Make(go, 10, 10, true, 5);
    // With no shape the particle starts at the origin and goes straight up, which leaves a single
    // axis to calculate.
    ps->shapeType = ParticleSystemShapeType::None;
    ps->setStartSpeed(100);
    ps->setGravityModifier(1);
    engine.Step(0.1);  // emitted at the end of the step
    engine.Step(0.1);
    ASSERT_GE(ps->particleCount(), 1);
    const auto& p = ps->particles()[0];
    // Gravity is applied before the move: the speed falls from 100 to 99.019, and the position is
    // 99.019 * 0.1 = 9.9019. Moving first would give 10.
    EXPECT_NEAR(p.velocity.y, 100 - 9.81 * 0.1, 1e-3);
    EXPECT_NEAR(p.position.y, (100 - 9.81 * 0.1) * 0.1, 1e-3);
    // The sphere emits inside its radius, the cone within its angle.
    ps->Clear();
    ps->shapeType = ParticleSystemShapeType::Sphere;
    ps->setShapeRadius(2);
    ps->setGravityModifier(0);
    for (int i = 0; i < 10; ++i) ps->Simulate(0.1);
    for (const auto& q : ps->particles()) {
        // Gravity is 0 now, so velocity is constant and going back by velocity times age finds the
        // point of emission.
        const Vector3 start = q.position - q.velocity * q.age;
        EXPECT_LE(std::sqrt(start.x * start.x + start.y * start.y + start.z * start.z), 2.001);
    }
    ps->Clear();
    ps->shapeType = ParticleSystemShapeType::Cone;
    ps->setShapeAngle(30);
    for (int i = 0; i < 10; ++i) ps->Simulate(0.1);
    // The cone opens around the y axis. A direction at the full 30 degrees keeps 100 * cos(30°),
    // about 86.6, of its speed upwards, and one nearer the axis keeps more.
    for (const auto& q : ps->particles()) EXPECT_GE(q.velocity.y, 100 * std::cos(30 * 3.14159265 / 180) - 1e-3);
}

TEST(ParticleSystem, ScalingModes) {
    Engine engine(true);
    auto parent = GameObject::Create("P");
    parent->transform().localScale = {2, 2, 2};
    std::shared_ptr<GameObject> go;
    auto* ps = Make(go, 10, 10, true, 5);
    go->transform().SetParent(&parent->transform(), false);
    go->transform().localScale = {3, 3, 3};
    struct Case {
        ParticleSystemScalingMode mode;
        float particle, shape;
    } cases[] = {{ParticleSystemScalingMode::Hierarchy, 6, 1}, {ParticleSystemScalingMode::Local, 3, 1}, {ParticleSystemScalingMode::Shape, 1, 3}};
    for (auto c : cases) {
        ps->scalingMode = c.mode;
        EXPECT_FLOAT_EQ(ps->ParticleScale().x, c.particle);
        EXPECT_FLOAT_EQ(ps->ShapeScale().x, c.shape);
    }
}

TEST(ParticleSystem, RefusesBadValuesWithALogLine) {
    Engine engine(true);
    std::shared_ptr<GameObject> go;
    auto* ps = Make(go, 10, 5, true, 5);
    testsupport::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ps->setStartSize(-1));
    EXPECT_FALSE(ps->setStartSize(nan));
    EXPECT_FALSE(ps->setStartLifetime(inf));
    EXPECT_FALSE(ps->setStartSpeed(nan));
    EXPECT_FALSE(ps->setDuration(0));
    EXPECT_FALSE(ps->setRateOverTime(-5));
    EXPECT_FALSE(ps->setSimulationSpeed(-1));
    EXPECT_FALSE(ps->setMaxParticles(-1));
    // One past the limit is the smallest count that is refused for being too large.
    EXPECT_FALSE(ps->setMaxParticles(ParticleSystem::kMaxParticlesLimit + 1));
    EXPECT_FALSE(ps->setShapeAngle(120));
    // Size 1 and maximum 1000 are the defaults, while 5 is the lifetime given to Make; a refused
    // call leaves whichever value was there.
    EXPECT_FLOAT_EQ(ps->startSize(), 1);
    EXPECT_FLOAT_EQ(ps->startLifetime(), 5);
    EXPECT_EQ(ps->maxParticles(), 1000);
    // One warning for each of the ten refused calls above, so adding or removing a call changes
    // this number.
    EXPECT_EQ(log.texts(LogType::Warning).size(), 10u);
    EXPECT_TRUE(log.Contains("ParticleSystem on \"Fx\": refused startSize"));
    // The same rules for prefab descriptions.
    log.Clear();
    // Four fields are bad: a negative size, a count too large for an int, text in place of a
    // number, and an unknown scaling mode. The valid rateOverTime beside them must still be
    // applied, and the component must still be created.
    auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Bad", "components": [{"type": "ParticleSystem",
        "startSize": -3, "maxParticles": 1e12, "startLifetime": "long", "scalingMode": "World", "rateOverTime": 4}]})"));
    auto* bad = prefab->GetComponent<ParticleSystem>();
    ASSERT_TRUE(bad);
    EXPECT_FLOAT_EQ(bad->startSize(), 1);
    EXPECT_EQ(bad->maxParticles(), 1000);
    EXPECT_FLOAT_EQ(bad->startLifetime(), 5);
    EXPECT_FLOAT_EQ(bad->rateOverTime(), 4);
    EXPECT_EQ(log.texts(LogType::Warning).size(), 4u);
}

TEST(ParticleSystem, PrefabRoundTripAndRendererQuads) {
    Engine engine(true);
    auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Sparks", "components": [
        {"type": "ParticleSystem", "startSize": 8, "startSpeed": 40, "startLifetime": 2, "rateOverTime": 20, "maxParticles": 50,
         "scalingMode": "Hierarchy", "shape": "Sphere", "shapeRadius": 3, "loop": false, "duration": 1, "startColor": [1, 0.5, 0, 1],
         "simulationSpeed": 2, "gravityModifier": 0.5, "playOnAwake": true},
        {"type": "ParticleSystemRenderer", "color": [1, 1, 1, 0.5]}]})"));
    auto live = Instantiate(*prefab);
    auto* ps = live->GetComponent<ParticleSystem>();
    ASSERT_TRUE(ps);
    EXPECT_FLOAT_EQ(ps->startSize(), 8);
    EXPECT_EQ(ps->maxParticles(), 50);
    EXPECT_EQ(ps->scalingMode, ParticleSystemScalingMode::Hierarchy);
    EXPECT_EQ(ps->shapeType, ParticleSystemShapeType::Sphere);
    EXPECT_FALSE(ps->loop);
    EXPECT_FLOAT_EQ(ps->simulationSpeed(), 2);
    EXPECT_TRUE(ps->isPlaying());
    engine.Step(0.1);  // 0.2 s of simulation at speed 2
    // 20 a second over 0.2 simulated seconds is 4 particles for each engine step.
    EXPECT_EQ(ps->particleCount(), 4);
    engine.Step(0.1);
    EXPECT_EQ(ps->particleCount(), 8);
    auto* r = live->GetComponent<ParticleSystemRenderer>();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->raycastTarget);
    UiMesh mesh;
    r->PopulateMesh({0, 0, 100, 100}, mesh);
    // Eight particles, one quad each: 8 * 4 = 32 vertices and 8 * 6 = 48 indices for two triangles
    // a quad.
    EXPECT_EQ(mesh.vertices.size(), 32u);
    EXPECT_EQ(mesh.indices.size(), 48u);
    // Colour: start colour × graphic colour, faded by age.
    EXPECT_NEAR(mesh.vertices[0].color.g, 0.5, 1e-6);
    // Start alpha 1 times the graphic's 0.5 is the ceiling. The particle has lived only a small
    // part of its 2 s, so the fade has begun but stays above 0.4.
    EXPECT_LT(mesh.vertices[0].color.a, 0.5f);
    EXPECT_GT(mesh.vertices[0].color.a, 0.4f);
    // A quad is startSize wide around the particle.
    EXPECT_NEAR(mesh.vertices[1].position.x - mesh.vertices[0].position.x, 8, 1e-4);
}
