/*
 * Checks the hand-over of callbacks from worker threads to the main thread. QueueOnMainThread only
 * stores a callback; the component takes the stored batch and runs it when the engine steps. The
 * queue exists apart from the component, so callbacks may arrive before there is one, and both
 * fixtures reset that shared state when a test ends.
 */
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "support/shell_fixture.h"
#include "util/thread_manager.h"

using GameCore::ThreadManager;

namespace {

class ThreadManagerTest : public testsupport::ShellTest {
protected:
    // This body runs before the members and the base fixture are destroyed, while the objects that
    // queued callbacks point to still exist.
    ~ThreadManagerTest() override { ThreadManager::ResetForTesting(); }
    ThreadManager* queue = ThreadManager::Instance();
    std::mutex mutex;
    std::vector<std::string> ran;
    // With the lock, a callback that ran on the wrong thread would show up as an entry in ran and
    // not as a data race.
    void Ran(const std::string& what) {
        std::lock_guard lock(mutex);
        ran.push_back(what);
    }
};

TEST_F(ThreadManagerTest, CallbacksFromThreeThreadsRunNextFrameInQueueOrder) {
    engine->Step(1.0 / 60);  // the queue's first frame
    std::vector<std::string> entered;
    std::mutex enteredMutex;
    std::vector<std::thread> threads;
    std::latch go(3);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // The latch holds each thread until all three have arrived, so that they really
            // compete for the queue.
            go.arrive_and_wait();
            // The lock spans both the push to entered and the queueing. If it were released
            // between them, another thread could queue first and the two orders would differ.
            std::lock_guard lock(enteredMutex);  // the order they entered the list
            std::string name = "t" + std::to_string(t);
            entered.push_back(name);
            queue->QueueOnMainThread([this, name] { Ran(name); });
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(ran.empty()) << "never runs on the queueing thread";
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran, entered);
}

TEST_F(ThreadManagerTest, CallbackQueuedByACallbackWaitsOneMoreFrame) {
    queue->QueueOnMainThread([this] {
        Ran("first");
        // The inner callback is queued while a batch is running and belongs to the next one, so a
        // callback that keeps queueing itself cannot hold up a frame forever.
        queue->QueueOnMainThread([this] { Ran("second"); });
    });
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ThreadManagerTest, AThrowingCallbackIsLoggedAndTheRestOfItsBatchRunsInOrder) {
    queue->QueueOnMainThread([this] { Ran("a"); });
    queue->QueueOnMainThread([] { throw std::runtime_error("state observer broke"); });
    // An int does not derive from std::exception, so a handler for that type alone would miss it.
    // It must be logged too, which makes two entries, though only the first has a message to look
    // for.
    queue->QueueOnMainThread([] { throw 42; });
    queue->QueueOnMainThread([this] { Ran("b"); });
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"})) << "the same frame, nothing lost";
    auto errors = log->texts(engine::LogType::Exception);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("state observer broke"), std::string::npos) << errors[0];
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran.size(), 2u) << "nothing runs twice";
}

// Worker threads hand over without touching the scene (no component lookup off the main thread):
// callbacks queued before the component exists wait for it.
class ThreadManagerStaticQueueTest : public testsupport::ShellTest {
protected:
    ~ThreadManagerStaticQueueTest() override { ThreadManager::ResetForTesting(); }
};

TEST_F(ThreadManagerStaticQueueTest, WorkersQueueBeforeTheComponentExistsAndItsFirstFrameRunsThem) {
    ASSERT_FALSE(ThreadManager::HasInstance());
    std::vector<int> ran;
    std::thread worker([&] {
        // Each callback copies its own i but refers to ran, which is touched only by the steps on
        // the main thread and so needs no lock.
        for (int i = 0; i < 3; ++i) ThreadManager::QueueOnMainThread([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_FALSE(ThreadManager::HasInstance()) << "queueing never creates the component";
    engine->Step(1.0 / 60);
    EXPECT_TRUE(ran.empty()) << "nothing drains the queue yet";
    ThreadManager::Instance();
    engine->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
