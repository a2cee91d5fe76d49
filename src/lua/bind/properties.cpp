// Properties: the getter and setter tables of a class and the metamethods that reach them, for
// instances (methods first, then getters; setters only) and for class tables (static getters and
// setters; other writes extend the table).
#include "lua/bind/binder_internal.h"

namespace binder {

namespace detail {

int InstanceIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1)) return 1;
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

namespace {

// The write of a property: the setter when there is one (called with the instance and the value,
// or the value alone on a class table); a read-only property raises; anything else is no member
// of an instance and a new field of a class table (scripts extend the tables they are given).
template <bool Instance>
int NewIndex(lua_State* L) {
    if constexpr (!Instance) luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        if constexpr (Instance) lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, Instance ? 2 : 1, 0);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (known || Instance) {
        // Only here: lua_tostring turns a number key into a string in place.
        const char* key = lua_tostring(L, 2);
        const char* cls = lua_tostring(L, lua_upvalueindex(3));
        if (known) return luaL_error(L, "%s.%s is read-only", cls, key ? key : "?");
        return luaL_error(L, "%s has no member '%s'", cls, key ? key : "?");
    }
    lua_rawset(L, 1);
    return 0;
}

}  // namespace

int InstanceNewIndex(lua_State* L) { return NewIndex<true>(L); }

int StaticIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) return 1;
    lua_call(L, 0, 1);
    return 1;
}

int StaticNewIndex(lua_State* L) { return NewIndex<false>(L); }

}  // namespace detail

void ClassBuilderBase::AddGetter(const std::string& name, lua_CFunction get) {
    std::string full = info_.name + "." + name;
    lua_pushlstring(L_, full.data(), full.size());
    lua_pushcclosure(L_, get, 1);
    lua_setfield(L_, getters_, name.c_str());
}

void ClassBuilderBase::AddSetter(const std::string& name, lua_CFunction set) {
    std::string full = info_.name + "." + name;
    lua_pushlstring(L_, full.data(), full.size());
    lua_pushcclosure(L_, set, 1);
    lua_setfield(L_, setters_, name.c_str());
}

void ClassBuilderBase::AddStaticGetter(const std::string& name, lua_CFunction get) {
    std::string full = info_.name + "." + name;
    lua_pushlstring(L_, full.data(), full.size());
    lua_pushcclosure(L_, get, 1);
    lua_setfield(L_, sgetters_, name.c_str());
}

void ClassBuilderBase::AddStaticSetter(const std::string& name, lua_CFunction set) {
    std::string full = info_.name + "." + name;
    lua_pushlstring(L_, full.data(), full.size());
    lua_pushcclosure(L_, set, 1);
    lua_setfield(L_, ssetters_, name.c_str());
}

}  // namespace binder
