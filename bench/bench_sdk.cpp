// The SDK layer's two hot paths: analytics events from the main thread into JSON lines written by
// the sink's own thread, and SDK results pushed from eight threads and handed to a Lua callback one
// per frame.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "base/app_const.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "lua/bind/binder.h"
#include "platform/analytics/analytics_sink.h"
#include "platform/desktop/analytics_jsonl.h"
#include "sdk/sdk_manager.h"

namespace {

namespace an = platform::analytics;
namespace fs = std::filesystem;

fs::path TempDirFor(const char* name) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / (std::string("kvb-bench-") + name + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

// A typical Track call: an event name and three typed properties.
an::Event TypicalEvent(int i) {
    an::Event e;
    e.service = "ThinkingAnalytics";
    e.op = "track";
    e.name = "battle_end";
    e.properties.reserve(3);
    e.properties.push_back({"stage", int64_t{i}});
    e.properties.push_back({"score", 1234.5});
    e.properties.push_back({"hero", std::string("knight")});
    return e;
}

// 100,000 events recorded and written out: the throughput of the writer thread (items/s), and
// the main thread's share (building and handing over each event) as main_ns_per_event.
void BM_AnalyticsJsonLines100k(benchmark::State& state) {
    fs::path dir = TempDirFor("jsonl");
    constexpr int kEvents = 100000;
    double mainNs = 0;
    for (auto _ : state) {
        platform::desktop::JsonLinesSink::Options o;
        o.directory = dir.string();
        o.maxBytes = 64ull * 1024 * 1024;
        auto sink = std::make_shared<platform::desktop::JsonLinesSink>(o);
        an::SetSinks({sink});
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kEvents; ++i) an::Emit(TypicalEvent(i));
        auto t1 = std::chrono::steady_clock::now();
        sink->Flush();
        mainNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        an::SetSinks({});
        state.PauseTiming();
        sink.reset();
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["main_ns_per_event"] = mainNs / (static_cast<double>(state.iterations()) * kEvents);
    fs::remove_all(dir);
}
BENCHMARK(BM_AnalyticsJsonLines100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 results pushed by eight threads while the main thread runs frames: each frame's step
// hands one result to a Lua function. frame_ns is the main thread's cost per frame that handed a
// result over (the Lua call included); the run checks that every result arrived.
void BM_CallbackQueue10kFrom8Threads(benchmark::State& state) {
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Engine eng(true);
    GameLogic::AppConst::isSDKLogin = true;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    binder::LifeOf(L);
    luaL_dostring(L, "count = 0\nreturn function(d) count = count + 1 end");
    binder::LuaFunction fn = binder::LuaFunction::FromStack(L, -1);
    lua_pop(L, 1);

    SDK::SDKManager* m = SDK::SDKManager::Instance();
    auto* proxy = m->gameObject().AddComponent<SDK::Proxy>();
    SDK::SDKManager::proxy = engine::Ref<SDK::Proxy>::FromRaw(proxy);
    SDK::SDKManager::PublishQueue(proxy->messages);
    m->onPayCallback = fn;
    // Arg 0: logging off (the queue and the Lua call alone); arg 1: each result's log lines written
    // to the (quiet) console sink as in a run.
    engine::Debug::logger().setLogEnabled(state.range(0) != 0);

    constexpr int kThreads = 8, kEach = 1250, kTotal = kThreads * kEach;
    double frameNs = 0;
    long long frames = 0;
    for (auto _ : state) {
        luaL_dostring(L, "count = 0");
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([] {
                for (int i = 0; i < kEach; ++i) SDK::SDKManager::Deliver(SDK::MessageDef::MSG_PayCallback, std::string("r"));
            });
        // Frames run until every producer is done and the queue is empty; a frame that finds the
        // queue empty costs next to nothing, so the mean is taken over the frames that handed a
        // result over (the total time of all frames divided by the results).
        std::atomic<int> done{0};
        std::thread watcher([&] {
            for (auto& p : producers) p.join();
            done = 1;
        });
        for (;;) {
            bool finished = done.load();
            auto t0 = std::chrono::steady_clock::now();
            m->Update();
            auto t1 = std::chrono::steady_clock::now();
            frameNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
            if (finished && proxy->messages->Size() == 0) break;
        }
        watcher.join();
        frames += kTotal;
        lua_getglobal(L, "count");
        if (lua_tointeger(L, -1) != kTotal) state.SkipWithError("results were lost");
        lua_pop(L, 1);
    }
    engine::Debug::logger().setLogEnabled(true);
    state.SetItemsProcessed(state.iterations() * kTotal);
    state.counters["frame_ns"] = frames ? frameNs / static_cast<double>(frames) : 0;
    m->onPayCallback.Release();
    fn.Release();
    SDK::SDKManager::ResetForTesting();
    lua_close(L);
}
BENCHMARK(BM_CallbackQueue10kFrom8Threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
