// The Lua host's per-call costs on a bare state (no bundle): a call of a dotted global name with a
// few boxed arguments (protected lookup + traceback-handled pcall), the per-frame driver's three
// hooks over one frame, and one routine resumed every frame.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "lua/state/lua_looper.h"
#include "lua/state/lua_routines.h"
#include "lua/state/lua_state.h"

namespace {

// Times three ways from C++ into Lua: a direct call by dotted name, the frame hooks driven by
// LuaLooper, and a routine resumed by engine steps. Each benchmark first runs a small chunk that
// defines the Lua side and a counter. The two frame benchmarks read that counter back after the
// loop and report it per frame, which shows whether the Lua code really ran. In both, the Lua
// state lives in an inner scope, so it is destroyed before the engine.
void Run(luahost::LuaState& s, const char* chunk) { s.DoString(chunk, "bench"); }

void BM_LuaCallDottedName(benchmark::State& state) {
    engine::ConsoleLogSink::SetQuiet(true);
    luahost::LuaState lua;
    lua.Start();
    Run(lua, "Game = { Net = {} } calls = 0 function Game.Net.OnMessage(id, body, flag) calls = calls + 1 end");
    // Built once outside the loop, so making the strings is not timed.
    const GameLogic::LuaArgs args = {std::string("1001"), std::string(64, 'x'), true};
    for (auto _ : state) benchmark::DoNotOptimize(lua.Call("Game.Net.OnMessage", args));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaCallDottedName);

void BM_LuaFrameHooks(benchmark::State& state) {
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Engine e(true);
    {
        luahost::LuaState lua;
        lua.Start();
        Run(lua, "n = 0 function Update(dt, u) n = n + dt end function LateUpdate() end function FixedUpdate(s) end");
        auto go = engine::GameObject::Create("looper");
        go->AddComponent<luahost::LuaLooper>()->BindState(&lua);
        for (auto _ : state) e.Step(1.0 / 60);
        // n sums dt, so n * 60 is the number of updates: 600 frames give n = 10, and 10 * 60 / 600
        // = 1 per frame.
        auto n = lua.DoString("return n * 60", "bench");
        state.counters["updates/frame"] = n && std::holds_alternative<double>(*n) ? std::get<double>(*n) / state.iterations() : 0;
        // Unbinds while lua is still alive, so the looper is not left with the address of a
        // destroyed state.
        go->GetComponent<luahost::LuaLooper>()->BindState(nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaFrameHooks);

void BM_LuaRoutineStepPerFrame(benchmark::State& state) {
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Engine e(true);
    auto go = engine::GameObject::Create("host");
    auto* host = go->AddComponent<engine::Component>();
    {
        luahost::LuaState lua;
        lua.EnableRoutines(host);
        lua.Start();
        // coroutine.step hands control back on each pass; without it the endless loop would never
        // return to C++.
        Run(lua, "n = 0 coroutine.start(function() while true do coroutine.step() n = n + 1 end end)");
        for (auto _ : state) e.Step(1.0 / 60);
        // Every frame resumed the routine once.
        auto n = lua.DoString("return n", "bench");
        state.counters["resumes/frame"] = n && std::holds_alternative<double>(*n) ? std::get<double>(*n) / state.iterations() : 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LuaRoutineStepPerFrame);

}  // namespace
