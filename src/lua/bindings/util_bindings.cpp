// GameLogic.Util: calling Lua modules by name and the script log helpers.
#include "base/log/log.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"
#include "lua/bindings/format_args.h"
#include "lua/lua_util.h"

namespace GameLogic::bindings {

void SetLogLevelChecked(int level);  // log_bindings.cpp

namespace {

void CallMethod(const std::string& module, const std::string& func, const LuaArgs& args) {
    Util::CallMethod(module, func, args);
}
// Util.Log(...): the values joined into one information line; Util.Log(nil) is a missing list.
void Log(lua_State* L) {
    if (lua_gettop(L) == 1 && lua_isnil(L, 1)) {
        XDebug::Log::l(nullptr);
        return;
    }
    XDebug::Args args = FormatArgsFrom(L, 1);
    XDebug::Log::l(&args);
}
void LogWarning(const std::optional<std::string>& str) { XDebug::Log::warning(util::FormatArg(str)); }
void LogError(const std::optional<std::string>& str) { XDebug::Log::error(util::FormatArg(str)); }

}  // namespace

void RegisterUtil(lua_State* L) {
    binder::Class<Util>(L, "GameLogic.Util")
        .Static<&CallMethod>("CallMethod")
        .Static<&Log>("Log")
        .Static<&LogWarning>("LogWarning")
        .Static<&LogError>("LogError")
        .Static<&SetLogLevelChecked>("SetLogLevel");
}

}  // namespace GameLogic::bindings
