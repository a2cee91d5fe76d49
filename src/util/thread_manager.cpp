#include "util/thread_manager.h"

namespace GameCore {

void ThreadManager::QueueOnMainThread(std::function<void()> action) {
    std::lock_guard lock(actionsLock_);
    actions.push_back(std::move(action));
}

void ThreadManager::Update() {
    {
        std::lock_guard lock(actionsLock_);
        currentActions.clear();
        currentActions.swap(actions);
    }
    // The batch was taken before any callback ran, so callbacks queued now wait for the next frame.
    for (auto& action : currentActions)
        if (action) action();
    currentActions.clear();
}

}  // namespace GameCore
