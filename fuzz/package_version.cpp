// Fuzzes the package fields of the server's version file: every value arrives from a server, in
// any JSON type, and must come out as text, a code or a decision without throwing.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config_text.h"
#include "engine/log/logger.h"
#include "update/package/game_update_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = GameLogic::configtext::ParseJson(text, "[fuzz]");
    if (!parsed) return 0;
    using GameLogic::GameUpdateManager;
    GameLogic::AppUpdateInfo info;
    info.RemotePackageVersion = GameUpdateManager::GetStr(*parsed, "packageVersion").value_or("");
    info.RemoteVersionCode = GameUpdateManager::GetInt(*parsed, "apkVersionCode");
    info.ApkUrl = GameUpdateManager::GetStr(*parsed, "apkUrl").value_or("");
    info.ForceUpdate = GameUpdateManager::ParseForce(GameUpdateManager::GetStr(*parsed, "forceUpdate"), true);
    info.LocalVersionCode = GameUpdateManager::GetInt(*parsed, "localCode");
    (void)GameUpdateManager::NeedUpdate(info);
    return 0;
}
