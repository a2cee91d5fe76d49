/*
 * Each engine beat packs its time values into an array and passes them to CallHook, which looks
 * the global up afresh, so scripts may define or replace a hook at any time.
 */
#include "lua/state/lua_looper.h"

#include <lua.hpp>

#include "engine/time/time.h"
#include "lua/state/lua_state.h"

namespace luahost {

void LuaLooper::CallHook(const char* name, const std::string& context, int nargs, const double* args) {
    if (!luaState) return;
    lua_State* L = luaState->L();
    // Room for the function, its arguments and the traceback handler PCall inserts; if the stack
    // cannot grow, this beat's call is skipped.
    if (!lua_checkstack(L, nargs + 4)) return;
    // A raw read: a strict-globals metatable on _G must not turn a missing hook into an error.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // A callable table counts as missing too.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    for (int i = 0; i < nargs; ++i) lua_pushnumber(L, args[i]);
    // No results are kept and PCall pops any error, so the stack ends level.
    luaState->PCall(nargs, 0, context);
}

void LuaLooper::Update() {
    const double args[] = {engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()};
    static const std::string context = "Update hook";
    CallHook("Update", context, 2, args);
}

void LuaLooper::LateUpdate() {
    static const std::string context = "LateUpdate hook";
    // With a count of 0 the null array is never read.
    CallHook("LateUpdate", context, 0, nullptr);
}

void LuaLooper::FixedUpdate() {
    const double args[] = {engine::Time::fixedDeltaTime()};
    static const std::string context = "FixedUpdate hook";
    CallHook("FixedUpdate", context, 1, args);
}

}  // namespace luahost
