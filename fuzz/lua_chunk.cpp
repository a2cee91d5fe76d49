// libFuzzer target: the gate in front of the Lua VM. Arbitrary bytes are classified
// (LuaState::Classify); source text goes on through LoadChunk to LuaJIT's parser and is loaded but
// never run. Bytes with the bytecode signature stop at the classification: LuaJIT does not verify
// bytecode (a mutated dump crashes its reader), so bytecode must come from the build's own
// bundles, and fuzzing that reader would only rediscover this.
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
    const std::span<const uint8_t> bytes(data, size);
    const auto kind = luahost::LuaState::Classify(bytes);
    if (kind == luahost::LuaState::ChunkKind::Bytecode) return 0;
    std::string error;
    const int top = lua_gettop(L);
    const bool ok = luahost::LuaState::LoadChunk(L, bytes, "@fuzz", error);
    if (ok && kind != luahost::LuaState::ChunkKind::Source) std::abort();
    if (ok) lua_pop(L, 1);
    else if (error.empty()) std::abort();
    if (lua_gettop(L) != top) std::abort();
    if (ok) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
