/*
 * The tests drive the manager of named object pools through create, get and release, and check the
 * objects handed out, their active flag and parent, and the exact messages logged. Idle objects
 * wait inactive under one shared root and are handed out last in, first out. The rule behind many
 * of the cases is that an object may be idle in at most one pool, and only once, since otherwise
 * two callers would receive it. Destruction is checked only after an engine step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pool_fixture.h"
#include "res/pool/object_pool_manager.h"
#include "res/pool/simple_pool.h"

namespace {

using GameLogic::ObjectPoolManager;

class ObjectPoolManagerTest : public PoolTest {
protected:
    // The manager is a single shared instance, fetched anew on each call; the fixture does not
    // hold a pointer to it.
    ObjectPoolManager& mgr() { return *ObjectPoolManager::Instance(); }
    std::shared_ptr<engine::GameObject> prefab = engine::GameObject::CreateDetached("Coin");
};

TEST_F(ObjectPoolManagerTest, RootObjectLivesUnderTheManagerAndIsMadeOnce) {
    engine::GameObject* root = mgr().PoolRootObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "ObjectPool");
    EXPECT_EQ(root->transform().parent(), &mgr().transform());
    EXPECT_EQ(mgr().gameObject().name(), "GameLogic.ObjectPoolManager");
    // Attaching the root to its parent must leave scale 1 and position 0, so that parked objects
    // are not distorted or shifted by it.
    EXPECT_EQ(root->transform().localScale.x, 1.0f);
    EXPECT_EQ(root->transform().localPosition.x, 0.0f);
    EXPECT_EQ(mgr().PoolRootObject(), root);
}

TEST_F(ObjectPoolManagerTest, FixedPoolRunsOutWithBothErrors) {
    mgr().CreatePool("coins", 3, prefab, false);
    GameLogic::GameObjectPool* pool = mgr().GetPool("coins");
    ASSERT_NE(pool, nullptr);
    // Taken before any Get, so it can serve as the expected order below.
    auto idle = pool->availableObjects();
    ASSERT_EQ(idle.size(), 3u);
    for (auto* go : idle) {
        EXPECT_FALSE(go->activeSelf());
        EXPECT_EQ(go->transform().parent(), &mgr().PoolRootObject()->transform());
    }

    std::vector<engine::GameObject*> out;
    // The second request asks for an inactive object, so the flag must reach the object and not be
    // fixed to true.
    for (int i = 0; i < 3; ++i) out.push_back(mgr().Get("coins", i != 1));
    EXPECT_EQ(out, (std::vector<engine::GameObject*>{idle[2], idle[1], idle[0]}));  // top of the stack first
    EXPECT_TRUE(out[0]->activeSelf());
    EXPECT_FALSE(out[1]->activeSelf());
    EXPECT_TRUE(errors().empty());

    // The fourth request from a fixed pool of three returns null and logs two messages, in this
    // order.
    EXPECT_EQ(mgr().Get("coins", true), nullptr);
    EXPECT_EQ(errors(), (std::vector<std::string>{"No object available & cannot grow pool: coins",
                                                  "No object available in pool. Consider setting fixedSize to false.: coins"}));
}

// The pool starts with one object, so the second Get has to make a new one. It must be activated
// like a pooled one, and no error is logged.
TEST_F(ObjectPoolManagerTest, GrowingPoolCreatesWhenEmpty) {
    mgr().CreatePool("coins", 1, prefab, true);
    auto* a = mgr().Get("coins", true);
    auto* b = mgr().Get("coins", true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(b->activeSelf());
    EXPECT_TRUE(errors().empty());
}

// The two calls differ in severity: getting from an unknown pool logs an error and returns null,
// while releasing to one logs a warning and leaves the object untouched and active.
TEST_F(ObjectPoolManagerTest, UnknownPoolNames) {
    EXPECT_EQ(mgr().Get("nope", true), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"Invalid pool name specified: nope"});
    auto stray = engine::GameObject::Create("stray");
    mgr().Release("nope", stray.get());
    EXPECT_EQ(warnings(), std::vector<std::string>{"No pool available with name: nope"});
    EXPECT_TRUE(stray->activeSelf());
}

TEST_F(ObjectPoolManagerTest, ReturnedObjectsAreParkedAndReusedLastInFirstOut) {
    mgr().CreatePool("coins", 2, prefab, false);
    auto* a = mgr().Get("coins", true);
    auto* b = mgr().Get("coins", true);
    // Moves the object away from the root, so the parent check below proves that Release puts it
    // back.
    a->transform().SetParent(nullptr);
    mgr().Release("coins", a);
    mgr().Release("coins", b);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_EQ(a->transform().parent(), &mgr().PoolRootObject()->transform());
    EXPECT_EQ(mgr().Get("coins", true), b);
    EXPECT_EQ(mgr().Get("coins", true), a);
}

// A second return of the same object must not stack it twice: it would be handed out twice.
TEST_F(ObjectPoolManagerTest, ReturningTwiceStacksOnce) {
    mgr().CreatePool("coins", 1, prefab, false);
    auto* a = mgr().Get("coins", true);
    mgr().Release("coins", a);
    mgr().Release("coins", a);
    EXPECT_EQ(mgr().GetPool("coins")->availableObjects().size(), 1u);
    EXPECT_EQ(mgr().Get("coins", true), a);
    // The single object is already out, so a second entry on the stack would show up here as a
    // non-null result.
    EXPECT_EQ(mgr().Get("coins", true), nullptr);
}

// Returned again after another object came back on top: still stacked once.
TEST_F(ObjectPoolManagerTest, ReturningAgainUnderOtherObjectsStacksOnce) {
    mgr().CreatePool("coins", 2, prefab, false);
    auto* a = mgr().Get("coins", true);
    auto* b = mgr().Get("coins", true);
    mgr().Release("coins", a);
    mgr().Release("coins", b);
    // At this point a lies beneath b, so comparing only with the top of the stack would miss the
    // duplicate.
    mgr().Release("coins", a);
    EXPECT_EQ(mgr().GetPool("coins")->availableObjects().size(), 2u);
    EXPECT_EQ(mgr().Get("coins", true), b);
    EXPECT_EQ(mgr().Get("coins", true), a);
    EXPECT_EQ(mgr().Get("coins", true), nullptr);
}

// An object idle in one named pool (or in a SimplePool) is refused by another named pool: it
// would be handed out by both.
TEST_F(ObjectPoolManagerTest, AnObjectIdleInAnotherPoolIsRefused) {
    mgr().CreatePool("coins", 1, prefab, false);
    // Created with no objects, so anything found in it later could only have come from the
    // releases below.
    mgr().CreatePool("gems", 0, prefab, false);
    auto* a = mgr().Get("coins", true);
    mgr().Release("coins", a);
    mgr().Release("gems", a);
    GameCore::SimplePool simple(prefab);
    auto* s = simple.GetOne(true);
    simple.CollectOne(s);
    mgr().Release("gems", s);
    const std::string released = "Internal error. Trying to destroy object that is already released to pool.";
    EXPECT_EQ(errors(), (std::vector<std::string>{released, released}));
    EXPECT_TRUE(mgr().GetPool("gems")->availableObjects().empty());
    // The refusal must not disturb the owners: each object is still idle in the pool it was first
    // returned to.
    EXPECT_EQ(simple.UnUseList(), std::vector<engine::GameObject*>{s});
    EXPECT_EQ(mgr().Get("coins", true), a);
}

TEST_F(ObjectPoolManagerTest, ReturningUnderAnotherPoolsNameKeepsTheObjectOut) {
    mgr().CreatePool("coins", 1, prefab, false);
    auto* a = mgr().Get("coins", true);
    // Calls the pool directly, because the manager's Release chooses the pool by the same name it
    // is given and could not produce this mismatch.
    mgr().GetPool("coins")->ReturnObjectToPool("gems", a);
    // The space at the end is part of the logged message.
    EXPECT_EQ(errors(), std::vector<std::string>{"Trying to add object to incorrect pool coins "});
    EXPECT_TRUE(a->activeSelf());
    EXPECT_TRUE(mgr().GetPool("coins")->availableObjects().empty());
}

TEST_F(ObjectPoolManagerTest, ClearingAllPoolsDestroysOnlyIdleObjectsAndKeepsThePools) {
    mgr().CreatePool("coins", 2, prefab, false);
    mgr().CreatePool("gems", 1, prefab, false);
    auto* handedOut = mgr().Get("coins", true);
    // A tracked reference is needed because it can be tested after the object is destroyed, which
    // a raw pointer cannot.
    auto idle = engine::Ref<engine::GameObject>::FromRaw(mgr().GetPool("coins")->availableObjects().at(0));
    mgr().DestoryAllGameObjectPool();
    engine.Step(1.0 / 60);
    EXPECT_FALSE(idle);
    EXPECT_FALSE(handedOut->isDestroyed());
    // The pool is still registered but has nothing left, and being fixed it cannot grow, so Get
    // returns null.
    ASSERT_NE(mgr().GetPool("gems"), nullptr);
    EXPECT_EQ(mgr().Get("gems", true), nullptr);
}

TEST_F(ObjectPoolManagerTest, IdleObjectDestroyedElsewhereIsSkipped) {
    mgr().CreatePool("coins", 2, prefab, false);
    auto idle = mgr().GetPool("coins")->availableObjects();
    // The destroyed entry is still on the stack; Get must pass over it to idle[0] and then report
    // the pool as empty, although it was created with two objects.
    engine::Destroy(idle[1]);  // the top of the stack
    engine.Step(1.0 / 60);
    EXPECT_EQ(mgr().Get("coins", true), idle[0]);
    EXPECT_EQ(mgr().Get("coins", true), nullptr);
}

TEST_F(ObjectPoolManagerTest, PlainObjectPoolsByName) {
    struct Bag { int n = 0; };
    auto* pool = mgr().CreateObjectPool<Bag>("bags");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(mgr().GetObjectPool<Bag>("bags"), pool);
    // The name alone is not enough: asking for the same pool with another element type gives null
    // instead of a wrongly typed pointer.
    EXPECT_EQ(mgr().GetObjectPool<int>("bags"), nullptr);
    // Unlike clearing the game object pools, this removes the pools themselves, so the name is no
    // longer found and the earlier pointer must not be used.
    mgr().DestoryAllObjectPool();
    EXPECT_EQ(mgr().GetObjectPool<Bag>("bags"), nullptr);
}

}  // namespace
