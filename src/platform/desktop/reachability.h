#pragma once
// The engine's network reachability on the desktop: probed from the machine's interfaces and
// default routes on every query (a few small reads), unless an override pins it (the shell's
// command-line flag, tests).
#include <optional>

#include "engine/app/application.h"

namespace platform::desktop {

// The machine's reachability, ignoring the override.
engine::NetworkReachability ProbeReachability();

// The override when set, else the probe.
engine::NetworkReachability CurrentReachability();

// Pins the answer; std::nullopt returns to probing. Any thread.
void SetReachabilityOverride(std::optional<engine::NetworkReachability> value);
std::optional<engine::NetworkReachability> ReachabilityOverride();

// Makes engine::Application::internetReachability() answer CurrentReachability().
void InstallReachabilityProvider();

}  // namespace platform::desktop
