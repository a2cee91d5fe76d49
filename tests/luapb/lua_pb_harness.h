#pragma once
// A real LuaJIT state with the pb module as the global `pb`, a few Lua helpers, and descriptor sets
// made from .proto text in memory (libprotoc's parser; the pool resolves the names on load).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "lua/pb/lua_pb.h"

namespace luapbtest {

class ParseErrors : public google::protobuf::io::ErrorCollector {
public:
    void AddError(int line, int column, const std::string& message) override {
        text += std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
    }
    std::string text;
};

// name -> .proto text, serialized as one FileDescriptorSet in the order given.
inline std::string DescriptorSet(const std::vector<std::pair<std::string, std::string>>& files) {
    google::protobuf::FileDescriptorSet set;
    for (const auto& [name, text] : files) {
        ParseErrors errors;
        google::protobuf::io::ArrayInputStream in(text.data(), static_cast<int>(text.size()));
        google::protobuf::io::Tokenizer tokenizer(&in, &errors);
        google::protobuf::compiler::Parser parser;
        parser.RecordErrorsTo(&errors);
        auto* file = set.add_file();
        EXPECT_TRUE(parser.Parse(&tokenizer, file)) << name << ":\n" << errors.text;
        file->set_name(name);
    }
    return set.SerializeAsString();
}

// Deep comparison and a few helpers every script may use.
inline constexpr const char* kPrelude = R"lua(
function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
function show(v, depth)
  depth = depth or 0
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) ~= "table" or depth > 4 then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. show(k) .. "]=" .. show(v[k], depth + 1) end
  return "{" .. table.concat(parts, ",") .. "}"
end
function check_same(got, want, what)
  if not same(got, want) then error((what or "value") .. ": got " .. show(got) .. ", want " .. show(want), 2) end
end
function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end
function roundtrip(typeName, t)
  return assert(pb.decode(typeName, pb.encode(typeName, t)))
end
-- The message of the error a call raises (nil when it does not raise).
function raised(f, ...)
  local ok, err = pcall(f, ...)
  if ok then return nil end
  return tostring(err)
end
)lua";

class LuaPbTest : public ::testing::Test {
protected:
    lua_State* L = nullptr;

    void SetUp() override {
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_setglobal(L, "pb");
        ASSERT_EQ(Run(kPrelude, "prelude"), "");
    }
    void TearDown() override {
        if (L) lua_close(L);
    }

    // Runs a chunk; empty when it ran to its end, else the Lua error.
    std::string Run(const std::string& code, const std::string& name = "test") {
        const int top = lua_gettop(L);
        std::string result;
        if (luaL_loadbuffer(L, code.data(), code.size(), ("=" + name).c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            const char* msg = lua_tostring(L, -1);
            result = msg ? msg : "(error object is not a string)";
            if (result.empty()) result = "(empty error)";
        }
        lua_settop(L, top);
        return result;
    }
    void SetGlobal(const char* name, const std::string& bytes) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, name);
    }
    // Loads a set through pb.load from Lua; empty on success, else its message.
    std::string Load(const std::string& set) {
        SetGlobal("set_bytes", set);
        const std::string err = Run("local ok, msg = pb.load(set_bytes); if not ok then error(msg, 0) end", "load");
        return err;
    }
};

}  // namespace luapbtest
