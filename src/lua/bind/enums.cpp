// Enumeration tables.
#include "lua/bind/enums.h"

#include "lua/bind/global_names.h"

namespace binder {

void RegisterEnumNames(lua_State* L, std::string_view path, const char* const* names, size_t count) {
    PushNamespace(L, path);
    for (size_t i = 0; i < count; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_setfield(L, -2, names[i]);
    }
    lua_pop(L, 1);
}

}  // namespace binder
