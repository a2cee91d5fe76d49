#pragma once
// Shared state of the desktop emulations (private to platform/desktop).
#include <map>
#include <mutex>
#include <vector>

#include "platform/desktop/desktop_classes.h"

namespace platform::desktop::detail {

struct PlayerMessage {
    std::string object;
    std::string method;
    std::string arg;
};

struct DesktopState {
    std::mutex mutex;
    DesktopAppInfo info;
    java::ObjectRef currentActivity;
    java::ObjectRef applicationContext;
    std::map<std::string, java::ObjectRef> services;
    std::vector<RecordedIntent> intents;
    std::vector<PlayerMessage> messages;
};

DesktopState& State();
DesktopAppInfo Info();

// The context parameter type the utility classes declare.
inline constexpr const char* kContextType = "Landroid/content/Context;";

void RegisterFrameworkClasses();
void RegisterUtilityClasses();

}  // namespace platform::desktop::detail
