#include "lua/state/lua_looper.h"

#include <lua.hpp>

#include "engine/time/time.h"
#include "lua/state/lua_state.h"

namespace luahost {

void LuaLooper::CallHook(const char* name, int nargs, const double* args) {
    if (!luaState) return;
    lua_State* L = luaState->L();
    if (!lua_checkstack(L, nargs + 4)) return;
    // A raw read: a strict-globals metatable on _G must not turn a missing hook into an error.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    for (int i = 0; i < nargs; ++i) lua_pushnumber(L, args[i]);
    luaState->PCall(nargs, 0, std::string(name) + " hook");
}

void LuaLooper::Update() {
    const double args[] = {engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()};
    CallHook("Update", 2, args);
}

void LuaLooper::LateUpdate() { CallHook("LateUpdate", 0, nullptr); }

void LuaLooper::FixedUpdate() {
    const double args[] = {engine::Time::fixedDeltaTime()};
    CallHook("FixedUpdate", 1, args);
}

}  // namespace luahost
