/*
 * Steps an engine frame by frame and compares its state before and after. One case requests a
 * scene through the controller, the other lets a component hide its object for a set time. Nothing
 * advances between the step calls, so the place of those calls decides what the checks see.
 */
#include <gtest/gtest.h>

#include "app/delay.h"
#include "app/scene_controller.h"
#include "support/shell_fixture.h"

namespace {

class SceneHelpersTest : public testsupport::ShellTest {};

TEST_F(SceneHelpersTest, LoadSceneCallsBackAtOnceAndLoadsAtTheEndOfTheFrame) {
    engine->RegisterScene("Battle", [] { engine::GameObject::Create("arena"); });
    engine::Ref<engine::GameObject> old = engine::GameObject::Create("old");
    bool called = false;
    // Starts as true, so a false at the end proves that the callback ran and found no arena.
    bool loadedWhenCalled = true;
    GameLogic::SceneController::Instance().LoadScene("Battle", [&] {
        called = true;
        loadedWhenCalled = engine::GameObject::Find("arena") != nullptr;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(loadedWhenCalled) << "the callback does not wait for the load";
    engine->Step(1.0 / 60);
    EXPECT_FALSE(old);
    EXPECT_NE(engine::GameObject::Find("arena"), nullptr);
    GameLogic::SceneController::Instance().LoadScene("Battle", nullptr);  // no callback: fine
}

TEST_F(SceneHelpersTest, DelayHidesItsObjectWithChildrenAndShowsItAfterDelayTime) {
    auto go = engine::GameObject::Create("banner");
    auto child = engine::GameObject::Create("text");
    child->transform().SetParent(&go->transform());
    go->AddComponent<Delay>()->delayTime = 1.5f;
    engine->Step(0.1);  // Start
    EXPECT_FALSE(go->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    // Steps after Start now add up to about 1.3 of the 1.5 seconds; the 0.2 that follow reach the
    // limit.
    engine->StepSeconds(1.3, 0.1);
    EXPECT_FALSE(go->activeSelf());
    engine->StepSeconds(0.2, 0.1);
    EXPECT_TRUE(go->activeSelf());
    EXPECT_TRUE(child->activeInHierarchy());
}

}  // namespace
