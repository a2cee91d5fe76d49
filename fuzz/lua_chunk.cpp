// libFuzzer target: the gate in front of the Lua VM. Arbitrary bytes go through LuaState::LoadChunk
// (signature and text checks, then LuaJIT's own parser or bytecode reader); the chunk is loaded but
// never run. Loading must refuse or accept without a crash and leave the stack as it found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <lua.hpp>

#include "engine/log/logger.h"
#include "lua/state/lua_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = luaL_newstate();
    std::string error;
    const int top = lua_gettop(L);
    const bool ok = luahost::LuaState::LoadChunk(L, std::span<const uint8_t>(data, size), "@fuzz", error);
    if (ok) lua_pop(L, 1);
    if (!ok && error.empty()) std::abort();
    if (lua_gettop(L) != top) std::abort();
    if (ok) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
