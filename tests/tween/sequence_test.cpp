/*
 * Drives tween sequences through a real engine, one fixed time step after another, and checks when
 * nested tweens and callbacks run. Callbacks append names, some stamped with the frame number, to
 * a shared trace that is compared with the expected order. At 60 frames a second, a position in
 * seconds times 60 gives the frame expected in the trace. The tests cover building a timeline,
 * playing it backwards, looping, jumping, killing, and refusing tweens that cannot be nested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/graphic.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;

class SequenceTest : public ::testing::Test {
protected:
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kDt);
    }
    // The getter and setter hold a reference to value, so the variable has to outlive the tween's
    // last update.
    static Tweener& Linear(float& value, float end, double duration) {
        return Tween::To([&value] { return value; }, [&value](float v) { value = v; }, end, duration).SetEase(Ease::Linear);
    }
    // Records "name@frame".
    Tween::Callback Mark(const std::string& name) {
        return [this, name] { trace.push_back(name + "@" + std::to_string(engine.time().frameCount)); };
    }
    // Records "name" only.
    Tween::Callback Note(const std::string& name) {
        return [this, name] { trace.push_back(name); };
    }

    Engine engine{true};
    std::vector<std::string> trace;
};

TEST_F(SequenceTest, AppendJoinInsertAndIntervalsPlaceTweensInTime) {
    float a = 0, b = 0, c = 0, d = 0, e = 0;
    Sequence& s = Sequence::Create();
    s.Append(Linear(a, 1, 1).OnStart(Mark("A+")).OnComplete(Mark("A-")))
        .Join(Linear(b, 1, 0.5).OnStart(Mark("B+")).OnComplete(Mark("B-")))
        .Append(Linear(c, 1, 1).OnStart(Mark("C+")).OnComplete(Mark("C-")))
        .Insert(0.25, Linear(d, 1, 0.5).OnStart(Mark("D+")).OnComplete(Mark("D-")))
        .AppendCallback(Mark("X"))
        .AppendInterval(0.5)
        .Append(Linear(e, 1, 0.5).SetDelay(0.25).OnStart(Mark("E+")).OnComplete(Mark("E-")))
        .OnComplete(Mark("S-"));
    // A runs [0, 1], B [0, 0.5], C [1, 2] and D [0.25, 0.75], which leaves the end at 2. X sits
    // there, the interval moves the end to 2.5, and E adds its 0.25 delay and 0.5 duration, giving
    // 3.25.
    EXPECT_DOUBLE_EQ(s.Duration(), 3.25);

    Frames(90);
    EXPECT_EQ(a, 1.0f);
    EXPECT_NEAR(c, 0.5f, 1e-4);
    EXPECT_EQ(e, 0.0f);  // not reached: its start value has not even been read
    // Frame 195 is 3.25 s, the exact end. E starts at frame 165 and not 150, because OnStart waits
    // for its delay to pass.
    Frames(105);
    EXPECT_EQ(trace, (std::vector<std::string>{"A+@1", "B+@1", "D+@15", "B-@30", "D-@45", "A-@60", "C+@60", "C-@120",
                                               "X@120", "E+@165", "E-@195", "S-@195"}));
    EXPECT_EQ(e, 1.0f);
    EXPECT_EQ(TweenManager::Of(engine).ActiveCount(), 0u);  // nested tweens went with the sequence
}

TEST_F(SequenceTest, PrependAndNestedSequences) {
    float a = 0, b = 0, x = 0, y = 0;
    Sequence& inner = Sequence::Create();
    inner.Append(Linear(x, 1, 0.5).OnStart(Mark("x+"))).AppendCallback(Mark("inner")).Append(Linear(y, 1, 0.5));
    Sequence& s = Sequence::Create();
    s.Append(Linear(a, 1, 1).OnStart(Mark("a+")))
        .PrependInterval(0.5)
        .Prepend(Linear(b, 1, 0.25).OnStart(Mark("b+")))  // b [0, .25], a [.75, 1.75]
        .Append(inner)                                   // x [1.75, 2.25], y [2.25, 2.75]
        .OnComplete(Mark("done"));
    // The prepends push a back by 0.5 and then 0.25, so the length is 0.25 + 0.5 + 1 + 1 for the
    // inner sequence. Its callback, at 0.5 within it, lands at 2.25 s, frame 135.
    EXPECT_DOUBLE_EQ(s.Duration(), 2.75);
    Frames(165);
    EXPECT_EQ(trace, (std::vector<std::string>{"b+@1", "a+@45", "x+@105", "inner@135", "done@165"}));
    EXPECT_EQ(y, 1.0f);
}

TEST_F(SequenceTest, PlaysBackwardsToItsStartRunningCallbacksInReverse) {
    float x = 0, y = 0;
    Sequence& s = Sequence::Create();
    s.Append(Linear(x, 1, 1))
        .Append(Linear(y, 1, 1))
        .InsertCallback(0, Note("start"))
        .InsertCallback(1, Note("middle"))
        .AppendCallback(Note("end"))
        .SetAutoKill(false)  // kept so that it can play back, as a window's close animation does
        .OnStepComplete(Note("step"))
        .OnComplete(Note("complete"))
        .OnRewind(Note("rewind"));
    Frames(120);
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "middle", "end", "step", "complete"}));
    EXPECT_TRUE(s.IsComplete());
    EXPECT_FALSE(s.IsPlaying());
    trace.clear();

    s.PlayBackwards();
    Frames(30);
    EXPECT_NEAR(y, 0.5f, 1e-4);
    EXPECT_EQ(x, 1.0f);
    Frames(30);
    EXPECT_EQ(y, 0.0f);
    // "end" lies at 2 s, where the backward run sets out, so it does not run again; "middle" runs
    // on reaching 1 s.
    EXPECT_EQ(trace, (std::vector<std::string>{"middle"}));
    Frames(60);
    EXPECT_EQ(x, 0.0f);
    // Arriving at the start counts as a step and a rewind, not as a completion.
    EXPECT_EQ(trace, (std::vector<std::string>{"middle", "start", "step", "rewind"}));
    EXPECT_FALSE(s.IsPlaying());
    EXPECT_FALSE(s.IsComplete());
    EXPECT_TRUE(s.IsActive());
    Frames(10);
    EXPECT_EQ(trace.size(), 4u);

    trace.clear();
    s.PlayForward();
    Frames(120);
    // Unlike "end" on the way back, "start" does run again although playback sets out from its
    // position.
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "middle", "end", "step", "complete"}));
    EXPECT_EQ(y, 1.0f);
}

TEST_F(SequenceTest, LoopedSequencesReplayTheirCallbacks) {
    struct Case {
        LoopType type;
        std::vector<std::string> expected;
        float xAt90;
    };
    const Case cases[] = {
        {LoopType::Restart, {"s", "x-", "e", "step", "s", "x-", "e", "step", "complete"}, 0.5f},
        // A yoyo pass plays the timeline back: "e" is where it turns, "s" where it ends.
        {LoopType::Yoyo, {"s", "x-", "e", "step", "s", "step", "complete"}, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        trace.clear();
        float x = 0;
        Sequence& s = Sequence::Create();
        s.Append(Linear(x, 1, 1).OnComplete(Note("x-")))
            .InsertCallback(0, Note("s"))
            .AppendCallback(Note("e"))
            .SetLoops(2, c.type)
            .OnStepComplete(Note("step"))
            .OnComplete(Note("complete"));
        Frames(90);
        // At 1.5 s a restarted pass is half way up and a yoyo pass half way down, so both cases
        // expect 0.5.
        EXPECT_NEAR(x, c.xAt90, 1e-4);
        // Frame 130 is past the 2 s that both passes take, so the sequence is done with x before x
        // goes out of scope.
        Frames(40);
        EXPECT_EQ(trace, c.expected);
    }
}

TEST_F(SequenceTest, NestedTweenOfADestroyedTargetDropsOutAndTheSequencePlaysOn) {
    auto go = GameObject::Create("icon");
    Image* image = go->AddComponent<Image>();
    int sets = 0;
    float x = 0;
    Sequence& s = Sequence::Create();
    s.Append(Tween::To([image] { return image->color.a; }, [image, &sets](float a) { image->color.a = a; ++sets; }, 0, 1)
                 .SetTarget(image)
                 .OnKill(Mark("fade killed")))
        .Append(Linear(x, 1, 1))
        .OnComplete(Mark("done"));
    Frames(30);
    Destroy(go.get());
    // Drops the test's own reference, so that it does not keep the object alive past its
    // destruction.
    go.reset();
    Frames(90);  // a setter call after frame 31 would touch freed memory
    // 30 calls before Destroy and one more in frame 31, as the object lives until that frame ends.
    // The kill is noticed in frame 32, and x keeps its place at [1, 2], so the sequence still
    // completes at frame 120.
    EXPECT_EQ(sets, 31);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"fade killed@32", "done@120"}));

    // A sequence targeting the object dies with it instead.
    auto go2 = GameObject::Create("panel");
    float z = 0;
    Sequence& t = Sequence::Create();
    t.Append(Linear(z, 1, 1)).SetTarget(go2.get()).OnKill(Note("panel killed")).OnComplete(Note("panel done"));
    Frames(10);
    DestroyImmediate(go2.get());
    Frames(60);
    EXPECT_EQ(trace.back(), "panel killed");
    // Ten frames bring z to about 0.167; had the sequence outlived its target, the 60 frames after
    // that would have taken z to 1.
    EXPECT_LT(z, 0.2f);
}

TEST_F(SequenceTest, KillFromANestedCallbackStopsEverything) {
    float x = 0;
    int sets = 0;
    Sequence& s = Sequence::Create();
    s.Append(Tween::To([&] { return x; }, [&](float v) { x = v; ++sets; }, 1, 1).OnKill(Note("x killed")))
        .InsertCallback(0.5, [&] { s.Kill(); })
        .InsertCallback(0.5, Note("after kill"))  // same time, later in order: never runs
        .OnKill(Note("s killed"))
        .OnComplete(Note("complete"));
    Frames(120);
    // The callback at 0.5 s falls in frame 30, where x, placed earlier in the sequence, is still
    // written before the kill. The nested tween's OnKill then runs ahead of the sequence's own.
    EXPECT_EQ(sets, 30);
    EXPECT_EQ(trace, (std::vector<std::string>{"x killed", "s killed"}));
}

TEST_F(SequenceTest, CallbackMovingItsOwnSequenceTakesOver) {
    float x = 0, y = 0;
    int rounds = 0;
    Sequence& s = Sequence::Create();
    s.Append(Linear(x, 1, 1))
        .InsertCallback(0.5, [&] {
            // Only the first round jumps; jumping on each arrival would keep the sequence circling
            // between 0.25 and 0.5.
            if (++rounds == 1) s.Goto(0.25, true);
        })
        .Insert(0.5, Linear(y, 1, 1))
        .OnComplete(Note("complete"));
    engine.Step(0.3);
    engine.Step(0.3);  // passes the callback at 0.5, which jumps back
    EXPECT_EQ(rounds, 1);
    // The step would have reached 0.6, but the position set by the callback wins over the
    // interrupted move.
    EXPECT_NEAR(x, 0.25f, 1e-4);
    EXPECT_EQ(y, 0.0f);  // the rest of the interrupted move does not run
    Frames(15);
    EXPECT_EQ(rounds, 2);
    Frames(59);
    EXPECT_TRUE(trace.empty());
    Frames(1);  // 1.25 s after the jump back to 0.25
    EXPECT_EQ(trace, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(y, 1.0f);
}

TEST_F(SequenceTest, RefusesTweensThatCannotBeNested) {
    // Silences the console for the expected warnings and restores it on any way out of the test;
    // the listener below still counts them.
    struct Quiet {
        Quiet() { ConsoleLogSink::SetQuiet(true); }
        ~Quiet() { ConsoleLogSink::SetQuiet(false); }
    } quiet;
    int warnings = 0;
    LogConnection listen = Debug::logger().AddListener([&](const std::string&, const std::string&, LogType type) {
        if (type == LogType::Warning) ++warnings;
    });
    float a = 0, b = 0;
    Tweener& running = Linear(a, 1, 1);
    // One step is enough to start the tween, which is what makes the sequence refuse it.
    Frames(1);
    Sequence& s = Sequence::Create();
    s.Append(running);  // already started
    s.Append(s);        // itself
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(s.Duration(), 0.0);
    EXPECT_FALSE(running.IsNested());

    s.Append(Linear(b, 1, 1));
    Frames(1);
    float c = 0;
    s.Append(Linear(c, 1, 1));  // the sequence has started
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(s.Duration(), 1.0);
    Frames(60);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(c, 1.0f);  // refused, so it played on its own
}

TEST_F(SequenceTest, GotoAndCompleteSkipNestedCallbacks) {
    float x = 0, y = 0;
    Sequence& s = Sequence::Create();
    s.Append(Linear(x, 1, 1).OnComplete(Note("x-")))
        .AppendCallback(Note("cb"))
        .Append(Linear(y, 2, 1))
        .SetLoops(3)
        .SetAutoKill(false)
        .OnComplete(Note("complete"));
    // One pass lasts 2 s, so 5.5 is two full passes plus 1.5 s: x is finished and y is half way to
    // 2.
    s.Goto(5.5);  // pass 3 of 3, half way through y
    EXPECT_EQ(x, 1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4);
    EXPECT_TRUE(trace.empty());
    s.Goto(0.5);
    EXPECT_NEAR(x, 0.5f, 1e-4);
    EXPECT_EQ(y, 0.0f);
    s.Complete();
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"complete"}));
    s.Rewind();
    EXPECT_EQ(x, 0.0f);
    // With true, the nested callbacks of all three passes run before the final "complete". The
    // first "complete" in the trace is left from the plain call above, which skipped them.
    s.Complete(true);
    EXPECT_EQ(trace, (std::vector<std::string>{"complete", "x-", "cb", "x-", "cb", "x-", "cb", "complete"}));
}

}  // namespace
