/*
 * Turns member and variable pointers given as template arguments into Lua C functions, one
 * instantiation for each property. The instance thunks take their receiver from slot 1 through
 * GetObject and a new value from slot 2; the static ones have no receiver, so a new value sits in
 * slot 1. Reads leave through PushReturn, and the bodies run inside Guard, where conversion errors
 * surface.
 */
#pragma once
// Properties: getter and setter thunks for member functions, fields and statics. Part of
// binder.h; include that.
#include "lua/bind/calls.h"

namespace binder {

// ---------------------------------------------------------------- properties

// A getter: a member function without parameters or a free function of the receiver. A destroyed
// receiver reads nil.
template <auto G, class Recv = void>
int GetterThunk(lua_State* L) {
    return Guard<true>(L, [](lua_State* L) -> int {
        using S = Sig<decltype(G)>;
        // With no member receiver, the first parameter names the class: both const Foo& and Foo*
        // give Foo.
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
        // The last flag is false here, so writing to a destroyed object raises DeadError where a
        // read gives nil. The value is converted before the assignment, so a wrong argument leaves
        // the field as it was.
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
        // A type with value_type and load() is treated as an atomic. It is converted as its inner
        // type and stored, because Value<std::atomic<T>> can only push.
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

}  // namespace binder
