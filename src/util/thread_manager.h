#pragma once
// The hand-off point from any thread to the next frame of the main thread: a callback queued now
// runs on the main thread, later than the code that queued it, in queueing order.
#include <functional>
#include <mutex>
#include <vector>

#include "base/singleton.h"

namespace GameCore {

class ThreadManager : public ComponentSingleton<ThreadManager> {
public:
    // Any thread. Never runs the callback itself.
    void QueueOnMainThread(std::function<void()> action);
    void Update() override;

private:
    std::mutex actionsLock_;
    std::vector<std::function<void()>> actions;
    std::vector<std::function<void()>> currentActions;  // main thread only
};

}  // namespace GameCore
