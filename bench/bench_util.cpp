// A bound GameLogic.Util call from Lua against a hand-written lua_CFunction doing the same work.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "app/app_bindings.h"
#include "lua/shell_bindings.h"
#include "util/util.h"

namespace {

constexpr int kCallsPerRun = 1000;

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

// `fn` is looked up the way scripts do (a field of the Util table), once per run.
void Run(benchmark::State& state, bool bound, const char* body) {
    GameLogic::AddAppBindings();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bound) {
        GameLogic::RegisterShellBindings(L);
        luaL_dostring(L, "U = GameLogic.Util");
    } else {
        lua_newtable(L);
        lua_pushcfunction(L, &HandUid);
        lua_setfield(L, -2, "Uid");
        lua_pushcfunction(L, &HandCompare);
        lua_setfield(L, -2, "CompareGameVersion");
        lua_setglobal(L, "U");
    }
    const std::string code = std::string("local U = U local s = 0 for i = 1, 1000 do ") + body + " end return s";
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
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    lua_close(L);
}

const char* const kUid = "s = s + #U.Uid('1001_2_778')";
const char* const kCompare = "s = s + U.CompareGameVersion('1.10.0', '1.9.0')";

void BM_UtilUid_HandWritten(benchmark::State& state) { Run(state, false, kUid); }
void BM_UtilUid_Bound(benchmark::State& state) { Run(state, true, kUid); }
void BM_UtilCompareGameVersion_HandWritten(benchmark::State& state) { Run(state, false, kCompare); }
void BM_UtilCompareGameVersion_Bound(benchmark::State& state) { Run(state, true, kCompare); }
BENCHMARK(BM_UtilUid_HandWritten);
BENCHMARK(BM_UtilUid_Bound);
BENCHMARK(BM_UtilCompareGameVersion_HandWritten);
BENCHMARK(BM_UtilCompareGameVersion_Bound);

}  // namespace
