// The frame pacer on the stepped clock: each frame's work advances the clock by a set time, the
// pacer's sleeps advance it to the next frame's start; the starts show the grid it keeps.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/engine.h"

using namespace engine;

namespace {

TEST(FramePacing, FramesStartOnTheRateGridAndALongStallRestartsIt) {
    constexpr double ms = 1e-3, p = 1.0 / 60;
    struct Case {
        const char* what;
        int rate;
        double lateness;             // what each sleep overshoots by
        std::vector<double> work;    // seconds each frame takes
        std::vector<double> starts;  // when each frame starts
    } cases[] = {
        {"light frames", 60, 0, {5 * ms, 5 * ms, 5 * ms, 5 * ms, 5 * ms}, {0, p, 2 * p, 3 * p, 4 * p}},
        // Each late wake-up added to the period once cost a 60 fps loop about half a frame a second.
        {"sleeps that wake late", 60, 0.5 * ms, {5 * ms, 5 * ms, 5 * ms, 5 * ms, 5 * ms}, {0, p + 0.5 * ms, 2 * p + 0.5 * ms, 3 * p + 0.5 * ms, 4 * p + 0.5 * ms}},
        {"frames that take most of a period", 60, 0, {16 * ms, 16 * ms, 16 * ms, 16 * ms}, {0, p, 2 * p, 3 * p}},
        {"an overrun under a period: the next starts at once, the grid holds", 60, 0, {5 * ms, 25 * ms, 5 * ms, 5 * ms, 5 * ms},
         {0, p, p + 25 * ms, 3 * p, 4 * p}},
        {"a stall of several periods: no burst, a new grid", 60, 0, {5 * ms, 60 * ms, 5 * ms, 5 * ms},
         {0, p, p + 60 * ms, p + 60 * ms + p}},
        {"the target frame rate", 30, 0, {5 * ms, 5 * ms, 5 * ms}, {0, 1.0 / 30, 2.0 / 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine{true};
        engine.targetFrameRate = c.rate;
        engine.steppedClock()->sleepLateness = c.lateness;
        std::vector<double> starts;
        engine.AddFrameHook(FramePhase::Input, [&] {
            starts.push_back(engine.clock().Now());
            engine.steppedClock()->Advance(c.work[starts.size() - 1]);
        });
        EXPECT_EQ(engine.Run(static_cast<long long>(c.work.size()), 0), static_cast<long long>(c.work.size()));
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << "frame " << i;
    }
}

TEST(FramePacing, ATimeBoundEndsTheRunAfterTheFrameThatReachesIt) {
    Engine engine{true};
    engine.targetFrameRate = 8;  // periods of 1/8 s add up exactly
    const long long frames = engine.Run(0, 1.0);
    // Frames take no time and start at k/8 s: the bound is seen after the frame at 1 s (the ninth),
    // and the quit comes at the end of the next one.
    EXPECT_EQ(frames, 10);
    EXPECT_TRUE(engine.hasQuit());
}

}  // namespace
