#pragma once
// Lua values as log values: nil is missing ("[NULL]" in a joined line), booleans "True"/"False",
// whole numbers without a fraction, bound objects by class and name. No Lua code runs here (no
// __tostring of tables), so nothing can raise while C++ values are alive.
#include <lua.hpp>

#include <vector>

#include "base/cs_format.h"

namespace GameLogic::bindings {

util::FormatArg FormatArgAt(lua_State* L, int idx);
std::vector<util::FormatArg> FormatArgsFrom(lua_State* L, int first);

}  // namespace GameLogic::bindings
