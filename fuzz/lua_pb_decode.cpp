// Fuzzes pb.decode: message bytes come from the game server, so every byte is outside input. The
// first byte picks the message type of a fixed descriptor set (nested, repeated, packed, map, oneof
// and enum fields, a recursive type, a proto2 type with a closed enum); the rest is decoded. A
// decoded table must encode again, decode to the same table and encode to the same bytes: anything
// else (or a Lua error in that check) aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "engine/log/logger.h"
#include "lua/pb/lua_pb.h"
#include "lua/state/lua_state.h"

namespace {

const char* const kProto3 = R"(
syntax = "proto3";
package fz;
enum Kind { NONE = 0; HERO = 1; MONSTER = 2; }
message Item { uint32 id = 1; int64 count = 2; string name = 3; bytes blob = 4; }
message Unit {
  int32 i32 = 1; sint32 s32 = 2; uint64 u64 = 3; sint64 s64 = 4; fixed32 f32 = 5; fixed64 f64 = 6;
  sfixed32 sf32 = 7; sfixed64 sf64 = 8; float fl = 9; double db = 10; bool b = 11;
  Kind kind = 12;
  repeated Item items = 13;
  repeated int32 packed = 14;
  repeated uint64 wide = 15 [packed = false];
  map<string, Item> bag = 16;
  map<int64, Kind> kinds = 17;
  map<bool, double> flags = 18;
  oneof pick { string text = 19; Item obj = 20; sint64 code = 21; }
  repeated Kind kind_list = 22;
  optional uint32 maybe = 23;
  Node tree = 24;
}
message Node { Node child = 1; repeated Node kids = 2; map<uint32, Node> named = 3; int32 v = 4; }
)";
const char* const kProto2 = R"(
syntax = "proto2";
package fz2;
enum Level { LOW = 1; HIGH = 2; }
message Old {
  optional int32 n = 1 [default = -3];
  optional Level level = 2 [default = HIGH];
  repeated Level levels = 3;
  optional string raw = 4;
  repeated int32 packed = 5 [packed = true];
  optional group G = 6 { optional int32 x = 7; }
}
)";

const char* const kTypes[] = {"fz.Unit", "fz.Node", "fz.Item", "fz2.Old"};

const char* const kCheck = R"lua(
local pb = ...
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) == "number" and a ~= a then return b ~= b end
  if type(a) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
return function(typeName, bytes)
  local t = pb.decode(typeName, bytes)
  if t == nil then return end
  local again = pb.encode(typeName, t)
  local t2 = assert(pb.decode(typeName, again))
  if not same(t, t2) then error("the table changed in a round trip") end
  if pb.encode(typeName, t2) ~= again then error("the encoding is not stable") end
end
)lua";

void AddFile(google::protobuf::FileDescriptorSet& set, const char* name, const char* text) {
    google::protobuf::io::ArrayInputStream in(text, static_cast<int>(std::char_traits<char>::length(text)));
    google::protobuf::io::Tokenizer tokenizer(&in, nullptr);
    google::protobuf::compiler::Parser parser;
    auto* file = set.add_file();
    if (!parser.Parse(&tokenizer, file)) std::abort();
    file->set_name(name);
}

lua_State* MakeState() {
    engine::ConsoleLogSink::SetQuiet(true);
    // The module's types live in C++ objects a userdata points at: the VM's memory must be visible
    // to the leak checks libFuzzer makes while it runs, or each one reports them (and every
    // descriptor) as leaked. The JIT stays off: compiled traces keep blocks of that memory through
    // references the checker does not recognise, and the check script needs no speed.
    lua_State* L = luahost::LuaState::NewVM();
    if (!L) std::abort();
    luaL_openlibs(L);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    google::protobuf::FileDescriptorSet set;
    AddFile(set, "fz.proto", kProto3);
    AddFile(set, "fz2.proto", kProto2);
    const std::string bytes = set.SerializeAsString();
    lua_getfield(L, -1, "load");
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_call(L, 1, 2);
    if (!lua_toboolean(L, -2)) {
        std::fprintf(stderr, "descriptor set: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_pop(L, 2);
    if (luaL_loadstring(L, kCheck) != 0) std::abort();
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "fuzz_check");
    // Closed at exit, so the final leak check finds nothing of it either.
    static lua_State* open = L;
    std::atexit([] { lua_close(open); });
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = MakeState();
    if (size == 0) return 0;
    const char* type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz_check");
    lua_pushstring(L, type);
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "%s: %s\n", type, lua_tostring(L, -1));
        std::abort();
    }
    lua_settop(L, 0);
    return 0;
}
