#pragma once
// The one entry through which the Lua manager registers every shell and engine type scripts can
// reach (global namespace tables such as GameLogic.AppConst, GameLogic.Util, UnityEngine.*).
struct lua_State;

namespace GameLogic {

void RegisterShellBindings(lua_State* L);

}  // namespace GameLogic
