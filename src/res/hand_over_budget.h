#pragma once
// Main-thread time one frame may spend finishing asynchronous bundle and asset loads (handing the
// results to their callers and running what the callers do with them). Loads asked for together
// finish in bursts; past the budget the rest of a burst waits for the next frame instead of making
// one long frame. The clock starts with the frame's first finish, which always goes ahead, so every
// frame makes progress.
#include <chrono>

#include "engine/time/time.h"

namespace ResMgr {

class HandOverBudget {
public:
    static constexpr double kSeconds = 0.001;

    // True while this frame's budget lasts (main thread, from routines).
    static bool Left() {
        static long long frame = -1;
        static std::chrono::steady_clock::time_point start;
        const auto now = std::chrono::steady_clock::now();
        if (engine::Time::frameCount() != frame) {
            frame = engine::Time::frameCount();
            start = now;
            return true;
        }
        return std::chrono::duration<double>(now - start).count() < kSeconds;
    }
};

}  // namespace ResMgr
