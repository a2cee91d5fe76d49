/*
 * Moves an object between engine steps and checks which points its trail keeps, how they age out,
 * and the strip of triangles built from them. Points are read relative to the object's present
 * position, so older ones fall behind it at negative x. The second test feeds bad settings through
 * JSON and through setters, and expects the former values to stay with a warning for each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "support/log_capture.h"

using namespace engine;

TEST(TrailRenderer, RecordsMovementDropsOldPointsAndNarrowsTowardsTheEnd) {
    Engine engine(true);
    auto go = GameObject::Create("Comet");
    auto* trail = go->AddComponent<TrailRenderer>();
    ASSERT_TRUE(trail->setTime(0.1f));
    trail->setStartWidth(10);
    trail->setEndWidth(0);
    trail->setMinVertexDistance(5);
    // 12 px a frame to the right: every frame is a point; 0.1 s keeps the last six or seven.
    for (int i = 0; i < 30; ++i) {
        // The move comes before the step because the step is what records the new position.
        go->transform().localPosition.x += 12;
        engine.Step(1.0 / 60);
    }
    // 0.1 s at 60 steps a second is six frames; a seventh point depends on whether the one right
    // at the age limit still counts.
    EXPECT_GE(trail->positionCount(), 6);
    EXPECT_LE(trail->positionCount(), 7);
    EXPECT_FLOAT_EQ(trail->GetPosition(trail->positionCount() - 1).x, 0);  // the newest is where it is
    EXPECT_FLOAT_EQ(trail->GetPosition(trail->positionCount() - 2).x, -12);
    // Moves under the minimum distance add nothing.
    const int before = trail->positionCount();
    // 2 is below the minimum distance of 5. The count may still fall, because old points go on
    // expiring, hence "at most" and not "equal".
    go->transform().localPosition.x += 2;
    engine.Step(1.0 / 60);
    EXPECT_LE(trail->positionCount(), before);
    UiMesh mesh;
    trail->PopulateMesh({-5, -5, 10, 10}, mesh);
    ASSERT_GE(mesh.vertices.size(), 4u);
    // Two vertices a point; the head is startWidth wide, the tail narrower.
    const float head = std::fabs(mesh.vertices[0].position.y - mesh.vertices[1].position.y);
    const float tail = std::fabs(mesh.vertices[mesh.vertices.size() - 2].position.y - mesh.vertices.back().position.y);
    EXPECT_NEAR(head, 10, 1e-4);
    EXPECT_LT(tail, head);
    // Each pair of neighbouring points is joined by two triangles. Seven points, for example, make
    // 14 vertices and (14 / 2 - 1) * 6 = 36 indices.
    EXPECT_EQ(mesh.indices.size(), (mesh.vertices.size() / 2 - 1) * 6);
    // Standing still, the trail runs out; not emitting, nothing new comes.
    for (int i = 0; i < 12; ++i) engine.Step(1.0 / 60);
    EXPECT_LE(trail->positionCount(), 1);
    // Emission goes off before the jump of 50, which is far over the minimum distance and would
    // otherwise record a point.
    trail->emitting = false;
    trail->Clear();
    go->transform().localPosition.x += 50;
    engine.Step(1.0 / 60);
    EXPECT_EQ(trail->positionCount(), 0);
}

TEST(TrailRenderer, RefusesBadValuesFromScriptsAndPrefabs) {
    Engine engine(true);
    testsupport::LogCapture log;
    auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "T", "components": [
        {"type": "TrailRenderer", "time": -1, "startWidth": 6, "endWidth": "wide", "minVertexDistance": 2, "endColor": [1, 0, 0, 0]}]})"));
    auto* t = prefab->GetComponent<TrailRenderer>();
    ASSERT_TRUE(t);
    // The refused time and endWidth keep their defaults, 0.5 and 0, while the valid fields in the
    // same description are applied.
    EXPECT_FLOAT_EQ(t->time(), 0.5f);
    EXPECT_FLOAT_EQ(t->startWidth(), 6);
    EXPECT_FLOAT_EQ(t->endWidth(), 0);
    EXPECT_FLOAT_EQ(t->minVertexDistance(), 2);
    EXPECT_EQ(t->endColor, (Color{1, 0, 0, 0}));
    EXPECT_FALSE(t->raycastTarget);
    EXPECT_FALSE(t->setStartWidth(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(t->setTime(0));
    // Two warnings from the JSON, for time and endWidth, and two from the setter calls just above.
    EXPECT_EQ(log.texts(LogType::Warning).size(), 4u);
    EXPECT_TRUE(log.Contains("TrailRenderer on \"T\": refused time"));
}
