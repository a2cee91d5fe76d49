// Dotted global names read by the shell ("Game.Initialize") and by the binder: one rule.
#include <gtest/gtest.h>

#include "lua/bind/binder.h"
#include "lua/state/lua_state.h"
#include "luahost_fixture.h"

namespace luahosttest {
namespace {

using NamesTest = LuaHostTest;

// The shell's calls by name (LuaState::Call, Util.CallMethod) and the binder's FindFunction read a
// dotted name by one rule: as a script writing the name would, a raising __index being a miss.
TEST_F(NamesTest, DottedNamesResolveTheSameForTheHostAndTheBinder) {
    luahost::LuaState s(luahost::LuaState::Sandbox{});
    ASSERT_TRUE(s.DoString(R"(
        Game = { Net = { OnMessage = function() end } }
        local Base = { Run = function() end }
        Inherited = setmetatable({}, { __index = Base })
        Locked = setmetatable({}, { __index = function(_, k) error("no field " .. k) end })
        NotATable = 5
        Text = "abc"
    )", "setup"));
    const std::pair<const char*, bool> names[] = {
        {"Game.Net.OnMessage", true}, {"Inherited.Run", true}, {"Locked.Fn", false},  {"NotATable.x", false},
        {"Game..Net", false},         {"", false},             {"Game.Missing", false}, {"Text.len", false},
        {"Game.Net", false},
    };
    for (const auto& [name, found] : names) {
        SCOPED_TRACE(name);
        const int top = lua_gettop(s.L());
        const bool host = s.PushFunction(name, false);
        if (host) lua_pop(s.L(), 1);
        EXPECT_EQ(host, found);
        EXPECT_EQ(binder::FindFunction(s.L(), name).IsValid(), found);
        EXPECT_EQ(lua_gettop(s.L()), top);
    }
}

}  // namespace
}  // namespace luahosttest
