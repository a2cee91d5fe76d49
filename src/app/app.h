#pragma once
// The application object: owns start, restart, focus, pause and quit, and hands out every manager.
// Each accessor returns the single instance and creates it on first use.
#include <string>

#include "app/managers.h"
#include "base/singleton.h"
#include "engine/routine/routine.h"
#include "lua/lua_value.h"

namespace GameLogic { class GameManager; }

class App : public GameCore::ComponentSingleton<App> {
public:
    std::string TypeName() const override { return "App"; }

    // Set once when the application quits; never cleared.
    static inline bool isApplicationQuitting = false;

    // Config, then versions, then language data, each to its end.
    engine::Routine Initialize();
    // Clears the engine's download cache, then starts Lua.
    void StartUp();
    void InitLuaMgr();
    void ReStart();
    void CallLuaMessage(const std::string& msgID, const GameLogic::LuaArg& data);
    void InitResMgr() {}
    void InitManager() {}

    void OnApplicationFocus(bool hasFocus) override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnApplicationQuit() override;

    // No manager once the application is quitting, so nothing re-creates Lua during shutdown.
    static GameLogic::LuaManager* TryGetLuaMgr();

    static GameLogic::ResourcesManager& ResMgr() { return GameLogic::ResourcesManager::Instance(); }
    static ::ResMgr::AssetBundleManager* AssetBundleMgr() { return ::ResMgr::AssetBundleManager::Instance(); }
    static GameLogic::LuaManager* LuaMgr() { return GameLogic::LuaManager::Instance(); }
    static GameLogic::ObjectPoolManager* ObjectPoolMgr() { return GameLogic::ObjectPoolManager::Instance(); }
    static GameLogic::NetworkManager* NetWorkMgr() { return GameLogic::NetworkManager::Instance(); }
    static CompressManager* CompressMgr() { return CompressManager::Instance(); }
    static GameLogic::GameManager* GameMgr();
    static GameLogic::ThinkingAnalyticsManager* TAMgr() { return GameLogic::ThinkingAnalyticsManager::Instance(); }
    static GameLogic::TapDBManager* TBDMgr() { return GameLogic::TapDBManager::Instance(); }
    static GameLogic::BuglyManager* BuglyMgr() { return GameLogic::BuglyManager::Instance(); }
    static GameLogic::ImageDownloadManager* ImageDownloadMgr() { return GameLogic::ImageDownloadManager::Instance(); }
    static GameLogic::SpeakManager* SpeakMgr() { return GameLogic::SpeakManager::Instance(); }
    static SDK::SDKManager* SDKMgr() { return SDK::SDKManager::Instance(); }
    static RoleRenderManager* RRenderMgr() { return RoleRenderManager::Instance(); }
    static GameLogic::VersionManager& VersionMgr() { return GameLogic::VersionManager::Instance(); }
    static GameLogic::ConfigManager& ConfigMgr() { return GameLogic::ConfigManager::Instance(); }

private:
    engine::Routine BeginReStart();
};
