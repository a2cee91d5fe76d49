#pragma once
// What the binder's own files share and nothing else includes: the registry names of its
// metatables, the checks its metamethods make, and the metamethods and helpers one file defines
// for another.
#include <string>
#include <vector>

#include "lua/bind/binder.h"

namespace binder::detail {

inline constexpr const char* kLifeKey = "binder.life";
inline constexpr const char* kLifeMeta = "binder.life.meta";
inline constexpr const char* kCandidatesMeta = "binder.candidates";

// The userdata at `idx` when its metatable is the registry's `metaName`; null for anything else.
void* CheckedUserdata(lua_State* L, int idx, const char* metaName);
// A metatable scripts cannot read or replace: getmetatable gives `name` instead.
void Protect(lua_State* L, int meta, const char* name);

// The bound function's full name (its first upvalue), for messages.
const char* FunctionName(lua_State* L);
// The position of the calling Lua code ("chunk:3: "), as Lua's own argument errors give it.
std::string Where(lua_State* L);

// calls.cpp: pushes the function for one name of a class (one candidate, or a dispatcher over
// several) and empties `set`.
void PushOverloadSet(lua_State* L, const std::string& fullName, std::vector<Candidate>& set, bool method);

// properties.cpp: the metamethods over a class's property tables.
// __index of instances with properties; upvalues: methods, getters.
int InstanceIndex(lua_State* L);
// __newindex of instances; upvalues: setters, getters, class name.
int InstanceNewIndex(lua_State* L);
// __index of class tables; upvalue: static getters.
int StaticIndex(lua_State* L);
// __newindex of class tables; upvalues: static setters, static getters, class name.
int StaticNewIndex(lua_State* L);

}  // namespace binder::detail
