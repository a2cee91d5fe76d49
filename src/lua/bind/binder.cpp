/*
 * Gives Lua scripts access to C++ classes and lets C++ hold and call Lua functions. A class
 * builder collects members while it lives; its destructor writes them into an instance metatable
 * and a class table, and files the metatable in the Lua registry under the address of the
 * ClassInfo. PushBox looks up that address to wrap an object in a userdata, so a class must be
 * finished before its objects are pushed, and a base before a derived class inherits from it. In
 * the other direction a LuaFunction keeps a registry reference plus the shared life record of its
 * state, which is emptied when the state closes. Metatables, handle cache and life record are per
 * state, while the map from C++ type to ClassInfo serves the whole process.
 */
#include "lua/bind/binder.h"

#include <new>
#include <unordered_map>

#include "base/log/base_logger.h"
#include "lua/shell_bindings.h"

namespace binder {

namespace {

// The first is the registry key of the state's life record; the other two are metatable names,
// which CheckedUserdata uses to recognise its own userdata.
const char* const kLifeKey = "binder.life";
const char* const kLifeMeta = "binder.life.meta";
const char* const kCandidatesMeta = "binder.candidates";

// The userdata at `idx` when its metatable is the registry's `metaName`; null for anything else.
void* CheckedUserdata(lua_State* L, int idx, const char* metaName) {
    // lua_getmetatable pushes nothing when there is no metatable, so this early return leaves the
    // stack as it was.
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, metaName);
    // Raw equality compares the identity of the two tables. If metaName was never registered, the
    // second one is nil and the answer is no.
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    // Both tables go before idx is used again, so a relative index such as the -1 from LifeOf
    // names the userdata once more.
    lua_pop(L, 2);
    return ours ? lua_touserdata(L, idx) : nullptr;
}

// A metatable scripts cannot read or replace: getmetatable gives `name` instead.
void Protect(lua_State* L, int meta, const char* name) {
    // meta has to be an absolute index, because the string pushed here would shift a relative one.
    lua_pushstring(L, name);
    lua_setfield(L, meta, "__metatable");
}

// Holds bare pointers and is shared by all Lua states, so a ClassInfo must outlive its entry.
// Registering a type again replaces the pointer.
std::unordered_map<std::type_index, const ClassInfo*>& Classes() {
    static std::unordered_map<std::type_index, const ClassInfo*> classes;
    return classes;
}

// Works only inside closures whose first upvalue is their full name, as PushFunction and the
// Add...etter methods create them.
const char* FunctionName(lua_State* L) {
    const char* n = lua_tostring(L, lua_upvalueindex(1));
    return n ? n : "?";
}

// The position of the calling Lua code ("chunk:3: "), as Lua's own argument errors give it.
std::string Where(lua_State* L) {
    // Level 1 is the function that called the running C function. luaL_where pushes an empty
    // string when no line is known, so the result is a string in either case.
    luaL_where(L, 1);
    std::string w = lua_tostring(L, -1);
    lua_pop(L, 1);
    return w;
}

// Releases what the box holds and leaves an empty box (no class: no longer taken for ours), so a
// second call, by hand or by the collector, finds nothing to release.
int BoxGc(lua_State* L) {
    // Lua frees userdata memory without running C++ destructors, so assigning an empty box is what
    // drops the ownership held in it.
    if (Box* b = ToBox(L, 1)) *b = Box{};
    return 0;
}

// The pointer that identifies the object for __eq. A box that has no obj and no longer resolves
// falls back to its own address, so two dead handles of that sort don't compare equal through a
// shared null.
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
    // Resolved first because the branch that calls obj->name() must not run on a destroyed object.
    void* p = Resolve(b);
    if (!p) lua_pushfstring(L, "%s (destroyed)", b->cls->name.c_str());
    else if (b->obj) lua_pushfstring(L, "%s: %s", b->cls->name.c_str(), b->obj->name().c_str());
    else lua_pushfstring(L, "%s: %p", b->cls->name.c_str(), p);
    return 1;
}

// __index of instances with properties: methods first, then getters; unknown members read nil.
int InstanceIndex(lua_State* L) {
    // Upvalue 1 is the methods table and upvalue 2 the getters, in the order the builder's
    // destructor pushes them. Raw lookups keep other metamethods out of it.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1)) return 1;
    // The getter sits on top of the stack; it gets the object as its single argument, and its one
    // result becomes the value of the member.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// __newindex of instances: setters only.
int InstanceNewIndex(lua_State* L) {
    // Upvalues: 1 setters, 2 getters, 3 the class name for messages. A setter is called with the
    // object and the new value.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    lua_pop(L, 1);
    // The getters are searched only to choose the message: a name with a getter but no setter is
    // read-only, other names are reported as no member.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    // lua_tostring turns a number in its slot into a string, so it comes after both lookups, which
    // need the key as the script gave it.
    const char* key = lua_tostring(L, 2);
    if (known) return luaL_error(L, "%s.%s is read-only", lua_tostring(L, lua_upvalueindex(3)), key ? key : "?");
    return luaL_error(L, "%s has no member '%s'", lua_tostring(L, lua_upvalueindex(3)), key ? key : "?");
}

// __index of class tables: static getters (static functions are plain fields of the table).
int StaticIndex(lua_State* L) {
    // Lua gets here only for keys that are not plain fields of the class table. The getter runs
    // without arguments, since there is no instance.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) return 1;
    lua_call(L, 0, 1);
    return 1;
}

// __newindex of class tables: static setters; read-only statics raise; anything else is stored
// (scripts extend the tables they are given).
int StaticNewIndex(lua_State* L) {
    // The raw store at the end needs a real table in slot 1.
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (known) {
        // Converted in the error branch only: a number key turned into a string here would
        // otherwise be stored under the wrong key by the lua_rawset below.
        const char* key = lua_tostring(L, 2);
        return luaL_error(L, "%s.%s is read-only", lua_tostring(L, lua_upvalueindex(3)), key ? key : "?");
    }
    // The stack is back to table, key and value, so this consumes the last two. A normal
    // assignment would run __newindex, this function, again.
    lua_rawset(L, 1);
    return 0;
}

// Class(...) is Class.New(...).
int CallNew(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushliteral(L, "New");
    // A raw lookup, and InheritFrom does not copy New, so a derived class without a constructor
    // raises the error below instead of building its base.
    lua_rawget(L, 1);
    if (lua_isnil(L, -1)) {
        return luaL_error(L, "%s has no constructor", lua_tostring(L, lua_upvalueindex(1)));
    }
    // New takes the place of the class table, which leaves the arguments already in order:
    // Class(a, b) becomes New, a, b and is called with 3 - 1 = 2 arguments.
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Releases the set's memory and leaves an empty set behind (an empty vector owns nothing), so a
// call by hand leaves the dispatcher matching nothing rather than reading a destroyed vector.
int CandidatesGc(lua_State* L) {
    using Set = std::vector<Candidate>;
    if (auto* set = static_cast<Set*>(CheckedUserdata(L, 1, kCandidatesMeta))) Set().swap(*set);
    return 0;
}

// Leaves the message on the stack for the caller to raise. For a method called with 3 and nil, the
// loop starts at slot 2 to pass over self, and the text reads "no overload takes (number, nil)".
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
    // Candidates are tried in the order they were added and the first match wins, so a narrow
    // overload has to be added before a broader one that would take the same arguments.
    const auto* set = static_cast<const std::vector<Candidate>*>(lua_touserdata(L, lua_upvalueindex(2)));
    for (const auto& c : *set)
        if (c.match(L)) return c.call(L);
    // The message is built in a function of its own so that its std::string objects are gone
    // before lua_error, which may leave by longjmp and skip destructors.
    PushNoOverload(L, *set, Method);
    return lua_error(L);
}

// Leaves one closure on the stack. A single candidate is bound directly, with no match step before
// its call; two or more are moved into a userdata that becomes the second upvalue of Dispatch, so
// the caller's vector is spent afterwards.
void PushFunction(lua_State* L, const std::string& fullName, std::vector<Candidate>& set, bool method) {
    lua_pushlstring(L, fullName.data(), fullName.size());
    if (set.size() == 1) {
        lua_pushcclosure(L, set.front().call, 1);
        return;
    }
    void* mem = lua_newuserdata(L, sizeof(std::vector<Candidate>));
    new (mem) std::vector<Candidate>(std::move(set));
    // True only the first time in a state, when the metatable still needs its fields. The vector
    // is constructed before the metatable is attached, so __gc cannot meet raw memory.
    if (luaL_newmetatable(L, kCandidatesMeta)) {
        lua_pushcfunction(L, &CandidatesGc);
        lua_setfield(L, -2, "__gc");
        Protect(L, lua_gettop(L), kCandidatesMeta);
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, method ? &Dispatch<true> : &Dispatch<false>, 2);
}

// Both indices must be absolute, because the loop pushes onto the stack. Entries already in the
// target under the same key are overwritten.
void CopyTable(lua_State* L, int from, int to, bool skipNew) {
    lua_pushnil(L);
    while (lua_next(L, from)) {
        // The type test precedes lua_tostring on purpose: converting a number key in place would
        // confuse the next lua_next.
        bool skip = skipNew && lua_type(L, -2) == LUA_TSTRING && std::string_view(lua_tostring(L, -2)) == "New";
        if (!skip) {
            // Turns key, value into key, key, value. lua_rawset consumes the upper two and the
            // remaining key is what lua_next continues from.
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, to);
        } else {
            lua_pop(L, 1);
        }
    }
}

// Message handler for lua_pcall. It runs before the failed call's stack is unwound, which is why
// the traceback can still show it.
int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // An error object that is neither a string nor a number is described by its __tostring, or
        // by its type name if that yields no string. The text stays on the stack, which keeps msg
        // valid.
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

// ---------------------------------------------------------------- classes

const ClassInfo* FindClass(std::type_index type) {
    auto& m = Classes();
    auto it = m.find(type);
    return it == m.end() ? nullptr : it->second;
}

void RememberClass(const ClassInfo* info) { Classes()[info->type] = info; }

// Supplies the "got" part of argument errors. A missing argument is called "nil", where Lua itself
// would say "no value".
std::string TypeNameAt(lua_State* L, int idx) {
    if (Box* b = ToBox(L, idx)) return Resolve(b) ? b->cls->name : b->cls->name + " (destroyed)";
    int t = lua_type(L, idx);
    return t == LUA_TNONE ? "nil" : lua_typename(L, t);
}

namespace {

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
    // lua_setfield consumes one copy; the other stays on the stack as the result.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCacheKey);
}

// What identifies the object of a box while it is alive.
const void* CacheKey(const Box& b) {
    if (b.obj) return b.obj;
    // An accessor is keyed by its class, so a state has one cached accessor handle per class.
    if (b.kind == Box::Accessor) return b.cls;
    return b.ptr;
}

}  // namespace

// One handle per live object and state, so handles work as table keys and compare with rawequal.
void PushBox(lua_State* L, Box&& box) {
    // Pushes exactly one value: a cached handle, a new one, or nil. The lookup uses the ClassInfo
    // address under which the builder's destructor filed the metatable.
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
    // Computed before the box is moved into the userdata, since it is needed again when the new
    // handle is cached.
    const void* key = CacheKey(box);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, cache);
    if (Box* cached = ToBox(L, -1)) {
        // The same address names the same object only while the cached handle's object lives; a
        // handle of a base class gives way to the more derived one.
        bool same = cached->kind == box.kind || (cached->obj && box.obj);
        // A cached Derived handle also serves a request for Base. A cached Base handle does not
        // serve one for Derived: a new handle is made and takes over the cache entry.
        if (same && Resolve(cached) && (cached->cls == box.cls || IsA(cached->cls, box.cls))) {
            if (box.kind == Box::Shared && cached->kind == Box::Weak) {
                // The handle now shares the ownership it is given (a script-made object, a value
                // the shell hands over).
                cached->owner = std::move(box.owner);
                cached->kind = Box::Shared;
            }
            // The handle overwrites the metatable's slot and everything above is dropped, so one
            // value remains.
            lua_replace(L, meta);
            lua_settop(L, meta);
            return;
        }
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(Box));
    // The box is constructed before it gets a metatable, because __gc reads it as a Box.
    new (mem) Box(std::move(box));
    lua_pushvalue(L, meta);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_replace(L, meta);
    lua_settop(L, meta);
}

// ---------------------------------------------------------------- boundary messages

void PushArgError(lua_State* L, const ArgError& e, bool method) {
    // Indices count stack slots from 1 and a method has self in slot 1, so index 3 of a method is
    // reported as argument 2. A wrong self usually means '.' was used for ':', hence the hint.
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
    // The shared pointer is copied before the pop, so the caller holds its own share of the
    // record.
    if (auto* h = static_cast<Holder*>(CheckedUserdata(L, -1, kLifeMeta)); h && *h) {
        Holder life = *h;
        lua_pop(L, 1);
        return life;
    }
    lua_pop(L, 1);
    auto life = std::make_shared<StateLife>();
    // The first call in a state fixes both the lua_State that delegates run on and the thread that
    // counts as main. It must therefore come from the main state, not a coroutine, and from the
    // main thread.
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
    // The registry keeps the holder alive until the state closes; its collection then runs LifeGc.
    lua_setfield(L, LUA_REGISTRYINDEX, kLifeKey);
    return life;
}

void DrainPending(StateLife& life) {
    std::vector<int> refs;
    {
        // Only the swap happens under the lock, so threads that drop Lua functions never wait for
        // the registry work. If the state has ended, the references are simply discarded, as its
        // registry is gone too.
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
    // Anything but a function gives an empty LuaFunction, which callers can detect by its missing
    // reference.
    if (lua_type(L, idx) != LUA_TFUNCTION) return f;
    auto slot = std::make_shared<Slot>();
    slot->life = LifeOf(L);
    // LifeOf leaves the stack balanced, so a relative idx still names the function here.
    lua_pushvalue(L, idx);
    slot->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    f.slot_ = std::move(slot);
    return f;
}

LuaFunction::Slot::~Slot() {
    if (ref == LUA_NOREF || ref == LUA_REFNIL || !life) return;
    // The registry may be touched on the main thread only. Elsewhere the reference is queued, and
    // the next Prepare on that state releases it through DrainPending.
    if (std::this_thread::get_id() != life->mainThread) {
        std::lock_guard lock(life->pendingMutex);
        life->pendingUnrefs.push_back(ref);
        return;
    }
    if (lua_State* L = life->L.load()) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// Pushes one value when it returns true and nothing when it returns false.
bool LuaFunction::Push() const {
    lua_State* L = state();
    if (!L || ref() == LUA_NOREF) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref());
    return true;
}

lua_State* LuaFunction::Prepare(int& base, int nargs) const {
    // Null tells the caller to skip the call quietly: the function is empty or its state has
    // ended. Calling from another thread is an error and throws.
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
    // Stack height before the call. The handler lands at base + 1 and the function at base + 2,
    // with the arguments above, so lua_settop(base) later clears the lot.
    base = lua_gettop(L);
    PushTracebackHandler(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
    return L;
}

void LuaFunction::Finish(lua_State* L, int base, int nargs, int nresults) const {
    // On success the handler stays at base + 1 with the results above it; the caller reads them
    // and then resets the stack to base.
    if (lua_pcall(L, nargs, nresults, base + 1) == 0) return;
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Copied before lua_settop, since Lua may collect the string once it is off the stack.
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

// Walks the globals with raw lookups: "a.b" fetches a, then b from it. An empty name, an empty
// part as in "a..b" or a non-table on the way ends the search, with a warning and an empty
// function.
LuaFunction FindFunction(lua_State* L, std::string_view dottedName) {
    int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::string_view rest = dottedName;
    bool found = !rest.empty();
    while (found && !rest.empty()) {
        size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        if (!lua_istable(L, -1) || part.empty()) {
            found = false;
            break;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // Drops the parent table, so only the value reached so far stays on top.
        lua_remove(L, -2);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    LuaFunction f;
    if (found && lua_type(L, -1) == LUA_TFUNCTION) f = LuaFunction::FromStack(L, -1);
    lua_settop(L, top);
    if (f.ref() == LUA_NOREF) GameCore::BaseLogger::LogWarning("[LuaBind] Lua function not found: " + std::string(dottedName));
    return f;
}

// ---------------------------------------------------------------- boxed arguments

GameLogic::LuaArg Value<GameLogic::LuaArg>::Get(lua_State* L, int i) {
    // Plain values are copied into the variant, numbers as double. What is neither plain nor a
    // box, such as a table, is an argument error.
    switch (lua_type(L, i)) {
        case LUA_TNONE:
        case LUA_TNIL: return std::monostate{};
        case LUA_TBOOLEAN: return lua_toboolean(L, i) != 0;
        case LUA_TNUMBER: return static_cast<double>(lua_tonumber(L, i));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, i, &n);
            return std::string(s, n);
        }
        default: break;
    }
    Box* b = ToBox(L, i);
    if (!b) throw ArgError{i, Name(), TypeNameAt(L, i)};
    void* p = Resolve(b);
    if (!p) return std::monostate{};  // a destroyed object is nil
    GameLogic::LuaObjectRef ref;
    ref.type = b->cls->type;
    // A shared box passes on its ownership and a weak one is locked, so the reference keeps either
    // object alive. Other kinds get a pointer that owns nothing, and the object must outlive the
    // reference.
    if (b->kind == Box::Shared) ref.object = std::shared_ptr<void>(b->owner, p);
    else if (b->kind == Box::Weak) ref.object = std::shared_ptr<void>(b->weak.lock(), p);
    else ref.object = std::shared_ptr<void>(std::shared_ptr<void>(), p);
    return ref;
}

void Value<GameLogic::LuaArg>::Push(lua_State* L, const GameLogic::LuaArg& v) {
    // Branches are chosen by exact type at compile time, so a bool is not pushed as a number. An
    // alternative added to the variant would fall into the last branch and needs its own case
    // unless PushBoundObject takes it.
    std::visit(
        [L](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
            else if constexpr (std::is_same_v<X, bool>) lua_pushboolean(L, x);
            else if constexpr (std::is_same_v<X, double>) lua_pushnumber(L, x);
            else if constexpr (std::is_same_v<X, std::string>) lua_pushlstring(L, x.data(), x.size());
            else GameLogic::PushBoundObject(L, x);
        },
        v);
}

// ---------------------------------------------------------------- namespaces and enums

void PushNamespace(lua_State* L, std::string_view path) {
    // Leaves the table of the last part on the stack, or the globals table for an empty path. For
    // "a.b" it finds or creates a, then b inside it.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    while (!path.empty()) {
        size_t dot = path.find('.');
        std::string_view part = path.substr(0, dot);
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        // An existing table is kept with its contents; any other value under that name is replaced
        // by a new table.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            // The stack is parent, new table, name, new table, so -4 is the parent.
            lua_rawset(L, -4);
        }
        lua_remove(L, -2);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    }
}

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
    // The builder leaves seven tables on the stack for its whole life and addresses them by
    // absolute index, so code running between constructor and destructor must keep the stack
    // balanced.
    if (!lua_checkstack(L, 32)) throw std::runtime_error("Lua stack overflow while registering " + std::string(path));
    top_ = lua_gettop(L);
    info_.name = std::string(path);
    info_.type = type;
    RememberClass(&info_);
    LifeOf(L);  // the main state's record exists before any Lua function is taken

    lua_newtable(L);
    meta_ = lua_gettop(L);
    lua_pushlightuserdata(L, &info_);
    lua_rawseti(L, meta_, kClassSlot);
    lua_newtable(L);
    methods_ = lua_gettop(L);
    lua_newtable(L);
    getters_ = lua_gettop(L);
    lua_newtable(L);
    setters_ = lua_gettop(L);

    // An existing table at this path is reused, so members already stored there survive.
    PushNamespace(L, path);
    classTable_ = lua_gettop(L);
    lua_newtable(L);
    sgetters_ = lua_gettop(L);
    lua_newtable(L);
    ssetters_ = lua_gettop(L);
}

// Copies the base's members as they are now; later additions to the base are not seen. Getters and
// setters are written at once, so this belongs before the class's own, or the copies would
// overwrite them. Own methods go in at destruction and win either way.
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
    // Static members come along too, except New: otherwise calling the derived class would
    // construct a base object.
    if (lua_istable(L_, -1)) CopyTable(L_, lua_gettop(L_), classTable_, true);
    lua_settop(L_, bm - 1);
}

// Collected rather than written, because only at destruction is it known whether a name has one
// candidate or needs the dispatcher. The order of calls becomes the order of matching.
void ClassBuilderBase::AddMethod(const std::string& name, Candidate c) { methodSets_[name].push_back(std::move(c)); }
void ClassBuilderBase::AddStatic(const std::string& name, Candidate c) { staticSets_[name].push_back(std::move(c)); }

// Takes effect at once, with one function per name, so a second call replaces the first. The full
// name becomes upvalue 1 for FunctionName.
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
// Static accessors go to separate tables, which only the class table's metatable consults through
// StaticIndex and StaticNewIndex.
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

// Finishes the class: until this has run, PushBox has no metatable for it and pushes nil.
ClassBuilderBase::~ClassBuilderBase() {
    lua_State* L = L_;
    for (auto& [name, set] : methodSets_) {
        PushFunction(L, info_.name + "." + name, set, true);
        // Replaces an inherited function of the same name together with all its overloads; the two
        // sets are not merged.
        lua_setfield(L, methods_, name.c_str());
    }
    for (auto& [name, set] : staticSets_) {
        PushFunction(L, info_.name + "." + name, set, false);
        lua_setfield(L, classTable_, name.c_str());
    }

    // Instances.
    lua_pushvalue(L, methods_);
    // These double-underscore fields are what InheritFrom reads when a derived class is built.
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
    // lua_next pushes a key and a value if the table has an entry and nothing if it is empty,
    // hence the conditional pop. Getters copied from a base count as well.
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
    // The upvalue order, setters, getters, name, is the one InstanceNewIndex expects.
    lua_pushcclosure(L, &InstanceNewIndex, 3);
    lua_setfield(L, meta_, "__newindex");
    lua_pushcfunction(L, &BoxGc);
    lua_setfield(L, meta_, "__gc");
    // One function for every class: Lua compares handles only when both share the same __eq.
    lua_getfield(L, LUA_REGISTRYINDEX, "binder.eq");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, &BoxEq);
        // One copy goes to the registry for later classes, the other becomes this metatable's
        // __eq.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "binder.eq");
    }
    lua_setfield(L, meta_, "__eq");
    lua_pushcfunction(L, &BoxToString);
    lua_setfield(L, meta_, "__tostring");
    Protect(L, meta_, info_.name.c_str());
    lua_pushlightuserdata(L, &info_);
    lua_pushvalue(L, meta_);
    // From here on PushBox and InheritFrom can find the class in this state.
    lua_rawset(L, LUA_REGISTRYINDEX);

    // The class table.
    lua_newtable(L);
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

    // Drops the seven working tables. Those still in use stay reachable through the registry, the
    // namespace and the closures' upvalues.
    lua_settop(L, top_);
}

}  // namespace binder
