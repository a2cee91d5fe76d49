#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tween.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/graphic.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;

class TweenTest : public ::testing::Test {
protected:
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kDt);
    }
    long long frame() { return engine.time().frameCount; }
    // A linear float tween on `value`.
    static Tweener& Linear(float& value, float end, double duration) {
        return Tween::To([&value] { return value; }, [&value](float v) { value = v; }, end, duration).SetEase(Ease::Linear);
    }

    Engine engine{true};
};

// The start-up splash: fade in over 1 s; when that ends, hold 2 s and fade out over 1 s.
TEST_F(TweenTest, SplashFadesInHoldsAndFadesOutInFourSeconds) {
    auto go = GameObject::Create("SplashPanel");
    Image* image = go->AddComponent<Image>();
    image->color = {0.2f, 0.4f, 0.6f, 0};
    long long fadedIn = 0, fadedOut = 0;
    DOFade(image, 1, 1).OnComplete([&] {
        fadedIn = frame();
        DOFade(image, 0, 1).SetDelay(2).OnComplete([&] { fadedOut = frame(); });
    });

    Frames(30);
    EXPECT_NEAR(image->color.a, 0.75f, 1e-4);  // the default ease is out-quad
    Frames(29);
    EXPECT_EQ(fadedIn, 0);
    Frames(1);
    EXPECT_EQ(fadedIn, 60);
    EXPECT_EQ(image->color.a, 1.0f);
    Frames(120);  // holds fully visible until 3 s
    EXPECT_EQ(image->color.a, 1.0f);
    Frames(59);
    EXPECT_EQ(fadedOut, 0);
    EXPECT_GT(image->color.a, 0.0f);
    Frames(1);
    EXPECT_EQ(fadedOut, 240);
    EXPECT_NEAR(engine.time().time, 4.0, 1e-9);
    EXPECT_EQ(image->color.a, 0.0f);
    EXPECT_EQ(image->color.r, 0.2f);  // a fade leaves the colour alone
    EXPECT_EQ(TweenManager::Of(engine).ActiveCount(), 0u);
}

// A tween made during a frame first moves in the next frame's tween step.
class Spawner : public Component {
public:
    float value = 0;
    long long completedAt = 0;
    bool spawn = false;
    void Update() override {
        if (!spawn) return;
        spawn = false;
        Tween::To([this] { return value; }, [this](float v) { value = v; }, 1, 1).OnComplete([this] {
            completedAt = Time::frameCount();
        });
    }
};

TEST_F(TweenTest, TweenCreatedInFrameNCompletesOneSecondOfFramesLater) {
    auto go = GameObject::Create("spawner");
    auto* spawner = go->AddComponent<Spawner>();
    Frames(10);
    spawner->spawn = true;
    Frames(1);  // frame 11 creates it in Update; the tween step of frame 11 leaves it alone
    EXPECT_EQ(spawner->value, 0.0f);
    Frames(59);
    EXPECT_EQ(spawner->completedAt, 0);
    Frames(1);
    EXPECT_EQ(spawner->completedAt, 71);

    // Between frames: created at game time t, done in the first frame with time >= t + 1.
    float v = 0;
    const double t = engine.time().time;
    double doneAt = -1;
    Linear(v, 1, 1).OnComplete([&] { doneAt = engine.time().time; });
    Frames(61);
    EXPECT_NEAR(doneAt, t + 1, 1e-9);
}

struct LoopCase {
    const char* name;
    int loops;
    LoopType type;
    std::vector<std::pair<int, float>> samples;  // frame (60 per second) -> value
    int completeFrame;                            // 0: never
    int stepsAt210;                               // OnStepComplete count after 3.5 s
};

TEST_F(TweenTest, LoopsOfEachType) {
    const LoopCase cases[] = {
        {"restart", 3, LoopType::Restart, {{30, 0.5f}, {60, 1}, {61, 1 / 60.f}, {90, 0.5f}, {150, 0.5f}, {180, 1}}, 180, 3},
        {"yoyo", 2, LoopType::Yoyo, {{30, 0.5f}, {60, 1}, {90, 0.5f}, {120, 0}}, 120, 2},
        {"incremental", 2, LoopType::Incremental, {{30, 0.5f}, {60, 1}, {90, 1.5f}, {120, 2}}, 120, 2},
        {"infinite yoyo", -1, LoopType::Yoyo, {{90, 0.5f}, {150, 0.5f}, {180, 1}}, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine local{true};
        float value = 0;
        int steps = 0;
        long long completed = 0;
        Linear(value, 1, 1).SetLoops(c.loops, c.type).OnStepComplete([&] { ++steps; }).OnComplete([&] {
            completed = local.time().frameCount;
        });
        int at = 0;
        for (auto [sampleFrame, expected] : c.samples) {
            for (; at < sampleFrame; ++at) local.Step(kDt);
            EXPECT_NEAR(value, expected, 1e-4) << "frame " << sampleFrame;
        }
        for (; at < 210; ++at) local.Step(kDt);
        EXPECT_EQ(completed, c.completeFrame);
        EXPECT_EQ(steps, c.stepsAt210);
    }
}

TEST_F(TweenTest, DelayStartAndDefaultEase) {
    float value = 0;
    long long startedAt = 0, doneAt = 0;
    Tween::To([&] { return value; }, [&](float v) { value = v; }, 2, 1)
        .SetDelay(0.5)
        .OnStart([&] { startedAt = frame(); })
        .OnComplete([&] { doneAt = frame(); });
    value = 1;  // the start value is read when the tween starts, not when it is made
    Frames(30);
    EXPECT_EQ(startedAt, 30);
    EXPECT_EQ(value, 1.0f);
    Frames(30);
    EXPECT_NEAR(value, 1.75f, 1e-4);  // out-quad at half way
    Frames(30);
    EXPECT_EQ(doneAt, 90);
    EXPECT_EQ(value, 2.0f);
}

TEST_F(TweenTest, TimeScaleSlowsScaledTweensOnly) {
    float scaled = 0, unscaled = 0;
    Linear(scaled, 1, 1);
    Linear(unscaled, 1, 1).SetUpdate(true);
    Time::setTimeScale(0.5);
    Frames(60);
    EXPECT_NEAR(scaled, 0.5f, 1e-4);
    EXPECT_EQ(unscaled, 1.0f);
    Time::setTimeScale(0);
    float paused = 0, running = 0;
    Linear(paused, 1, 1);
    Linear(running, 1, 1).SetUpdate(true);
    Frames(30);
    EXPECT_NEAR(scaled, 0.5f, 1e-4);
    EXPECT_EQ(paused, 0.0f);
    EXPECT_NEAR(running, 0.5f, 1e-4);
    Time::setTimeScale(1);
    Frames(30);
    EXPECT_EQ(scaled, 1.0f);
}

TEST_F(TweenTest, ControlCalls) {
    float value = 0;
    std::vector<std::string> trace;
    Tweener& t = Linear(value, 1, 1).SetAutoKill(false);
    t.OnComplete([&] { trace.push_back("complete"); }).OnRewind([&] { trace.push_back("rewind"); });

    t.Goto(0.25);
    EXPECT_EQ(value, 0.25f);
    EXPECT_FALSE(t.IsPlaying());
    Frames(6);
    EXPECT_EQ(value, 0.25f);
    t.Play();
    Frames(15);
    EXPECT_NEAR(value, 0.5f, 1e-4);
    t.Flip();  // back towards the start, where it stops
    Frames(40);
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(t.IsPlaying());
    EXPECT_TRUE(t.IsActive());
    t.Complete();
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(t.IsComplete());
    t.Rewind();
    EXPECT_EQ(value, 0.0f);
    t.Restart();
    Frames(60);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"rewind", "complete", "rewind", "complete"}));
    EXPECT_EQ(t.Elapsed(), 1.0);
    EXPECT_EQ(t.Duration(), 1.0);
    t.Kill();
    EXPECT_FALSE(t.IsActive());
    t.Restart();  // inert once killed
    Frames(2);
    EXPECT_EQ(value, 1.0f);

    // Kill(true) completes first; auto-kill then drops the tween.
    float other = 0;
    bool completed = false;
    Tweener& k = Linear(other, 3, 1).OnComplete([&] { completed = true; });
    Frames(10);
    k.Kill(true);
    EXPECT_TRUE(completed);
    EXPECT_EQ(other, 3.0f);
}

TEST_F(TweenTest, FromRelativeAndZeroDuration) {
    float a = 5;
    Linear(a, 10, 1).From();
    EXPECT_EQ(a, 10.0f);  // written at once
    Frames(30);
    EXPECT_NEAR(a, 7.5f, 1e-4);
    Frames(30);
    EXPECT_EQ(a, 5.0f);

    float b = 2;
    Linear(b, 3, 1).SetRelative();
    Frames(60);
    EXPECT_EQ(b, 5.0f);

    Vector3 p{1, 1, 1};
    bool done = false;
    Tween::To([&] { return p; }, [&](Vector3 v) { p = v; }, Vector3{4, 5, 6}, 0).OnComplete([&] { done = true; });
    Frames(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(p, (Vector3{4, 5, 6}));

    Color c{0, 0, 0, 0};
    Vector2 v2{};
    Tween::To([&] { return c; }, [&](Color x) { c = x; }, Color{1, 0.5f, 0, 1}, 1).SetEase(1);
    Tween::To([&] { return v2; }, [&](Vector2 x) { v2 = x; }, Vector2{2, -2}, 1).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(c.g, 0.25f, 1e-4);
    EXPECT_NEAR(v2.y, -1.0f, 1e-4);
}

TEST_F(TweenTest, KillingAndCreatingFromCallbacksIsSafe) {
    float a = 0, b = 0, c = 0;
    int aSets = 0, bSets = 0, aKills = 0, bKills = 0;
    long long cDone = 0;
    Tweener* tb = nullptr;
    Tweener& ta = Tween::To([&] { return a; }, [&](float v) { a = v; ++aSets; }, 1, 1).OnKill([&] { ++aKills; });
    tb = &Tween::To([&] { return b; }, [&](float v) { b = v; ++bSets; }, 1, 1).OnKill([&] { ++bKills; });
    ta.OnUpdate([&] {
        if (aSets != 10) return;
        tb->Kill();  // later in this very step: it must not run
        ta.Kill();   // itself, from its own callback
        Linear(c, 1, 1).OnComplete([&] { cDone = frame(); });
    });
    Frames(80);
    EXPECT_EQ(aSets, 10);
    EXPECT_EQ(bSets, 9);
    EXPECT_EQ(aKills, 1);
    EXPECT_EQ(bKills, 1);
    EXPECT_EQ(cDone, 70);

    // KillAll from a completion callback, then a new tween from the same callback survives it.
    float d = 0, e = 0, f = 0;
    Linear(e, 1, 10);
    Linear(d, 1, 0.5).OnComplete([&] {
        EXPECT_EQ(TweenManager::Of(engine).KillAll(), 2);  // d itself (completing) and e
        Linear(f, 1, 0.5);
    });
    Frames(30);
    EXPECT_EQ(TweenManager::Of(engine).ActiveCount(), 1u);
    Frames(30);
    EXPECT_EQ(f, 1.0f);
    EXPECT_LT(e, 0.1f);
}

TEST_F(TweenTest, RestartFromItsOwnCompletionKeepsTheTweenAlive) {
    float v = 0;
    int rounds = 0;
    Tweener& t = Linear(v, 1, 0.5);
    t.OnComplete([&] {
        if (++rounds < 3) t.Restart();
    });
    Frames(30);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(v, 0.0f);  // restarted inside the step that completed it
    EXPECT_TRUE(t.IsActive());
    Frames(60);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(TweenManager::Of(engine).ActiveCount(), 0u);  // the third completion auto-killed it
}

TEST_F(TweenTest, DestroyedTargetKillsTheTweenWithoutCallingItsSetter) {
    auto go = GameObject::Create("logo");
    Image* image = go->AddComponent<Image>();
    Transform* transform = &go->transform();
    Ref<Image> handle = Ref<Image>::FromRaw(image);
    int sets = 0, kills = 0, completes = 0;
    Tween::To([image] { return image->color.a; }, [image, &sets](float a) { image->color.a = a; ++sets; }, 0, 1)
        .SetTarget(image)
        .OnKill([&] { ++kills; })
        .OnComplete([&] { ++completes; });
    DOScale(transform, 2, 1).OnKill([&] { ++kills; });
    EXPECT_TRUE(TweenManager::Of(engine).IsTweening(image));
    Frames(30);
    EXPECT_EQ(sets, 30);
    Destroy(go.get());
    go.reset();  // the object is freed at the end of the frame that destroys it
    Frames(1);
    Frames(60);  // any setter call now would touch freed memory
    EXPECT_EQ(sets, 31);
    EXPECT_EQ(kills, 2);
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(TweenManager::Of(engine).ActiveCount(), 0u);

    // Bound through a handle that already reads as none: it never runs.
    int staleSets = 0;
    Tween::To([] { return 0.0f; }, [&](float) { ++staleSets; }, 1, 1).SetTarget(handle);
    Frames(2);
    EXPECT_EQ(staleSets, 0);

    // Destroyed during the tween step by an earlier tween's callback: the later one stops at once.
    auto go2 = GameObject::Create("badge");
    Image* image2 = go2->AddComponent<Image>();
    float driver = 0;
    int sets2 = 0;
    Linear(driver, 1, 1).OnUpdate([&] {
        if (driver >= 0.5f && go2) DestroyImmediate(go2.get());
    });
    Tween::To([image2] { return image2->color.a; }, [image2, &sets2](float a) { image2->color.a = a; ++sets2; }, 0, 1)
        .SetTarget(image2);
    Frames(60);
    EXPECT_EQ(sets2, 29);

    // Shortcuts on no object hand back a dead tween.
    Tweener& none = DOFade(nullptr, 1, 1).OnComplete([&] { ++completes; });
    EXPECT_FALSE(none.IsActive());
    Frames(61);
    EXPECT_EQ(completes, 0);
}

TEST_F(TweenTest, KillByTargetAndShortcutsWriteTheirProperty) {
    auto go = GameObject::Create("panel");
    Transform* tr = &go->transform();
    Image* image = go->AddComponent<Image>();
    DOLocalMove(tr, {1, 2, 3}, 1).SetEase(Ease::Linear);
    DOColor(image, {0, 0, 0, 1}, 1).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(tr->localPosition.y, 1.0f, 1e-4);
    EXPECT_NEAR(image->color.r, 0.5f, 1e-4);
    EXPECT_EQ(TweenManager::Of(engine).Kill(tr), 1);
    Frames(30);
    EXPECT_NEAR(tr->localPosition.y, 1.0f, 1e-4);
    EXPECT_EQ(image->color.r, 0.0f);

    DOLocalMoveX(tr, 5, 1);
    DOLocalMoveY(tr, 6, 1);
    DOMove(tr, {7, 8, 9}, 1).SetDelay(1);
    Frames(120);
    EXPECT_EQ(tr->position(), (Vector3{7, 8, 9}));
}

TEST_F(TweenTest, ShakeStaysWithinStrengthAndEndsAtRest) {
    Vector3 pos{10, 20, 30};
    bool done = false;
    Tween::Shake([&] { return pos; }, [&](Vector3 v) { pos = v; }, 1, {2, 1, 0}).OnComplete([&] { done = true; });
    float furthest = 0;
    for (int i = 0; i < 59; ++i) {
        engine.Step(kDt);
        EXPECT_LE(std::abs(pos.x - 10), 2.0001f);
        EXPECT_LE(std::abs(pos.y - 20), 1.0001f);
        EXPECT_EQ(pos.z, 30.0f);
        furthest = std::max(furthest, std::abs(pos.x - 10) + std::abs(pos.y - 20));
    }
    EXPECT_GT(furthest, 0.5f);
    engine.Step(kDt);
    EXPECT_TRUE(done);
    EXPECT_EQ(pos, (Vector3{10, 20, 30}));
}

// Scripts pass the duration and the vibrato: however large, a shake starts without a huge
// allocation (or an overflowing swing count) and stays within its strength.
TEST_F(TweenTest, ShakeOfExtremeLengthOrVibratoStaysBounded) {
    struct Case { double duration; int vibrato; };
    const Case cases[] = {{20000, 100000}, {1e12, 10}, {std::numeric_limits<double>::infinity(), 10}, {1e6, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " s at " + std::to_string(c.vibrato));
        Vector3 pos{1, 2, 3};
        Tweener& t = Tween::Shake([&] { return pos; }, [&](Vector3 v) { pos = v; }, c.duration, {1, 1, 1}, c.vibrato);
        Frames(3);
        EXPECT_TRUE(t.IsPlaying());
        EXPECT_LE(std::abs(pos.x - 1), 1.0001f);
        EXPECT_LE(std::abs(pos.y - 2), 1.0001f);
        t.Kill();
        Frames(1);
    }
}

TEST_F(TweenTest, EngineTeardownFreesTweensWithoutCallbacks) {
    int kills = 0, completes = 0;
    std::weak_ptr<Tween> watch;
    {
        Engine local{true};
        float v = 0;
        Tweener& t = Linear(v, 1, 1).OnKill([&] { ++kills; });
        // A callback holding its own tween: teardown still frees it.
        std::shared_ptr<Tween> self = t.shared();
        t.OnComplete([self, &completes] { ++completes; });
        watch = self;
        local.Step(kDt);
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(kills, 0);
    EXPECT_EQ(completes, 0);
}

}  // namespace

namespace {

TEST(TweenPassBoundTest, ATinyDurationWithInfiniteLoopsDoesNotStallTheFrame) {
    engine::Engine engine(true);
    float value = 0;
    int steps = 0;
    engine::Tween::To([&] { return value; }, [&](float v) { value = v; }, 1.0f, 1e-12)
        .SetLoops(-1, engine::LoopType::Yoyo)
        .OnStepComplete([&] { ++steps; });
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_LE(steps, 4000) << "passes between are skipped rather than walked one by one";
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 1.0f);
}

}  // namespace
