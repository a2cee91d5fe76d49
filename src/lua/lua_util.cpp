#include "lua/lua_util.h"

#include "app/app.h"
#include "lua/lua_manager.h"

namespace GameLogic {

void Util::CallMethod(const std::string& module, const std::string& func, const LuaArgs& args) {
    LuaManager* lua = App::TryGetLuaMgr();
    if (!lua || !lua->IsLuaUsable()) return;
    lua->CallFunction(module + "." + func, args);
}

}  // namespace GameLogic
