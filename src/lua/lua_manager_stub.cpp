#include "lua/lua_manager.h"

// Replaced by the Lua host: until then a manager exists but its state is never usable, so calls
// into Lua are dropped.
namespace GameLogic {
void LuaManager::InitLua() {}
void LuaManager::InitStart() {}
void LuaManager::DoFile(const std::string&) {}
std::string LuaManager::DoString(const std::string&) { return {}; }
void LuaManager::CallFunction(const std::string&, const LuaArgs&) {}
void LuaManager::CallLuaFunction(const std::string&, const std::string&) {}
void LuaManager::AddSearchPath(const std::string&) {}
void LuaManager::RemoveSearchPath(const std::string&) {}
void LuaManager::LuaGC() {}
bool LuaManager::CanUseLua() const { return false; }
void LuaManager::Close() {}
void LuaManager::Reset() { Close(); }
void LuaManager::AttachProfiler() {}
void LuaManager::DetachProfiler() {}
void LuaManager::ReportLuaBytes(const std::string&, const std::string&) {}
LuaManager* LuaManager::FindExisting() { return Existing(); }
void LuaManager::DestroyInstance() {}
std::string LuaManager::CalcMD5(const std::string&) { return "<error>"; }
}  // namespace GameLogic
