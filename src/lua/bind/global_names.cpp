/*
 * Walks dotted names from the globals table, one segment at a time, with the parent giving way to
 * the child so that one value stays on the stack. The read walk honours metamethods and runs
 * inside a protected call. The namespace walk uses raw access and creates the levels it lacks.
 */
#include "lua/bind/global_names.h"

#include <lua.hpp>

namespace binder {

namespace {

// Calls `part` for each dot-separated segment of `path`, in order (empty segments included);
// stops early when it returns false.
template <class F>
void ForEachSegment(std::string_view path, F&& part) {
    for (;;) {
        const size_t dot = path.find('.');
        if (!part(path.substr(0, dot))) return;
        if (dot == std::string_view::npos) return;
        path.remove_prefix(dot + 1);
    }
}

// The protected body of PushGlobalPath: argument 1 is the name.
int LookupPath(lua_State* L) {
    size_t n = 0;
    const char* text = lua_tolstring(L, 1, &n);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ForEachSegment(std::string_view(text, n), [L](std::string_view part) {
        if (part.empty() || (!lua_istable(L, -1) && !lua_isuserdata(L, -1))) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return false;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_gettable(L, -2);
        lua_remove(L, -2);
        return true;
    });
    return 1;
}

}  // namespace

bool PushGlobalPath(lua_State* L, std::string_view dottedName) {
    if (!lua_checkstack(L, 4)) return false;
    lua_pushcfunction(L, &LookupPath);
    lua_pushlstring(L, dottedName.data(), dottedName.size());
    // A failed call leaves its error message on the stack; swapping it for nil gives the caller
    // one value either way.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return true;
}

void PushNamespace(lua_State* L, std::string_view path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // Without this, an empty path would yield one empty segment and create a table under an empty
    // key.
    if (path.empty()) return;
    ForEachSegment(path, [L](std::string_view part) {
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // A level holding something other than a table is overwritten in its parent, which sits at
        // -4 below the table, the key and the copy.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        return true;
    });
}

}  // namespace binder
