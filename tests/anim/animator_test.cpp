/*
 * Tests the animation system from single key sampling up to prefabs loaded with their controllers.
 * Clips and controllers are written as JSON in the tests and built by Clip and Controller;
 * Listener and Sink record what an animator sends or writes. Most animator tests share Rig, whose
 * curves have round values, so that a position tells which state was sampled and at what time.
 * Time moves only through explicit steps, which makes the expected numbers exact up to rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/assets/asset_registry.h"
#include "engine/assets/material.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// A refused clip is reported with the reader's message and returned as null. Text that is not JSON
// at all makes parse throw, which fails the test earlier.
std::shared_ptr<AnimationClip> Clip(const std::string& name, const std::string& json) {
    std::string error;
    auto c = AnimationClip::FromJson(name, nlohmann::json::parse(json), error);
    EXPECT_TRUE(c) << error;
    return c;
}

// The controller's JSON refers to clips by name only; the map supplies the clip for each name
// afterwards.
std::shared_ptr<AnimatorController> Controller(const std::string& json, const std::map<std::string, std::shared_ptr<AnimationClip>>& clips) {
    std::string error;
    auto c = AnimatorController::FromJson("Test", nlohmann::json::parse(json), error);
    EXPECT_TRUE(c) << error;
    // EXPECT_TRUE does not stop the function, so a null controller has to be skipped here.
    if (c)
        for (auto& [n, clip] : clips) c->BindClip(n, clip);
    return c;
}

// Records the messages animation events deliver.
class Listener : public Component {
public:
    // Messages in order of arrival, written as name and argument, for example "Step(idle0)".
    std::vector<std::string> got;
    bool destroyOn = false;
    bool ReceiveMessage(const std::string& method, const std::string& arg) override {
        got.push_back(method + "(" + arg + ")");
        // The message is recorded before the object is destroyed, so the one that triggers the
        // destruction still shows in got.
        if (destroyOn) Destroy(&gameObject());
        return true;
    }
};

// A component taking one animated value of its own ("glow").
class Sink : public Component, public IAnimatedPropertyTarget {
public:
    float glow = 0;
    // False for any other name tells the caller that this component does not own the property.
    bool GetAnimatedFloat(std::string_view p, float& v) const override {
        if (p != "glow") return false;
        v = glow;
        return true;
    }
    bool SetAnimatedFloat(std::string_view p, float v) override {
        if (p != "glow") return false;
        glow = v;
        return true;
    }
};

// Shared graph for the transition tests. Walk to Idle has two conditions, which tests that both
// are required. Walk and Fast play the same clip, so only the state's speed differs. Pose has no
// clip and leaves at exit time 0. The "*" transition starts from any state, so a level left at 3
// would keep leading to Jump.
const char* kTwoStates = R"({
  "parameters": [{"name": "go", "type": "trigger"}, {"name": "run", "type": "bool"},
                 {"name": "level", "type": "int", "default": 0}, {"name": "speed", "type": "float"}],
  "layers": [{"name": "Base", "defaultState": "Idle",
    "states": [{"name": "Idle", "clip": "idle"}, {"name": "Walk", "clip": "walk"}, {"name": "Jump", "clip": "jump"},
               {"name": "Fast", "clip": "walk", "speed": 2}, {"name": "Pose"}],
    "transitions": [
      {"from": "Idle", "to": "Walk", "conditions": [{"parameter": "go", "mode": "if"}]},
      {"from": "Walk", "to": "Idle", "conditions": [{"parameter": "run", "mode": "ifNot"}, {"parameter": "level", "mode": "less", "threshold": 0}]},
      {"from": "Walk", "to": "Fast", "conditions": [{"parameter": "speed", "mode": "greater", "threshold": 1.5}]},
      {"from": "Jump", "to": "Idle", "exitTime": 1},
      {"from": "Pose", "to": "Idle", "exitTime": 0},
      {"from": "*", "to": "Jump", "conditions": [{"parameter": "level", "mode": "equals", "threshold": 3}]}
    ]}]})";

// One object with an animator on the shared graph and a listener for its clip events. Members are
// built in the order declared, so the engine exists before the object and outlives it.
struct Rig {
    Engine engine{true};
    std::shared_ptr<GameObject> go = GameObject::Create("Hero");
    Animator* animator = go->AddComponent<Animator>();
    Listener* listener = go->AddComponent<Listener>();
    Rig() {
        // In Idle, x is ten times the position within the cycle, so 2.5 means a quarter of the way
        // through.
        auto idle = Clip("idle", R"({"length": 1, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 10}]}],
                                      "events": [{"time": 0, "function": "Step", "parameter": "idle0"}, {"time": 0.5, "function": "Step", "parameter": "idle.5"}]})");
        // A single key makes x a constant 100, far from anything Idle can produce.
        auto walk = Clip("walk", R"({"length": 2, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 100}]}]})");
        // No "loop" here, and the event sits exactly on the clip's end, so leaving by exit time
        // must not lose it.
        auto jump = Clip("jump", R"({"length": 0.5, "curves": [{"property": "position.y", "keys": [{"t": 0, "v": 0}, {"t": 0.5, "v": 5}]}],
                                      "events": [{"time": 0.5, "function": "Land", "parameter": ""}]})");
        animator->controller = Controller(kTwoStates, {{"idle", idle}, {"walk", walk}, {"jump", jump}});
    }
    // Asks for each known name in turn, since the state info is compared by name; "?" means that
    // none matched.
    std::string State() {
        auto info = animator->GetCurrentAnimatorStateInfo(0);
        for (const char* n : {"Idle", "Walk", "Jump", "Fast", "Pose"})
            if (info.IsName(n)) return n;
        return "?";
    }
};

}  // namespace

TEST(AnimationClip, SamplesKeysLinearAndConstant) {
    // A key's mode governs the stretch up to the next key: 0 to 1 rises to 10, 1 to 2 holds 10,
    // and 2 to 4 falls from 20 to 0, so t = 3 gives 10.
    const std::vector<Keyframe> keys = {{0, 0, KeyInterpolation::Linear}, {1, 10, KeyInterpolation::Constant}, {2, 20, KeyInterpolation::Linear}, {4, 0, KeyInterpolation::Linear}};
    struct Case {
        float t, want;
    } cases[] = {{-1, 0}, {0, 0}, {0.25f, 2.5f}, {1, 10}, {1.5f, 10}, {1.999f, 10}, {2, 20}, {3, 10}, {4, 0}, {9, 0}};
    // Times before the first and after the last key give that key's value. At 1.999 the constant
    // key still holds, and at 2 the next value applies at once.
    for (auto c : cases) EXPECT_FLOAT_EQ(SampleKeys(keys, c.t), c.want) << "t=" << c.t;
    // No keys at all read as 0, and a lone key gives its value even before its own time.
    EXPECT_FLOAT_EQ(SampleKeys({}, 1), 0);
    EXPECT_FLOAT_EQ(SampleKeys({{3, 7, KeyInterpolation::Linear}}, 0), 7);
    // Keys out of order in a file are sorted when read.
    auto clip = Clip("c", R"({"curves": [{"property": "position.x", "keys": [{"t": 1, "v": 10}, {"t": 0, "v": 0}]}]})");
    // Once sorted the curve runs from 0 to 10, hence 5 in the middle.
    EXPECT_FLOAT_EQ(SampleKeys(clip->curves[0].keys, 0.5f), 5);
}

// Each description must be refused with a message containing the given fragment. The fragment
// shows which check spoke, so a case cannot pass on an unrelated error.
TEST(AnimationClip, RefusesBrokenDescriptions) {
    struct Case {
        const char* json;
        const char* fragment;
    } cases[] = {
        {R"([])", "JSON object"},
        {R"({"length": -1})", "length"},
        {R"({"length": 1e30})", "length"},
        {R"({"loop": 1})", "loop"},
        {R"({"curves": [{"keys": [{"t": 0, "v": 0}]}]})", "property"},
        {R"({"curves": [{"property": "position.x", "keys": []}]})", "keys"},
        {R"({"curves": [{"property": "position.x", "keys": [{"t": 0}]}]})", "key 0"},
        {R"({"curves": [{"property": "position.x", "keys": [{"t": 0, "v": 1, "interp": "cubic"}]}]})", "cubic"},
        {R"({"events": [{"time": -1, "function": "F"}]})", "event 0"},
        {R"({"events": [{"time": 1}]})", "function"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(AnimationClip::FromJson("x", nlohmann::json::parse(c.json), error)) << c.json;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.json << " -> " << error;
    }
    std::string error;
    // A brace followed by a letter cannot be parsed; FromBytes has to report this through error
    // instead of letting an exception out.
    std::vector<uint8_t> notJson = {'{', 'x'};
    EXPECT_FALSE(AnimationClip::FromBytes("x", notJson, error));
    EXPECT_EQ(error, "animation clip is not JSON");
}

// The same method for controllers: missing parts, duplicate names, references to undeclared states
// or parameters, and values out of range. A transition with neither conditions nor an exit time is
// refused too.
TEST(AnimatorController, RefusesBrokenDescriptions) {
    struct Case {
        const char* json;
        const char* fragment;
    } cases[] = {
        {R"({})", "layers"},
        {R"({"layers": [{"states": [{"name": "A"}]}]})", "name"},
        {R"({"layers": [{"name": "L", "states": []}]})", "at least one state"},
        {R"({"layers": [{"name": "L", "states": [{"name": "A"}, {"name": "A"}]}]})", "unique"},
        {R"({"layers": [{"name": "L", "defaultState": "B", "states": [{"name": "A"}]}]})", "defaultState"},
        {R"({"layers": [{"name": "L", "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "Z", "exitTime": 1}]}]})", "\"to\""},
        {R"({"layers": [{"name": "L", "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]}]})", "neither"},
        {R"({"layers": [{"name": "L", "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "p", "mode": "if"}]}]}]})", "no declared parameter"},
        {R"({"parameters": [{"name": "p", "type": "bool"}], "layers": [{"name": "L", "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "p", "mode": "maybe"}]}]}]})", "mode"},
        {R"({"parameters": [{"name": "p", "type": "string"}], "layers": [{"name": "L", "states": [{"name": "A"}]}]})", "type"},
        {R"({"layers": [{"name": "L", "weight": 2, "states": [{"name": "A"}]}]})", "weight"},
        {R"({"layers": [{"name": "L", "states": [{"name": "A"}]}, {"name": "L", "states": [{"name": "A"}]}]})", "two layers"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(AnimatorController::FromJson("x", nlohmann::json::parse(c.json), error)) << c.json;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.json << " -> " << error;
    }
}

TEST(AnimatorController, HashesAreCrc32OfTheNameAsSignedIntegers) {
    // 0xCBF43926 is the well-known CRC-32 check value for "123456789". Its top bit is set, so the
    // signed hash is negative.
    EXPECT_EQ(AnimatorHash("123456789"), static_cast<std::int32_t>(0xCBF43926u));
    auto c = Controller(R"({"layers": [{"name": "Base Layer", "states": [{"name": "Idle"}]}]})", {});
    // The short hash covers the state name alone, the full one the layer name, a dot and the state
    // name.
    EXPECT_EQ(c->layers[0].states[0].shortNameHash, AnimatorHash("Idle"));
    EXPECT_EQ(c->layers[0].states[0].fullPathHash, AnimatorHash("Base Layer.Idle"));
    EXPECT_EQ(Animator::StringToHash("Base Layer.Idle"), AnimatorHash("Base Layer.Idle"));
}

TEST(Animator, LoopingStateReportsGrowingNormalizedTimeAndSamplesCurves) {
    Rig r;
    // A quarter second of a one-second clip: normalised time 0.25 and x = 2.5.
    r.engine.Step(0.25);
    auto info = r.animator->GetCurrentAnimatorStateInfo(0);
    // A state answers to its short name and to its name with the layer in front.
    EXPECT_TRUE(info.IsName("Idle"));
    EXPECT_TRUE(info.IsName("Base.Idle"));
    EXPECT_EQ(info.fullPathHash, AnimatorHash("Base.Idle"));
    EXPECT_EQ(info.shortNameHash, AnimatorHash("Idle"));
    EXPECT_TRUE(info.loop);
    EXPECT_FLOAT_EQ(info.length, 1);
    EXPECT_NEAR(info.normalizedTime, 0.25, 1e-6);
    EXPECT_NEAR(r.go->transform().localPosition.x, 2.5, 1e-4);
    // Five more steps make 1.5 s. The normalised time keeps counting past 1, while sampling uses
    // only the fraction 0.5, so x is 5 again in the second cycle.
    for (int i = 0; i < 5; ++i) r.engine.Step(0.25);
    info = r.animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_NEAR(info.normalizedTime, 1.5, 1e-6);
    EXPECT_NEAR(r.go->transform().localPosition.x, 5, 1e-4);
    // Speed scales the clock; 0 holds it.
    r.animator->speed = 0;
    r.engine.Step(0.25);
    EXPECT_NEAR(r.animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.5, 1e-6);
}

TEST(Animator, TransitionsOnParametersAndExitTimes) {
    Rig r;
    testsupport::LogCapture log;
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Idle");
    r.animator->SetTrigger("go");
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Walk");
    // With run false the first condition for leaving Walk holds already; only level, still 0 and
    // not below 0, keeps the state there.
    EXPECT_FALSE(r.animator->GetBool("run"));
    // The trigger was used up by the transition.
    r.animator->Play("Idle");
    // A trigger still set would lead straight back to Walk in this step.
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Idle");
    r.animator->SetTrigger("go");
    r.engine.Step(0.1);
    ASSERT_EQ(r.State(), "Walk");
    // Both conditions must hold.
    r.animator->SetInteger("level", -1);
    // Now level is below 0 but run is true, so the other condition blocks the way to Idle.
    r.animator->SetBool("run", true);
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Walk");
    // 2 is above the threshold of 1.5, which opens the transition from Walk to Fast.
    r.animator->SetFloat("speed", 2);
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Fast");
    // This is the speed given to the state in the graph, not the parameter of the same name that
    // was just set to 2 as well.
    EXPECT_FLOAT_EQ(r.animator->GetCurrentAnimatorStateInfo(0).speed, 2);
    // From any state, and back by exit time once the non-looping clip ended.
    r.animator->SetInteger("level", 3);
    r.engine.Step(0.1);
    ASSERT_EQ(r.State(), "Jump");
    // Without this reset the any-state transition would still hold when Jump is left, and Idle
    // could not last.
    r.animator->SetInteger("level", 0);
    r.engine.Step(0.25);
    EXPECT_EQ(r.State(), "Jump");
    // Half of the 0.5 s clip gives half of 5. The step that entered Jump therefore used up none of
    // its time.
    EXPECT_NEAR(r.go->transform().localPosition.y, 2.5, 1e-4);
    // The clip reaches its end: the event at 0.5 is delivered and the exit time of 1 is met in the
    // same step.
    r.engine.Step(0.25);
    EXPECT_EQ(r.State(), "Idle");
    // Land being last also shows that Idle's event at time 0 was not sent in the step that entered
    // Idle.
    EXPECT_EQ(r.listener->got.back(), "Land()");
    // Unknown parameters and states change nothing and say so.
    r.animator->SetBool("nope", true);
    // "run" is declared, but as a bool, so setting it as a float must be refused like an unknown
    // name.
    r.animator->SetFloat("run", 1);
    EXPECT_FALSE(r.animator->Play("Nope"));
    EXPECT_TRUE(log.Contains("no bool parameter \"nope\""));
    EXPECT_TRUE(log.Contains("no float parameter \"run\""));
    EXPECT_TRUE(log.Contains("no state \"Nope\""));
}

// Pose has no clip and so no length. Its normalised time must read as 0, not as the result of a
// division by zero, and its exit time of 0 counts as reached in the next step.
TEST(Animator, ZeroLengthStateLeavesByExitTimeInOneFrame) {
    Rig r;
    r.engine.Step(0.1);
    ASSERT_TRUE(r.animator->Play("Pose"));
    auto info = r.animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Pose"));
    EXPECT_FLOAT_EQ(info.length, 0);
    EXPECT_FLOAT_EQ(info.normalizedTime, 0);
    r.engine.Step(0.1);
    EXPECT_EQ(r.State(), "Idle");
}

TEST(Animator, CrossFadeBlendsOldIntoNew) {
    Rig r;
    // The third argument is a normalised start time: half of Idle's cycle.
    r.animator->Play("Idle", 0, 0.5f);  // x = 5
    // A tiny step makes Idle the sampled state before the fade and leaves it at 0.5001.
    r.engine.Step(0.0001);
    ASSERT_TRUE(r.animator->CrossFadeInFixedTime("Walk", 1.0f));  // towards x = 100
    r.engine.Step(0.25);
    // Half of the one-second fade has passed. Until it ends the old state remains the current one
    // and the target is reported as the next.
    r.engine.Step(0.25);
    EXPECT_TRUE(r.animator->IsInTransition(0));
    EXPECT_TRUE(r.animator->GetNextAnimatorStateInfo(0).IsName("Walk"));
    EXPECT_EQ(r.State(), "Idle");
    // Idle at 1.0 (x = 10 wraps to 0 at the cycle end: 0.5001 + 0.5 -> 0.0001 of the next cycle), half way to 100.
    const float idleX = 10 * 0.0001f;
    // Idle goes on playing during the fade, so its share is about 0.001 and the blend comes to
    // about 50.
    EXPECT_NEAR(r.go->transform().localPosition.x, idleX + (100 - idleX) * 0.5f, 0.01);
    r.engine.Step(0.25);
    // The fade reaches its full second: Walk becomes the current state and Idle no longer
    // contributes to x.
    r.engine.Step(0.25);
    EXPECT_FALSE(r.animator->IsInTransition(0));
    EXPECT_EQ(r.State(), "Walk");
    EXPECT_NEAR(r.go->transform().localPosition.x, 100, 1e-3);
    // Play ends a fade at once.
    r.animator->CrossFade("Idle", 0.5f);
    // True without a step in between, so the fade counts from the call itself.
    EXPECT_TRUE(r.animator->IsInTransition(0));
    r.animator->Play("Jump");
    EXPECT_FALSE(r.animator->IsInTransition(0));
}

// Each case advances a new rig by the listed steps and compares the whole message list. Landing
// exactly on an event fires it: 0.1 + 0.4 reaches 0.5. Going from 0.3 to 1.3 crosses 0.5 and then
// the start of the next cycle, and four steps of 0.3 must give the same list as that one long
// frame.
TEST(Animator, ClipEventsFireOncePerCrossingAcrossLoops) {
    struct Case {
        std::vector<double> steps;
        std::vector<std::string> want;
    } cases[] = {
        // The event at 0 fires on the first frame; the one at 0.5 when crossed.
        {{0.1}, {"Step(idle0)"}},
        {{0.1, 0.4}, {"Step(idle0)", "Step(idle.5)"}},
        {{0.1, 0.39, 0.01}, {"Step(idle0)", "Step(idle.5)"}},
        // A frame past a whole cycle fires each crossing once, in order.
        {{0.3, 1.0}, {"Step(idle0)", "Step(idle.5)", "Step(idle0)"}},
        {{0.3, 0.3, 0.3, 0.3}, {"Step(idle0)", "Step(idle.5)", "Step(idle0)"}},
    };
    for (auto& c : cases) {
        Rig r;
        // The animator is driven directly, so no other part of an engine frame plays a role.
        for (double dt : c.steps) r.animator->Advance(dt);
        EXPECT_EQ(r.listener->got, c.want);
    }
}

TEST(Animator, DeliveryStopsWhenAReceiverDestroysTheObject) {
    Rig r;
    // Added after the rig's listener, so it is next in line for the first event when the object is
    // destroyed.
    auto* second = r.go->AddComponent<Listener>();
    r.listener->destroyOn = true;
    r.animator->Advance(0.6);  // two events due; the first receiver destroys the object
    // Neither the event at 0.5 nor the second listener is reached: delivery ends for remaining
    // events and remaining receivers alike.
    EXPECT_EQ(r.listener->got, std::vector<std::string>{"Step(idle0)"});
    EXPECT_TRUE(second->got.empty());
    // A full frame after the destruction must run through as well.
    r.engine.Step(0.1);
}

// One clip on the parent drives several kinds of target on a child: the graphic's colour, its
// material, a component's own value and the transform. The curves find the child by its name,
// "Eye".
TEST(Animator, AnimatesGraphicsMaterialsAndSinksOnChildren) {
    Engine engine(true);
    auto go = GameObject::Create("Face");
    auto child = GameObject::Create("Eye");
    child->transform().SetParent(&go->transform(), false);
    auto* image = child->AddComponent<Image>();
    // The test keeps its own pointer to the material, to check later that the original was left
    // alone.
    auto shared = std::make_shared<Material>("UI/Default");
    shared->SetFloat("_Speed", 1);
    image->material = shared;
    auto* sink = child->AddComponent<Sink>();
    auto* animator = go->AddComponent<Animator>();
    auto clip = Clip("c", R"({"length": 1, "curves": [
        {"path": "Eye", "property": "color.a", "keys": [{"t": 0, "v": 1}, {"t": 1, "v": 0}]},
        {"path": "Eye", "property": "material._Speed", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 8}]},
        {"path": "Eye", "property": "material._Tint.g", "keys": [{"t": 0, "v": 0.5}]},
        {"path": "Eye", "property": "material._MainTex_ST.z", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 0.5}]},
        {"path": "Eye", "property": "glow", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 4}]},
        {"path": "Eye", "property": "scale.y", "keys": [{"t": 0, "v": 1}, {"t": 0.5, "v": 0.1, "interp": "constant"}, {"t": 1, "v": 1}]},
        {"path": "Missing", "property": "position.x", "keys": [{"t": 0, "v": 1}]}]})");
    animator->controller = Controller(R"({"layers": [{"name": "Base", "states": [{"name": "Blink", "clip": "c"}]}]})", {{"c", clip}});
    testsupport::LogCapture log;
    // Ends at 0.75 of the clip, from which the values below follow: alpha 1 - 0.75, _Speed 0.75 *
    // 8, glow 0.75 * 4.
    for (int i = 0; i < 3; ++i) engine.Step(0.25);
    EXPECT_NEAR(image->color.a, 0.25, 1e-5);
    // An assertion, because the checks that follow would mean nothing if both pointers named the
    // same material.
    ASSERT_NE(image->material, shared);  // the object's own copy is animated
    EXPECT_FLOAT_EQ(shared->GetFloat("_Speed"), 1);
    EXPECT_NEAR(image->material->GetFloat("_Speed"), 6, 1e-4);
    EXPECT_NEAR(image->material->GetColor("_Tint").g, 0.5, 1e-6);
    // The z part of _MainTex_ST is the texture's x offset: 0.75 of the way to 0.5 gives 0.375.
    EXPECT_NEAR(image->material->GetTextureOffset("_MainTex").x, 0.375, 1e-6);
    EXPECT_FLOAT_EQ(shared->GetTextureOffset("_MainTex").x, 0);
    EXPECT_NEAR(sink->glow, 3, 1e-4);
    // The key at 0.5 is constant, so 0.1 holds until the key at 1 instead of rising again.
    EXPECT_NEAR(child->transform().localScale.y, 0.1, 1e-6);
    // A curve whose path leads nowhere is logged, and the other curves still apply.
    EXPECT_TRUE(log.Contains("animates \"position.x\" of \"Missing\", which is not there"));
}

TEST(Animator, LayersBlendByWeight) {
    Engine engine(true);
    auto go = GameObject::Create("A");
    auto* animator = go->AddComponent<Animator>();
    // Both clips hold one constant value, so the result depends on the layer weights alone.
    auto base = Clip("base", R"({"length": 1, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 10}]}]})");
    auto over = Clip("over", R"({"length": 1, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 20}]}]})");
    animator->controller = Controller(R"({"layers": [{"name": "Base", "states": [{"name": "A", "clip": "base"}]},
                                                     {"name": "Top", "weight": 0.25, "states": [{"name": "B", "clip": "over"}]}]})",
                                      {{"base", base}, {"over", over}});
    engine.Step(0.1);
    // The upper layer pulls a quarter of the way from 10 to 20. With weight 1, below, it replaces
    // the lower value entirely.
    EXPECT_NEAR(go->transform().localPosition.x, 12.5, 1e-4);
    animator->SetLayerWeight(1, 1);
    engine.Step(0.1);
    EXPECT_NEAR(go->transform().localPosition.x, 20, 1e-4);
    EXPECT_EQ(animator->layerCount(), 2);
    EXPECT_EQ(animator->GetLayerName(1), "Top");
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(1).IsName("Top.B"));
    // "A" exists only in layer 0, so asking for it in layer 1 fails. The full path after it finds
    // the state in layer 1 without a layer argument.
    EXPECT_FALSE(animator->Play("A", 1));
    EXPECT_TRUE(animator->Play("Top.B"));
}

TEST(Animator, LoadsAsAssetsWithClipsAndPrefabsFromTheSameStore) {
    Engine engine(true);
    // A small chain of assets: Card names the controller Face, and Face names the clips Blink and
    // Gone, the second of which is not in the store.
    std::map<std::string, std::string> store = {
        {"Blink", R"({"length": 1, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 1}]}]})"},
        {"Face", R"({"layers": [{"name": "Base", "states": [{"name": "Blink", "clip": "Blink"}, {"name": "Lost", "clip": "Gone"}]}]})"},
        {"Card", R"({"name": "Card", "components": [{"type": "Animator", "controller": "Face", "speed": 2}]})"},
    };
    testsupport::LogCapture log;
    auto& registry = AssetRegistry::Instance();
    // Declared before it is assigned because the lambda captures it by reference and hands it on
    // to Decode; this is how a loaded asset loads the ones it names.
    AssetSiblingLoader siblings;
    siblings = [&](const std::string& name, std::string_view tag) -> std::shared_ptr<Object> {
        auto it = store.find(name);
        // Null reports a missing asset, as happens here for Gone.
        if (it == store.end()) return nullptr;
        std::vector<uint8_t> bytes(it->second.begin(), it->second.end());
        std::string error;
        return registry.Decode(name, tag, bytes, siblings, error);
    };
    auto prefab = std::dynamic_pointer_cast<GameObject>(siblings("Card", "GameObject"));
    ASSERT_TRUE(prefab);
    auto* a = prefab->GetComponent<Animator>();
    // Stops the test here if the component or its controller is absent, since the lines below
    // dereference both.
    ASSERT_TRUE(a && a->controller);
    EXPECT_FLOAT_EQ(a->speed, 2);
    EXPECT_TRUE(a->controller->layers[0].states[0].clip);
    // The missing clip leaves its state empty and is logged; the rest of the controller still
    // loads.
    EXPECT_FALSE(a->controller->layers[0].states[1].clip);
    EXPECT_TRUE(log.Contains("clip \"Gone\" not found"));
    // A clone shares the controller and plays on its own.
    auto live = Instantiate(*prefab);
    engine.Step(0.25);
    // The prefab's speed of 2 carries over to the clone: 0.25 s counts as 0.5 s of a one-second
    // clip, so x and the normalised time are both 0.5.
    EXPECT_NEAR(live->transform().localPosition.x, 0.5, 1e-4);
    EXPECT_NEAR(live->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5, 1e-5);
}
