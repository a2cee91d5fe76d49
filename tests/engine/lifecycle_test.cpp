/*
 * Runs the engine one Step at a time and checks which component hooks, frame hooks and timers
 * fire, in what order, and what still runs when one of them throws or edits the list it is in. In
 * the fixture tests, components append their hook names to a vector reached through a file-wide
 * pointer, and the whole list is compared between Steps. The exception tests count calls instead
 * and listen to the shared logger for exception lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"

using namespace engine;

namespace {

// Borrowed from the running fixture, which owns the vector; null whenever no LifecycleTest is
// between SetUp and TearDown.
std::vector<std::string>* g_trace = nullptr;

class Recorder : public Component {
public:
    std::string tag = "r";
    // The null check matters at the end of a test: TearDown clears the pointer before the
    // fixture's engine is destroyed, so a hook called that late is dropped.
    void Say(const std::string& what) { if (g_trace) g_trace->push_back(tag + "." + what); }
    void Awake() override { Say("Awake"); }
    void OnEnable() override { Say("OnEnable"); }
    void Start() override { Say("Start"); }
    void FixedUpdate() override { Say("FixedUpdate"); }
    void Update() override { Say("Update"); }
    void LateUpdate() override { Say("LateUpdate"); }
    void OnDisable() override { Say("OnDisable"); }
    void OnDestroy() override { Say("OnDestroy"); }
    void OnApplicationQuit() override { Say("OnApplicationQuit"); }
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { g_trace = &trace; }
    void TearDown() override { g_trace = nullptr; }
    std::vector<std::string> trace;
    // Declared after trace, so it is destroyed before the vector.
    Engine engine{true};
};

TEST_F(LifecycleTest, HooksRunInLifecycleOrder) {
    auto go = GameObject::Create("a");
    go->AddComponent<Recorder>();
    // Awake and OnEnable run inside AddComponent, before there has been any frame. Start waits for
    // the next Step.
    EXPECT_EQ(trace, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    trace.clear();
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
    trace.clear();
    Destroy(go.get());
    // Destroy is deferred: no hook runs at the call. The object gets one more full frame, and
    // OnDisable and OnDestroy come after its LateUpdate. Start is missing from that frame because
    // it runs once.
    EXPECT_TRUE(trace.empty());
    engine.Step(0.02);
    EXPECT_EQ(trace, (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
}

TEST_F(LifecycleTest, DestroyedObjectReadsAsNone) {
    auto go = GameObject::Create("a");
    Ref<GameObject> weak = go;
    auto* rec = go->AddComponent<Recorder>();
    Ref<Component> weakComp = Ref<Component>::FromRaw(rec);
    DestroyImmediate(go.get());
    // go still holds the object here, so it is the destruction, not the release of a last
    // reference, that makes both Refs read as none.
    EXPECT_FALSE(weak);
    EXPECT_FALSE(weakComp);
    go.reset();
    engine.Step(0.02);
    EXPECT_TRUE(weak == nullptr);
}

}  // namespace

namespace {

TEST(HookExceptionTest, AThrowingHookIsLoggedAndTheFrameGoesOn) {
    Engine engine(true);
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("update failed"); }
    };
    struct Counter : Component {
        int updates = 0;
        void Update() override { ++updates; }
    };
    std::vector<std::string> exceptions;
    auto connection = Debug::logger().AddListener([&](const std::string& text, const std::string&, LogType type) {
        if (type == LogType::Exception) exceptions.push_back(text);
    });
    auto go = GameObject::Create("a");
    // Added before the counter, so the counter's updates show that the pass went on past the
    // throw.
    go->AddComponent<Thrower>();
    auto* counter = go->AddComponent<Counter>();
    int timerRuns = 0;
    engine.CallAfter(0, [] { throw std::runtime_error("timer failed"); });
    // Queued behind the timer that throws. A CallAfter timer fires once, so the count is 1 after
    // two Steps.
    engine.CallAfter(0, [&] { ++timerRuns; });
    engine.AddFrameHook(FramePhase::PostUpdate, [] { throw std::logic_error("hook failed"); });
    engine.Step(0.1);
    engine.Step(0.1);
    EXPECT_EQ(counter->updates, 2);
    EXPECT_EQ(timerRuns, 1);
    ASSERT_GE(exceptions.size(), 3u);
    // The component's exception is logged first because the Update pass comes before the timers
    // and the PostUpdate hooks.
    EXPECT_NE(exceptions[0].find("update failed"), std::string::npos);
}

}  // namespace

namespace {

// The pass goes on after every component that throws, whatever it throws and wherever it sits:
// first, last, several in a row.
TEST(HookExceptionTest, EveryOtherComponentStillRunsAroundThrowers) {
    struct Thrower : Component {
        bool standard = true;
        void Update() override {
            if (standard) throw std::runtime_error("update failed");
            // An int is not a std::exception, so only a catch-all handler stops it.
            throw 42;
        }
    };
    struct Counter : Component {
        int updates = 0;
        void Update() override { ++updates; }
    };
    // Each letter adds one component in order: C counts, T throws a standard exception, x throws
    // an int. "TCTTC" has three throwers, so two Steps must log six exceptions while both counters
    // reach 2.
    for (const char* layout : {"TCTTC", "CT", "TTT", "CxC", "xCx"}) {
        SCOPED_TRACE(layout);
        Engine engine(true);
        int exceptions = 0;
        auto connection = Debug::logger().AddListener([&](const std::string&, const std::string&, LogType type) {
            if (type == LogType::Exception) ++exceptions;
        });
        std::vector<Counter*> counters;
        int throwers = 0;
        auto go = GameObject::Create("a");
        for (const char* p = layout; *p; ++p) {
            if (*p == 'C') {
                counters.push_back(go->AddComponent<Counter>());
            } else {
                go->AddComponent<Thrower>()->standard = *p == 'T';
                ++throwers;
            }
        }
        engine.Step(0.1);
        engine.Step(0.1);
        for (Counter* c : counters) EXPECT_EQ(c->updates, 2);
        EXPECT_EQ(exceptions, 2 * throwers);
    }
}

}  // namespace

namespace {

// A frame hook or timer may remove itself, remove another, or add more while it runs: the one
// running finishes with its own captures intact, an added one waits for the next pass.
TEST(FrameHookTest, HooksAndTimersChangeTheirListsWhileRunning) {
    Engine engine(true);
    std::vector<std::string> ran;
    int selfId = 0, otherId = 0, timerId = 0;
    const std::string big(200, 'x');  // captures too large for the function object's own storage
    selfId = engine.AddFrameHook(FramePhase::PostUpdate, [&, big] {
        // Removes the hook that is running. Reading big afterwards shows that its captures outlive
        // the removal.
        engine.RemoveFrameHook(selfId);
        ran.push_back("self:" + std::to_string(big.size()));
        engine.AddFrameHook(FramePhase::PostUpdate, [&] { ran.push_back("added"); });
    });
    engine.AddFrameHook(FramePhase::PostUpdate, [&] {
        ran.push_back("remover");
        // Runs ahead of the hook it removes, so "other" never appears, even in the pass already
        // under way. In the second Step the id is already gone and the call changes nothing.
        engine.RemoveFrameHook(otherId);
    });
    otherId = engine.AddFrameHook(FramePhase::PostUpdate, [&] { ran.push_back("other"); });
    timerId = engine.CallEvery(0, [&, big] {
        engine.CancelTimer(timerId);
        ran.push_back("timer:" + std::to_string(big.size()));
    });
    engine.Step(0.1);
    EXPECT_EQ(ran, (std::vector<std::string>{"self:200", "remover", "timer:200"}));
    ran.clear();
    engine.Step(0.1);
    // The hook and the timer that removed themselves are gone, and the hook added during the first
    // pass now runs, after the older one.
    EXPECT_EQ(ran, (std::vector<std::string>{"remover", "added"}));
}

}  // namespace
