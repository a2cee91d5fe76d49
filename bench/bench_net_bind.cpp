// Message bodies built and read by scripts through GameLogic.ByteBuffer, against the same work done
// in C++: what one bound buffer operation costs a script.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "app/app_bindings.h"
#include "lua/shell_bindings.h"
#include "net/byte_buffer.h"

namespace {

// Scripts build and read messages through the bound buffer, and a C++ build of the same fields
// gives the baseline. Each script is compiled once and kept in the registry, so the loops time
// running it, not compiling it. The read script gets its input from the C++ builder, so both must
// agree on field order and types. This count has to match the loop bounds written inside the
// scripts, as it turns iterations into messages.
constexpr int kMessagesPerRun = 100;

// Eight fields, the shape of a typical request: ids, a name, a position, a flag byte.
const char* const kBuild = R"lua(
    local out
    for i = 1, 100 do
        local b = GameLogic.ByteBuffer.New()
        b:WriteIntToByte(i) b:WriteInt(7) b:WriteShort(3) b:WriteLong(123456789)
        b:WriteString("player-name") b:WriteFloat(1.5) b:WriteDouble(2.25) b:WriteByte(1)
        out = b:ToBytes()
    end
    return out
)lua";

// Values are read in the order NativeBuild writes them. Every pass wraps the bytes in a new
// buffer, so it starts again at the first field.
const char* const kRead = R"lua(
    local bytes = ...
    local s = 0
    for i = 1, 100 do
        local b = GameLogic.ByteBuffer.New(bytes)
        s = s + b:ReadIntToByte() + b:ReadInt() + b:ReadShort() + b:ReadLong()
        local name = b:ReadString()
        s = s + b:ReadFloat() + b:ReadDouble() + b:ReadByte() + #name
    end
    return s
)lua";

// The caller owns the returned state and must close it.
lua_State* NewState() {
    GameLogic::AddAppBindings();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    GameLogic::RegisterShellBindings(L);
    return L;
}

std::vector<uint8_t> NativeBuild(int i) {
    GameLogic::ByteBuffer b;
    b.WriteIntToByte(i);
    b.WriteInt(7);
    b.WriteShort(3);
    b.WriteLong(123456789);
    b.WriteString("player-name");
    b.WriteFloat(1.5f);
    b.WriteDouble(2.25);
    b.WriteByte(1);
    return b.ToBytes();
}

void BM_LuaBuildMessage(benchmark::State& state) {
    lua_State* L = NewState();
    luaL_loadstring(L, kBuild);
    // luaL_ref pops the function and returns its registry key; the entry keeps it from being
    // collected.
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(L, 0, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
        // The top is the result or the error message, so one pop balances the stack either way.
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
    lua_close(L);
}
BENCHMARK(BM_LuaBuildMessage);

void BM_NativeBuildMessage(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 1; i <= kMessagesPerRun; ++i) benchmark::DoNotOptimize(NativeBuild(i));
    state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
}
BENCHMARK(BM_NativeBuildMessage);

void BM_LuaReadMessage(benchmark::State& state) {
    lua_State* L = NewState();
    luaL_loadstring(L, kRead);
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    const std::vector<uint8_t> bytes = NativeBuild(1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        // Lua makes its own copy of the bytes here, once for a hundred reads.
        lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (lua_pcall(L, 1, 1, 0) != 0) state.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerRun);
    lua_close(L);
}
BENCHMARK(BM_LuaReadMessage);

}  // namespace
