#pragma once
// Real LuaJIT bytecode for the container tests, made by the linked LuaJIT.
#include <lua.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace luacryptotest {

// The bytecode of `source` (luaL_loadbuffer + lua_dump); empty when it does not compile.
inline std::vector<uint8_t> CompileLua(std::string_view source, const char* chunkName = "=test") {
    std::vector<uint8_t> out;
    lua_State* L = luaL_newstate();
    if (!L) return out;
    if (luaL_loadbuffer(L, source.data(), source.size(), chunkName) == 0) {
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                auto* v = static_cast<std::vector<uint8_t>*>(ud);
                v->insert(v->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
                return 0;
            },
            &out);
    }
    lua_close(L);
    return out;
}

// Loads `bytecode` into a fresh state, runs it and answers its first result as a string ("" when
// it does not load or run).
inline std::string RunBytecode(const std::vector<uint8_t>& bytecode) {
    lua_State* L = luaL_newstate();
    if (!L) return {};
    luaL_openlibs(L);
    std::string result;
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(bytecode.data()), bytecode.size(), "=bytecode") == 0 &&
        lua_pcall(L, 0, 1, 0) == 0) {
        size_t n = 0;
        if (const char* s = lua_tolstring(L, -1, &n)) result.assign(s, n);
    }
    lua_close(L);
    return result;
}

// A script of about `approxBytes` bytes of bytecode: many small functions, as game code is.
inline std::string LargeScript(size_t approxBytes) {
    std::string src = "local M = {}\n";
    for (size_t i = 0; src.size() < approxBytes * 2 / 3; ++i) {
        const std::string n = std::to_string(i);
        src += "function M.f" + n + "(a, b)\n  local t = {x = a, y = b, name = \"item" + n +
               "\"}\n  if a > b then return t.x * " + n + " else return t.y + " + n + " end\nend\n";
    }
    src += "return M\n";
    return src;
}

}  // namespace luacryptotest
