#include "lua/lua_util.h"

#include <cctype>
#include <string_view>

#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "lua/lua_manager.h"

namespace GameLogic {

void Util::CallMethod(const std::string& module, const std::string& func, const LuaArgs& args) {
    // Never creates the manager: one that does not exist has no usable state, and during the quit
    // sequence nothing may bring Lua back.
    LuaManager* lua = LuaManager::Existing();
    if (!lua || !lua->CanUseLua()) return;
    lua->CallFunction(module + "." + func, args);
}

void Util::OpenUrl(const std::string& url) {
    auto startsWith = [&](const char* scheme) {
        std::string_view s(scheme);
        if (url.size() <= s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) {
        GameCore::BaseLogger::LogWarning("[Util] OpenUrl refused (not an http(s) address): " + url);
        return;
    }
    engine::Application::OpenURL(url);
}

}  // namespace GameLogic
