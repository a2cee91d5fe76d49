/*
 * Keeps the voice key in an optional that appId() fills from the build settings while it is empty,
 * so a reset makes the next read load it again.
 */
#include "sdk/device/speak_manager.h"

#include <optional>

#include "base/build_settings.h"

namespace GameLogic {

namespace {
std::optional<std::string>& AppIdSlot() {
    static std::optional<std::string> slot;
    return slot;
}
}  // namespace

std::string& SpeakManager::appId() {
    auto& slot = AppIdSlot();
    if (!slot) slot = BuildSettings::Current().SpeakAppId;
    return *slot;
}

void SpeakManager::ResetForTesting() {
    AppIdSlot().reset();
    selfID = 0;
}

}  // namespace GameLogic
