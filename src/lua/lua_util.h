#pragma once
// Calling Lua from the shell: Util.CallMethod joins module and function with "." and does nothing
// when no Lua manager may be had (after quit) or its state is not usable.
#include <string>

#include "lua/lua_value.h"

namespace GameLogic {

struct Util {
    static void CallMethod(const std::string& module, const std::string& func, const LuaArgs& args);
    // Opens a web page in the system browser. Only http(s) addresses are opened: a page address
    // from a setting or a script never starts a local program or opens a local file.
    static void OpenUrl(const std::string& url);
};

}  // namespace GameLogic
