#pragma once
// Owner of the single Lua state. The members are virtual so a test can stand in its own manager
// (placed in the scene beforehand, the singleton finds it).
//
// Life: InitLua (loader, state, native libraries, bindings) -> InitStart (search path or script
// bundle, the state's bootstrap, "Main.lua" and Main(), the per-frame driver; from here CanUseLua)
// -> Close (everything gone; a later InitLua starts a fresh state). Script routines run on this
// component. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/singleton.h"
#include "lua/lua_loader.h"
#include "lua/lua_value.h"
#include "lua/state/lua_looper.h"
#include "lua/state/lua_state.h"

struct lua_State;

namespace GameLogic {

class LuaManager : public GameCore::ComponentSingleton<LuaManager> {
public:
    static constexpr const char* LUA_BYTES_NAME = "lzma/luabytes.resbk";
    // The chunk name DoString runs its text under.
    static constexpr const char* kDoStringChunk = "LuaManager.DoString";

    ~LuaManager() override;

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
    // Run, in the order added, just before any state of this manager closes (restart, quit), while
    // it is still open: holders of Lua functions let them go here. Adding one twice keeps one.
    static void AddStateClosingHook(void (*release)());
    static void DestroyInstance();
    // For the run's summary, over the life of the process: how often the game's scripts were asked
    // to start (InitStart), and how often "Main.lua" then loaded and Main was called.
    static int StartRequests() { return startRequests_; }
    static int MainStarts() { return mainStarts_; }
    static std::string CalcMD5(const std::string& filePath);

    // Runs the chunk and converts its first result to T (bool, a number type or std::string); the
    // default of T when Lua is not usable, the chunk fails or the result has another type.
    template <class T>
    T DoStringAs(const std::string& str);

    // The version information's endpoints, "Main.lua", ReportLuaBytes, then Main().
    void StartMain();
    // Replaces any per-frame driver on this object by one bound to the state.
    void StartLooper();

    // The running state, or null before InitLua and after Close.
    lua_State* state() const { return state_; }

    void OnDestroy() override;

    std::unique_ptr<luahost::LuaState> luaState;
    std::unique_ptr<LuaLoader> luaLoader;
    engine::Ref<luahost::LuaLooper> luaLooper;
    // Registry reference of the profiler module while attached, else none (LUA_NOREF).
    int profiler = -2;

protected:
    lua_State* state_ = nullptr;

private:
    static inline int startRequests_ = 0;
    static inline int mainStarts_ = 0;
    // Close without the virtual hop (destruction must not reach a subclass's override).
    void CloseState();
    void ReportLuaBytesFor(const LuaArg& resUrl, const std::string& gameVersion);
    // States closed while their code was on the stack wait here until it returns.
    void SweepRetired();
    std::vector<std::unique_ptr<luahost::LuaState>> retired_;
};

template <class T>
T LuaManager::DoStringAs(const std::string& str) {
    if (!CanUseLua()) return T{};
    auto result = luaState->DoString(str, kDoStringChunk);
    if (!result) return T{};
    if constexpr (std::is_same_v<T, bool>) {
        if (auto* b = std::get_if<bool>(&*result)) return *b;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto* d = std::get_if<double>(&*result)) return static_cast<T>(*d);
    } else if constexpr (std::is_integral_v<T>) {
        // Only values T can hold (a NaN or an out-of-range number is no T).
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hiExclusive = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
        if (auto* d = std::get_if<double>(&*result))
            if (*d >= lo && *d < hiExclusive) return static_cast<T>(*d);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = std::get_if<std::string>(&*result)) return *s;
    }
    return T{};
}

}  // namespace GameLogic
