/*
 * Drives the application's life: loads configuration, starts the Lua side, restarts it and shuts
 * it down. Once Lua runs, focus, pause and message events are forwarded to script functions by
 * name. A restart does not call StartUp here but hands control to the update manager. Quitting
 * sets a shared flag that makes TryGetLuaMgr return null.
 */
#include "app/app.h"

#include "app/app_bindings.h"

#include <exception>

#include "app/game_manager.h"
#include "engine/bundle/caching.h"
#include "engine/log/logger.h"
#include "lua/lua_util.h"
#include "base/log/base_logger.h"

using GameCore::BaseLogger;

GameLogic::GameManager* App::GameMgr() { return GameLogic::GameManager::Instance(); }

engine::Routine App::Initialize() {
    co_await ConfigMgr().Init();
    co_await VersionMgr().Initialize();
    GameLogic::SLanguageMoreLanguageMgr::Instance().InitData();
}

void App::StartUp() {
    engine::Caching::ClearCache();
    InitLuaMgr();
}

void App::InitLuaMgr() {
    GameLogic::LuaManager* lua = LuaMgr();
    if (!lua) return;
    GameLogic::AddAppBindings();  // before the state is made: the binding layer registers them with the rest
    lua->InitLua();
    lua->InitStart();
    lua->DoFile("Logic/Game");
    lua->DoFile("Logic/SocketManager");
    if (auto* net = NetWorkMgr()) net->OnInit();
    // Called last, so the script's Initialize runs with both script files executed and the network
    // manager's OnInit done.
    GameLogic::Util::CallMethod("Game", "Initialize", {});
}

void App::ReStart() {
    if (auto* sdk = SDKMgr()) sdk->PrepareForLuaRestart();
    try {
        StartCoroutine(BeginReStart());
    } catch (const std::exception& e) {
        engine::Debug::LogError(e.what());
    }
}

engine::Routine App::BeginReStart() {
    ResMgr().UnLoadAll();
    // The resets below wait for the end of the frame, so a script that called ReStart has returned
    // before its Lua manager is reset.
    co_await engine::WaitForEndOfFrame();
    if (auto* lua = LuaMgr()) lua->Reset();
    if (auto* net = NetWorkMgr()) net->Reset();
    if (auto* images = ImageDownloadMgr()) images->Reset();
    GameLogic::UpdateManager::Instance().StartUp();
}

void App::CallLuaMessage(const std::string& msgID, const GameLogic::LuaArg& data) {
    GameLogic::Util::CallMethod("Network", "OnLuaMessage", {msgID, data});
}

void App::OnApplicationFocus(bool hasFocus) { GameLogic::Util::CallMethod("Game", "OnApplicationFocus", {hasFocus}); }

void App::OnApplicationPause(bool pauseStatus) {
    BaseLogger::Log("App  OnApplicationPause");
    GameLogic::Util::CallMethod("Game", "OnApplicationPause", {pauseStatus});
}

void App::OnApplicationQuit() {
    isApplicationQuitting = true;
    BaseLogger::Log("App  OnApplicationQuit");
    // Looks up only an existing manager; LuaMgr() would create one during shutdown.
    GameLogic::LuaManager* lua = GameLogic::LuaManager::FindExisting();
    if (lua && lua->CanUseLua()) lua->CallFunction("Game.OnApplicationQuit", {});
    if (auto* net = GameLogic::NetworkManager::Existing()) {
        net->Reset();
        engine::DestroyImmediate(&net->gameObject());
    }
    // Comes last because the script's quit handler above still needs Lua.
    GameLogic::LuaManager::DestroyInstance();
}

GameLogic::LuaManager* App::TryGetLuaMgr() {
    if (isApplicationQuitting) return nullptr;
    return LuaMgr();
}
