#pragma once
// The shell's Lua binder over the LuaJIT C API.
//
//  - Classes are registered into nested global tables ("Engine.GameObject",
//    "GameLogic.AppConst"): static functions and static properties live on the class table,
//    methods and properties on the instances' metatable. Enums are tables of numbers.
//  - An instance is a userdata holding a Box: engine objects through a weak handle (a destroyed
//    object's properties read nil and its methods raise), plain objects through shared ownership,
//    single-instance managers through their accessor (resolved on every use).
//  - Each bound function is a lua_CFunction made at compile time from the C++ signature. Arguments
//    are converted by Value<T>; a wrong type raises "Class.Method: argument 1 expected string,
//    got nil". Several functions under one name are overloads, chosen by argument count and types.
//  - C++ exceptions never cross a Lua frame and lua_error never jumps over a live C++ object: the
//    body of every thunk runs inside Guard(), which pushes the message while the C++ objects are
//    still alive, lets them be destroyed, and only then raises.
//  - Lua functions handed to C++ become LuaFunction (a registry reference, shared by its copies,
//    released with the last copy, only ever called on the state's main thread).
//
// Main thread only, except where LuaFunction says otherwise.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/singleton.h"
#include "engine/core/object.h"
#include "lua/bind/global_names.h"
#include "lua/lua_value.h"

namespace binder {

// ---------------------------------------------------------------- errors raised by conversions

// A wrong argument. `index` is the stack slot; the boundary turns it into the script's numbering.
struct ArgError {
    int index;
    std::string expected;
    std::string got;
};
// A method called on a destroyed engine object (or a manager that is gone).
struct DeadError {
    std::string className;
};
// A Lua error raised by a Lua function that C++ called (message with traceback).
class LuaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the Lua type at `idx` for messages; bound objects are named by their class.
std::string TypeNameAt(lua_State* L, int idx);

// ---------------------------------------------------------------- classes and boxes

struct ClassInfo {
    std::string name;  // "Engine.GameObject"; empty until registered
    std::type_index type = typeid(void);
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;              // this class's pointer -> the base's pointer
    void* (*fromObject)(engine::Object*) = nullptr;  // engine types: the object as this class
    engine::Object* (*toObject)(void*) = nullptr;    // and back
    void* (*accessor)() = nullptr;                 // managers: the instance, on every use (may throw)
    void* (*accessorOrNull)() = nullptr;           // the same, null instead of throwing
};

template <class T>
ClassInfo& InfoOf() {
    static ClassInfo info;
    return info;
}

// The registered class of a C++ type (process-wide; filled by registration), or null.
const ClassInfo* FindClass(std::type_index type);
void RememberClass(const ClassInfo* info);

struct Box {
    enum Kind : uint8_t { Shared, Weak, Accessor };
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;             // typed as cls
    engine::Object* obj = nullptr;   // engine objects
    std::shared_ptr<void> owner;     // Shared
    std::weak_ptr<engine::Object> weak;  // Weak
    Kind kind = Shared;
};

// The live object of a box, or null when it is gone (destroyed, freed, no instance).
inline void* Resolve(const Box* b) {
    switch (b->kind) {
        case Box::Shared: return (b->obj && b->obj->isDestroyed()) ? nullptr : b->ptr;
        case Box::Weak: return (b->weak.expired() || b->obj->isDestroyed()) ? nullptr : b->ptr;
        case Box::Accessor: return b->cls->accessorOrNull();
    }
    return nullptr;
}

// The metatable slot that names the class of a userdata; only our metatables have it.
inline constexpr int kClassSlot = 1;

// Our box at `idx`, or null for anything else (other userdata included).
inline Box* ToBox(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    lua_rawgeti(L, -1, kClassSlot);
    const void* cls = lua_touserdata(L, -1);
    lua_pop(L, 2);
    Box* b = static_cast<Box*>(lua_touserdata(L, idx));
    return (cls && cls == b->cls) ? b : nullptr;
}

inline bool IsA(const ClassInfo* from, const ClassInfo* to) {
    for (; from; from = from->base)
        if (from == to) return true;
    return false;
}
inline void* Upcast(const ClassInfo* from, void* p, const ClassInfo* to) {
    for (; from && from != to; from = from->base) p = from->toBase ? from->toBase(p) : p;
    return p;
}

// Pushes a box for `p` of class `cls` (its metatable must be registered in this state; nil if not).
void PushBox(lua_State* L, Box&& box);

template <class T>
void PushObject(lua_State* L, T* p);
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p);
// Pushes a C++ value (a plain value, or a bound object); returns the number of Lua values.
template <class T>
int PushReturn(lua_State* L, T&& v);

// ---------------------------------------------------------------- the state's life

// One per registered state: lets LuaFunction outlive the state safely and tells the main thread.
struct StateLife {
    std::atomic<lua_State*> L{nullptr};  // null once the state is closed
    std::thread::id mainThread;
    std::mutex pendingMutex;
    std::vector<int> pendingUnrefs;  // references dropped on other threads, released on the main one
};
// Creates the state's life record on first use (the main state: call it from the main thread).
std::shared_ptr<StateLife> LifeOf(lua_State* L);
// Releases references dropped on other threads.
void DrainPending(StateLife& life);

// Pushes the traceback message handler used by every call from C++.
void PushTracebackHandler(lua_State* L);

// ---------------------------------------------------------------- Lua functions

class LuaFunction {
public:
    LuaFunction() = default;
    // The function at `idx` (nil gives an empty LuaFunction).
    static LuaFunction FromStack(lua_State* L, int idx);

    // True while it holds a function and its state is open.
    bool IsValid() const { return slot_ && slot_->life->L.load() != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // The reference in the registry (LUA_NOREF when empty).
    int ref() const { return slot_ ? slot_->ref : LUA_NOREF; }
    // Pushes the function onto the main state; false (nothing pushed) when not valid.
    bool Push() const;
    lua_State* state() const { return slot_ ? slot_->life->L.load() : nullptr; }

    // Calls with the arguments; a Lua error becomes LuaError (message and traceback). Does
    // nothing when not valid. Raises std::logic_error off the main thread.
    template <class... A>
    void Call(const A&... args) const;
    // As Call, returning the first result converted to R (R{} when not valid or not convertible).
    template <class R, class... A>
    R Invoke(const A&... args) const;
    // Calls with a list of boxed arguments (bound objects through their registered class).
    void CallWith(const GameLogic::LuaArgs& args) const;
    // Drops this copy's hold; the reference goes with the last copy.
    void Release() { slot_.reset(); }
    // A native callback over this function (copies share the reference).
    template <class R, class... A>
    std::function<R(A...)> Delegate() const {
        if (!slot_) return {};
        return [f = *this](A... args) -> R {
            if constexpr (std::is_void_v<R>) f.Call(args...);
            else return f.template Invoke<R>(args...);
        };
    }

private:
    struct Slot {
        std::shared_ptr<StateLife> life;
        int ref = LUA_NOREF;
        ~Slot();
    };
    // The main state with the handler and the function pushed and room for `nargs` more.
    lua_State* Prepare(int& base, int nargs) const;
    // An argument that cannot be pushed leaves the stack as it was.
    template <class... A>
    static void PushArgs(lua_State* L, int base, const A&... args) {
        try {
            (PushReturn(L, args), ...);
        } catch (...) {
            lua_settop(L, base);
            throw;
        }
    }
    void Finish(lua_State* L, int base, int nargs, int nresults) const;
    std::shared_ptr<Slot> slot_;
};

// The global function at a dotted name ("Game.Initialize", read as PushGlobalPath reads it), or an
// empty LuaFunction; a miss is logged as a warning.
LuaFunction FindFunction(lua_State* L, std::string_view dottedName);

// ---------------------------------------------------------------- value conversions

template <class T, class = void>
struct Value {
    static constexpr bool kIsValue = false;
};

template <>
struct Value<bool> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "boolean"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        return lua_toboolean(L, i) != 0;
    }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool kIsValue = true;
    static const char* Name() {
        if constexpr (std::is_same_v<T, int32_t>) return "int32";
        else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, long long>) return "int64";
        else if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
        else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long long>) return "uint64";
        else return "integer";
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        double d = std::trunc(lua_tonumber(L, i));  // fractions go toward zero, as a cast does
        // The bounds as doubles: the upper one is exclusive because max() rounds up to 2^n.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (!(d >= lo && d < hi + (hi < 9e15 ? 1.0 : 0.0)))
            throw ArgError{i, std::string(Name()) + " in range", "number " + std::to_string(lua_tonumber(L, i))};
        return static_cast<T>(d);
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "number"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        return static_cast<T>(lua_tonumber(L, i));
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr bool kIsValue = true;
    using U = std::underlying_type_t<T>;
    static const char* Name() { return "number"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(Value<U>::Get(L, i)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
};

// Strings are byte strings: embedded zero bytes travel unchanged. Numbers are accepted where a
// string is expected, as Lua itself does.
template <>
struct Value<std::string> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) throw ArgError{i, Name(), TypeNameAt(L, i)};
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Value<std::string_view> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    // Valid while the argument is on the stack, which is the whole call.
    static std::string_view Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Value<const char*> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    static void Push(lua_State* L, const char* v) {
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
    }
};
template <>
struct Value<std::vector<uint8_t>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::vector<uint8_t> Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        size_t n = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(lua_tolstring(L, i, &n));
        return std::vector<uint8_t>(s, s + n);
    }
    static void Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

// Absent values are nil (and a missing trailing argument is absent).
template <class T>
struct Value<std::optional<T>, std::enable_if_t<Value<T>::kIsValue>> {
    static constexpr bool kIsValue = true;
    static std::string Name() { return std::string(Value<T>::Name()) + " or nil"; }
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || Value<T>::Is(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        if (!Value<T>::Is(L, i) && !(std::is_same_v<T, std::string> && lua_type(L, i) == LUA_TNUMBER))
            throw ArgError{i, Name(), TypeNameAt(L, i)};
        return Value<T>::Get(L, i);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) Value<T>::Push(L, *v);
        else lua_pushnil(L);
    }
};

template <>
struct Value<LuaFunction> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "function"; }
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
    static LuaFunction Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, "function or nil", TypeNameAt(L, i)};
        return LuaFunction::FromStack(L, i);
    }
    static void Push(lua_State* L, const LuaFunction& f) {
        if (f.state() == nullptr || f.ref() == LUA_NOREF) lua_pushnil(L);
        else lua_rawgeti(L, LUA_REGISTRYINDEX, f.ref());
    }
};

// A Lua function as a native callback (nil gives an empty one). Copies share one reference.
template <class R, class... A>
struct Value<std::function<R(A...)>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "function"; }
    static bool Is(lua_State* L, int i) { return Value<LuaFunction>::Is(L, i); }
    static std::function<R(A...)> Get(lua_State* L, int i) {
        LuaFunction f = Value<LuaFunction>::Get(L, i);
        if (f.ref() == LUA_NOREF) return {};
        return [f = std::move(f)](A... args) -> R {
            if constexpr (std::is_void_v<R>) f.Call(args...);
            else return f.template Invoke<R>(args...);
        };
    }
};

template <>
struct Value<GameLogic::LuaArg> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "nil, boolean, number, string or bound object"; }
    static bool Is(lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TNONE || t == LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING ||
               ToBox(L, i) != nullptr;
    }
    static GameLogic::LuaArg Get(lua_State* L, int i);
    static void Push(lua_State* L, const GameLogic::LuaArg& v);
};

// std::atomic statics read through load().
template <class T>
struct Value<std::atomic<T>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return Value<T>::Name(); }
    static void Push(lua_State* L, const std::atomic<T>& v) { Value<T>::Push(L, v.load()); }
};

// Vectors of other types are arrays (tables from 1).
template <class T>
struct Value<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "table"; }
    static void Push(lua_State* L, const std::vector<T>& v);
};

template <class... T>
struct Value<std::tuple<T...>> {
    static constexpr bool kIsValue = true;
    static constexpr int kCount = sizeof...(T);
};

// ---------------------------------------------------------------- parameters

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<engine::Ref<T>> : std::true_type {};

// The object of class T at `i`. `allowNil`: nil is null; `deadIsNil`: a destroyed object is null
// instead of an error.
template <class T>
T* GetObject(lua_State* L, int i, bool allowNil, bool deadIsNil) {
    const ClassInfo* want = &InfoOf<T>();
    if (allowNil && lua_isnoneornil(L, i)) return nullptr;
    Box* b = ToBox(L, i);
    if (!b || !IsA(b->cls, want)) throw ArgError{i, want->name.empty() ? "object" : want->name, TypeNameAt(L, i)};
    // A manager's accessor may fail (a bridge error); inside a call that failure is the message.
    void* p = b->kind == Box::Accessor ? b->cls->accessor() : Resolve(b);
    if (!p) {
        if (deadIsNil) return nullptr;
        throw DeadError{b->cls->name};
    }
    return static_cast<T*>(Upcast(b->cls, p, want));
}
template <class T>
bool IsObject(lua_State* L, int i, bool allowNil) {
    if (allowNil && lua_isnoneornil(L, i)) return true;
    Box* b = ToBox(L, i);
    return b && IsA(b->cls, &InfoOf<T>());
}

// Argument conversion by parameter type: how it is held during the call and passed on.
template <class P, class = void>
struct Param;

// Plain values.
template <class P>
struct Param<P, std::enable_if_t<Value<std::remove_cvref_t<P>>::kIsValue &&
                                 !std::is_same_v<std::remove_cvref_t<P>, GameLogic::LuaArgs>>> {
    using D = std::remove_cvref_t<P>;
    using Held = D;
    static constexpr int kSlots = 1;
    static Held Take(lua_State* L, int i) { return Value<D>::Get(L, i); }
    static bool Is(lua_State* L, int i) { return Value<D>::Is(L, i); }
    static P Pass(Held& h) {
        if constexpr (std::is_reference_v<P>) return h;
        else return std::move(h);
    }
};
// The state itself: takes no slot.
template <>
struct Param<lua_State*> {
    using Held = lua_State*;
    static constexpr int kSlots = 0;
    static Held Take(lua_State* L, int) { return L; }
    static bool Is(lua_State*, int) { return true; }
    static lua_State* Pass(Held& h) { return h; }
};
// Every remaining argument.
template <class P>
struct Param<P, std::enable_if_t<std::is_same_v<std::remove_cvref_t<P>, GameLogic::LuaArgs>>> {
    using Held = GameLogic::LuaArgs;
    static constexpr int kSlots = -1;
    static Held Take(lua_State* L, int i) {
        Held out;
        int top = lua_gettop(L);
        for (int k = i; k <= top; ++k) out.push_back(Value<GameLogic::LuaArg>::Get(L, k));
        return out;
    }
    static bool Is(lua_State* L, int i) {
        for (int k = i; k <= lua_gettop(L); ++k)
            if (!Value<GameLogic::LuaArg>::Is(L, k)) return false;
        return true;
    }
    static const Held& Pass(Held& h) { return h; }
};
// A bound object by pointer: nil (or a destroyed object) is null.
template <class T>
struct Param<T*, std::enable_if_t<std::is_class_v<T> && !Value<std::remove_cv_t<T>>::kIsValue>> {
    using C = std::remove_cv_t<T>;
    using Held = C*;
    static constexpr int kSlots = 1;
    static Held Take(lua_State* L, int i) { return GetObject<C>(L, i, true, true); }
    static bool Is(lua_State* L, int i) { return IsObject<C>(L, i, true); }
    static T* Pass(Held& h) { return h; }
};
// A bound object by reference: it must be there.
template <class P>
struct Param<P, std::enable_if_t<std::is_reference_v<P> && std::is_class_v<std::remove_cvref_t<P>> &&
                                 !Value<std::remove_cvref_t<P>>::kIsValue && !IsSharedPtr<std::remove_cvref_t<P>>::value &&
                                 !IsRef<std::remove_cvref_t<P>>::value &&
                                 !std::is_same_v<std::remove_cvref_t<P>, GameLogic::LuaArgs>>> {
    using C = std::remove_cvref_t<P>;
    using Held = C*;
    static constexpr int kSlots = 1;
    static Held Take(lua_State* L, int i) { return GetObject<C>(L, i, false, false); }
    static bool Is(lua_State* L, int i) { return IsObject<C>(L, i, false); }
    static P Pass(Held& h) { return *h; }
};
// Shared ownership of a bound object (engine objects: the engine's own shared pointer).
template <class P>
struct Param<P, std::enable_if_t<IsSharedPtr<std::remove_cvref_t<P>>::value>> {
    using S = std::remove_cvref_t<P>;
    using C = std::remove_cv_t<typename S::element_type>;
    using Held = S;
    static constexpr int kSlots = 1;
    static Held Take(lua_State* L, int i) {
        C* p = GetObject<C>(L, i, true, true);
        if (!p) return nullptr;
        Box* b = ToBox(L, i);
        if (b->kind == Box::Shared) return S(b->owner, p);
        if (b->kind == Box::Weak) {
            auto locked = b->weak.lock();
            return locked ? S(locked, p) : nullptr;
        }
        return S(std::shared_ptr<void>(), p);  // a manager: not owned by the caller
    }
    static bool Is(lua_State* L, int i) { return IsObject<C>(L, i, true); }
    static P Pass(Held& h) { return h; }
};
template <class P>
struct Param<P, std::enable_if_t<IsRef<std::remove_cvref_t<P>>::value>> {
    using R = std::remove_cvref_t<P>;
    using Held = R;
    static constexpr int kSlots = 1;
    template <class C>
    static C* Element(engine::Ref<C>*);
    using C = std::remove_pointer_t<decltype(Element(static_cast<R*>(nullptr)))>;
    static Held Take(lua_State* L, int i) { return R::FromRaw(GetObject<C>(L, i, true, true)); }
    static bool Is(lua_State* L, int i) { return IsObject<C>(L, i, true); }
    static P Pass(Held& h) { return h; }
};

// ---------------------------------------------------------------- results

template <class T>
int PushReturn(lua_State* L, T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<D> && !std::is_same_v<D, const char*>) {
        PushObject(L, v);
        return 1;
    } else if constexpr (IsSharedPtr<D>::value) {
        PushShared(L, v);
        return 1;
    } else if constexpr (IsRef<D>::value) {
        PushObject(L, v.get());
        return 1;
    } else if constexpr (Value<D>::kIsValue) {
        if constexpr (requires { Value<D>::kCount; }) {
            std::apply([L](auto&&... e) { (PushReturn(L, e), ...); }, v);
            return Value<D>::kCount;
        } else {
            Value<D>::Push(L, v);
            return 1;
        }
    } else {
        // A reference to a bound object: only managers (resolved through their accessor) and
        // engine objects (weak) may be handed out this way.
        PushObject(L, &v);
        return 1;
    }
}

template <class T>
void Value<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>::Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int k = 1;
    for (const auto& e : v) {
        PushReturn(L, e);
        lua_rawseti(L, -2, k++);
    }
}

// ---------------------------------------------------------------- pushing objects

// The class an engine object is pushed as: its most derived registered class, so that a
// Component* of a manager arrives in Lua as that manager.
template <class T>
const ClassInfo* EngineClassOf(T* p) {
    const ClassInfo* cls = &InfoOf<T>();
    if (const ClassInfo* dyn = FindClass(typeid(*p)); dyn && dyn != cls && dyn->fromObject && IsA(dyn, cls)) return dyn;
    return cls;
}

template <class T>
void PushObject(lua_State* L, T* p) {
    using C = std::remove_cv_t<T>;
    C* q = const_cast<C*>(p);
    if (!q) {
        lua_pushnil(L);
        return;
    }
    if constexpr (std::is_base_of_v<engine::Object, C>) {
        if (q->isDestroyed()) {
            lua_pushnil(L);  // a destroyed object reads as nil
            return;
        }
        Box b;
        b.cls = EngineClassOf<C>(q);
        b.obj = q;
        b.ptr = b.cls->fromObject ? b.cls->fromObject(q) : static_cast<void*>(q);
        b.kind = Box::Weak;
        b.weak = q->weak_from_this();
        if (b.weak.expired()) {
            // Not owned by a shared pointer (a member object): nothing to hold it by.
            throw std::logic_error("an engine object without an owner cannot be handed to Lua");
        }
        PushBox(L, std::move(b));
    } else {
        const ClassInfo* cls = &InfoOf<C>();
        if (!cls->accessor) throw std::logic_error("a borrowed " + (cls->name.empty() ? std::string("object") : cls->name) +
                                                   " cannot be handed to Lua");
        Box b;
        b.cls = cls;
        b.kind = Box::Accessor;
        PushBox(L, std::move(b));
    }
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
    using C = std::remove_cv_t<T>;
    if (!p) {
        lua_pushnil(L);
        return;
    }
    if constexpr (std::is_base_of_v<engine::Object, C>) {
        // Engine objects are owned by the engine; scripts hold them weakly, unless nothing else
        // owns them (made by a script), in which case the script's handle keeps them.
        if (p->isDestroyed()) {
            lua_pushnil(L);
            return;
        }
        C* q = const_cast<C*>(p.get());
        Box b;
        b.cls = EngineClassOf<C>(q);
        b.obj = q;
        b.ptr = b.cls->fromObject ? b.cls->fromObject(q) : static_cast<void*>(q);
        if (p.use_count() == 1) {
            b.kind = Box::Shared;
            b.owner = std::const_pointer_cast<C>(p);
        } else {
            b.kind = Box::Weak;
            b.weak = std::static_pointer_cast<engine::Object>(std::const_pointer_cast<C>(p));
        }
        PushBox(L, std::move(b));
    } else {
        Box b;
        b.cls = &InfoOf<C>();
        b.ptr = const_cast<C*>(p.get());
        b.kind = Box::Shared;
        b.owner = std::const_pointer_cast<C>(p);
        PushBox(L, std::move(b));
    }
}

// ---------------------------------------------------------------- the boundary

// Pushes the message for a failure of the function named by upvalue 1.
void PushArgError(lua_State* L, const ArgError& e, bool method);
void PushDeadError(lua_State* L, const DeadError& e);
void PushExceptionError(lua_State* L, const char* what);

// Runs `body`; on a C++ failure the message is pushed while its objects are alive, and lua_error
// is raised only after they are all gone.
template <bool Method, class Body>
int Guard(lua_State* L, Body&& body) {
    int n = -1;
    try {
        n = body(L);
    } catch (const ArgError& e) {
        PushArgError(L, e, Method);
    } catch (const DeadError& e) {
        PushDeadError(L, e);
    } catch (const std::exception& e) {
        PushExceptionError(L, e.what());
    } catch (...) {
        PushExceptionError(L, "unknown C++ exception");
    }
    if (n < 0) return lua_error(L);
    return n;
}

// ---------------------------------------------------------------- signatures

template <class F>
struct Sig;
template <class R, class... A>
struct Sig<R (*)(A...)> {
    using Ret = R;
    using Self = void;
    using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Sig<R (*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...)> {
    using Ret = R;
    using Self = C;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const> {
    using Ret = R;
    using Self = const C;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) noexcept> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const noexcept> : Sig<R (C::*)(A...) const> {};

template <class... P>
constexpr int SlotCount() {
    int n = 0;
    ((n += (Param<P>::kSlots > 0 ? Param<P>::kSlots : 0)), ...);
    return n;
}
template <class... P>
constexpr bool HasRest() {
    return ((Param<P>::kSlots < 0) || ...);
}

template <class... P>
struct Taker {
    // Left to right (braced initialisation orders the calls).
    static std::tuple<typename Param<P>::Held...> Take([[maybe_unused]] lua_State* L, int first) {
        [[maybe_unused]] int i = first;
        return std::tuple<typename Param<P>::Held...>{Next<P>(L, i)...};
    }
    template <class Q>
    static typename Param<Q>::Held Next(lua_State* L, int& i) {
        int at = i;
        if (Param<Q>::kSlots > 0) i += Param<Q>::kSlots;
        return Param<Q>::Take(L, at);
    }
    static bool Match(lua_State* L, int first) {
        int n = lua_gettop(L) - first + 1;
        if (HasRest<P...>() ? n < SlotCount<P...>() : n != SlotCount<P...>()) return false;
        [[maybe_unused]] int i = first;
        bool ok = true;
        ((ok = ok && Param<P>::Is(L, i), i += (Param<P>::kSlots > 0 ? Param<P>::kSlots : 0)), ...);
        return ok;
    }
};

template <class F>
struct TakerOf;
template <class... A>
struct TakerOf<std::tuple<A...>> {
    using Type = Taker<A...>;
};

template <class R, class Call>
int CallAndPush(lua_State* L, Call&& call) {
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else {
        return PushReturn(L, call());
    }
}

// The function F with every parameter from the stack (a member function takes its receiver first).
// `Recv` is the class the function is registered on, which may derive from the class of a member
// function (a member inherited from an unbound base); void takes the member's own class.
template <class Recv, class Self>
using ReceiverOf = std::conditional_t<std::is_void_v<Recv>, std::remove_cv_t<Self>, Recv>;

template <auto F, class Recv, class... P, size_t... I>
int InvokeWith(lua_State* L, std::tuple<P...>*, std::index_sequence<I...>) {
    using S = Sig<decltype(F)>;
    using R = typename S::Ret;
    if constexpr (std::is_void_v<typename S::Self>) {
        auto held = Taker<P...>::Take(L, 1);
        return CallAndPush<R>(L, [&]() -> decltype(auto) { return F(Param<P>::Pass(std::get<I>(held))...); });
    } else {
        using C = ReceiverOf<Recv, typename S::Self>;
        typename S::Self* self = GetObject<C>(L, 1, false, false);
        auto held = Taker<P...>::Take(L, 2);
        return CallAndPush<R>(L, [&]() -> decltype(auto) { return (self->*F)(Param<P>::Pass(std::get<I>(held))...); });
    }
}
template <auto F, class Recv = void>
int Invoke(lua_State* L) {
    using Args = typename Sig<decltype(F)>::Args;
    return InvokeWith<F, Recv>(L, static_cast<Args*>(nullptr), std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// The thunk registered for F. `Method` chooses the message numbering (receiver not counted).
template <auto F, bool Method, class Recv = void>
int Thunk(lua_State* L) {
    return Guard<Method>(L, [](lua_State* L) { return Invoke<F, Recv>(L); });
}

template <auto F, class Recv = void>
bool Matches(lua_State* L) {
    using S = Sig<decltype(F)>;
    using Tk = typename TakerOf<typename S::Args>::Type;
    if constexpr (std::is_void_v<typename S::Self>) {
        return Tk::Match(L, 1);
    } else {
        return IsObject<ReceiverOf<Recv, typename S::Self>>(L, 1, false) && Tk::Match(L, 2);
    }
}

struct Candidate {
    lua_CFunction call;
    bool (*match)(lua_State*);
    std::string signature;
};

template <class T>
std::string NameOfParam() {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, lua_State*>) return "";
    else if constexpr (std::is_same_v<D, GameLogic::LuaArgs>) return "...";
    else if constexpr (std::is_pointer_v<D>) return InfoOf<std::remove_cv_t<std::remove_pointer_t<D>>>().name + " or nil";
    else if constexpr (IsSharedPtr<D>::value) return InfoOf<std::remove_cv_t<typename D::element_type>>().name + " or nil";
    else if constexpr (IsRef<D>::value) return "object or nil";
    else if constexpr (Value<D>::kIsValue) return std::string(Value<D>::Name());
    else return InfoOf<D>().name;
}
template <class... P>
std::string SignatureOf(std::tuple<P...>*) {
    std::string s = "(";
    for (const std::string& n : {std::string(), NameOfParam<P>()...}) {
        if (n.empty()) continue;
        if (s.size() > 1) s += ", ";
        s += n;
    }
    return s + ")";
}

template <auto F, bool Method, class Recv = void>
Candidate CandidateOf() {
    using S = Sig<decltype(F)>;
    return Candidate{&Thunk<F, Method, Recv>, &Matches<F, Recv>, SignatureOf(static_cast<typename S::Args*>(nullptr))};
}

// ---------------------------------------------------------------- properties

// A getter: a member function without parameters or a free function of the receiver. A destroyed
// receiver reads nil.
template <auto G, class Recv = void>
int GetterThunk(lua_State* L) {
    return Guard<true>(L, [](lua_State* L) -> int {
        using S = Sig<decltype(G)>;
        if constexpr (std::is_void_v<typename S::Self>) {
            using A0 = std::tuple_element_t<0, typename S::Args>;
            using C = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<A0>>>;
            C* self = GetObject<C>(L, 1, false, true);
            if (!self) {
                lua_pushnil(L);
                return 1;
            }
            if constexpr (std::is_pointer_v<std::remove_cvref_t<A0>>) return PushReturn(L, G(self));
            else return PushReturn(L, G(*self));
        } else {
            using C = ReceiverOf<Recv, typename S::Self>;
            typename S::Self* self = GetObject<C>(L, 1, false, true);
            if (!self) {
                lua_pushnil(L);
                return 1;
            }
            return PushReturn(L, (self->*G)());
        }
    });
}

template <auto P>
struct FieldTraits;
template <class C, class T, T C::*P>
struct FieldTraits<P> {
    using Class = C;
    using Type = T;
};

template <auto P, class Recv = void>
int FieldGet(lua_State* L) {
    return Guard<true>(L, [](lua_State* L) -> int {
        using Tr = FieldTraits<P>;
        typename Tr::Class* self = GetObject<ReceiverOf<Recv, typename Tr::Class>>(L, 1, false, true);
        if (!self) {
            lua_pushnil(L);
            return 1;
        }
        return PushReturn(L, self->*P);
    });
}
template <auto P, class Recv = void>
int FieldSet(lua_State* L) {
    return Guard<true>(L, [](lua_State* L) -> int {
        using Tr = FieldTraits<P>;
        typename Tr::Class* self = GetObject<ReceiverOf<Recv, typename Tr::Class>>(L, 1, false, false);
        using Pm = Param<typename Tr::Type>;
        auto v = Pm::Take(L, 2);
        self->*P = Pm::Pass(v);
        return 0;
    });
}

// Static variables: a pointer to the variable; const ones are read-only.
template <auto P>
int StaticGet(lua_State* L) {
    return Guard<false>(L, [](lua_State* L) -> int { return PushReturn(L, *P); });
}
template <auto P>
int StaticSet(lua_State* L) {
    return Guard<false>(L, [](lua_State* L) -> int {
        using T = std::remove_cvref_t<decltype(*P)>;
        if constexpr (requires { typename T::value_type; P->load(); }) {
            P->store(Value<typename T::value_type>::Get(L, 1));
        } else {
            using Pm = Param<T>;
            auto v = Pm::Take(L, 1);
            *P = Pm::Pass(v);
        }
        return 0;
    });
}

// ---------------------------------------------------------------- registration

// Registers an enumeration as a table of numbers.
void RegisterEnum(lua_State* L, std::string_view path, std::initializer_list<std::pair<const char*, lua_Number>> values);

// The non-template part of a class builder.
class ClassBuilderBase {
public:
    ClassBuilderBase(const ClassBuilderBase&) = delete;
    ClassBuilderBase& operator=(const ClassBuilderBase&) = delete;

protected:
    ClassBuilderBase(lua_State* L, ClassInfo& info, std::string_view path, std::type_index type);
    ~ClassBuilderBase();
    void InheritFrom(const ClassInfo& base);
    void AddMethod(const std::string& name, Candidate c);
    void AddStatic(const std::string& name, Candidate c);
    void AddGetter(const std::string& name, lua_CFunction get);
    void AddSetter(const std::string& name, lua_CFunction set);
    void AddStaticGetter(const std::string& name, lua_CFunction get);
    void AddStaticSetter(const std::string& name, lua_CFunction set);

    lua_State* L_;
    ClassInfo& info_;
    int meta_ = 0;     // absolute stack slots while building
    int methods_ = 0;
    int getters_ = 0;
    int setters_ = 0;
    int classTable_ = 0;
    int sgetters_ = 0;
    int ssetters_ = 0;
    int top_ = 0;
    std::map<std::string, std::vector<Candidate>> methodSets_;
    std::map<std::string, std::vector<Candidate>> staticSets_;
};

template <class T>
class Class : public ClassBuilderBase {
public:
    Class(lua_State* L, std::string_view path) : ClassBuilderBase(L, InfoOf<T>(), path, typeid(T)) {
        if constexpr (std::is_base_of_v<engine::Object, T>)
            info_.fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
        if constexpr (std::is_base_of_v<engine::Object, T>)
            info_.toObject = [](void* p) -> engine::Object* { return static_cast<T*>(p); };
        if constexpr (std::is_base_of_v<GameCore::Singleton<T>, T>) {
            info_.accessor = &SingletonAccessor;
            info_.accessorOrNull = &AccessorOrNull<&SingletonAccessor>;
            AddStaticGetter("Instance", &Thunk<&SingletonInstance, false>);
        }
        if constexpr (std::is_base_of_v<GameCore::ComponentSingleton<T>, T>)
            AddStaticGetter("Instance", &Thunk<&ComponentInstance, false>);
    }

    // Must come first: copies the base's members, which later members may replace.
    template <class B>
    Class& Base() {
        static_assert(std::is_base_of_v<B, T>);
        info_.base = &InfoOf<B>();
        info_.toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        InheritFrom(InfoOf<B>());
        return *this;
    }
    // Single-instance classes that are not GameCore::Singleton: where the instance comes from.
    template <auto Get>
    Class& Accessor() {
        info_.accessor = &AccessorOf<Get>;
        info_.accessorOrNull = &AccessorOrNull<&AccessorOf<Get>>;
        AddStaticGetter("Instance", &Thunk<Get, false>);
        return *this;
    }
    // A write-only property (reads give nil).
    template <auto S>
    Class& Setter(const std::string& name) {
        AddSetter(name, &Thunk<S, true, T>);
        return *this;
    }
    // `Name.New(...)` and `Name(...)`: a shared instance made from the arguments.
    template <class... A>
    Class& Ctor() {
        AddStatic("New", CandidateOf<&Construct<A...>, false>());
        return *this;
    }
    template <auto F>
    Class& Method(const std::string& name) {
        AddMethod(name, CandidateOf<F, true, T>());
        return *this;
    }
    template <auto F>
    Class& Static(const std::string& name) {
        AddStatic(name, CandidateOf<F, false>());
        return *this;
    }
    template <auto G>
    Class& Getter(const std::string& name) {
        AddGetter(name, &GetterThunk<G, T>);
        return *this;
    }
    // A setter is a method taking the value (member or free function of the receiver).
    template <auto G, auto S>
    Class& Property(const std::string& name) {
        AddGetter(name, &GetterThunk<G, T>);
        AddSetter(name, &Thunk<S, true, T>);
        return *this;
    }
    template <auto P>
    Class& Field(const std::string& name) {
        AddGetter(name, &FieldGet<P, T>);
        if constexpr (!std::is_const_v<typename FieldTraits<P>::Type>) AddSetter(name, &FieldSet<P, T>);
        return *this;
    }
    template <auto P>
    Class& StaticField(const std::string& name) {
        AddStaticGetter(name, &StaticGet<P>);
        if constexpr (!std::is_const_v<std::remove_reference_t<decltype(*P)>>) AddStaticSetter(name, &StaticSet<P>);
        return *this;
    }
    // A read-only static property computed by a function without arguments.
    template <auto G>
    Class& StaticGetter(const std::string& name) {
        AddStaticGetter(name, &Thunk<G, false>);
        return *this;
    }
    template <auto G, auto S>
    Class& StaticProperty(const std::string& name) {
        AddStaticGetter(name, &Thunk<G, false>);
        AddStaticSetter(name, &Thunk<S, false>);
        return *this;
    }

private:
    template <auto Get>
    static void* AccessorOf() {
        if constexpr (std::is_pointer_v<decltype(Get())>) return static_cast<void*>(Get());
        else return static_cast<void*>(&Get());
    }
    // Used where no error can be reported (comparisons, printing, messages).
    template <auto Get>
    static void* AccessorOrNull() noexcept {
        try {
            return Get();
        } catch (...) {
            return nullptr;
        }
    }
    static void* SingletonAccessor() { return &T::Instance(); }
    static T& SingletonInstance() { return T::Instance(); }
    static T* ComponentInstance() { return T::Instance(); }
    template <class... A>
    static std::shared_ptr<T> Construct(A... args) {
        return std::make_shared<T>(std::move(args)...);
    }
};

// ---------------------------------------------------------------- LuaFunction calls

template <class... A>
void LuaFunction::Call(const A&... args) const {
    int base = 0;
    lua_State* L = Prepare(base, static_cast<int>(sizeof...(A)));
    if (!L) return;
    PushArgs(L, base, args...);
    Finish(L, base, static_cast<int>(sizeof...(A)), 0);
    lua_settop(L, base);
}

template <class R, class... A>
R LuaFunction::Invoke(const A&... args) const {
    int base = 0;
    lua_State* L = Prepare(base, static_cast<int>(sizeof...(A)));
    if (!L) return R{};
    PushArgs(L, base, args...);
    Finish(L, base, static_cast<int>(sizeof...(A)), 1);
    R out{};
    if constexpr (Value<R>::kIsValue) {
        if (Value<R>::Is(L, -1)) out = Value<R>::Get(L, -1);
    }
    lua_settop(L, base);
    return out;
}

}  // namespace binder
