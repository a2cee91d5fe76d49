#include "lua/pb/lua_pb.h"

#include <lua.hpp>

// Replaced by the real module.
extern "C" int luaopen_pb(lua_State* L) {
    lua_newtable(L);
    return 1;
}
