// The pb module from Lua: encode and decode of a typical game message (a player record with a name,
// scores, a map and a list of sub-messages), per call, as scripts make them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <lua.hpp>

#include "lua/pb/lua_pb.h"

namespace {

// Each benchmark builds its own Lua state, teaches the module the schema below and then times one
// global Lua function per iteration. Fixture parses the text schema, serializes it to a binary
// descriptor set and passes that to the module's load. This has to come before the script runs,
// because the script encodes a player straight away. The script leaves two global closures behind
// for the timed loops and returns the encoded length, from which both benchmarks work out bytes
// per second.
const char* const kPlayerFile = R"(
name: "bench.proto" package: "bench" syntax: "proto3"
message_type {
  name: "Item"
  field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_UINT32 }
  field { name: "label" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
}
message_type {
  name: "Player"
  field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_UINT64 }
  field { name: "name" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
  field { name: "scores" number: 3 label: LABEL_REPEATED type: TYPE_INT32 }
  field { name: "items" number: 4 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".bench.Player.ItemsEntry" }
  field { name: "inventory" number: 5 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".bench.Item" }
  nested_type {
    name: "ItemsEntry"
    field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_INT32 }
    options { map_entry: true }
  }
}
)";

// The chunk receives the module table as its only argument. Player and bytes are locals captured
// by the two closures, so building them is never timed. Scores run from 37 to 740; the first three
// stay below 128 and fit a one-byte varint, the rest take two.
const char* const kScript = R"lua(
local pb = ...
local player = {id = 123456789, name = "player one", scores = {}, items = {}, inventory = {}}
for i = 1, 20 do player.scores[i] = i * 37 end
for i = 1, 10 do player.items["item" .. i] = i end
for i = 1, 10 do player.inventory[i] = {id = i, label = "sword of " .. i} end
local bytes = pb.encode("bench.Player", player)
encode_once = function() return pb.encode("bench.Player", player) end
decode_once = function() return pb.decode("bench.Player", bytes) end
return #bytes
)lua";

struct Fixture {
    lua_State* L = luaL_newstate();
    size_t messageBytes = 0;
    Fixture() {
        luaL_openlibs(L);
        google::protobuf::FileDescriptorSet set;
        if (!google::protobuf::TextFormat::ParseFromString(kPlayerFile, set.add_file())) std::abort();
        const std::string bytes = set.SerializeAsString();
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_getfield(L, -1, "load");
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_call(L, 1, 1);
        if (!lua_toboolean(L, -1)) std::abort();
        lua_pop(L, 1);
        if (luaL_loadstring(L, kScript) != 0) std::abort();
        // The stack holds the module, then the chunk. Moving the chunk underneath makes the module
        // its one argument.
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != 0) std::abort();
        messageBytes = static_cast<size_t>(lua_tonumber(L, -1));
        lua_settop(L, 0);
    }
    ~Fixture() { lua_close(L); }
    // The global lookup and the protected call are part of each timed iteration. Clearing the
    // stack drops the result, which would otherwise pile up.
    void Call(const char* fn) {
        lua_getglobal(L, fn);
        if (lua_pcall(L, 0, 1, 0) != 0) std::abort();
        lua_settop(L, 0);
    }
};

void BM_LuaPbEncodePlayer(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.Call("encode_once");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.messageBytes));
}
BENCHMARK(BM_LuaPbEncodePlayer);

void BM_LuaPbDecodePlayer(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.Call("decode_once");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.messageBytes));
}
BENCHMARK(BM_LuaPbDecodePlayer);

}  // namespace
