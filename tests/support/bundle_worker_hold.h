#pragma once
// Keeps both bundle worker threads busy, so that an asynchronous open started meanwhile cannot end
// before the frames the test steps (a tiny bundle otherwise may open, and even hand out its asset,
// inside the requesting call): each worker runs a job that waits until Release.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "engine/bundle/bundle_source.h"

namespace testsupport {

class WorkerHold {
public:
    static constexpr int kWorkers = 2;

    // `dir` is unused (kept for the callers that pass their temporary directory).
    explicit WorkerHold(const std::string& dir = {}) : state_(std::make_shared<State>()) {
        (void)dir;
        for (int i = 0; i < kWorkers; ++i) {
            engine::detail::RunOnBundleWorkers([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->started;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
                ++state->finished;
                state->changed.notify_all();
            });
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->started == kWorkers; });
    }
    ~WorkerHold() { Release(); }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

    // Frees both workers and waits until their jobs have returned.
    void Release() {
        std::unique_lock lock(state_->mutex);
        if (state_->released) return;
        state_->released = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->finished == kWorkers; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        int finished = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
