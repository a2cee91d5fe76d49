#include "lua/lua_util.h"

#include "lua/lua_manager.h"

namespace GameLogic {

void Util::CallMethod(const std::string& module, const std::string& func, const LuaArgs& args) {
    // Never creates the manager: one that does not exist has no usable state, and during the quit
    // sequence nothing may bring Lua back.
    LuaManager* lua = LuaManager::Existing();
    if (!lua || !lua->CanUseLua()) return;
    lua->CallFunction(module + "." + func, args);
}

}  // namespace GameLogic
