/*
 * Answers the engine's reachability queries with a mutex-guarded override if one is set, else with
 * a fresh probe. The engine consults it once InstallReachabilityProvider has run.
 */
#include "platform/desktop/reachability.h"

#include <mutex>

#include "platform/desktop/network_probe.h"

namespace platform::desktop {

namespace {
std::mutex g_mutex;
std::optional<engine::NetworkReachability> g_override;
}  // namespace

engine::NetworkReachability ProbeReachability() { return ClassifyReachability(ReadNetworkSnapshot()); }

engine::NetworkReachability CurrentReachability() {
    // Works on a copy; the lock is released before the probe starts reading files.
    if (auto pinned = ReachabilityOverride()) return *pinned;
    return ProbeReachability();
}

void SetReachabilityOverride(std::optional<engine::NetworkReachability> value) {
    std::lock_guard lock(g_mutex);
    g_override = value;
}

std::optional<engine::NetworkReachability> ReachabilityOverride() {
    std::lock_guard lock(g_mutex);
    return g_override;
}

void InstallReachabilityProvider() { engine::Application::setReachabilityProvider(&CurrentReachability); }

}  // namespace platform::desktop
