#include "lua/shell_bindings.h"

#include <lua.hpp>

// Replaced by the binding layer's registrations.
namespace GameLogic {
void RegisterShellBindings(lua_State*) {}
void PushBoundObject(lua_State* L, const LuaObjectRef&) { lua_pushnil(L); }
}  // namespace GameLogic
