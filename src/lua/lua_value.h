#pragma once
// A value passed to a Lua function by the shell: nil, boolean, number or string.
#include <string>
#include <variant>
#include <vector>

namespace GameLogic {

using LuaArg = std::variant<std::monostate, bool, double, std::string>;
using LuaArgs = std::vector<LuaArg>;

}  // namespace GameLogic
