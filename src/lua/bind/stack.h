/*
 * Converts between C++ and the Lua stack, with the conversion chosen at compile time. For a call
 * from Lua, Param tests a slot with Is, converts it with Take into a Held that lives through the
 * call, and hands that on with Pass. Plain types go through Value, while bound classes go through
 * GetObject, which checks class and liveness. Results go through PushReturn, which sends plain
 * types to Value and objects to PushObject or PushShared, both ending in PushBox. LuaFunction's
 * Call and Invoke use the same pieces in the other direction.
 */
#pragma once
// Stack conversion: Value<T> for every type a binding takes or gives, the parameters of a bound
// function, results, and pushing bound objects. Part of binder.h; include that.
#include "lua/bind/lua_function.h"

namespace binder {

// ---------------------------------------------------------------- value conversions

template <class T, class = void>
struct Value {
    // The fallback for types without a specialization; Param and PushReturn read this flag and
    // then treat the type as a bound class.
    static constexpr bool kIsValue = false;
};

template <>
struct Value<bool> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "boolean"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) {
        // Lua truthiness is not applied: nil and 0 are refused, not read as false and true.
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
    // Only the Lua type is tested, so 300 matches a uint8_t here and is refused later by Get.
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        double d = std::trunc(lua_tonumber(L, i));  // fractions go toward zero, as a cast does
        // The bounds as doubles: the upper one is exclusive because max() rounds up to 2^n.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        // Where the maximum is exact as a double, adding 1 below makes the bound exclusive: for
        // int32_t the limit is 2147483648, so 2147483647.9 truncates to 2147483647 and passes. For
        // int64_t hi has already rounded up to 2^63, so nothing is added and 2^63 itself is
        // refused.
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        // NaN compares false with both bounds, so the negated test refuses it too. The check must
        // come before the cast, since casting an out-of-range double to an integer is undefined.
        if (!(d >= lo && d < hi + (hi < 9e15 ? 1.0 : 0.0)))
            throw ArgError{i, std::string(Name()) + " in range", "number " + std::to_string(lua_tonumber(L, i))};
        return static_cast<T>(d);
    }
    // Where lua_Number is a double, integers beyond 2^53 may be rounded: 9007199254740993 arrives
    // as 9007199254740992.
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "number"; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        // There is no range check: NaN and infinities pass through, and a float keeps only its own
        // precision.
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
    // The range is that of the underlying type, not of the enumerators: over uint8_t, 7 is
    // accepted even if no enumerator has that value, and 256 raises.
    static T Get(lua_State* L, int i) { return static_cast<T>(Value<U>::Get(L, i)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(static_cast<U>(v))); }
};

// Strings are byte strings: embedded zero bytes travel unchanged. Numbers are accepted where a
// string is expected, as Lua itself does.
template <>
struct Value<std::string> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    // Stricter than Get: a number does not match here although Get converts it. Invoke asks Is
    // first, so a number returned where a string is wanted gives the empty default.
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) throw ArgError{i, Name(), TypeNameAt(L, i)};
        size_t n = 0;
        // For a number this turns the stack slot itself into a string, so lua_type reports a
        // string for it afterwards.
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
        // A number is refused here, although std::string accepts one.
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};
template <>
struct Value<const char*> {
    // There is no Is or Get, so this type can be a result but not a converted argument.
    static constexpr bool kIsValue = true;
    static const char* Name() { return "string"; }
    static void Push(lua_State* L, const char* v) {
        // The text ends at its first zero byte, unlike the string types above that carry a length.
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
    }
};
template <>
struct Value<std::vector<uint8_t>> {
    // Bytes travel as one Lua string, not as a table of numbers; the general vector specialization
    // leaves out uint8_t for this reason.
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
        // The second test lets an optional string take a number, which Value<std::string>::Is
        // refuses but its Get converts. Without it, 5 would raise here while a plain std::string
        // parameter accepts it.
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
    // Nil and a missing argument count as a match, and FromStack makes an empty LuaFunction of
    // them.
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
    static LuaFunction Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, "function or nil", TypeNameAt(L, i)};
        return LuaFunction::FromStack(L, i);
    }
    static void Push(lua_State* L, const LuaFunction& f) {
        // An empty function, or one whose state has closed, goes out as nil. Otherwise the
        // reference is looked up in L's registry, so L must belong to the state that the function
        // came from.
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
        // Returning an empty std::function, not a wrapper around an empty LuaFunction, lets the
        // receiver test whether a callback was given.
        if (f.ref() == LUA_NOREF) return {};
        // The lambda holds the LuaFunction by value, so the registry reference lasts as long as
        // some copy of the callback does.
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
    // Liveness is not tested: a destroyed object matches, and Get then turns it into nil.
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
    // Only pushing is offered; StaticSet writes an atomic through its inner type instead.
    static void Push(lua_State* L, const std::atomic<T>& v) { Value<T>::Push(L, v.load()); }
};

// Vectors of other types are arrays (tables from 1).
template <class T>
struct Value<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static constexpr bool kIsValue = true;
    static const char* Name() { return "table"; }
    // Defined after PushReturn, which it needs because elements may be bound objects as well as
    // plain values. Without a Get, a table cannot be taken as an argument.
    static void Push(lua_State* L, const std::vector<T>& v);
};

template <class... T>
struct Value<std::tuple<T...>> {
    static constexpr bool kIsValue = true;
    // PushReturn recognises a tuple by this member and returns it as the number of Lua results.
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
    // Class is tested before liveness, so a destroyed object of the wrong class is reported as a
    // wrong argument. A class with no registered name appears as "object" in the message.
    if (!b || !IsA(b->cls, want)) throw ArgError{i, want->name.empty() ? "object" : want->name, TypeNameAt(L, i)};
    // A manager's accessor may fail (a bridge error); inside a call that failure is the message.
    void* p = b->kind == Box::Accessor ? b->cls->accessor() : Resolve(b);
    if (!p) {
        if (deadIsNil) return nullptr;
        throw DeadError{b->cls->name};
    }
    // p is typed as the box's own class. Upcast applies the toBase steps up to T, because a base
    // subobject may lie at a different address; casting p directly would miss that shift.
    return static_cast<T*>(Upcast(b->cls, p, want));
}
template <class T>
bool IsObject(lua_State* L, int i, bool allowNil) {
    if (allowNil && lua_isnoneornil(L, i)) return true;
    // Only the class is compared, so a destroyed object still matches; Take then decides between
    // null and DeadError.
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
    // The number of stack slots the parameter consumes: 1 here, 0 for the state itself, and -1 for
    // a list that takes all the rest.
    static constexpr int kSlots = 1;
    static Held Take(lua_State* L, int i) { return Value<D>::Get(L, i); }
    static bool Is(lua_State* L, int i) { return Value<D>::Is(L, i); }
    static P Pass(Held& h) {
        // A reference binds to the held value, so Held must outlive the call. A by-value parameter
        // is moved out of it, so Pass should run only once for each Take.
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
        // A destroyed object becomes an empty entry and keeps its place, so the arguments after it
        // do not shift.
        for (int k = i; k <= top; ++k) out.push_back(Value<GameLogic::LuaArg>::Get(L, k));
        return out;
    }
    static bool Is(lua_State* L, int i) {
        // When i is past the top the loop does not run, so an empty list of remaining arguments
        // matches.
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
    // Nil fails the class test with ArgError and a destroyed object raises DeadError, so the
    // pointer that Pass dereferences is not null.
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
        // A non-null p proves that slot i holds a box, so b needs no test of its own.
        Box* b = ToBox(L, i);
        // Shares the box's ownership while pointing at the upcast p, so the object survives if the
        // callee keeps the pointer after Lua has dropped the handle.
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
    // Used only inside decltype, to deduce the element class from Ref<C>; it is never called and
    // so has no body.
    template <class C>
    static C* Element(engine::Ref<C>*);
    using C = std::remove_pointer_t<decltype(Element(static_cast<R*>(nullptr)))>;
    // Nil and a destroyed object both reach FromRaw as null.
    static Held Take(lua_State* L, int i) { return R::FromRaw(GetObject<C>(L, i, true, true)); }
    static bool Is(lua_State* L, int i) { return IsObject<C>(L, i, true); }
    static P Pass(Held& h) { return h; }
};

// ---------------------------------------------------------------- results

template <class T>
int PushReturn(lua_State* L, T&& v) {
    using D = std::remove_cvref_t<T>;
    // Pointers count as bound objects, except const char*, which must fall through to its Value
    // conversion as text.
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
            // The comma fold pushes from left to right, so a tuple of true and 5 gives the results
            // true, 5 and a count of 2. Elements must push one value apiece for kCount to be
            // right.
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
    // Lua arrays start at 1, and lua_rawseti pops the element, which brings the table back to the
    // top. An element pushed as nil leaves a gap: with a destroyed second object out of three,
    // only indices 1 and 3 are set.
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
    // typeid reads the dynamic type, so p must not be null; the callers test that first. Only that
    // exact type is looked up: if it is not registered, the object goes out as T, even when a
    // class between the two is registered.
    if (const ClassInfo* dyn = FindClass(typeid(*p)); dyn && dyn != cls && dyn->fromObject && IsA(dyn, cls)) return dyn;
    return cls;
}

template <class T>
void PushObject(lua_State* L, T* p) {
    using C = std::remove_cv_t<T>;
    // Constness ends here: the box stores a plain pointer, so Lua sees the same kind of handle for
    // const and non-const objects.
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
        // ptr must be typed as b.cls, which may be more derived than C, so fromObject makes the
        // conversion when the class has one.
        b.ptr = b.cls->fromObject ? b.cls->fromObject(q) : static_cast<void*>(q);
        b.kind = Box::Weak;
        // Taken from the object itself, so a raw pointer is enough to watch the owner that already
        // exists without extending its life.
        b.weak = q->weak_from_this();
        if (b.weak.expired()) {
            // Not owned by a shared pointer (a member object): nothing to hold it by.
            throw std::logic_error("an engine object without an owner cannot be handed to Lua");
        }
        PushBox(L, std::move(b));
    } else {
        const ClassInfo* cls = &InfoOf<C>();
        // A borrowed pointer of another class gives no way to tell when it dies, so only classes
        // with an accessor pass. The box does not store the pointer; the accessor is asked for the
        // instance on each use.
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
        // p is a reference and adds nothing to the count, so 1 means the caller's pointer is the
        // only owner, as for an object just returned by a factory. A weak box would expire as soon
        // as that pointer went away. From 2 upwards another owner exists, and the handle only
        // watches.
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
        // Classes outside the engine have no destroyed flag, so the handle shares ownership and
        // keeps the object alive. The std::shared_ptr<void> retains the original deleter, so the
        // last release still destroys it as its real type.
        b.owner = std::const_pointer_cast<C>(p);
        PushBox(L, std::move(b));
    }
}

// ---------------------------------------------------------------- LuaFunction calls

template <class... A>
void LuaFunction::Call(const A&... args) const {
    int base = 0;
    lua_State* L = Prepare(base, static_cast<int>(sizeof...(A)));
    if (!L) return;
    // The arguments go above the handler and the function that Prepare pushed. The argument count
    // is the number of C++ arguments, so each must push exactly one value; a tuple would break
    // that. If one cannot be pushed, PushArgs restores the stack to base and rethrows, and Finish
    // is not reached.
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
    // A type without a Value conversion, such as a pointer to a bound class, leaves out at its
    // default even though the function has run.
    if constexpr (Value<R>::kIsValue) {
        // Testing first means a result of another Lua type gives R{} and not an ArgError. The
        // conversion must precede lua_settop, which pops the result.
        if (Value<R>::Is(L, -1)) out = Value<R>::Get(L, -1);
    }
    lua_settop(L, base);
    return out;
}

}  // namespace binder
