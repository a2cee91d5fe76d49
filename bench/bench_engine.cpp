// The cost of the engine's frame loop against what it fundamentally has to do.
//
//   BM_EngineFrame/10000        one Step over 10,000 active components whose only hook is an
//                               empty Update
//   BM_PlainVirtualLoop/10000   10,000 virtual calls over heap-allocated objects: the floor
//   BM_FrameVsPlainRatio/10000  both in the same iteration; counter "ratio" = frame / plain
//                               (target: at most 1)
//   BM_NextFrameRoutines/10000  one Step with 10,000 routines that each wait one frame
//   BM_IdleFrame                one frame with nothing in it, on the real clock
//   BM_BareFrameClock           the floor for it: one clock read and the time arithmetic
//   BM_IdleFrameWithHooks       an idle frame with three frame hooks (no allocation per hook)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/time/clock.h"

namespace {

constexpr double kDt = 1.0 / 60.0;

class EmptyUpdate : public engine::Component {
public:
    void Update() override {}
};

}  // namespace

// The baseline: one concrete type, as the scene holds one component type. Outside the anonymous
// namespace, so the compiler cannot prove it knows every override and devirtualise the call; the
// body is opaque so no call is dropped as pure.
struct BenchPlain {
    virtual ~BenchPlain() = default;
    virtual void Update() = 0;
};
struct BenchPlainUpdate : BenchPlain {
    [[gnu::noinline]] void Update() override { asm volatile(""); }
};

namespace {

std::vector<std::unique_ptr<BenchPlain>> MakePlain(int count) {
    std::vector<std::unique_ptr<BenchPlain>> objects;
    objects.reserve(count);
    for (int i = 0; i < count; ++i) objects.push_back(std::make_unique<BenchPlainUpdate>());
    return objects;
}

[[gnu::noinline]] void RunPlain(const std::vector<std::unique_ptr<BenchPlain>>& objects) {
    for (const auto& o : objects) {
        BenchPlain* p = o.get();
        benchmark::DoNotOptimize(p);
        p->Update();
    }
}

// A scene of `count` objects with one EmptyUpdate each, started (the first frame runs the starts).
std::vector<std::shared_ptr<engine::GameObject>> MakeScene(engine::Engine& engine, int count) {
    std::vector<std::shared_ptr<engine::GameObject>> objects;
    objects.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto go = engine::GameObject::Create("c");
        go->AddComponent<EmptyUpdate>();
        objects.push_back(std::move(go));
    }
    engine.Step(kDt);
    return objects;
}

void BM_EngineFrame(benchmark::State& state) {
    engine::Engine engine{true};
    auto scene = MakeScene(engine, static_cast<int>(state.range(0)));
    for (auto _ : state) engine.Step(kDt);
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state) {
    auto objects = MakePlain(static_cast<int>(state.range(0)));
    for (auto _ : state) RunPlain(objects);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Both in one iteration, so machine noise hits them alike; the iteration time is the frame's.
void BM_FrameVsPlainRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int count = static_cast<int>(state.range(0));
    engine::Engine engine{true};
    auto scene = MakeScene(engine, count);
    auto objects = MakePlain(count);
    double frameTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        engine.Step(kDt);
        auto t1 = Clock::now();
        RunPlain(objects);
        auto t2 = Clock::now();
        double frame = std::chrono::duration<double>(t1 - t0).count();
        frameTotal += frame;
        plainTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(frame);
    }
    state.counters["plain_us"] = plainTotal / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = plainTotal > 0 ? frameTotal / plainTotal : 0;
}
BENCHMARK(BM_FrameVsPlainRatio)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

engine::Routine WaitFramesForever() {
    for (;;) co_await engine::NextFrame();
}

void BM_NextFrameRoutines(benchmark::State& state) {
    engine::Engine engine{true};
    auto host = engine::GameObject::Create("host");
    auto* c = host->AddComponent<EmptyUpdate>();
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) c->StartCoroutine(WaitFramesForever());
    engine.Step(kDt);
    for (auto _ : state) engine.Step(kDt);
    if (engine.routineCount() != static_cast<size_t>(count)) state.SkipWithError("routines ended early");
    state.counters["ns_per_routine"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NextFrameRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The fixed cost of a frame with nothing to run, on the engine's real clock: what every frame of
// an idle game pays before any component, routine or timer.
void BM_IdleFrame(benchmark::State& state) {
    engine::Engine engine{false};
    engine.RunFrame();
    for (auto _ : state) engine.RunFrame();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kNanosecond);

// The floor for that: one read of the same clock and the time bookkeeping, per frame.
void BM_BareFrameClock(benchmark::State& state) {
    engine::RealClock clock;
    double last = clock.Now(), total = 0;
    for (auto _ : state) {
        const double now = clock.Now();
        total += now - last;
        last = now;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BareFrameClock)->Unit(benchmark::kNanosecond);

// An idle frame with the frame hooks a running shell has (a main-thread mailbox, the runner's own),
// each capturing more than fits in a function object's inline storage.
void BM_IdleFrameWithHooks(benchmark::State& state) {
    engine::Engine engine{false};
    struct Capture {
        char bytes[64] = {};
    };
    int runs = 0;
    for (auto phase : {engine::FramePhase::Input, engine::FramePhase::PostUpdate, engine::FramePhase::EndOfFrame})
        engine.AddFrameHook(phase, [&runs, c = Capture{}] { runs += c.bytes[0] + 1; });
    engine.RunFrame();
    for (auto _ : state) engine.RunFrame();
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_IdleFrameWithHooks)->Unit(benchmark::kNanosecond);
