/*
 * Drives the slider, spring, camera and window-animation components through a headless style of
 * test: a component is set up, the engine is stepped by hand, and the resulting transform, colour,
 * label or callback record is compared with worked-out values. Time moves only when a test steps
 * the engine, so the expected positions follow from the frame length and the step durations. The
 * order of setup matters for window animations, because whether an object named "App" exists when
 * a window starts decides if it plays by itself. The last test needs no engine and checks the
 * Euler and quaternion conversions that the rotation step's expected angle relies on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/rotation.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "support/shell_fixture.h"
#include "visual/camera_tween.h"
#include "visual/play_fly_anim.h"
#include "visual/slider_ctrl.h"
#include "visual/ui_tween_spring.h"

using namespace engine;
using GameLogic::ChangeTween;
using GameLogic::ChangeType;
using GameLogic::SequeueType;

namespace {

// One frame in seconds. Expected values below are derived from it, so changing it moves the easing
// and start-value results too.
constexpr double kDt = 1.0 / 60.0;

// Tests that want a window to wait for PlayAnim call InGame before the first frame; the others
// leave it out, and the window then plays on its first frame.
class UiTweenTest : public testsupport::ShellTest {
protected:
    // Windows inside the running game: PlayFlyAnim waits to be told to play.
    void InGame() { app = GameObject::Create("App"); }
    // Held by the fixture so that the object stays referenced until the test ends, not just until
    // InGame returns.
    std::shared_ptr<GameObject> app;
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Step(kDt);
    }
};

// ---- SliderCtrl ----

TEST_F(UiTweenTest, PercentLabelIsTheWholePercentRoundedDown) {
    struct Case { float value; const char* text; };
    // The stored float 0.29f lies slightly below 0.29, so cutting off its product with 100 in
    // double precision would give 28; the table requires 29. 0.999f must stay at 99%, so a full
    // label means a full bar.
    const Case cases[] = {{0.456f, "45%"}, {0, "0%"}, {0.29f, "29%"}, {0.999f, "99%"}, {1, "100%"}, {0.004f, "0%"}};
    for (const Case& c : cases) EXPECT_EQ(GameLogic::SliderCtrl::PercentText(c.value), c.text) << c.value;
}

// Builds a Progress object with two children, Bar and Label, and a controller on the root. The
// child names matter: the cloning test looks them up again with Find. The raw pointers are
// borrowed from the components, so use them only while the rig lives.
struct SliderRig {
    std::shared_ptr<GameObject> root = GameObject::Create("Progress");
    Slider* slider;
    Text* label;
    GameLogic::SliderCtrl* ctrl;
    SliderRig() {
        auto bar = GameObject::Create("Bar");
        bar->transform().SetParent(&root->transform());
        slider = bar->AddComponent<Slider>();
        auto text = GameObject::Create("Label");
        text->transform().SetParent(&root->transform());
        label = text->AddComponent<Text>();
        ctrl = root->AddComponent<GameLogic::SliderCtrl>();
        // The controller gets its references by hand here; they point at child objects, which is
        // what makes the cloning test meaningful.
        ctrl->slider = Ref<Slider>::FromRaw(slider);
        ctrl->progress = Ref<Text>::FromRaw(label);
    }
};

TEST_F(UiTweenTest, SliderCtrlSetValueMovesBarAndLabelAtOnce) {
    SliderRig rig;
    rig.ctrl->SetValue(0.456f);
    // Checked before any frame has run, so SetValue itself has to write both the bar and the
    // label.
    EXPECT_FLOAT_EQ(rig.slider->value(), 0.456f);
    EXPECT_EQ(rig.label->text, "45%");
    Frames(5);  // already there: nothing moves
    EXPECT_FLOAT_EQ(rig.slider->value(), 0.456f);
}

TEST_F(UiTweenTest, SliderCtrlEasesTowardsTheTargetByFiveTimesTheFrameTimeAndStopsWithinHalfAPercent) {
    SliderRig rig;
    Frames(1);  // start
    // Progress is given as a count and a maximum: 1 of 2 makes the target 0.5. Only the target
    // changes here; the bar follows in later frames.
    rig.ctrl->UpdateValue(1, 2);
    EXPECT_FLOAT_EQ(rig.ctrl->cur, 0.5f);
    Frames(1);
    // A frame covers 5/60, or one twelfth, of the remaining gap: from 0 towards 0.5 the first
    // frame reaches about 0.0417, labelled 4%.
    float expected = 0.5f * static_cast<float>(kDt * 5);
    EXPECT_NEAR(rig.slider->value(), expected, 1e-6);
    EXPECT_EQ(rig.label->text, GameLogic::SliderCtrl::PercentText(expected));
    // The gap shrinks to 11/12 of itself per frame, so it falls from 0.5 to below 0.005 after
    // about 53 frames; 120 leave ample room.
    Frames(120);
    float settled = rig.slider->value();
    EXPECT_LT(std::abs(settled - 0.5f), 0.005f);
    EXPECT_GE(std::abs(settled - 0.5f), 0.0f);
    Frames(30);
    EXPECT_EQ(rig.slider->value(), settled);  // stopped once close enough
    // The bar rests just short of its target, at about 0.495, and rounding down turns that into
    // 49% instead of 50%.
    EXPECT_EQ(rig.label->text, "49%");

    rig.ctrl->UpdateValue(3, 0);  // no range: the target stays
    EXPECT_FLOAT_EQ(rig.ctrl->cur, 0.5f);
    rig.ctrl->UpdateValue(2.5f);  // targets stay within the bar
    EXPECT_FLOAT_EQ(rig.ctrl->cur, 1.0f);
}

TEST_F(UiTweenTest, SliderCtrlClonedFromAPrefabFindsItsBarAndLabel) {
    SliderRig rig;
    rig.ctrl->cur = 0.25f;
    auto clone = Instantiate(*rig.root);
    auto* ctrl = clone->GetComponent<GameLogic::SliderCtrl>();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_FLOAT_EQ(ctrl->cur, 0.25f);
    ASSERT_TRUE(ctrl->slider);
    // The clone's references must lead to its own children. If they still led to the original's,
    // moving the clone's progress would change the wrong bar.
    EXPECT_EQ(ctrl->slider.get(), clone->transform().Find("Bar")->gameObject().GetComponent<Slider>());
    EXPECT_EQ(ctrl->progress.get(), clone->transform().Find("Label")->gameObject().GetComponent<Text>());
}

// ---- UITweenSpring ----

TEST_F(UiTweenTest, ReboundFlipsAndScalesTheChosenAxesOnly) {
    struct Case { int type; Vector3 expected; };
    // The type works as a set of bits: 1 selects x, 2 selects y and 4 selects z. Type 3 with
    // factor 0.5 turns {2, 4, 6} into {-1, -2, 6}. Types 0 and 8 contain none of these bits and
    // leave the momentum alone.
    const Case cases[] = {{3, {-1, -2, 6}}, {1, {-1, 4, 6}}, {4, {2, 4, -3}}, {7, {-1, -2, -3}}, {0, {2, 4, 6}}, {8, {2, 4, 6}}};
    for (const Case& c : cases) {
        auto go = GameObject::Create("Scroll");
        auto* spring = go->AddComponent<GameLogic::UITweenSpring>();
        // With an amount of 1 the start momentum equals the vector passed in, which keeps the
        // expected numbers free of another factor.
        spring->MomentumAmount = 1;
        spring->LerpMomentum({2, 4, 6});
        spring->Rebound(c.type, 0.5f);
        EXPECT_EQ(spring->startMomentum(), c.expected) << "type " << c.type;
    }
}

TEST_F(UiTweenTest, SpringMomentumDecaysQuadraticallyAndStaysAtZeroAfterItsDuration) {
    auto go = GameObject::Create("Scroll");
    auto* spring = go->AddComponent<GameLogic::UITweenSpring>();
    spring->Strength = 0.35f;  // duration MomentumAmount / Strength = 1 s
    spring->LerpMomentum({10, 0, 0});
    // The start momentum is the input times MomentumAmount: 10 * 0.35 = 3.5.
    EXPECT_FLOAT_EQ(spring->Momentum.x, 3.5f);
    EXPECT_DOUBLE_EQ(spring->duration(), 1.0);
    // The momentum left is the start value times the square of the remaining share of the
    // duration: at 0.5 s that is 0.5 squared, or 0.25, and at 0.75 s it is 0.25 squared, or
    // 0.0625.
    engine->Step(0.5);
    EXPECT_NEAR(spring->Momentum.x, 3.5f * 0.25f, 1e-5);
    engine->Step(0.25);
    EXPECT_NEAR(spring->Momentum.x, 3.5f * 0.0625f, 1e-5);
    engine->Step(0.3);
    EXPECT_EQ(spring->Momentum.x, 0.0f);
    // The square of a negative remainder is positive: without a stop at the end, 1.35 s would give
    // 0.35 squared, about 0.12 of the start value.
    engine->Step(0.3);  // 1.35 s: no growing back
    EXPECT_EQ(spring->Momentum.x, 0.0f);
    // Without IsUseCallBack the spring stays enabled after it has run out, unlike in the next
    // test.
    EXPECT_TRUE(spring->enabled());
}

TEST_F(UiTweenTest, SpringWithCallbacksReportsEachFrameThenEndsOnceAndDisablesItself) {
    auto go = GameObject::Create("Scroll");
    auto* spring = go->AddComponent<GameLogic::UITweenSpring>();
    spring->IsUseCallBack = true;
    spring->Strength = 0.35f;
    std::vector<float> updates;
    int ends = 0;
    spring->OnUpdate = [&](Vector3 m) { updates.push_back(m.y); };
    spring->OnMoveEnd = [&] { ++ends; };
    spring->LerpMomentum({0, 1, 0});
    // The frames land at 0.3, 0.6, 0.9 and 1.2 s of a 1 s spring. The first three report through
    // OnUpdate; the fourth passes the end and calls OnMoveEnd instead, hence three updates and one
    // end.
    for (int i = 0; i < 4; ++i) engine->Step(0.3);
    ASSERT_EQ(updates.size(), 3u);
    // After 0.3 s the remaining share is 0.7, and 0.7 squared is 0.49.
    EXPECT_NEAR(updates[0], 0.35f * 0.49f, 1e-5);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(spring->enabled());
    EXPECT_EQ(spring->Momentum, Vector3::zero());
    engine->Step(0.3);
    EXPECT_EQ(ends, 1);
}

// ---- CameraTween ----

TEST_F(UiTweenTest, CameraDriftsThroughTheThreeOffsetsAndBackForever) {
    auto cam = GameObject::Create("Main Camera");
    cam->transform().localPosition = {1, 1, -10};
    auto* drift = cam->AddComponent<GameLogic::CameraTween>();
    drift->randomTargetPos1 = {2, 0, 0};
    drift->randomTargetPos2 = {0, 3, 0};
    drift->randomTargetPos3 = {0, 0, 4};
    drift->duration = 1;
    engine->StepSeconds(1.0);
    EXPECT_EQ(drift->sequence(), nullptr);  // waits a second first
    // The wait may end a frame or so after the full second, so up to three more frames are allowed
    // instead of relying on an exact one.
    for (int i = 0; i < 3 && !drift->sequence(); ++i) Frames(1);
    ASSERT_NE(drift->sequence(), nullptr);
    // Creating the sequence must not move the camera yet; the stops below are timed from this
    // moment.
    EXPECT_EQ(cam->transform().position(), (Vector3{1, 1, -10}));
    const Vector3 home{1, 1, -10};
    // Offsets are added to the camera's starting position, so {2, 0, 0} leads to {3, 1, -10}. Each
    // leg lasts one second and each offset is followed by a return home. The seventh stop repeats
    // the first, which shows that the loop starts over.
    const Vector3 stops[] = {{3, 1, -10}, home, {1, 4, -10}, home, {1, 1, -6}, home, {3, 1, -10}};
    for (const Vector3& stop : stops) {
        engine->StepSeconds(1.0);
        Vector3 p = cam->transform().position();
        EXPECT_NEAR(p.x, stop.x, 1e-3);
        EXPECT_NEAR(p.y, stop.y, 1e-3);
        EXPECT_NEAR(p.z, stop.z, 1e-3);
    }
    // The drift dies with its component.
    DestroyImmediate(drift);
    Vector3 before = cam->transform().position();
    // The camera was at the first offset and due to head home, so a tween still running would show
    // as movement within this half second.
    engine->StepSeconds(0.5);
    EXPECT_EQ(cam->transform().position(), before);
}

// ---- PlayFlyAnim ----

ChangeTween Step(ChangeType type, SequeueType seq, Vector3 to, float duration) {
    // Sets what the tests have in common; fields not named here keep their defaults. Tests that
    // need start values, loops or another target change the returned copy.
    ChangeTween s;
    s.changeType = type;
    s.sequeueType = seq;
    s.changeV3 = to;
    s.duration = duration;
    return s;
}

TEST_F(UiTweenTest, AnInsertStepPlaysTogetherWithTheAppendBeforeItAfterEarlierSteps) {
    InGame();
    auto window = GameObject::Create("Window");
    window->AddComponent<RectTransform>();
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    anim->tweenSequeue = {Step(ChangeType::Scale, SequeueType::Append, {2, 2, 2}, 1),
                          Step(ChangeType::LocalMove, SequeueType::Append, {100, 50, 0}, 1),
                          Step(ChangeType::LocalEulerAngles, SequeueType::Insert, {0, 0, 90}, 1)};
    anim->PlayAnim(false, nullptr);
    ASSERT_NE(anim->sequence(), nullptr);
    // The scale takes the first second, and the move and the rotation share the next one. Three
    // appended steps would last 3 s.
    EXPECT_DOUBLE_EQ(anim->sequence()->Duration(), 2.0);
    engine->StepSeconds(1.0);
    EXPECT_EQ(window->transform().localScale, (Vector3{2, 2, 2}));
    EXPECT_EQ(window->transform().localPosition, Vector3::zero());
    engine->StepSeconds(0.5);
    // At 1.5 s the shared second is half over: half of 100 and half of 90 degrees, so both run at
    // an even pace.
    EXPECT_NEAR(window->transform().localPosition.x, 50, 1e-3);
    EXPECT_NEAR(ToEuler(window->transform().localRotation).z, 45, 1e-2);
}

TEST_F(UiTweenTest, ShakeOffAnInterfaceElementAndColourStepsAddNothing) {
    InGame();
    auto plain = GameObject::Create("World");
    auto* anim = plain->AddComponent<GameLogic::PlayFlyAnim>();
    anim->tweenSequeue = {Step(ChangeType::Shake, SequeueType::Append, {10, 10, 90}, 1),
                          Step(ChangeType::Color, SequeueType::Append, {}, 1),
                          Step(ChangeType::Scale, SequeueType::Append, {3, 3, 3}, 0.5f)};
    anim->PlayAnim(false, nullptr);
    // Only the scale step counts: an object without a RectTransform cannot take the shake, and the
    // colour step adds no time either.
    EXPECT_DOUBLE_EQ(anim->sequence()->Duration(), 0.5);

    plain->AddComponent<RectTransform>();
    anim->PlayAnim(false, nullptr);  // the shake counts now
    // Playing again builds the sequence anew from the same steps, now 1 s of shake plus 0.5 s of
    // scale.
    EXPECT_DOUBLE_EQ(anim->sequence()->Duration(), 1.5);
    engine->StepSeconds(0.5);
    EXPECT_NE(plain->transform().localPosition, Vector3::zero());
    engine->StepSeconds(0.5);
    EXPECT_EQ(plain->transform().localPosition, Vector3::zero());  // a shake ends where it began
}

TEST_F(UiTweenTest, StartValuesApplyWhileBuildingOrWhenTheStepStarts) {
    InGame();
    auto window = GameObject::Create("Window");
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    ChangeTween now = Step(ChangeType::Scale, SequeueType::Append, {1, 1, 1}, 1);
    now.initV3 = {0, 0, 0};
    ChangeTween later = Step(ChangeType::LocalMove, SequeueType::Append, {0, 0, 0}, 1);
    later.initV3 = {0, -200, 0};
    // With isInit off, the start value is held back until the step's turn comes; otherwise the
    // window would jump to y = -200 while it is still growing.
    later.isInit = false;
    anim->tweenSequeue = {now, later};
    anim->PlayAnim(false, nullptr);
    EXPECT_EQ(window->transform().localScale, Vector3::zero());
    EXPECT_EQ(window->transform().localPosition, Vector3::zero());  // not yet
    engine->StepSeconds(1.0 + kDt);
    // One frame into the move: -200 + 200/60, about -196.7.
    EXPECT_NEAR(window->transform().localPosition.y, -200 + 200 * kDt, 1e-2);
}

TEST_F(UiTweenTest, FadeStepsAndFadeChildLeaveTheTargetItselfToFade) {
    InGame();
    auto window = GameObject::Create("Window");
    auto* own = window->AddComponent<Image>();
    auto child = GameObject::Create("Title");
    child->transform().SetParent(&window->transform());
    auto* title = child->AddComponent<Text>();
    auto grandchild = GameObject::Create("Icon");
    grandchild->transform().SetParent(&child->transform());
    auto* icon = grandchild->AddComponent<Image>();
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    // Covers graphics at any depth below the window, here a child and a grandchild, but not the
    // window's own image.
    ChangeTween fadeChildren = Step(ChangeType::FadeChild, SequeueType::Append, {}, 1);
    fadeChildren.changeFloat = 0;
    ChangeTween fadeSelf = Step(ChangeType::Fade, SequeueType::Append, {}, 1);
    fadeSelf.initFloat = 0.5f;
    fadeSelf.changeFloat = 1;
    anim->tweenSequeue = {fadeChildren, fadeSelf};
    anim->PlayAnim(false, nullptr);
    EXPECT_FLOAT_EQ(own->color.a, 0.5f);  // start alpha applied while building
    engine->StepSeconds(1.0);
    EXPECT_FLOAT_EQ(title->color.a, 0);
    EXPECT_FLOAT_EQ(icon->color.a, 0);
    // The window's own alpha has not moved during the children's second; its fade from 0.5 to 1
    // only begins now.
    EXPECT_FLOAT_EQ(own->color.a, 0.5f);
    engine->StepSeconds(1.0);
    EXPECT_FLOAT_EQ(own->color.a, 1);
}

TEST_F(UiTweenTest, OpenThenCloseRunsTheCallbacksAtTheEndAndBackAtTheStart) {
    InGame();
    auto window = GameObject::Create("Window");
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    ChangeTween grow = Step(ChangeType::Scale, SequeueType::Append, {1, 1, 1}, 0.5f);
    grow.initV3 = {0.5f, 0.5f, 0.5f};
    anim->tweenSequeue = {grow};
    std::vector<std::string> calls;
    anim->PlayAnim(true, [&] { calls.push_back("opened"); });
    engine->StepSeconds(0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"opened"}));
    ASSERT_NE(anim->sequence(), nullptr);  // kept for the way back

    // Plays the kept sequence backwards: scale 1 returns to 0.5 over 0.5 s, so it passes 0.75
    // halfway.
    anim->PlayHideAnim([&] { calls.push_back("closed"); });
    engine->StepSeconds(0.25);
    EXPECT_NEAR(window->transform().localScale.x, 0.75f, 1e-3);
    // The opening callback must not run again on the way back, and the closing one has to wait for
    // the start to be reached.
    EXPECT_EQ(calls.size(), 1u);
    engine->StepSeconds(0.25);
    EXPECT_EQ(calls, (std::vector<std::string>{"opened", "closed"}));
    EXPECT_FLOAT_EQ(window->transform().localScale.x, 0.5f);
}

TEST_F(UiTweenTest, ClosingAWindowThatNeverAnimatedStillReportsAtOnce) {
    auto window = GameObject::Create("Window");
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    anim->tweenSequeue = {Step(ChangeType::Scale, SequeueType::Append, {2, 2, 2}, 1)};
    int closed = 0;
    // Must come before the first frame; otherwise the window would play on start and have a
    // sequence to reverse.
    InGame();
    Frames(2);
    EXPECT_EQ(anim->sequence(), nullptr);
    anim->PlayHideAnim([&] { ++closed; });
    // With nothing to play backwards the callback runs inside the call, so code waiting for the
    // window to close is not left hanging.
    EXPECT_EQ(closed, 1);
}

TEST_F(UiTweenTest, AWindowOpenedOutsideTheGamePlaysOnStart) {
    auto window = GameObject::Create("Window");
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    anim->tweenSequeue = {Step(ChangeType::Scale, SequeueType::Append, {2, 2, 2}, 1)};
    // Start runs in this frame and, finding no "App", plays the steps without a PlayAnim call.
    Frames(1);
    ASSERT_NE(anim->sequence(), nullptr);
    engine->StepSeconds(1.0);
    EXPECT_EQ(window->transform().localScale, (Vector3{2, 2, 2}));
}

TEST_F(UiTweenTest, StepsAndTheirTargetsSurviveCloning) {
    auto window = GameObject::CreateDetached("Window");
    auto panel = GameObject::CreateDetached("Panel");
    panel->transform().SetParent(&window->transform());
    auto* anim = window->AddComponent<GameLogic::PlayFlyAnim>();
    ChangeTween s = Step(ChangeType::Scale, SequeueType::Insert, {2, 2, 2}, 0.75f);
    // The step acts on the child instead of the window, so cloning has to redirect this reference
    // to the clone's own Panel.
    s.targetObj = Ref<Transform>::FromRaw(&panel->transform());
    s.initV3 = {1, 1, 1};
    s.loop = 2;
    // Two passes of 0.75 s go from scale 1 to 2 and back again, which gives 1.5 s in all.
    s.loopType = 1;
    s.curveType = 6;
    anim->tweenSequeue = {s};
    anim->isPlayOnOpen = false;

    auto clone = Instantiate(*window);
    auto* copy = clone->GetComponent<GameLogic::PlayFlyAnim>();
    ASSERT_EQ(copy->tweenSequeue.size(), 1u);
    const ChangeTween& c = copy->tweenSequeue[0];
    EXPECT_EQ(c.targetObj.get(), clone->transform().Find("Panel"));
    EXPECT_EQ(c.sequeueType, SequeueType::Insert);
    EXPECT_EQ(c.loop, 2);
    EXPECT_EQ(c.loopType, 1);
    EXPECT_EQ(c.curveType, 6);
    EXPECT_FLOAT_EQ(c.duration, 0.75f);
    EXPECT_FALSE(copy->isPlayOnOpen);
    engine->StepSeconds(1.5 + 2 * kDt);  // played on start (no "App"): two yoyo passes end where they began
    EXPECT_EQ(clone->transform().Find("Panel")->localScale, Vector3::one());
}

TEST(RotationTest, EulerAnglesRoundTripInZxyOrder) {
    const Vector3 cases[] = {{0, 0, 90}, {30, 45, 60}, {350, 10, 200}, {0, 270, 0}};
    for (const Vector3& e : cases) {
        Vector3 back = ToEuler(FromEuler(e));
        Quaternion a = FromEuler(e), b = FromEuler(back);
        // Compares rotations instead of angles, since different Euler triples can describe the
        // same rotation. A quaternion and its negative also mean the same rotation, hence the
        // absolute value: 1 is a match.
        float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        EXPECT_NEAR(std::abs(dot), 1.0f, 1e-5) << e.x << "," << e.y << "," << e.z;
    }
    EXPECT_NEAR(ToEuler(FromEuler({30, 45, 60})).y, 45, 1e-3);
}

}  // namespace
