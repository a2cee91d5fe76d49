#pragma once
// The entries through which the Lua host reaches the binding layer: registering every shell and
// engine type scripts can reach (global namespace tables such as GameLogic.AppConst, GameLogic.Util,
// Engine.*), and pushing a bound object the shell hands to a Lua function.
#include "lua/lua_value.h"

struct lua_State;

namespace GameLogic {

void RegisterShellBindings(lua_State* L);

// Pushes `ref` as the userdata of its registered class (nil when the type is not bound).
void PushBoundObject(lua_State* L, const LuaObjectRef& ref);

}  // namespace GameLogic
