#pragma once
// The first scene: a settings component with its record filled in, and the entry component.
#include <optional>
#include <string>

#include "base/game_settings.h"

namespace kvbshell {

inline constexpr const char* kFirstScene = "Launch";

// Registers the first scene with the running engine.
void RegisterFirstScene(std::optional<GameLogic::SettingInfo> record);

}  // namespace kvbshell
