#pragma once
// Owner of the single Lua state. The state, the loader and the script bundle arrive with the Lua
// host; until then a manager exists but its state is never usable, so calls into Lua are dropped.
// The members are virtual so a test can stand in its own manager (placed in the scene beforehand,
// the singleton finds it).
#include <string>

#include "base/singleton.h"
#include "lua/lua_value.h"

namespace GameLogic {

class LuaManager : public GameCore::ComponentSingleton<LuaManager> {
public:
    virtual void InitLua() {}
    virtual void InitStart() {}
    virtual void DoFile(const std::string& name) {}
    // Calls a global Lua function by its dotted name; skipped while the state is not usable.
    virtual void CallFunction(const std::string& name, const LuaArgs& args) {}
    virtual bool IsLuaUsable() const { return false; }
    // Closes the state (restart); Close also ends the looper (quit).
    virtual void Reset() {}
    virtual void Close() {}
};

}  // namespace GameLogic
