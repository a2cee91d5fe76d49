// Numbers beyond float's range (and NaN, infinities) read from descriptions: each reader refuses
// them, or clamps where its rule is to clamp, without ever converting an out-of-range double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/audio/audio_source.h"
#include "engine/core/float_narrow.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/json_read.h"

namespace {

using namespace engine;
using nlohmann::json;

struct Bad {
    const char* what;
    double value;
    int sign;  // which way a clamping reader goes
};
// The rows straddle the ways a double can fail to be a float. The largest float is about
// 3.4028e38, so 3.5e38 is an ordinary finite double that a check with isfinite alone lets through,
// and converting it with a plain cast is undefined behaviour in C++. NaN has sign 0 because it
// lies on neither side, so the sign checks skip it.
const Bad kBad[] = {
    {"just beyond float", 3.5e38, +1},
    {"just beyond float, negative", -3.5e38, -1},
    {"1e300", 1e300, +1},
    {"largest double, negative", -std::numeric_limits<double>::max(), -1},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    {"infinity", std::numeric_limits<double>::infinity(), +1},
    {"minus infinity", -std::numeric_limits<double>::infinity(), -1},
};

TEST(JsonNumberTest, NarrowingHelpersNeverConvertOutOfRange) {
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(FitsFloat(b.value));
        // Narrowing turns each of these into a non-finite float, so 3.5e38 ends up like infinity,
        // and the sign survives. One isfinite test on the result is then enough for a caller to
        // refuse the value.
        const float n = NarrowToFloat(b.value);
        EXPECT_FALSE(std::isfinite(n));
        if (b.sign) {
            EXPECT_EQ(std::signbit(n), b.sign < 0);
        }
        // Clamping only helps finite input: -3.5e38 becomes the lowest float, but NaN and the
        // infinities stay non-finite, so a caller that clamps still has to handle them.
        const float c = ClampToFloat(b.value);
        if (std::isfinite(b.value)) {
            EXPECT_EQ(c, static_cast<float>(b.sign) * std::numeric_limits<float>::max());
        } else {
            EXPECT_FALSE(std::isfinite(c));
        }
    }
    // The limit is inclusive: the largest float itself fits. The two values below are exact in
    // binary, so comparing them with == is sound.
    EXPECT_TRUE(FitsFloat(std::numeric_limits<float>::max()));
    EXPECT_EQ(NarrowToFloat(1.5), 1.5f);
    EXPECT_EQ(ClampToFloat(-2.25), -2.25f);
}

TEST(JsonNumberTest, InterfaceFieldReaderLeavesTheValue) {
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.what);
        // The JSON value is built in memory, which lets it hold NaN and infinities that JSON text
        // cannot. In "v" a good number comes before the bad one, to catch a reader that stores
        // elements as it goes.
        const json in = {{"f", b.value}, {"i", b.value}, {"v", {1.0, b.value}}, {"c", {b.value, 0, 0, 1}}};
        float f = 7;
        int i = 7;
        Vector2 v{7, 7};
        Color c{0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_FALSE(uijson::Read(in, "f", f));
        EXPECT_FALSE(uijson::Read(in, "i", i));
        EXPECT_FALSE(uijson::Read(in, "v", v));
        EXPECT_FALSE(uijson::Read(in, "c", c));
        EXPECT_EQ(f, 7);
        EXPECT_EQ(i, 7);
        // Still 7 and not 1: the valid first element must not be stored when the second is
        // refused.
        EXPECT_EQ(v.x, 7);
        EXPECT_EQ(c.r, 0.5f);
    }
    // An integer field of a narrow type refuses what it cannot hold.
    uint8_t small = 3;
    // Cast without a check, 300 would wrap to 44 and -1 to 255 in a uint8_t.
    EXPECT_FALSE(uijson::Read(json{{"n", 300}}, "n", small));
    EXPECT_FALSE(uijson::Read(json{{"n", -1}}, "n", small));
    EXPECT_EQ(small, 3);
    EXPECT_TRUE(uijson::Read(json{{"n", 200}}, "n", small));
    EXPECT_EQ(small, 200);
}

TEST(JsonNumberTest, MaterialKeepsItsValuesAndClampsTheQueue) {
    Engine engine(true);
    const int id = Material::PropertyToID("_Cutoff");
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.what);
        Material m("m");
        // Set beforehand so that a skipped number shows as 0.25, apart from both the bad value and
        // the -1 fallback passed to GetFloat below.
        m.SetFloat(id, 0.25f);
        std::string error;
        // Bad numbers do not fail the whole material: the read succeeds and each field deals with
        // its own value.
        ASSERT_TRUE(m.ReadJson(json{{"floats", {{"_Cutoff", b.value}}},
                                    {"colors", {{"_Color", {b.value, 0, 0, 1}}}},
                                    {"textures", {{"_MainTex", {{"texture", "t"}, {"scale", {b.value, 1}}}}}},
                                    {"renderQueue", b.value}},
                               error))
            << error;
        EXPECT_EQ(m.GetFloat(id, -1), 0.25f);
        const Color c = m.GetColor(Material::PropertyToID("_Color"));
        EXPECT_TRUE(std::isfinite(c.r));
        if (std::isfinite(b.value)) {
            // The queue clamps where the float above keeps its value: 1e300 gives kMaxQueue and
            // -3.5e38 gives kMinQueue.
            EXPECT_EQ(m.renderQueue(), b.sign > 0 ? Material::kMaxQueue : Material::kMinQueue) << "a huge queue is the last (or first)";
        }
    }
}

TEST(JsonNumberTest, AnimationReadersRefuseTheDescription) {
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.what);
        std::string error;
        EXPECT_FALSE(AnimationClip::FromJson("c", json{{"length", b.value}}, error));
        EXPECT_FALSE(error.empty());
        // Cleared so that the second check cannot pass on the message left by the first.
        error.clear();
        // The time and the clip length are valid here, which leaves the key's value as the only
        // reason to refuse.
        const json keys = json::array({{{"t", 0}, {"v", b.value}}});
        EXPECT_FALSE(AnimationClip::FromJson("c", json{{"length", 1}, {"curves", {{{"path", ""}, {"property", "x"}, {"keys", keys}}}}}, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(JsonNumberTest, MeshDescriptionIsRefused) {
    for (const auto& b : kBad) {
        if (!std::isfinite(b.value)) continue;  // JSON text holds no NaN or infinity
        SCOPED_TRACE(b.what);
        for (const char* member : {"vertices", "uv"}) {
            // A valid triangle to start from; each pass spoils one number in it, either a vertex
            // coordinate or a texture coordinate.
            json j = {{"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {"triangles", {0, 1, 2}}};
            if (std::string(member) == "vertices") {
                j["vertices"][1][0] = b.value;
            } else {
                j["uv"] = {{0, 0}, {b.value, 0}, {0, 1}};
            }
            // The reader takes bytes, so the number makes a trip through text. 1e300 is legal JSON
            // and parses to a finite double, so only a check against float's range can stop it.
            const std::string text = j.dump();
            std::string error;
            EXPECT_FALSE(Mesh::FromJson("m", std::vector<uint8_t>(text.begin(), text.end()), error)) << member;
            // Matching the message shows that the mesh was refused for the number and not for some
            // other fault in the description.
            EXPECT_NE(error.find("finite numbers"), std::string::npos) << error;
        }
    }
}

TEST(JsonNumberTest, ComponentFieldsRefuseOrClampAsTheirSettersDo) {
    Engine engine(true);
    for (const auto& b : kBad) {
        SCOPED_TRACE(b.what);
        auto go = GameObject::Create("holder");
        auto* ps = go->AddComponent<ParticleSystem>();
        // Neither field is set first, so the 5s expected below are the values a new particle
        // system starts with.
        ps->Deserialize(json{{"duration", b.value}, {"startSpeed", b.value}});
        EXPECT_EQ(ps->duration(), 5);
        EXPECT_EQ(ps->startSpeed(), 5);

        auto trailGo = GameObject::Create("trail");
        auto* trail = trailGo->AddComponent<TrailRenderer>();
        trail->Deserialize(json{{"time", b.value}});
        EXPECT_EQ(trail->time(), 0.5f);

        auto* audio = go->AddComponent<AudioSource>();
        // Starts halfway, so the clamped results 1 and 0 both differ from the value that was there
        // before.
        audio->setVolume(0.5f);
        audio->Deserialize(json{{"volume", b.value}, {"pitch", b.value}});
        EXPECT_TRUE(std::isfinite(audio->volume()));
        EXPECT_TRUE(std::isfinite(audio->pitch()));
        if (std::isfinite(b.value)) {
            EXPECT_EQ(audio->volume(), b.sign > 0 ? 1.0f : 0.0f) << "a huge volume is full volume";
        }

        go->transform().localPosition = {1, 2, 3};
        // A refused vector leaves the whole field alone: x stays 1 from the line above, and w
        // stays 1 from the rotation the transform began with.
        go->transform().Deserialize(json{{"localPosition", {b.value, 0, 0}}, {"localRotation", {0, 0, 0, b.value}}});
        EXPECT_EQ(go->transform().localPosition.x, 1);
        EXPECT_EQ(go->transform().localRotation.w, 1);
        Destroy(go.get());
        Destroy(trailGo.get());
        // Destroy only takes effect during a frame, so this Step is what ends both objects before
        // the next row creates its own.
        engine.Step(0.01);
    }
}

}  // namespace
