#pragma once
// Calls and overloads: the boundary that turns C++ failures into Lua errors (Guard), the thunks
// made from C++ signatures, and the candidates an overloaded name dispatches over. Part of
// binder.h; include that.
#include "lua/bind/stack.h"

namespace binder {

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

}  // namespace binder
