#pragma once
// Calling Lua from the shell: Util.CallMethod joins module and function with "." and does nothing
// when no Lua manager may be had (after quit) or its state is not usable.
#include <string>

#include "lua/lua_value.h"

namespace engine { class GameObject; }

namespace GameLogic {

struct Util {
    static void CallMethod(const std::string& module, const std::string& func, const LuaArgs& args);
    // Opens a web page in the system browser. Only http(s) addresses are opened: a page address
    // from a setting or a script never starts a local program or opens a local file.
    static void OpenUrl(const std::string& url);
    // Text effects on the object's own components: the outline (get or add), the first shadow
    // that is not an outline (get or add), or every one of both removed (at the end of the frame).
    // Colour and distance set; the effect uses the graphic's alpha. False when `go` is null.
    static bool SetTextOutline(engine::GameObject* go, float r, float g, float b, float a, float distX, float distY);
    static bool SetTextShadow(engine::GameObject* go, float r, float g, float b, float a, float distX, float distY);
    static bool ClearTextEffect(engine::GameObject* go);
};

}  // namespace GameLogic
