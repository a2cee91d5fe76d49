#pragma once
// A real LuaJIT state with every shell binding registered, over the shell's reset process state.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <optional>
#include <string>

#include "app/app_bindings.h"
#include "lua/shell_bindings.h"
#include "support/shell_fixture.h"

namespace luatest {

template <class Base>
class LuaTestOn : public Base {
protected:
    LuaTestOn() {
        GameLogic::AddAppBindings();
        L = luaL_newstate();
        luaL_openlibs(L);
        GameLogic::RegisterShellBindings(L);
    }
    ~LuaTestOn() override {
        if (L) lua_close(L);
    }

    // Runs a chunk; the error message (with the traceback the handler adds) or nullopt.
    std::optional<std::string> Run(const std::string& code) {
        int base = lua_gettop(L);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        std::optional<std::string> err;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, base + 1) != 0) {
            const char* m = lua_tostring(L, -1);
            err = m ? m : "(non-string error)";
        }
        lua_settop(L, base);
        return err;
    }
    // Runs a chunk that must succeed.
    void Ok(const std::string& code) {
        auto err = Run(code);
        ASSERT_FALSE(err.has_value()) << *err;
    }
    // The error a chunk must raise.
    std::string Fails(const std::string& code) {
        auto err = Run(code);
        EXPECT_TRUE(err.has_value()) << "no error from: " << code;
        return err.value_or("");
    }
    // The value of an expression, as tostring() gives it.
    std::string Eval(const std::string& expr) {
        std::string code = "return tostring(" + expr + ")";
        int base = lua_gettop(L);
        std::string out;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1);
        lua_settop(L, base);
        return out;
    }

    lua_State* L = nullptr;
};

using LuaTest = LuaTestOn<testsupport::ShellTest>;

}  // namespace luatest
