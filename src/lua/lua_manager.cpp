/*
 * Builds, starts and tears down the Lua state, and forwards calls from the rest of the game into
 * it. InitLua creates the loader first and then the state with its native modules and bindings;
 * InitStart runs the scripts and attaches the per-frame driver last. Script code may close the
 * state from inside a call, so `luaState` is tested again after steps that run Lua. CloseState is
 * the common way down: it detaches the driver, lets holders of Lua functions release them, and
 * parks a state that is still executing in `retired_` until a sweep finds it idle.
 */
#include "lua/lua_manager.h"

#include <algorithm>
#include <filesystem>

#include <lua.hpp>
#include <openssl/evp.h>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/version_manager.h"
#include "engine/engine.h"
#include "engine/io/file_io.h"
#include "lua/events/game_event.h"
#include "lua/pb/lua_pb.h"
#include "lua/state/lua_routines.h"
#include "lua/shell_bindings.h"
#include "res/path/res_config.h"
#include "update/resources_update_manager.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace GameLogic {

using GameCore::BaseLogger;

namespace {

constexpr const char* kProfilerModule = "LuaProfiler";

// Calls a native opener protected and leaves its module on the stack; false (logged) on failure.
bool OpenLibrary(luahost::LuaState& state, lua_CFunction opener, const char* name) {
    lua_State* L = state.L();
    lua_pushcfunction(L, opener);
    return state.PCall(0, 1, std::string("open ") + name);
}

// _LOADED[name] = the value on top (popped), so require finds it.
void StoreLoaded(lua_State* L, const char* name) {
    // "_LOADED" in the registry is the table scripts see as package.loaded. It is created here if
    // absent, with a second copy of the table pushed because lua_setfield consumes one.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "_LOADED");
    }
    // The stack goes from [value, loaded] to [value, loaded, value]; lua_setfield takes the copy,
    // and the final pop removes the other two.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

// Calls module[method](module) for the module table held in the registry under `ref`.
void CallModuleMethod(luahost::LuaState& state, int ref, const char* method) {
    lua_State* L = state.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, method);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // Swaps [module, function] into [function, module], the order a call with one argument needs.
    // A module without the method has been skipped silently above.
    lua_insert(L, -2);
    state.PCall(1, 0, std::string(kProfilerModule) + "." + method);
}

// Two kinds of absence are kept apart: without a version manager the result is the text "(null)",
// while an empty optional can come only from GetVersionInfo. HasInstance is asked first so that
// Instance() is not reached without one.
std::optional<std::string> VersionValue(const char* key, bool& managerExists) {
    managerExists = VersionManager::HasInstance();
    if (!managerExists) return std::string("(null)");
    return VersionManager::Instance().GetVersionInfo(key);
}

LuaArg OptionalArg(const std::optional<std::string>& s) {
    if (s) return *s;
    return std::monostate{};
}

}  // namespace

LuaManager::~LuaManager() {
    // Closing may move a busy state into `retired_`. The list is cleared afterwards because no
    // later sweep will come for this manager.
    CloseState();
    retired_.clear();
}

void LuaManager::OnDestroy() { CloseState(); }

void LuaManager::InitLua() {
    // A second InitLua replaces the running state rather than leaking it.
    if (luaState || luaLoader) CloseState();
    SweepRetired();
    luaLoader = std::make_unique<LuaLoader>();
    // Without the script list no state is created. `luaLoader` is dropped too, so a following
    // InitStart finds neither and logs an error.
    if (!luaLoader->hasList()) {
        luaLoader.reset();
        return;
    }
    try {
        luaState = std::make_unique<luahost::LuaState>();
    } catch (const std::exception& e) {
        BaseLogger::LogError(std::string("[LuaManager] 创建 Lua 状态失败: ") + e.what());
        luaLoader.reset();
        return;
    }
    state_ = luaState->L();
    lua_State* L = state_;

    if (OpenLibrary(*luaState, luaopen_pb, "pb")) {
        // require "pb" finds the module even when its opener does not register it.
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(L, -1, "pb");
        const bool registered = !lua_isnil(L, -1);
        lua_pop(L, 2);
        if (!registered) {
            lua_pushvalue(L, -1);
            StoreLoaded(L, "pb");
        }
    }
    if (OpenLibrary(*luaState, luaopen_cjson, "cjson")) StoreLoaded(L, "cjson");
    if (OpenLibrary(*luaState, luaopen_cjson_safe, "cjson.safe")) StoreLoaded(L, "cjson.safe");
    // Clears whatever the openers left behind, such as the pb module when it was already
    // registered, so the bindings start on an empty stack.
    lua_settop(L, 0);

    try {
        // A failure here is logged but does not undo the state: start-up goes on with the bindings
        // registered so far.
        RegisterShellBindings(L);
    } catch (const std::exception& e) {
        BaseLogger::LogError(std::string("[LuaManager] 注册绑定失败: ") + e.what());
    }
    lua_settop(L, 0);
    luaState->EnableRoutines(this);
}

void LuaManager::InitStart() {
    // Counted before the check, so requests that fail for want of a state are included.
    ++startRequests_;
    if (!luaState || !luaLoader) {
        BaseLogger::LogError("[LuaManager] InitStart: 没有可用的 Lua 状态（InitLua 未完成）");
        return;
    }
    if (!AppConst::luaBundleMode) AddSearchPath(AppConst::GameResRealPath + "/~Lua");
    if (luaLoader->beZip) {
        luaLoader->AddBundle("lzma/luabytes");
        BaseLogger::Log("[LuaManager] 已登记脚本包 lzma/luabytes；实际加载走 ResourcesManager 与路径解析（persistent 优先）");
    }
    luaState->Start();
    // The driver is attached only after this, so on a fresh state CanUseLua is still false while
    // "Main.lua" and Main() run. DoFile, DoString and CallFunction on the manager do nothing
    // during that time; CallLuaFunction asks just for the state and does work.
    StartMain();
    // Main may have closed the state.
    if (luaState) StartLooper();
}

void LuaManager::StartMain() {
    if (!luaState) return;
    bool haveVersions = false;
    const auto resUrl = VersionValue("resUrl", haveVersions);
    const auto version = VersionValue("version", haveVersions);
    (void)VersionValue("packageVersion", haveVersions);
    // The result feeds the counter alone. Whether the start goes on depends on the state still
    // being there.
    if (luaState->DoFile("Main.lua")) ++mainStarts_;
    if (!luaState) return;
    // An absent resUrl reaches LuaUpdater_SetResUrl as nil.
    ReportLuaBytesFor(OptionalArg(resUrl), version.value_or(""));
    if (!luaState) return;
    luaState->Call("Main", {});
}

void LuaManager::ReportLuaBytes(const std::string& resUrl, const std::string& gameVersion) {
    ReportLuaBytesFor(resUrl, gameVersion);
}

void LuaManager::ReportLuaBytesFor(const LuaArg& resUrl, const std::string& gameVersion) {
    if (!luaState) return;
    const std::string path = ResMgr::ResConfig::PersistentDataPath + LUA_BYTES_NAME;
    std::error_code ec;
    // An empty persistent path is ruled out first, otherwise the bare relative name would be
    // looked up in the working directory.
    const bool persistent = !ResMgr::ResConfig::PersistentDataPath.empty() && std::filesystem::exists(path, ec);
    const std::string label = persistent ? "persistent(热更落盘)" : "stream(APK 内置)";
    const std::string source = persistent ? path : ResMgr::ResConfig::StreamPath + LUA_BYTES_NAME;
    const auto serverCrc = ResUpdate::ResourcesUpdateManager::GetServerFileCrc(LUA_BYTES_NAME);
    const auto deviceCrc = ResUpdate::ResourcesUpdateManager::GetPersistentFileCrc(LUA_BYTES_NAME);
    BaseLogger::Log(util::CsFormat("[DIAG-LuaMgr] luabytes 来源={0}, 解析路径={1}, 服务器清单CRC={2}, 设备落盘CRC={3}", label,
                                   source, serverCrc.value_or("(无)"), deviceCrc.value_or("(无)")));
    luahost::LuaError error;
    // Diagnostics for the scripts: a failed call gives a warning and start-up continues. A missing
    // CRC is logged as "(无)" but reaches Lua as an empty string.
    if (!luaState->Call("LuaUpdater_SetResUrl", {resUrl}, &error))
        BaseLogger::LogWarning("[DIAG-LuaMgr] SetResUrl 失败: " + error.message);
    if (!luaState) return;
    if (!luaState->Call("LuaUpdater_SetLuaBytesInfo",
                        {label, persistent, serverCrc.value_or(""), deviceCrc.value_or(""), gameVersion}, &error))
        BaseLogger::LogWarning("[DIAG-LuaMgr] SetLuaBytesInfo 失败: " + error.message);
}

void LuaManager::StartLooper() {
    auto& go = gameObject();
    // DestroyImmediate matters here: the loop ends when GetComponent finds no driver, and one
    // merely queued for destruction could be found again. This also removes a driver that
    // CloseState has queued but the engine has not yet destroyed.
    while (auto* old = go.GetComponent<luahost::LuaLooper>()) {
        old->BindState(nullptr);
        engine::DestroyImmediate(old);
    }
    auto* looper = go.AddComponent<luahost::LuaLooper>();
    // The driver gets a plain pointer while `luaState` keeps ownership, so CloseState has to
    // unbind it before the state goes away.
    looper->BindState(luaState.get());
    luaLooper = engine::Ref<luahost::LuaLooper>::FromRaw(looper);
}

bool LuaManager::CanUseLua() const { return luaLooper && luaState && luaLoader; }

void LuaManager::DoFile(const std::string& filename) {
    if (!CanUseLua()) return;
    luaState->DoFile(filename);
}

// Text is returned as is, booleans as "true" or "false", and numbers through FormatArg. An empty
// string is ambiguous: Lua not usable, a failed chunk, another result type, or a chunk that
// returned "".
std::string LuaManager::DoString(const std::string& str) {
    if (!CanUseLua()) return {};
    auto result = luaState->DoString(str, kDoStringChunk);
    if (!result) return {};
    if (auto* s = std::get_if<std::string>(&*result)) return *s;
    if (auto* b = std::get_if<bool>(&*result)) return *b ? "true" : "false";
    if (auto* d = std::get_if<double>(&*result)) return util::FormatArg(*d).text();
    return {};
}

void LuaManager::CallFunction(const std::string& funcName, const LuaArgs& args) {
    if (!CanUseLua()) return;
    luaState->Call(funcName, args);
}

// Needs just the state, not the driver, so it also works during start-up. The function is called
// whether or not the file ran, unless the file closed the state.
void LuaManager::CallLuaFunction(const std::string& path, const std::string& functionName) {
    if (!luaState) return;
    luaState->DoFile(path);
    if (luaState) luaState->Call(functionName, {});
}

void LuaManager::AddSearchPath(const std::string& path) {
    if (!luaState) return;
    BaseLogger::Log(util::CsFormat("AddSearchPath:{0}", path));
    luaState->AddSearchPath(path);
}

void LuaManager::RemoveSearchPath(const std::string& path) {
    if (!luaState) return;
    BaseLogger::Log(util::CsFormat("RemoveSearchPath:{0}", path));
    luaState->RemoveSearchPath(path);
}

void LuaManager::LuaGC() {
    if (CanUseLua()) luaState->Collect();
}

void LuaManager::Close() { CloseState(); }

// Ends the state without starting a new one; the caller follows with InitLua and InitStart. Going
// through the virtual Close lets a subclass's version run.
void LuaManager::Reset() { Close(); }

namespace {
// Shared by all managers of the process. GameEvent's release is there from the first use on, so it
// runs ahead of hooks added later.
std::vector<void (*)()>& StateClosingHooks() {
    static std::vector<void (*)()> hooks{&GameEvent::ReleaseAllLua};
    return hooks;
}
}  // namespace

void LuaManager::AddStateClosingHook(void (*release)()) {
    auto& hooks = StateClosingHooks();
    if (std::find(hooks.begin(), hooks.end(), release) == hooks.end()) hooks.push_back(release);
}

// May run repeatedly, for instance from OnDestroy and then the destructor: with nothing left to
// close, each step is a no-op.
void LuaManager::CloseState() {
    if (auto* looper = luaLooper.get()) {
        looper->BindState(nullptr);
        // Deferred: Close may be called from inside the driver's own hook.
        engine::Destroy(looper);
    }
    luaLooper.reset();
    // Dropped without luaL_unref, since the registry entry disappears together with the state.
    profiler = LUA_NOREF;
    if (luaState) {
        // Must come before the state is freed or retired, because letting go of a Lua reference
        // needs an open state. Routines are stopped after that.
        for (auto* release : StateClosingHooks()) release();
        if (luaState->routines()) luaState->routines()->StopAll();
        if (luaState->busy()) {
            // Called from Lua code (a script closing its own state): the state is freed once that
            // code has returned.
            retired_.push_back(std::move(luaState));
            if (auto* e = engine::Engine::Current()) {
                // The manager may be destroyed before the callback runs, so it captures a Ref and
                // tests it instead of using `this`. If the state is still busy at that point, it
                // stays in `retired_` until the next InitLua sweeps or the manager is destroyed.
                auto self = engine::Ref<LuaManager>::FromRaw(this);
                e->CallAfter(0, [self] {
                    if (auto* m = self.get()) m->SweepRetired();
                });
            }
        }
        luaState.reset();
    }
    luaLoader.reset();
    state_ = nullptr;
}

void LuaManager::SweepRetired() {
    // Erasing the owning pointer is what frees the state; busy ones are left in the list.
    std::erase_if(retired_, [](const std::unique_ptr<luahost::LuaState>& s) { return !s->busy(); });
}

void LuaManager::AttachProfiler() {
    // Attaching twice is a no-op: a held reference means the module is already loaded and started.
    if (!luaState || profiler != LUA_NOREF) return;
    lua_State* L = luaState->L();
    lua_getglobal(L, "require");
    lua_pushstring(L, kProfilerModule);
    if (!luaState->PCall(1, 1, std::string("require ") + kProfilerModule)) return;
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        BaseLogger::LogError(std::string("[LuaManager] ") + kProfilerModule + " is not a module table");
        return;
    }
    // luaL_ref pops the module table and keeps it alive in the registry, so "stop" and "clear"
    // later reach the same table.
    profiler = luaL_ref(L, LUA_REGISTRYINDEX);
    CallModuleMethod(*luaState, profiler, "start");
}

void LuaManager::DetachProfiler() {
    if (!luaState || profiler == LUA_NOREF) return;
    const int ref = profiler;
    // Cleared before any Lua runs, so a nested DetachProfiler from within "stop" returns at once
    // and the reference is released once. The local copy serves the remaining calls.
    profiler = LUA_NOREF;
    CallModuleMethod(*luaState, ref, "stop");
    if (!luaState) return;
    CallModuleMethod(*luaState, ref, "clear");
    if (luaState) luaL_unref(luaState->L(), LUA_REGISTRYINDEX, ref);
}

LuaManager* LuaManager::FindExisting() { return Existing(); }

void LuaManager::DestroyInstance() {
    LuaManager* m = FindExisting();
    if (!m) return;
    // Closing explicitly first uses the virtual Close, so an override takes part; the destructor
    // would run just CloseState.
    m->Close();
    engine::DestroyImmediate(&m->gameObject());
}

std::string LuaManager::CalcMD5(const std::string& filePath) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!engine::io::ReadFileBytes(filePath, bytes, error)) return "<error>";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1) return "<error>";
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High four bits first: the byte 0xAF gives 10 and 15, written "af". An MD5 digest of 16
        // bytes thus becomes 32 lower-case characters.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

}  // namespace GameLogic
