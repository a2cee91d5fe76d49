#pragma once
// The SDK and analytics values a build bakes in, read from the build settings file
// (settings/build_settings.json) beside the shell's other keys:
//   "SdkEventTokens":        {"Start-game": ["2916wd", "ht7ymc"], ...}  (first and second token)
//   "ThinkingAnalyticsNtpHost": the NTP server the analytics clock is calibrated against
//   "TapDBAppId", "TapDBChannel", "BuglyAppId": the services' identifiers ("" when unset)
//   "AnalyticsCollectorUrl": where the desktop posts analytics batches ("" for none)
//   "AnalyticsMaxFileBytes": size at which <data>/analytics/events.jsonl rotates
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace SDK {

struct SdkSettings {
    std::map<std::string, std::pair<std::string, std::string>> eventTokens;
    std::string ntpHost;
    std::string tapDbAppId;
    std::string tapDbChannel;
    std::string buglyAppId;
    std::string collectorUrl;
    uint64_t analyticsMaxFileBytes = 4 * 1024 * 1024;

    // From the build settings file in force (loaded at first use); the empty values when the file
    // has none of these keys.
    static const SdkSettings& Current();
    // Reads the keys above from a settings file; false with `error` for a malformed value.
    static bool Load(const std::string& path, SdkSettings& out, std::string& error);
    static void SetForTesting(const SdkSettings& settings);
    static void ResetForTesting();
};

}  // namespace SDK
