#pragma once
// Work that finishes later (web requests, bundle opens, asset loads). Polled on the main thread;
// routines await it with WaitForOperation. `completed` runs once, on the main thread.
#include <functional>

namespace engine {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    virtual bool isDone() const = 0;
    virtual float progress() const { return isDone() ? 1.0f : 0.0f; }
    int priority = 0;
    bool allowSceneActivation = true;
};

}  // namespace engine
