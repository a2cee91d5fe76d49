// The registry: the classes known to the process, the handles of live objects, the instance and
// class metatables a class builder makes, and enums.
#include <unordered_map>

#include "lua/bind/binder_internal.h"
#include "lua/bind/global_names.h"

namespace binder {

using namespace detail;

namespace {

std::unordered_map<std::type_index, const ClassInfo*>& Classes() {
    static std::unordered_map<std::type_index, const ClassInfo*> classes;
    return classes;
}

// Releases what the box holds and leaves an empty box (no class: no longer taken for ours), so a
// second call, by hand or by the collector, finds nothing to release.
int BoxGc(lua_State* L) {
    if (Box* b = ToBox(L, 1)) *b = Box{};
    return 0;
}

const void* Identity(const Box* b) {
    if (b->obj) return b->obj;
    void* p = Resolve(b);
    return p ? p : static_cast<const void*>(b);
}

int BoxEq(lua_State* L) {
    Box* a = ToBox(L, 1);
    Box* b = ToBox(L, 2);
    lua_pushboolean(L, a && b && Identity(a) == Identity(b));
    return 1;
}

int BoxToString(lua_State* L) {
    Box* b = ToBox(L, 1);
    if (!b) {
        lua_pushstring(L, "?");
        return 1;
    }
    void* p = Resolve(b);
    if (!p) lua_pushfstring(L, "%s (destroyed)", b->cls->name.c_str());
    else if (b->obj) lua_pushfstring(L, "%s: %s", b->cls->name.c_str(), b->obj->name().c_str());
    else lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), p);
    return 1;
}

// Class(...) is Class.New(...).
int CallNew(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushliteral(L, "New");
    lua_rawget(L, 1);
    if (lua_isnil(L, -1)) {
        return luaL_error(L, "%s has no constructor", lua_tostring(L, lua_upvalueindex(1)));
    }
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void CopyTable(lua_State* L, int from, int to, bool skipNew) {
    lua_pushnil(L);
    while (lua_next(L, from)) {
        bool skip = skipNew && lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)) == "New";
        if (!skip) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, to);
        } else {
            lua_pop(L, 1);
        }
    }
}

const char* const kCacheKey = "binder.cache";

// The state's table of live handles by object (weak values: a handle Lua no longer holds goes).
void PushCache(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kCacheKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCacheKey);
}

// What identifies the object of a box while it is alive.
const void* CacheKey(const Box& b) {
    if (b.obj) return b.obj;
    if (b.kind == Box::Accessor) return b.cls;
    return b.ptr;
}

}  // namespace

// ---------------------------------------------------------------- classes

const ClassInfo* FindClass(std::type_index type) {
    auto& m = Classes();
    auto it = m.find(type);
    return it == m.end() ? nullptr : it->second;
}

void RememberClass(const ClassInfo* info) { Classes()[info->type] = info; }

// One handle per live object and state, so handles work as table keys and compare with rawequal.
void PushBox(lua_State* L, Box&& box) {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(box.cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);  // the class is not bound in this state
        return;
    }
    int meta = lua_gettop(L);
    PushCache(L);
    int cache = lua_gettop(L);
    const void* key = CacheKey(box);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, cache);
    if (Box* cached = ToBox(L, -1)) {
        // The same address names the same object only while the cached handle's object lives; a
        // handle of a base class gives way to the more derived one.
        bool same = cached->kind == box.kind || (cached->obj && box.obj);
        if (same && Resolve(cached) && (cached->cls == box.cls || IsA(cached->cls, box.cls))) {
            if (box.kind == Box::Shared && cached->kind == Box::Weak) {
                // The handle now shares the ownership it is given (a script-made object, a value
                // the shell hands over).
                cached->owner = std::move(box.owner);
                cached->kind = Box::Shared;
            }
            lua_replace(L, meta);
            lua_settop(L, meta);
            return;
        }
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(Box));
    new (mem) Box(std::move(box));
    lua_pushvalue(L, meta);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_replace(L, meta);
    lua_settop(L, meta);
}

// ---------------------------------------------------------------- enums

void RegisterEnum(lua_State* L, std::string_view path, std::initializer_list<std::pair<const char*, lua_Number>> values) {
    PushNamespace(L, path);
    for (const auto& [name, v] : values) {
        lua_pushnumber(L, v);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

// ---------------------------------------------------------------- class builder

ClassBuilderBase::ClassBuilderBase(lua_State* L, ClassInfo& info, std::string_view path, std::type_index type)
    : L_(L), info_(info) {
    if (!lua_checkstack(L, 32)) throw std::runtime_error("Lua stack overflow while registering " + std::string(path));
    top_ = lua_gettop(L);
    info_.name = std::string(path);
    info_.type = type;
    RememberClass(&info_);
    LifeOf(L);  // the main state's record exists before any Lua function is taken

    // A class may be registered by more than one builder (members bound in several files): a later
    // builder adds to the tables of the earlier ones instead of replacing them.
    auto pushPart = [L](int table, const char* key) {
        if (table != 0) lua_getfield(L, table, key);
        if (table == 0 || !lua_istable(L, -1)) {
            if (table != 0) lua_pop(L, 1);
            lua_newtable(L);
        }
        return lua_gettop(L);
    };
    lua_pushlightuserdata(L, &info_);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int earlier = 0;
    if (lua_istable(L, -1)) {
        earlier = lua_gettop(L);
    } else {
        lua_pop(L, 1);
    }
    lua_newtable(L);
    meta_ = lua_gettop(L);
    lua_pushlightuserdata(L, &info_);
    lua_rawseti(L, meta_, kClassSlot);
    methods_ = pushPart(earlier, "__methods");
    getters_ = pushPart(earlier, "__getters");
    setters_ = pushPart(earlier, "__setters");

    PushNamespace(L, path);
    classTable_ = lua_gettop(L);
    int earlierClass = 0;
    if (lua_getmetatable(L, classTable_)) earlierClass = lua_gettop(L);
    sgetters_ = pushPart(earlierClass, "__sgetters");
    ssetters_ = pushPart(earlierClass, "__ssetters");
}

void ClassBuilderBase::InheritFrom(const ClassInfo& base) {
    lua_pushlightuserdata(L_, const_cast<ClassInfo*>(&base));
    lua_rawget(L_, LUA_REGISTRYINDEX);
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        return;  // the base is not bound here: nothing to inherit
    }
    int bm = lua_gettop(L_);
    const std::pair<const char*, int> parts[] = {{"__methods", methods_}, {"__getters", getters_}, {"__setters", setters_}};
    for (const auto& [key, to] : parts) {
        lua_getfield(L_, bm, key);
        CopyTable(L_, lua_gettop(L_), to, false);
        lua_pop(L_, 1);
    }
    lua_getfield(L_, bm, "__class");
    if (lua_istable(L_, -1)) CopyTable(L_, lua_gettop(L_), classTable_, true);
    lua_settop(L_, bm - 1);
}

void ClassBuilderBase::AddMethod(const std::string& name, Candidate c) { methodSets_[name].push_back(std::move(c)); }

void ClassBuilderBase::AddStatic(const std::string& name, Candidate c) { staticSets_[name].push_back(std::move(c)); }

ClassBuilderBase::~ClassBuilderBase() {
    lua_State* L = L_;
    for (auto& [name, set] : methodSets_) {
        PushOverloadSet(L, info_.name + "." + name, set, true);
        lua_setfield(L, methods_, name.c_str());
    }
    for (auto& [name, set] : staticSets_) {
        PushOverloadSet(L, info_.name + "." + name, set, false);
        lua_setfield(L, classTable_, name.c_str());
    }

    // Instances.
    lua_pushvalue(L, methods_);
    lua_setfield(L, meta_, "__methods");
    lua_pushvalue(L, getters_);
    lua_setfield(L, meta_, "__getters");
    lua_pushvalue(L, setters_);
    lua_setfield(L, meta_, "__setters");
    lua_pushvalue(L, classTable_);
    lua_setfield(L, meta_, "__class");
    lua_pushstring(L, info_.name.c_str());
    lua_setfield(L, meta_, "__name");
    lua_pushnil(L);
    bool hasGetters = lua_next(L, getters_) != 0;
    if (hasGetters) lua_pop(L, 2);
    if (hasGetters) {
        // Methods stay a plain table lookup when there is nothing else to find.
        lua_pushvalue(L, methods_);
        lua_pushvalue(L, getters_);
        lua_pushcclosure(L, &InstanceIndex, 2);
    } else {
        lua_pushvalue(L, methods_);
    }
    lua_setfield(L, meta_, "__index");
    lua_pushvalue(L, setters_);
    lua_pushvalue(L, getters_);
    lua_pushstring(L, info_.name.c_str());
    lua_pushcclosure(L, &InstanceNewIndex, 3);
    lua_setfield(L, meta_, "__newindex");
    lua_pushcfunction(L, &BoxGc);
    lua_setfield(L, meta_, "__gc");
    // One function for every class: Lua compares handles only when both share the same __eq.
    lua_getfield(L, LUA_REGISTRYINDEX, "binder.eq");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, &BoxEq);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "binder.eq");
    }
    lua_setfield(L, meta_, "__eq");
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, meta_, "__tostring");
    Protect(L, meta_, info_.name.c_str());
    lua_pushlightuserdata(L, &info_);
    lua_pushvalue(L, meta_);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // The class table.
    lua_newtable(L);
    lua_pushvalue(L, sgetters_);
    lua_setfield(L, -2, "__sgetters");
    lua_pushvalue(L, ssetters_);
    lua_setfield(L, -2, "__ssetters");
    lua_pushvalue(L, sgetters_);
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, ssetters_);
    lua_pushvalue(L, sgetters_);
    lua_pushstring(L, info_.name.c_str());
    lua_pushcclosure(L, &StaticNewIndex, 3);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, info_.name.c_str());
    lua_pushcclosure(L, &CallNew, 1);
    lua_setfield(L, -2, "__call");
    Protect(L, lua_gettop(L), info_.name.c_str());
    lua_setmetatable(L, classTable_);

    lua_settop(L, top_);
}

}  // namespace binder
