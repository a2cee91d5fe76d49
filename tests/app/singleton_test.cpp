/*
 * Covers two kinds of lazily created single instance. The plain one is created by whichever thread
 * asks first, and a constructor that throws leaves nothing behind, so the next request tries
 * again. The component one lives on a game object and belongs to the engine that is current, so
 * its tests switch, load and destroy around it. Instance creates when needed, whereas HasInstance
 * and Existing only look, which lets the tests check for absence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/singleton.h"
#include "support/shell_fixture.h"

namespace Game { class Widget : public GameCore::ComponentSingleton<Widget> {}; }

namespace {

// Counts constructions in an atomic, because if the guard failed two threads would run this
// constructor at once.
struct Counted {
    static inline std::atomic<int> constructed{0};
    Counted() {
        ++constructed;
        // Widen the window in which a second thread could slip through the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};
using CountedSingleton = GameCore::Singleton<Counted>;

// Fails on the first construction and succeeds from the second on. The attempt is counted before
// the throw, so the failed one is included.
struct Throwing {
    static inline int attempts = 0;
    Throwing() {
        if (++attempts == 1) throw std::runtime_error("first creation fails");
    }
};

TEST(SingletonTest, TwoThreadsGetTheSameInstanceCreatedOnce) {
    // An instance left from an earlier run in the same process would be handed out again, leaving
    // the count at 0 instead of 1.
    CountedSingleton::ResetForTesting();
    Counted::constructed = 0;
    Counted* seen[2] = {};
    std::thread a([&] { seen[0] = &CountedSingleton::Instance(); });
    std::thread b([&] { seen[1] = &CountedSingleton::Instance(); });
    // Both joins come before `seen` is read; its elements are plain pointers, and the join is what
    // makes the threads' writes visible here.
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(Counted::constructed, 1);
}

TEST(SingletonTest, FailedCreationLeavesInstanceAbsentAndRetries) {
    Throwing::attempts = 0;
    EXPECT_THROW(GameCore::Singleton<Throwing>::Instance(), std::runtime_error);
    EXPECT_FALSE(GameCore::Singleton<Throwing>::HasInstance());
    EXPECT_NO_THROW(GameCore::Singleton<Throwing>::Instance());
    EXPECT_EQ(Throwing::attempts, 2);
}

class ComponentSingletonTest : public testsupport::ShellTest {};

TEST_F(ComponentSingletonTest, PlacedInstanceIsReusedAndSurvivesSceneLoads) {
    engine->RegisterScene("Other", [] {});
    auto placed = engine::GameObject::Create("placed");
    // The component exists before the first Instance call, which must find it and not create a
    // second one.
    auto* widget = placed->AddComponent<Game::Widget>();
    EXPECT_EQ(Game::Widget::Instance(), widget);
    EXPECT_TRUE(placed->dontDestroyOnLoad());
    engine->LoadSceneNow("Other");
    EXPECT_EQ(Game::Widget::Instance(), widget);
    EXPECT_FALSE(widget->isDestroyed());
}

TEST_F(ComponentSingletonTest, DestroyedInstanceIsReplacedByAFreshObjectNamedAfterTheType) {
    auto* first = Game::Widget::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gameObject().name(), "Game.Widget");
    // The object is gone when this call returns, so the lookup on the next line needs no engine
    // step in between.
    engine::DestroyImmediate(&first->gameObject());
    EXPECT_EQ(Game::Widget::Existing(), nullptr);
    auto* second = Game::Widget::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->gameObject().name(), "Game.Widget");
}

// A host stepping several engines on one thread (the swarm) gets each engine's own instance; the
// one remembered from another engine never serves.
TEST_F(ComponentSingletonTest, EachEngineMadeCurrentHasItsOwnInstance) {
    auto* outer = Game::Widget::Instance();
    ASSERT_NE(outer, nullptr);
    std::vector<std::unique_ptr<engine::Engine>> engines;
    std::vector<Game::Widget*> widgets;
    for (int i = 0; i < 3; ++i) {
        engines.push_back(std::make_unique<engine::Engine>(true));
        // Constructing an engine also makes it current, so the lookup already goes to the new,
        // empty engine. Existing is used because Instance would create the very thing whose
        // absence is checked.
        EXPECT_EQ(Game::Widget::Existing(), nullptr) << "engine " << i << " sees another engine's instance";
        widgets.push_back(Game::Widget::Instance());
        ASSERT_NE(widgets.back(), nullptr);
    }
    EXPECT_NE(widgets[0], widgets[1]);
    EXPECT_NE(widgets[1], widgets[2]);
    EXPECT_NE(widgets[0], outer);
    // In turn, as the swarm steps them, several rounds: always the current engine's own.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3; ++i) {
            // Each pass changes engine before asking, so an answer remembered from the previous
            // pass would be the wrong widget.
            engines[i]->MakeCurrent();
            EXPECT_EQ(engine::Engine::Current(), engines[i].get());
            EXPECT_EQ(Game::Widget::Instance(), widgets[i]) << "round " << round << ", engine " << i;
            EXPECT_EQ(Game::Widget::Existing(), widgets[i]);
        }
    // The outer engine is made current again before the others are destroyed, so their destruction
    // must not change which engine is current.
    engine->MakeCurrent();
    EXPECT_EQ(Game::Widget::Instance(), outer);
    // Engines going away leave the outer one current with its instance.
    engines.clear();
    EXPECT_EQ(engine::Engine::Current(), engine.get());
    EXPECT_EQ(Game::Widget::Instance(), outer);
}

}  // namespace
