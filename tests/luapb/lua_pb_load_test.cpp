// pb.load, pb.clear and how the module is reached: a set is taken whole or not at all, imports may
// come in any order or from an earlier set, and clearing drops every type.
#include <string>

#include "lua_pb_harness.h"

namespace luapbtest {
namespace {

const char* const kBase = R"(
syntax = "proto3";
package g;
enum Kind { NONE = 0; HERO = 1; }
message Point { int32 x = 1; int32 y = 2; }
)";
const char* const kUser = R"(
syntax = "proto3";
package g;
import "g/base.proto";
message Unit { string name = 1; Point at = 2; Kind kind = 3; }
)";
const char* const kBroken = R"(
syntax = "proto3";
package g;
message Broken { Missing m = 1; }
)";

using LoadTest = LuaPbTest;

TEST_F(LoadTest, ImportsMayComeAfterTheFilesThatNeedThem) {
    ASSERT_EQ(Load(DescriptorSet({{"g/unit.proto", kUser}, {"g/base.proto", kBase}})), "");
    EXPECT_EQ(Run("local u = roundtrip('g.Unit', {name = 'a', at = {x = 1}, kind = 'HERO'})\n"
                  "check_same(u, {name = 'a', at = {x = 1, y = 0}, kind = 'HERO'})"),
              "");
}

TEST_F(LoadTest, ASetMayImportFilesOfAnEarlierSetAndRepeatsAreSkipped) {
    const std::string base = DescriptorSet({{"g/base.proto", kBase}});
    ASSERT_EQ(Load(base), "");
    ASSERT_EQ(Load(DescriptorSet({{"g/unit.proto", kUser}})), "");
    // The same files again, alone or with the rest: already loaded, nothing to do.
    EXPECT_EQ(Load(base), "");
    EXPECT_EQ(Load(DescriptorSet({{"g/base.proto", kBase}, {"g/unit.proto", kUser}})), "");
    EXPECT_EQ(Run("assert(pb.decode('g.Unit', pb.encode('g.Unit', {at = {y = 2}})).at.y == 2)"), "");
}

TEST_F(LoadTest, ABadSetLoadsNothingOfItAndKeepsWhatWasLoaded) {
    ASSERT_EQ(Load(DescriptorSet({{"g/base.proto", kBase}})), "");
    struct Case {
        std::string set;
        const char* message;
    };
    const Case cases[] = {
        {std::string("\x0a\x05\x0a", 3), "not a serialized FileDescriptorSet"},
        {DescriptorSet({{"g/unit.proto", kUser}, {"g/broken.proto", kBroken}}),
         "g/broken.proto: g.Broken.m: \"Missing\" is not defined."},
        {DescriptorSet({{"g/unit.proto", std::string(kUser) + "import \"g/other.proto\";"}}),
         "g/unit.proto: imports \"g/other.proto\", which is neither in the set nor loaded"},
        {DescriptorSet({{"a.proto", "syntax = \"proto3\"; import \"b.proto\"; message A {}"},
                        {"b.proto", "syntax = \"proto3\"; import \"a.proto\"; message B {}"}}),
         "its imports form a cycle"},
        // a name a loaded file already defines
        {DescriptorSet({{"g/unit.proto", kUser}, {"g/again.proto", "syntax = \"proto3\"; package g; message Point {}"}}),
         "g/again.proto: g.Point: \"g.Point\" is already defined in file \"g/base.proto\"."},
        {DescriptorSet({{"", "syntax = \"proto3\"; message Nameless {}"}}), "a file of the set has no name"},
    };
    for (const auto& c : cases) {
        SetGlobal("set_bytes", c.set);
        const std::string err = Run("local ok, msg = pb.load(set_bytes)\n"
                                    "assert(ok == false, 'loaded')\n"
                                    "error(msg, 0)");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Nothing of the refused set, everything of before.
        EXPECT_EQ(Run("assert(pb.type('g.Unit') == nil and pb.type('A') == nil and pb.type('Nameless') == nil)\n"
                      "assert(pb.decode('g.Point', pb.encode('g.Point', {x = 3})).x == 3)"),
                  "")
            << c.message;
    }
    // After all that the set that was refused for its broken file loads once the file is gone.
    EXPECT_EQ(Load(DescriptorSet({{"g/unit.proto", kUser}})), "");
}

TEST_F(LoadTest, ClearDropsEveryType) {
    ASSERT_EQ(Load(DescriptorSet({{"g/base.proto", kBase}, {"g/unit.proto", kUser}})), "");
    EXPECT_EQ(Run("pb.clear()\n"
                  "local err = raised(pb.encode, 'g.Point', {})\n"
                  "assert(err and err:find('unknown type \"g.Point\"', 1, true), err)\n"
                  "assert(pb.type('g.Unit') == nil and pb.type('g.Kind') == nil)\n"
                  "assert(raised(pb.enum, 'g.Kind', 'HERO'))"),
              "");
    // The same files load again after a clear (they are no longer "already loaded").
    ASSERT_EQ(Load(DescriptorSet({{"g/base.proto", kBase}})), "");
    EXPECT_EQ(Run("assert(pb.enum('g.Kind', 'HERO') == 1)"), "");
}

TEST(LuaPbOpen, OpenedDirectlyOrThroughRequireScriptsFindOneModule) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // As the Lua host opens it: called, result kept by the caller.
    lua_pushcfunction(L, luaopen_pb);
    lua_call(L, 0, 1);
    lua_setglobal(L, "opened");
    const char* script = "local pb = require 'pb'\n"
                         "assert(pb == opened, 'require finds the opened module')\n"
                         "for _, f in ipairs({'load', 'clear', 'encode', 'decode', 'enum', 'type'}) do\n"
                         "  assert(type(pb[f]) == 'function', f)\n"
                         "end";
    EXPECT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    lua_close(L);

    // Through package.preload, and each state has types of its own.
    lua_State* a = luaL_newstate();
    lua_State* b = luaL_newstate();
    for (lua_State* s : {a, b}) {
        luaL_openlibs(s);
        lua_getglobal(s, "package");
        lua_getfield(s, -1, "preload");
        lua_pushcfunction(s, luaopen_pb);
        lua_setfield(s, -2, "pb");
        lua_pop(s, 2);
    }
    const std::string set = DescriptorSet({{"g/base.proto", kBase}});
    lua_pushlstring(a, set.data(), set.size());
    lua_setglobal(a, "set_bytes");
    EXPECT_EQ(luaL_dostring(a, "assert(require('pb').load(set_bytes)); assert(require('pb').type('g.Point'))"), 0)
        << lua_tostring(a, -1);
    EXPECT_EQ(luaL_dostring(b, "assert(require('pb').type('g.Point') == nil)"), 0) << lua_tostring(b, -1);
    lua_close(a);
    lua_close(b);
}

}  // namespace
}  // namespace luapbtest
