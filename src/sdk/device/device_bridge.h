#pragma once
// What the device services share: the engine's player class and the current activity.
#include "platform/java/bridge.h"

namespace GameLogic::device {

inline constexpr const char* kPlayerClass = "com.kvbshell.engine.Player";

// Player.currentActivity; raises when the player class is missing (null when it has none).
platform::java::ObjectRef CurrentActivity();

}  // namespace GameLogic::device
