#pragma once
// Owner of the single Lua state. The members are virtual so a test can stand in its own manager
// (placed in the scene beforehand, the singleton finds it).
#include <string>

#include "base/singleton.h"
#include "lua/lua_value.h"

struct lua_State;

namespace GameLogic {

class LuaManager : public GameCore::ComponentSingleton<LuaManager> {
public:
    static constexpr const char* LUA_BYTES_NAME = "lzma/luabytes.resbk";

    virtual void InitLua();
    virtual void InitStart();
    virtual void DoFile(const std::string& filename);
    // Runs a chunk and returns its first result as text (empty when Lua is not usable).
    virtual std::string DoString(const std::string& str);
    // Calls a global Lua function by its dotted name; skipped while Lua is not usable.
    virtual void CallFunction(const std::string& funcName, const LuaArgs& args);
    virtual void CallLuaFunction(const std::string& path, const std::string& functionName);
    virtual void AddSearchPath(const std::string& path);
    virtual void RemoveSearchPath(const std::string& path);
    virtual void LuaGC();
    virtual bool CanUseLua() const;
    // Closes the state (restart); Close also ends the per-frame driver.
    virtual void Close();
    virtual void Reset();
    virtual void AttachProfiler();
    virtual void DetachProfiler();
    virtual void ReportLuaBytes(const std::string& resUrl, const std::string& gameVersion);

    static LuaManager* FindExisting();
    static void DestroyInstance();
    static std::string CalcMD5(const std::string& filePath);

    // The running state, or null before InitLua and after Close.
    lua_State* state() const { return state_; }

protected:
    lua_State* state_ = nullptr;
};

}  // namespace GameLogic
