#pragma once
// The package configuration file and its setting queries.
#include "base/singleton.h"
#include "engine/routine/routine.h"

namespace GameLogic {

class ConfigManager : public GameCore::Singleton<ConfigManager> {
public:
    virtual ~ConfigManager() = default;
    // Reads config.txt from the cache or the package (resumable; runs to its end).
    engine::Routine Init();
};

}  // namespace GameLogic
