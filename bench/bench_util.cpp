// A bound GameLogic.Util call from Lua against a hand-written lua_CFunction doing the same work.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "app/app_bindings.h"
#include "engine/scene/transform.h"
#include "lua/bind/binder.h"
#include "lua/shell_bindings.h"
#include "util/util.h"

namespace {

constexpr int kCallsPerRun = 1000;
const char* const kSetX = "U.SetLocalPositionX(T, i)";

int HandUid(lua_State* L) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    const std::string out = GameLogic::UtilLib::Uid(std::string(s, n));
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int HandCompare(lua_State* L) {
    size_t a = 0, b = 0;
    const char* x = luaL_checklstring(L, 1, &a);
    const char* y = luaL_checklstring(L, 2, &b);
    lua_pushinteger(L, GameLogic::UtilLib::CompareGameVersion(std::string(x, a), std::string(y, b)));
    return 1;
}

// An object argument: the transform unwrapped from its userdata (nil and destroyed objects are
// nothing), one component set.
int HandSetLocalPositionX(lua_State* L) {
    engine::Transform* t = binder::GetObject<engine::Transform>(L, 1, true, true);
    const float v = static_cast<float>(luaL_checknumber(L, 2));
    if (t) t->localPosition.x = v;
    return 0;
}

// `fn` is looked up the way scripts do (a field of the Util table), once per run. Both forms see
// the engine classes (the object arguments); only the Util table differs.
void Run(benchmark::State& state, bool bound, const char* body) {
    GameLogic::AddAppBindings();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    GameLogic::RegisterShellBindings(L);
    if (bound) {
        luaL_dostring(L, "U = GameLogic.Util");
    } else {
        lua_newtable(L);
        lua_pushcfunction(L, &HandUid);
        lua_setfield(L, -2, "Uid");
        lua_pushcfunction(L, &HandCompare);
        lua_setfield(L, -2, "CompareGameVersion");
        lua_pushcfunction(L, &HandSetLocalPositionX);
        lua_setfield(L, -2, "SetLocalPositionX");
        lua_setglobal(L, "U");
    }
    if (luaL_dostring(L, "benchObject = Engine.GameObject.New('bench'); T = assert(benchObject.transform)") != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const std::string code = std::string("local U, T = U, T local s = 0 for i = 1, 1000 do ") + body + " end return s";
    luaL_loadstring(L, code.c_str());
    lua_setglobal(L, "loop");
    for (auto _ : state) {
        lua_getglobal(L, "loop");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    if (std::string(body) == kSetX) {
        // The calls did their work: the last one set x to 1000.
        lua_getglobal(L, "T");
        engine::Transform* t = binder::GetObject<engine::Transform>(L, -1, false, false);
        if (!t || t->localPosition.x != 1000.0f) state.SkipWithError("SetLocalPositionX did not set the position");
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    lua_close(L);
}

const char* const kUid = "s = s + #U.Uid('1001_2_778')";
const char* const kCompare = "s = s + U.CompareGameVersion('1.10.0', '1.9.0')";

void BM_UtilUid_HandWritten(benchmark::State& state) { Run(state, false, kUid); }
void BM_UtilUid_Bound(benchmark::State& state) { Run(state, true, kUid); }
void BM_UtilCompareGameVersion_HandWritten(benchmark::State& state) { Run(state, false, kCompare); }
void BM_UtilCompareGameVersion_Bound(benchmark::State& state) { Run(state, true, kCompare); }
void BM_UtilSetLocalPositionX_HandWritten(benchmark::State& state) { Run(state, false, kSetX); }
void BM_UtilSetLocalPositionX_Bound(benchmark::State& state) { Run(state, true, kSetX); }
BENCHMARK(BM_UtilUid_HandWritten);
BENCHMARK(BM_UtilUid_Bound);
BENCHMARK(BM_UtilCompareGameVersion_HandWritten);
BENCHMARK(BM_UtilCompareGameVersion_Bound);
BENCHMARK(BM_UtilSetLocalPositionX_HandWritten);
BENCHMARK(BM_UtilSetLocalPositionX_Bound);

}  // namespace
