#include "util/thread_manager.h"

#include <exception>
#include <string>

#include "engine/log/logger.h"

namespace GameCore {

namespace {
// Function statics, so a worker queueing during static start-up finds them built.
std::mutex& ActionsLock() {
    static std::mutex lock;
    return lock;
}
std::vector<std::function<void()>>& Actions() {
    static auto* actions = new std::vector<std::function<void()>>;  // outlives every worker
    return *actions;
}
}  // namespace

void ThreadManager::QueueOnMainThread(std::function<void()> action) {
    std::lock_guard lock(ActionsLock());
    Actions().push_back(std::move(action));
}

void ThreadManager::ResetForTesting() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(ActionsLock());
        dropped.swap(Actions());
    }
    // Destroyed outside the lock: a capture's destructor may queue again.
}

void ThreadManager::Update() {
    {
        std::lock_guard lock(ActionsLock());
        currentActions.clear();
        currentActions.swap(Actions());
    }
    // The batch was taken before any callback ran, so callbacks queued now wait for the next frame.
    // The update managers deliver their states here: one observer that throws must not cost the
    // others their states.
    for (auto& action : currentActions) {
        if (!action) continue;
        try {
            action();
        } catch (const std::exception& e) {
            engine::Debug::LogException(std::string("[ThreadManager] main-thread callback threw: ") + e.what());
        } catch (...) {
            engine::Debug::LogException("[ThreadManager] main-thread callback threw a non-standard exception");
        }
    }
    currentActions.clear();
}

}  // namespace GameCore
