#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool_fixture.h"
#include "res/pool/list_pool.h"
#include "res/pool/logic_object_pool.h"
#include "res/pool/object_pool.h"

namespace {

const std::string kReleasedTwice = "Internal error. Trying to destroy object that is already released to pool.";

struct Record {
    int value = 0;
};

using ObjectPoolTest = PoolTest;

TEST_F(ObjectPoolTest, GetReusesTheLastReleasedAndCreatesOnlyWhenEmpty) {
    int gets = 0, releases = 0;
    GameCore::ObjectPool<Record> pool([&](const std::shared_ptr<Record>&) { ++gets; },
                                      [&](const std::shared_ptr<Record>& r) { ++releases; r->value = 0; });
    auto a = pool.Get();
    auto b = pool.Get();
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.countAll(), 2);
    EXPECT_EQ(pool.countActive(), 2);
    EXPECT_EQ(pool.countInactive(), 0);

    a->value = 7;
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.countInactive(), 2);
    EXPECT_EQ(pool.countActive(), 0);
    EXPECT_EQ(pool.Get(), b);  // top of the stack first
    auto again = pool.Get();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->value, 0);  // the release hook ran
    EXPECT_EQ(pool.countAll(), 2);
    EXPECT_EQ(gets, 4);
    EXPECT_EQ(releases, 2);
    EXPECT_TRUE(errors().empty());
}

// A second release of the element on top of the stack is reported and ignored: pushing it again
// would make two later Get() calls hand out the same object, and the release hook would run twice.
TEST_F(ObjectPoolTest, ReleasingTheSameElementTwiceLogsAndKeepsOneCopy) {
    int releases = 0;
    GameCore::ObjectPool<Record> pool({}, [&](const std::shared_ptr<Record>&) { ++releases; });
    auto a = pool.Get();
    pool.Release(a);
    pool.Release(a);

    EXPECT_EQ(errors(), std::vector<std::string>{kReleasedTwice});
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(pool.countInactive(), 1);
    auto first = pool.Get();
    auto second = pool.Get();
    EXPECT_EQ(first, a);
    EXPECT_NE(second, a);
    EXPECT_EQ(pool.countAll(), 2);
}

// Idleness is tracked per element, not by looking at the top of the stack: an element released
// again after others came back on top of it must still not be queued twice, and an element idle in
// one pool cannot be parked in a second pool (both would hand it out).
TEST_F(ObjectPoolTest, AnIdleElementIsNeverQueuedAgainInThisOrAnyOtherPool) {
    int releases = 0;
    GameCore::ObjectPool<Record> pool({}, [&](const std::shared_ptr<Record>&) { ++releases; });
    GameCore::ObjectPool<Record> other;
    GameLogic::ObjectPool<Record> logic;
    auto a = pool.Get();
    auto b = pool.Get();
    pool.Release(a);
    pool.Release(b);
    pool.Release(a);  // not on top any more
    other.Release(a);
    logic.Release(b);
    EXPECT_EQ(errors(), (std::vector<std::string>{kReleasedTwice, kReleasedTwice, kReleasedTwice}));
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(pool.countInactive(), 2);
    EXPECT_EQ(other.countInactive(), 0);
    EXPECT_EQ(logic.countInactive(), 0);

    EXPECT_EQ(pool.Get(), b);
    EXPECT_EQ(pool.Get(), a);
    EXPECT_NE(pool.Get(), a);
    // Handed out again, it may go to any pool.
    other.Release(a);
    EXPECT_EQ(other.countInactive(), 1);
    EXPECT_EQ(errors().size(), 3u);
}

// A pool that goes away while holding idle elements lets them go: they can be parked elsewhere.
TEST_F(ObjectPoolTest, ElementsOfADestroyedPoolCanBeParkedElsewhere) {
    auto a = std::make_shared<Record>();
    {
        GameLogic::ObjectPool<Record> gone;
        gone.Release(a);
    }
    GameLogic::ObjectPool<Record> pool;
    pool.Release(a);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(pool.Get(), a);
}

TEST_F(ObjectPoolTest, NullReleaseIsIgnored) {
    GameCore::ObjectPool<Record> pool;
    pool.Release(nullptr);
    EXPECT_EQ(pool.countInactive(), 0);
    EXPECT_NE(pool.Get(), nullptr);
}

TEST_F(ObjectPoolTest, ListAndSetPoolsHandBackEmptyCollections) {
    auto list = GameCore::ListPool<int>::Get();
    list->assign({1, 2, 3});
    GameCore::ListPool<int>::Release(list);
    auto reused = GameCore::ListPool<int>::Get();
    EXPECT_EQ(reused, list);
    EXPECT_TRUE(reused->empty());
    GameCore::ListPool<int>::Release(reused);

    auto set = GameCore::HashSetPool<std::string>::Get();
    set->insert("a");
    GameCore::HashSetPool<std::string>::Release(set);
    auto reusedSet = GameCore::HashSetPool<std::string>::Get();
    EXPECT_EQ(reusedSet, set);
    EXPECT_TRUE(reusedSet->empty());
    GameCore::HashSetPool<std::string>::Release(reusedSet);

    // A different element type has a pool of its own.
    auto other = GameCore::ListPool<std::string>::Get();
    EXPECT_TRUE(other->empty());
    GameCore::ListPool<std::string>::Release(other);
}

TEST_F(ObjectPoolTest, LogicPoolNeverCreatesAndRaisesWhenEmpty) {
    GameLogic::ObjectPool<Record> pool;
    EXPECT_THROW(pool.Get(), std::out_of_range);
    auto r = std::make_shared<Record>();
    pool.Release(r);
    pool.Release(r);
    EXPECT_EQ(errors(), std::vector<std::string>{kReleasedTwice});
    EXPECT_EQ(pool.Get(), r);
    EXPECT_THROW(pool.Get(), std::out_of_range);
    EXPECT_EQ(pool.countAll(), 0);
    EXPECT_EQ(pool.countActive(), 0);
}

}  // namespace
