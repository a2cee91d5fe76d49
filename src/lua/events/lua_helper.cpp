#include "lua/events/lua_helper.h"

#include "base/log/base_logger.h"

namespace GameLogic {

namespace {
// Characters of a UTF-8 text (bytes that do not start a sequence are not counted).
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

void LuaHelper::OnCallLuaFunc(const std::string& data, const binder::LuaFunction& func) {
    if (func.IsValid()) func.Call(data);
    GameCore::BaseLogger::LogWarning("OnCallLuaFunc length:>>" + std::to_string(data.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const binder::LuaFunction& func) {
    GameCore::BaseLogger::LogWarning("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(CharCount(data)));
    if (func.IsValid()) func.Call(data);
}

}  // namespace GameLogic
