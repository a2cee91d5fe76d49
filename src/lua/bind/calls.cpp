// Calls and overloads: the bound functions' error messages, the dispatcher over several functions
// under one name, the state's life record, and Lua functions held and called by C++.
#include <new>

#include "base/log/base_logger.h"
#include "lua/bind/binder_internal.h"
#include "lua/bind/global_names.h"

namespace binder {

namespace detail {

void* CheckedUserdata(lua_State* L, int idx, const char* metaName) {
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, metaName);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return ours ? lua_touserdata(L, idx) : nullptr;
}

void Protect(lua_State* L, int meta, const char* name) {
    lua_pushstring(L, name);
    lua_setfield(L, meta, "__metatable");
}

const char* FunctionName(lua_State* L) {
    const char* n = lua_tostring(L, lua_upvalueindex(1));
    return n ? n : "?";
}

std::string Where(lua_State* L) {
    luaL_where(L, 1);
    std::string w = lua_tostring(L, -1);
    lua_pop(L, 1);
    return w;
}

}  // namespace detail

using namespace detail;

namespace {

// Releases the set's memory and leaves an empty set behind (an empty vector owns nothing), so a
// call by hand leaves the dispatcher matching nothing rather than reading a destroyed vector.
int CandidatesGc(lua_State* L) {
    using Set = std::vector<Candidate>;
    if (auto* set = static_cast<Set*>(CheckedUserdata(L, 1, kCandidatesMeta))) Set().swap(*set);
    return 0;
}

void PushNoOverload(lua_State* L, const std::vector<Candidate>& set, bool method) {
    std::string got = "(";
    for (int i = method ? 2 : 1; i <= lua_gettop(L); ++i) {
        if (got.size() > 1) got += ", ";
        got += TypeNameAt(L, i);
    }
    got += ")";
    std::string expected;
    for (const auto& c : set) expected += (expected.empty() ? "" : " or ") + c.signature;
    std::string msg = Where(L) + FunctionName(L) + ": no overload takes " + got + "; expected " + expected;
    lua_pushlstring(L, msg.data(), msg.size());
}

// Several functions under one name: the first whose argument count and types match.
template <bool Method>
int Dispatch(lua_State* L) {
    const auto* set = static_cast<const std::vector<Candidate>*>(lua_touserdata(L, lua_upvalueindex(2)));
    for (const auto& c : *set)
        if (c.match(L)) return c.call(L);
    PushNoOverload(L, *set, Method);
    return lua_error(L);
}

int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) msg = lua_tostring(L, -1);
        else msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// The state's life ends: delegates taken so far do nothing from now on. The holder is left empty
// (owning nothing), so a second call finds nothing to end.
int LifeGc(lua_State* L) {
    using Holder = std::shared_ptr<StateLife>;
    auto* h = static_cast<Holder*>(CheckedUserdata(L, 1, kLifeMeta));
    if (h && *h) {
        (*h)->L.store(nullptr);
        h->reset();
    }
    return 0;
}

}  // namespace

void detail::PushOverloadSet(lua_State* L, const std::string& fullName, std::vector<Candidate>& set, bool method) {
    lua_pushlstring(L, fullName.data(), fullName.size());
    if (set.size() == 1) {
        lua_pushcclosure(L, set.front().call, 1);
        return;
    }
    void* mem = lua_newuserdata(L, sizeof(std::vector<Candidate>));
    new (mem) std::vector<Candidate>(std::move(set));
    if (luaL_newmetatable(L, kCandidatesMeta)) {
        lua_pushcfunction(L, &CandidatesGc);
        lua_setfield(L, -2, "__gc");
        Protect(L, lua_gettop(L), kCandidatesMeta);
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, method ? &Dispatch<true> : &Dispatch<false>, 2);
}

// ---------------------------------------------------------------- boundary messages

void PushArgError(lua_State* L, const ArgError& e, bool method) {
    std::string msg = Where(L) + FunctionName(L) + ": ";
    if (method && e.index == 1) msg += "self expected " + e.expected + ", got " + e.got + " (call it with ':')";
    else msg += "argument " + std::to_string(method ? e.index - 1 : e.index) + " expected " + e.expected + ", got " + e.got;
    lua_pushlstring(L, msg.data(), msg.size());
}

void PushDeadError(lua_State* L, const DeadError& e) {
    std::string msg = Where(L) + FunctionName(L) + ": the " + e.className + " has been destroyed";
    lua_pushlstring(L, msg.data(), msg.size());
}

void PushExceptionError(lua_State* L, const char* what) {
    std::string msg = Where(L) + FunctionName(L) + ": " + (what ? what : "");
    luaL_traceback(L, L, msg.c_str(), 1);
}

// ---------------------------------------------------------------- the state's life

std::shared_ptr<StateLife> LifeOf(lua_State* L) {
    using Holder = std::shared_ptr<StateLife>;
    lua_getfield(L, LUA_REGISTRYINDEX, kLifeKey);
    if (auto* h = static_cast<Holder*>(CheckedUserdata(L, -1, kLifeMeta)); h && *h) {
        Holder life = *h;
        lua_pop(L, 1);
        return life;
    }
    lua_pop(L, 1);
    auto life = std::make_shared<StateLife>();
    life->L.store(L);
    life->mainThread = std::this_thread::get_id();
    void* mem = lua_newuserdata(L, sizeof(Holder));
    new (mem) Holder(life);
    if (luaL_newmetatable(L, kLifeMeta)) {
        lua_pushcfunction(L, &LifeGc);
        lua_setfield(L, -2, "__gc");
        Protect(L, lua_gettop(L), kLifeMeta);
    }
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kLifeKey);
    return life;
}

void DrainPending(StateLife& life) {
    std::vector<int> refs;
    {
        std::lock_guard lock(life.pendingMutex);
        refs.swap(life.pendingUnrefs);
    }
    lua_State* L = life.L.load();
    if (!L) return;
    for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
}

void PushTracebackHandler(lua_State* L) { lua_pushcfunction(L, &Traceback); }

// ---------------------------------------------------------------- LuaFunction

LuaFunction LuaFunction::FromStack(lua_State* L, int idx) {
    LuaFunction f;
    if (lua_type(L, idx) != LUA_TFUNCTION) return f;
    auto slot = std::make_shared<Slot>();
    slot->life = LifeOf(L);
    lua_pushvalue(L, idx);
    slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    f.slot_ = std::move(slot);
    return f;
}

LuaFunction::Slot::~Slot() {
    if (ref == LUA_NOREF || ref == LUA_REFNIL || !life) return;
    if (std::this_thread::get_id() != life->mainThread) {
        std::lock_guard lock(life->pendingMutex);
        life->pendingUnrefs.push_back(ref);
        return;
    }
    if (lua_State* L = life->L.load()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

bool LuaFunction::Push() const {
    lua_State* L = state();
    if (!L || ref() == LUA_NOREF) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref());
    return true;
}

lua_State* LuaFunction::Prepare(int& base, int nargs) const {
    if (!slot_) return nullptr;
    StateLife& life = *slot_->life;
    if (std::this_thread::get_id() != life.mainThread)
        throw std::logic_error("a Lua function was called off the main thread");
    lua_State* L = life.L.load();
    if (!L) return nullptr;
    DrainPending(life);
    // Called from C++, the state's stack has no guaranteed room (LUA_MINSTACK holds inside C calls
    // only); the handler, the function and a few slots for conversions besides the arguments.
    if (!lua_checkstack(L, nargs + 8)) throw LuaError("Lua stack overflow: no room for " + std::to_string(nargs) + " arguments");
    base = lua_gettop(L);
    PushTracebackHandler(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
    return L;
}

void LuaFunction::Finish(lua_State* L, int base, int nargs, int nresults) const {
    if (lua_pcall(L, nargs, nresults, base + 1) == 0) return;
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string msg = s ? std::string(s, n) : std::string("(error object is not a string)");
    lua_settop(L, base);
    throw LuaError(msg);
}

void LuaFunction::CallWith(const GameLogic::LuaArgs& args) const {
    int base = 0;
    lua_State* L = Prepare(base, static_cast<int>(args.size()));
    if (!L) return;
    for (const auto& a : args) Value<GameLogic::LuaArg>::Push(L, a);
    Finish(L, base, static_cast<int>(args.size()), 0);
    lua_settop(L, base);
}

LuaFunction FindFunction(lua_State* L, std::string_view dottedName) {
    LuaFunction f;
    if (PushGlobalPath(L, dottedName)) {
        if (lua_type(L, -1) == LUA_TFUNCTION) f = LuaFunction::FromStack(L, -1);
        lua_pop(L, 1);
    }
    if (f.ref() == LUA_NOREF) GameCore::BaseLogger::LogWarning("[LuaBind] Lua function not found: " + std::string(dottedName));
    return f;
}

}  // namespace binder
