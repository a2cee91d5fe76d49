#pragma once
// The hand-off point from any thread to the next frame of the main thread: a callback queued now
// runs on the main thread, later than the code that queued it, in queueing order.
//
// The queue itself is process-wide and needs no scene: worker threads append to it under its lock
// and never look the component up (that is main-thread work). The component drains it once per
// frame; callbacks queued before it exists wait for its first frame.
#include <functional>
#include <mutex>
#include <vector>

#include "base/singleton.h"

namespace GameCore {

class ThreadManager : public ComponentSingleton<ThreadManager> {
public:
    // Any thread. Never runs the callback itself.
    static void QueueOnMainThread(std::function<void()> action);
    // Main thread: runs the batch taken at its start. A callback that throws is logged and the rest
    // of the batch still runs, in order.
    void Update() override;
    // Drops every callback still queued. The queue outlives engines; a test that ends with callbacks
    // pending calls this so they never run against the next test's state.
    static void ResetForTesting();

private:
    std::vector<std::function<void()>> currentActions;  // main thread only
};

}  // namespace GameCore
