// The binder's call path against a hand-written lua_CFunction doing the same work (a method of a
// userdata taking two numbers), and the cost of a state with every shell binding registered.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <new>
#include <string>

#include "app/app_bindings.h"
#include "lua/bind/binder.h"
#include "lua/shell_bindings.h"

namespace {

struct Calc {
    double bias = 0;
    double Add(double a, double b) const { return a + b + bias; }
};
// The same class under another name, with a property: instances then look members up through the
// binder's index function instead of a plain table.
struct CalcWithProperty : Calc {};
double Bias(const CalcWithProperty& c) { return c.bias; }

constexpr int kCallsPerRun = 1000;
const char* const kLoop = R"lua(
    local c = ...
    local s = 0
    for i = 1, 1000 do s = s + c:Add(i, 2) end
    return s
)lua";

int HandAdd(lua_State* L) {
    auto* c = static_cast<Calc*>(luaL_checkudata(L, 1, "HandCalc"));
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    lua_pushnumber(L, c->Add(a, b));
    return 1;
}

void PushHandCalc(lua_State* L) {
    new (lua_newuserdata(L, sizeof(Calc))) Calc();
    if (luaL_newmetatable(L, "HandCalc")) {
        lua_newtable(L);
        lua_pushcfunction(L, &HandAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
}

// Runs the loop once per iteration with the object on top of the stack.
void RunLoop(benchmark::State& state, lua_State* L) {
    lua_setglobal(L, "obj");
    luaL_loadstring(L, kLoop);
    lua_setglobal(L, "loop");
    for (auto _ : state) {
        lua_getglobal(L, "loop");
        lua_getglobal(L, "obj");
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_LuaCall_HandWritten(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    PushHandCalc(L);
    RunLoop(state, L);
    lua_close(L);
}
BENCHMARK(BM_LuaCall_HandWritten);

void BM_LuaCall_Bound(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    binder::Class<Calc>(L, "Bench.Calc").Ctor<>().Method<&Calc::Add>("Add");
    luaL_dostring(L, "return Bench.Calc.New()");
    RunLoop(state, L);
    lua_close(L);
}
BENCHMARK(BM_LuaCall_Bound);

void BM_LuaCall_BoundWithProperties(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    binder::Class<CalcWithProperty>(L, "Bench.CalcWithProperty")
        .Ctor<>()
        .Method<&CalcWithProperty::Add>("Add")
        .Getter<&Bias>("bias");
    luaL_dostring(L, "return Bench.CalcWithProperty.New()");
    RunLoop(state, L);
    lua_close(L);
}
BENCHMARK(BM_LuaCall_BoundWithProperties);

// A fresh state with the standard libraries and every shell binding, closed again.
void BM_LuaStateWithAllBindings(benchmark::State& state) {
    GameLogic::AddAppBindings();
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        GameLogic::RegisterShellBindings(L);
        lua_close(L);
    }
}
BENCHMARK(BM_LuaStateWithAllBindings)->Unit(benchmark::kMicrosecond);

void BM_LuaStateBare(benchmark::State& state) {
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_close(L);
    }
}
BENCHMARK(BM_LuaStateBare)->Unit(benchmark::kMicrosecond);

}  // namespace
