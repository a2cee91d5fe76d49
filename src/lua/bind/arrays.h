#pragma once
// Lua arrays as argument types: `ArrayOf<float, 4096>` takes a table of at most 4096 numbers (keys
// 1 to n, read raw) into `values`. A longer table, a value that is not a table and an entry of the
// wrong type are argument errors:
//   "expected table of numbers, got nil", "expected at most 4096 numbers, got 5000 entries",
//   "expected a table of numbers, got an entry 3 that is not a number".
// The element kinds: a floating-point type, `Finite<T>` (NaN and infinities refused) and std::string.
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "lua/bind/binder.h"

namespace binder {

// A floating-point entry that must be finite.
template <class T>
struct Finite {};

template <class E, class = void>
struct ArrayEntry;

template <class T>
struct ArrayEntry<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    using Type = T;
    static constexpr const char* kPlural = "numbers";
    static constexpr const char* kTable = "a table of numbers";
    static constexpr const char* kNotOne = "a number";
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
};

template <class T>
struct ArrayEntry<Finite<T>> {
    using Type = T;
    static constexpr const char* kPlural = "numbers";
    static constexpr const char* kTable = "a table of finite numbers";
    static constexpr const char* kNotOne = "one";
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER && std::isfinite(lua_tonumber(L, i)); }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tonumber(L, i)); }
};

// Byte strings, zero bytes kept. Numbers are not strings here.
template <>
struct ArrayEntry<std::string> {
    using Type = std::string;
    static constexpr const char* kPlural = "strings";
    static constexpr const char* kTable = "a table of strings";
    static constexpr const char* kNotOne = "a string";
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        size_t len = 0;
        const char* p = lua_tolstring(L, i, &len);
        return std::string(p, len);
    }
};

template <class E, size_t Max>
struct ArrayOf {
    static_assert(Max <= static_cast<size_t>(std::numeric_limits<int>::max()), "entries are read by int index");
    static constexpr size_t kMax = Max;
    std::vector<typename ArrayEntry<E>::Type> values;
};

template <class E, size_t Max>
struct Value<ArrayOf<E, Max>> {
    using Entry = ArrayEntry<E>;
    static constexpr bool kIsValue = true;
    static std::string Name() { return std::string("table of ") + Entry::kPlural; }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static ArrayOf<E, Max> Get(lua_State* L, int i) {
        if (!Is(L, i)) throw ArgError{i, Name(), TypeNameAt(L, i)};
        const size_t n = lua_objlen(L, i);
        if (n > Max) throw ArgError{i, "at most " + std::to_string(Max) + " " + Entry::kPlural, std::to_string(n) + " entries"};
        ArrayOf<E, Max> out;
        out.values.reserve(n);
        for (size_t k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<int>(k));
            if (!Entry::Is(L, -1)) {
                lua_pop(L, 1);
                throw ArgError{i, Entry::kTable, "an entry " + std::to_string(k) + " that is not " + Entry::kNotOne};
            }
            out.values.push_back(Entry::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
};

}  // namespace binder
