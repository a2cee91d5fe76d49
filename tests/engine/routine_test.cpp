/*
 * Drives coroutines and timers through a real engine, frame by frame, and checks in which frame
 * each piece of a routine runs. The fixture's host starts the routines, they record what they
 * reach through Mark, and the tests advance time by calling Step. Expected values are therefore
 * ordered lists of text and frame number, which pin both sequence and timing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/async_operation.h"
#include "engine/engine.h"

using namespace engine;

namespace {

class Host : public Component {};

// Finished only when the test sets the flag, so the frame in which a waiting routine resumes is
// under the test's control.
struct ManualOperation : AsyncOperation {
    bool done = false;
    bool isDone() const override { return done; }
};

class RoutineTest : public ::testing::Test {
public:
    // Declared before go, because the object needs an engine when it is created and members are
    // built in this order.
    Engine engine{true};
    std::shared_ptr<GameObject> go = GameObject::Create("host");
    Host* host = go->AddComponent<Host>();
    std::vector<std::string> trace;
    void Mark(const std::string& s) { trace.push_back(s + "@" + std::to_string(engine.time().frameCount)); }
};

// The tag is taken by value so the coroutine frame keeps its own copy; a reference to the caller's
// temporary would dangle after the first wait.
Routine WaitSeconds(RoutineTest* t, double s, std::string tag) {
    t->Mark(tag + " start");
    co_await WaitForSeconds(s);
    t->Mark(tag + " end");
}

TEST_F(RoutineTest, FirstSegmentRunsAtStartThenOncePerFrame) {
    auto body = [](RoutineTest* t) -> Routine {
        t->Mark("a");
        co_await NextFrame();
        t->Mark("b");
        co_await NextFrame();
        t->Mark("c");
    };
    host->StartCoroutine(body(this));
    // No Step has run yet, so the first segment ran inside StartCoroutine, at frame 0.
    EXPECT_EQ(trace, std::vector<std::string>{"a@0"});
    engine.Step(0.1);
    engine.Step(0.1);
    // The routine ended in frame 2, so this third step must add nothing.
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"a@0", "b@1", "c@2"}));
}

TEST_F(RoutineTest, WaitForSecondsResumesOnTheFirstFrameAtOrPastTheTime) {
    host->StartCoroutine(WaitSeconds(this, 4.0, "splash"));
    // 60 frames a second: 4 s is frame 240 exactly, despite floating-point sums.
    for (int i = 0; i < 239; ++i) engine.Step(1.0 / 60);
    EXPECT_EQ(trace.size(), 1u);
    engine.Step(1.0 / 60);
    EXPECT_EQ(trace.back(), "splash end@240");
}

TEST_F(RoutineTest, GameSecondsFollowTimeScaleRealSecondsDoNot) {
    // Each 0.1 s step now adds 0.05 s of game time: one real second takes 10 frames, one game
    // second 20.
    engine.time().timeScale = 0.5;
    auto body = [](RoutineTest* t, bool real) -> Routine {
        if (real) co_await WaitForSecondsRealtime(1.0);
        else co_await WaitForSeconds(1.0);
        t->Mark(real ? "real" : "game");
    };
    host->StartCoroutine(body(this, true));
    host->StartCoroutine(body(this, false));
    engine.StepSeconds(1.0, 0.1);
    EXPECT_EQ(trace, std::vector<std::string>{"real@10"});
    engine.StepSeconds(1.0, 0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"real@10", "game@20"}));
}

TEST_F(RoutineTest, EndOfFrameRunsAfterLateUpdateOfTheSameFrame) {
    struct Late : Component {
        RoutineTest* t;
        void LateUpdate() override { t->Mark("late"); }
    };
    go->AddComponent<Late>()->t = this;
    engine.Step(0.1);
    // Drops the late@1 entry of the warm-up step, so the trace begins with frame 2.
    trace.clear();
    auto body = [](RoutineTest* t) -> Routine {
        co_await WaitForEndOfFrame();
        t->Mark("eof");
        // Asked for during the end of frame 2, this wait must last until the end of frame 3 and
        // not complete again at once.
        co_await WaitForEndOfFrame();
        t->Mark("eof2");
    };
    host->StartCoroutine(body(this));
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"late@2", "eof@2", "late@3", "eof2@3"}));
}

TEST_F(RoutineTest, PredicateOperationAndNestedRoutine) {
    bool flag = false;
    auto op = std::make_shared<ManualOperation>();
    auto child = [](RoutineTest* t) -> Routine {
        t->Mark("child");
        co_await NextFrame();
        t->Mark("child done");
    };
    // Captures by reference live in the lambda object, not in the coroutine frame, so body must
    // stay alive while its routine runs.
    auto body = [&](RoutineTest* t) -> Routine {
        co_await WaitUntil([&] { return flag; });
        t->Mark("flag");
        co_await WaitForOperation(op);
        t->Mark("op");
        co_await child(t);
        t->Mark("after child");
    };
    host->StartCoroutine(body(this));
    engine.Step(0.1);
    flag = true;
    engine.Step(0.1);
    engine.Step(0.1);
    op->done = true;
    engine.Step(0.1);
    engine.Step(0.1);
    // Frames 1 and 3 find their conditions unmet. In frame 4 the child starts at once, and in
    // frame 5 its end resumes the parent within the same frame.
    EXPECT_EQ(trace, (std::vector<std::string>{"flag@2", "op@4", "child@4", "child done@5", "after child@5"}));
}

TEST_F(RoutineTest, RoutinesStopWithTheirHost) {
    auto forever = [](RoutineTest* t) -> Routine {
        for (;;) {
            t->Mark("tick");
            co_await NextFrame();
        }
    };
    Coroutine r = host->StartCoroutine(forever(this));
    engine.Step(0.1);
    go->SetActive(false);
    EXPECT_TRUE(r->done) << "deactivating the host's object stops its routines";
    size_t ticks = trace.size();
    go->SetActive(true);
    r = host->StartCoroutine(forever(this));
    engine.Step(0.1);
    Destroy(go.get());
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_TRUE(r->done);
    // The three extra ticks are the restart itself, the step after it and the step after Destroy,
    // which still runs the routine once before the object goes. The last step adds none.
    EXPECT_EQ(trace.size(), ticks + 3);
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatRoutine) {
    auto bad = []() -> Routine {
        co_await NextFrame();
        throw std::runtime_error("boom");
    };
    Coroutine r = host->StartCoroutine(bad());
    // Waits past frame 1, where the other routine throws, so its end at frame 2 shows that the
    // engine kept going.
    host->StartCoroutine(WaitSeconds(this, 0.2, "good"));
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_TRUE(r->done);
    EXPECT_EQ(trace.back(), "good end@2");
}

TEST_F(RoutineTest, TimersFireOnGameTimeAndCanBeCancelled) {
    int once = 0, every = 0;
    engine.CallAfter(0.5, [&] { ++once; });
    int id = engine.CallEvery(1.0, [&] { ++every; });
    engine.StepSeconds(3.0, 0.1);
    EXPECT_EQ(once, 1);
    // Fires at 1, 2 and 3 s, so a firing due right at the end of the stepped span counts. Without
    // the cancel below, two more would follow.
    EXPECT_EQ(every, 3);
    engine.CancelTimer(id);
    engine.StepSeconds(2.0, 0.1);
    EXPECT_EQ(every, 3);
}

}  // namespace
