/*
 * Checks how GameCore::SimplePool clones a prefab, hands the copies out and takes them back for
 * reuse. Apart from the null-prefab case, the tests build their pools from the detached prefab the
 * fixture holds, then compare the use list, the idle list, the active flags and the recorded
 * errors. An object moves from the prefab to the use list through GetOne, to the idle list through
 * CollectOne or CollectAll, and returns in the order it was collected. Tests that destroy objects
 * step the engine before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/component_registry.h"
#include "pool_fixture.h"
#include "res/pool/simple_pool.h"

namespace {

// Must match the logged text character for character, because errors() is compared as whole
// strings.
const std::string kReleasedTwice = "Internal error. Trying to destroy object that is already released to pool.";

struct PoolTag : engine::Component {};

class SimplePoolTest : public PoolTest {
protected:
    // The tag marks the prefab so that a test can tell a real copy of it from a bare object.
    SimplePoolTest() {
        engine::ComponentRegistry::Instance().Register<PoolTag>("PoolTestTag");
        prefab->AddComponent<PoolTag>();
    }
    // Initialised after the PoolTest base, so the engine already exists, and before the
    // constructor body that adds the tag to it.
    std::shared_ptr<engine::GameObject> prefab = engine::GameObject::CreateDetached("Bullet");
};

TEST_F(SimplePoolTest, MissingTemplateIsReportedAndHandsOutNothing) {
    GameCore::SimplePool pool(nullptr);
    // Read before GetOne runs, so this single entry comes from the constructor.
    EXPECT_EQ(errors(), std::vector<std::string>{"Prefab is null!"});
    EXPECT_EQ(pool.GetOne(true), nullptr);
    EXPECT_TRUE(pool.UseList().empty());
}

TEST_F(SimplePoolTest, HandsOutTheObjectIdleLongestAndRunsTheHooks) {
    GameCore::SimplePool pool(prefab);
    std::vector<std::string> calls;
    // Recording the active state as the hook sees it pins the order: the object is switched on or
    // left off before OnGetOne is called.
    pool.OnGetOne = [&](engine::GameObject* go) { calls.push_back("get " + go->name() + (go->activeSelf() ? " on" : " off")); };
    pool.OnCollectOne = [&](engine::GameObject* go) { calls.push_back("collect " + go->name()); };

    auto* a = pool.GetOne(true);
    auto* b = pool.GetOne(false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    a->setName("a");
    b->setName("b");
    EXPECT_TRUE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    EXPECT_NE(a->GetComponent<PoolTag>(), nullptr);  // a copy of the template
    EXPECT_EQ(pool.UseList(), (std::vector<engine::GameObject*>{a, b}));

    pool.CollectOne(a, true);  // isActive has no effect: collected objects are always inactive
    pool.CollectOne(b);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(pool.UnUseList(), (std::vector<engine::GameObject*>{a, b}));
    EXPECT_TRUE(pool.UseList().empty());

    // First in, first out: a was collected before b, so a comes back first.
    EXPECT_EQ(pool.GetOne(true), a);
    EXPECT_EQ(pool.GetOne(true), b);
    EXPECT_EQ(pool.UseList(), (std::vector<engine::GameObject*>{a, b}));
    // The first two entries carry the clone name because the objects are renamed only after both
    // were handed out.
    EXPECT_EQ(calls, (std::vector<std::string>{"get Bullet(Clone) on", "get Bullet(Clone) off", "collect a",
                                               "collect b", "get a on", "get b on"}));
}

TEST_F(SimplePoolTest, TypedGetReturnsTheComponentOfTheObject) {
    GameCore::SimplePool pool(prefab);
    PoolTag* tag = pool.GetOne<PoolTag>(true);
    ASSERT_NE(tag, nullptr);
    // The use list tracks the owning game object, not the component that the typed call returns.
    EXPECT_EQ(pool.UseList(), std::vector<engine::GameObject*>{&tag->gameObject()});
}

// Collecting the same object twice would otherwise queue it twice and hand it out twice.
TEST_F(SimplePoolTest, CollectingTwiceQueuesTheObjectOnce) {
    GameCore::SimplePool pool(prefab);
    auto* a = pool.GetOne(true);
    pool.CollectOne(a);
    pool.CollectOne(a);
    EXPECT_EQ(pool.UnUseList().size(), 1u);
    auto* first = pool.GetOne(true);
    auto* second = pool.GetOne(true);
    EXPECT_EQ(first, a);
    EXPECT_NE(second, a);
}

// One scene object idle in two pools would be handed out by both. The second pool refuses it with
// the internal-error line, whichever kind of pool holds it.
TEST_F(SimplePoolTest, AnObjectIdleInOnePoolIsRefusedByAnother) {
    GameCore::SimplePool pool(prefab);
    GameCore::SimplePool other(prefab);
    // Counts hook runs on the refusing pool: OnCollectOne must not fire for an object that is not
    // taken in.
    int collected = 0;
    other.OnCollectOne = [&](engine::GameObject*) { ++collected; };
    auto* a = pool.GetOne(true);
    pool.CollectOne(a);
    other.CollectOne(a);
    EXPECT_EQ(errors(), std::vector<std::string>{kReleasedTwice});
    EXPECT_TRUE(other.UnUseList().empty());
    EXPECT_EQ(collected, 0);
    EXPECT_EQ(pool.GetOne(true), a);
    EXPECT_TRUE(pool.UnUseList().empty());

    // Once handed out again it may go anywhere.
    other.CollectOne(a);
    EXPECT_EQ(other.UnUseList(), std::vector<engine::GameObject*>{a});
    EXPECT_EQ(collected, 1);
}

// Dispose and the end of a pool release its claim on the objects it kept idle.
TEST_F(SimplePoolTest, AGonePoolNoLongerClaimsItsIdleObjects) {
    auto keep = engine::Instantiate(*prefab);
    {
        GameCore::SimplePool gone(prefab);
        gone.CollectOne(keep.get());
    }
    GameCore::SimplePool pool(prefab);
    pool.CollectOne(keep.get());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(pool.UnUseList(), std::vector<engine::GameObject*>{keep.get()});
}

TEST_F(SimplePoolTest, CollectAllHideAllAndDispose) {
    GameCore::SimplePool pool(prefab);
    auto* a = pool.GetOne(true);
    auto* b = pool.GetOne(true);
    pool.CollectAll();
    EXPECT_TRUE(pool.UseList().empty());
    EXPECT_EQ(pool.UnUseList(), (std::vector<engine::GameObject*>{a, b}));
    EXPECT_FALSE(a->activeSelf());

    b->SetActive(true);  // switched on behind the pool's back
    pool.HideAllUnUse();
    EXPECT_FALSE(b->activeSelf());

    // The idle queue is a, b here, so c is a again. Dispose therefore meets one object in use and
    // one idle, and has to destroy both.
    auto* c = pool.GetOne(true);
    // Refs rather than raw pointers, since a Ref can still be tested once its object is destroyed.
    engine::Ref<engine::GameObject> refs[] = {engine::Ref<engine::GameObject>::FromRaw(a),
                                              engine::Ref<engine::GameObject>::FromRaw(b),
                                              engine::Ref<engine::GameObject>::FromRaw(c)};
    pool.Dispose();
    engine.Step(1.0 / 60);
    for (auto& r : refs) EXPECT_FALSE(r) << "every pooled object is destroyed";
    EXPECT_TRUE(pool.UseList().empty());
    EXPECT_TRUE(pool.UnUseList().empty());
    EXPECT_EQ(pool.GetOne(true), nullptr);  // the template is forgotten
    EXPECT_EQ(errors(), std::vector<std::string>{"Prefab is null!"});
}

TEST_F(SimplePoolTest, IdleObjectDestroyedElsewhereIsNotHandedOut) {
    GameCore::SimplePool pool(prefab);
    auto* a = pool.GetOne(true);
    auto* b = pool.GetOne(true);
    pool.CollectAll();
    // a is at the front of the idle queue, so the next GetOne has to pass over it to reach b, and
    // the one after that finds nothing idle and clones.
    engine::Destroy(a);
    engine.Step(1.0 / 60);
    EXPECT_EQ(pool.GetOne(true), b);
    auto* fresh = pool.GetOne(true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isDestroyed());
}

}  // namespace
