// The frame cost window: which frames it counts on the stepped clock, the CPU it attributes to the
// threads that used it, and the FROM:FOR text of `--frame-cost`.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/time/frame_cost.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

TEST(FrameCost, TheWindowCountsTheFramesAfterItOpensUntilItCloses) {
    struct Case {
        double from, span;
        int steps;            // frames of 1/8 s run
        long long frames;     // counted in the window
        bool closedBeforeEnd;
    } cases[] = {
        {0.5, 1.0, 30, 8, true},    // opens at the end of the frame at 0.5 s, closes at the one at 1.5 s
        {0.0, 0.3, 30, 3, true},    // opens at 0.125 s, closes at 0.5 s
        {1.0, 0.0, 20, 12, false},  // to the end of the run
        {1.0, 5.0, 20, 12, false},  // the run ends first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ":" << c.span);
        Engine engine{true};
        FrameCostMeter meter(c.from, c.span);
        meter.Install(engine);
        for (int i = 0; i < c.steps; ++i) engine.Step(0.125);
        EXPECT_TRUE(meter.opened());
        EXPECT_EQ(meter.closed(), c.closedBeforeEnd);
        const auto report = meter.Finish();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->frames, c.frames);
        EXPECT_EQ(report->complete, c.closedBeforeEnd || c.span == 0);
        EXPECT_NE(report->Format().find("over " + std::to_string(c.frames) + " frames"), std::string::npos) << report->Format();
    }
}

TEST(FrameCost, ARunThatEndsBeforeTheWindowOpensHasNoReport) {
    Engine engine{true};
    FrameCostMeter meter(5, 1);
    meter.Install(engine);
    for (int i = 0; i < 10; ++i) engine.Step(0.1);
    EXPECT_FALSE(meter.opened());
    EXPECT_FALSE(meter.Finish());
}

// A thread that works inside the window is named with its share; one that started and ended in it
// is still counted (as the ended threads), so the shares add up to the process total.
TEST(FrameCost, EachThreadsCpuTimeIsAttributedToIt) {
    // Each thread spins until its own CPU clock shows 40 ms, however long a loaded machine takes to
    // give it that.
    auto spinCpu = [] {
        timespec t{};
        do {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        } while (t.tv_sec == 0 && t.tv_nsec < 40'000'000);
    };
    const CpuSnapshot start = ReadCpuSnapshot();
    std::thread ended([&] {
        pthread_setname_np(pthread_self(), "kvb-test-ended");
        spinCpu();
    });
    ended.join();
    std::atomic<bool> spun{false}, stop{false};
    std::thread live([&] {
        pthread_setname_np(pthread_self(), "kvb-test-live");
        spinCpu();
        spun = true;
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!spun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const CpuSnapshot end = ReadCpuSnapshot();
    stop = true;
    live.join();

    const FrameCostReport r = CompareSnapshots(start, end, 10);
    auto share = [&](const std::string& name) -> std::optional<double> {
        for (const auto& t : r.threads)
            if (t.name == name) return t.seconds;
        return std::nullopt;
    };
    ASSERT_TRUE(share("kvb-test-live")) << r.Format();
    EXPECT_GT(*share("kvb-test-live"), 0.03) << r.Format();
    ASSERT_TRUE(share("(ended threads)")) << r.Format();
    EXPECT_GT(*share("(ended threads)"), 0.03) << r.Format();
    EXPECT_GE(r.cpuSeconds, 0.06);
    EXPECT_NEAR(r.userSeconds + r.systemSeconds, r.cpuSeconds, 0.02);
    EXPECT_NE(r.Format().find("kvb-test-live"), std::string::npos);
}

TEST(FrameCost, TheWindowTextIsFromColonFor) {
    struct Case {
        const char* text;
        bool ok;
        double from, span;
    } cases[] = {
        {"8:10", true, 8, 10}, {"2.5:0.5", true, 2.5, 0.5}, {"3", true, 3, 0}, {"0:0", true, 0, 0},
        {"", false, 0, 0},     {":5", false, 0, 0},         {"5:", false, 0, 0}, {"-1:5", false, 0, 0},
        {"1:-5", false, 0, 0}, {"inf:1", false, 0, 0},      {"nan", false, 0, 0}, {"1e3:1", false, 0, 0},
        {"0x10:1", false, 0, 0}, {"1:2:3", false, 0, 0},    {"1e99", false, 0, 0}, {"99999999999:1", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double from = -7, span = -7;
        const auto why = ParseFrameCostWindow(c.text, from, span);
        EXPECT_EQ(!why.has_value(), c.ok) << why.value_or("");
        if (c.ok) {
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(span, c.span);
        } else {
            EXPECT_EQ(from, -7) << "nothing is stored from a refused text";
        }
    }
}

// The floor as a user runs it, and the window text refused by both commands before anything runs.
TEST(FrameCost, KvbshellIdleLoopPrintsItsFrameCostAndBadWindowsAreRefused) {
    const std::string shell = testsupport::BuiltTool("kvbshell");
    if (!std::filesystem::exists(shell)) GTEST_SKIP() << "kvbshell is not built";
    testsupport::TempDir dir;
    const std::string log = dir.str() + "/out.txt";
    std::string out;
    ASSERT_EQ(testsupport::RunCaptured(shell + " idle-loop --seconds 1.5 --frame-cost 0.5:0.5", log, out), 0) << out;
    EXPECT_NE(out.find("kvbshell idle-loop: "), std::string::npos) << out;
    EXPECT_NE(out.find("frame cost: "), std::string::npos) << out;
    EXPECT_NE(out.find(" µs CPU per frame (user "), std::string::npos) << out;
    EXPECT_NE(out.find("by thread, µs per frame: "), std::string::npos) << out;
    struct Case {
        const char* args;
        const char* message;
    } refused[] = {
        {"idle-loop --frame-cost 1:x", "is not FROM:FOR"},
        {"idle-loop --seconds 1 --frame-cost 2", "--seconds must be more than the --frame-cost start"},
        {"run --package . --frame-cost 5:abc", "is not FROM:FOR"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(testsupport::RunCaptured(shell + " " + c.args, log, out), 2) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
