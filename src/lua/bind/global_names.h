#pragma once
// Dotted global names ("Game.Net.OnMessage", "Engine.GameObject"): the one way the shell reads a
// value at such a name, and the way the binder makes the tables of a namespace.
#include <string_view>

struct lua_State;

namespace binder {

// Pushes the value at a dotted global name as a script that writes the name gets it (each level
// indexed with its metamethods), or nil when a level is missing or cannot be indexed, when a
// segment is empty, or when an __index raises: the lookup runs protected, its error is a miss.
// False (nothing pushed) only when the stack has no room. Script code may run (an __index).
bool PushGlobalPath(lua_State* L, std::string_view dottedName);

// Pushes the table at a dotted path of globals, creating the missing levels (raw reads and
// writes: no script code runs).
void PushNamespace(lua_State* L, std::string_view path);

}  // namespace binder
