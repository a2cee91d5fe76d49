#pragma once
// A value passed to a Lua function by the shell: nil, boolean, number, string (Lua strings are byte
// strings, so binary payloads travel as std::string too) or an object of a bound class.
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace GameLogic {

// An object handed to Lua with shared ownership. The binding layer pushes it as the userdata of the
// class registered for `type`, or nil when that type is not bound.
struct LuaObjectRef {
    std::shared_ptr<void> object;
    std::type_index type = typeid(void);

    template <class T>
    static LuaObjectRef Of(std::shared_ptr<T> p) {
        return LuaObjectRef{std::static_pointer_cast<void>(std::move(p)), std::type_index(typeid(T))};
    }
};

using LuaArg = std::variant<std::monostate, bool, double, std::string, LuaObjectRef>;
using LuaArgs = std::vector<LuaArg>;

}  // namespace GameLogic
