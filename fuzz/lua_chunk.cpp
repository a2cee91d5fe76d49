// libFuzzer target: the gate in front of the Lua VM for text of no verified origin (strings,
// search-path files). Arbitrary bytes are classified (LuaState::Classify) and loaded as text:
// source text goes on to LuaJIT's parser and is loaded but never run; bytes with the bytecode
// signature must be refused before the VM sees them (LuaJIT does not verify bytecode: a mutated
// dump crashes its reader, so bytecode comes only from the build's own signed bundles).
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
    static lua_State* L = luahost::LuaState::NewVM();
    const std::span<const uint8_t> bytes(data, size);
    const auto kind = luahost::LuaState::Classify(bytes);
    std::string error;
    const int top = lua_gettop(L);
    const bool ok = luahost::LuaState::LoadChunk(L, bytes, "@fuzz", error, luahost::LuaState::Origin::Text);
    if (ok && kind != luahost::LuaState::ChunkKind::Source) std::abort();
    if (ok) lua_pop(L, 1);
    else if (error.empty()) std::abort();
    if (lua_gettop(L) != top) std::abort();
    if (ok) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
