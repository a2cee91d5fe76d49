#pragma once
// Start-up and shut-down of the SDK layer's desktop back ends, for `kvbshell run`:
//  - the crash reporter's directory <data>/crashes/ (reports of earlier runs are logged as waiting;
//    BuglyManager.Init enables the handlers);
//  - the analytics sinks: JSON lines under <data>/analytics/, and batched posts to the build's
//    "AnalyticsCollectorUrl" when it names one (sent only once the user has consented);
//  - the development SDK answering from a profile (--sdk-profile), its calls logged to
//    <data>/sdk/calls.jsonl;
//  - the update screen's custom events ("Load-updates", "End-loading") reaching SdkCustomEvent.
#include <string>

namespace engine { class Engine; }

namespace SDK {

struct DesktopSdkOptions {
    std::string dataDir;
    std::string version;      // for crash reports
    std::string sdkProfile;   // empty: no development SDK (the activity has no SDK methods)
};

// False with `error` (a bad profile, an unusable collector URL); nothing is left installed then.
bool InstallDesktopSdk(const DesktopSdkOptions& options, std::string& error);
// The per-frame parts: the development SDK's main-thread answers and the consent the analytics
// sender reads. Call once the engine exists.
void InstallDesktopSdkFrames(engine::Engine& engine);
// Writes what the analytics sinks hold and removes them; stops the development SDK.
void UninstallDesktopSdk();

}  // namespace SDK
