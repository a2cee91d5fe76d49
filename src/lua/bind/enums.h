#pragma once
// Enumerations as scripts see them: a table of numbers at a dotted name ("Engine.CameraStage",
// with Engine.CameraStage.AfterOpaque == 1), the values 0 to n - 1 in the order of the names, and
// the number a script passes back checked against that table before it becomes the C++ value:
//
//   inline constexpr auto kStages = binder::MakeEnum<CameraStage>("Engine.CameraStage", {"BeforeOpaque", ...});
//   kStages.Register(L);
//   CameraStage s = kStages.Check(number, 2);  // else "... expected an Engine.CameraStage, got number 9"
//
// The names and the range come from one list, so the table and the check cannot disagree.
#include <array>
#include <cstddef>
#include <string>

#include "lua/bind/binder.h"

namespace binder {

// Makes the table of numbers `names[i] = i` at `path`.
void RegisterEnumNames(lua_State* L, std::string_view path, const char* const* names, size_t count);

template <class E, size_t N>
struct EnumTable {
    const char* path;
    std::array<const char*, N> names;

    static constexpr int size() { return static_cast<int>(N); }
    void Register(lua_State* L) const { RegisterEnumNames(L, path, names.data(), N); }
    // The value a script passed as argument `arg`; any other number is an argument error.
    E Check(int v, int arg) const {
        if (v < 0 || v >= size()) throw ArgError{arg, std::string("an ") + path, "number " + std::to_string(v)};
        return static_cast<E>(v);
    }
};

template <class E, size_t N>
constexpr EnumTable<E, N> MakeEnum(const char* path, const char* const (&names)[N]) {
    EnumTable<E, N> t{path, {}};
    for (size_t i = 0; i < N; ++i) t.names[i] = names[i];
    return t;
}

}  // namespace binder
