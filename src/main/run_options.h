#pragma once
// What `kvbshell run` was asked to do.
#include <optional>
#include <string>

#include "base/game_settings.h"

namespace kvbshell {

struct RunOptions {
    std::string packageDir;
    std::string dataDir;
    std::string buildSettingsPath;
    std::string logFile;
    bool devBuild = true;
    GameLogic::SettingInfo record;
    long long maxFrames = 0;
    double maxSeconds = 0;
    std::string reachability;  // empty: detect; "none", "carrier", "lan"
    bool quiet = false;
};

// Runs the shell until it quits or a bound is reached. Returns the process exit code.
int Run(const RunOptions& options);

}  // namespace kvbshell
