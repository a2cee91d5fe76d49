/*
 * Reads the SDK's settings from the build settings JSON file and keeps one copy for the process.
 * Current loads that copy on first use under a mutex, and later calls return the same object. Load
 * validates into a temporary, so a bad file never leaves the caller with half-read values.
 */
#include "sdk/sdk_settings.h"

#include <fstream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/build_settings.h"
#include "base/log/log.h"

namespace SDK {

namespace {
std::mutex g_mutex;
std::unique_ptr<SdkSettings> g_current;

// A missing key succeeds and leaves the default in place; only a present value of another type is
// an error.
bool ReadText(const nlohmann::json& j, const char* key, std::string& out, std::string& error) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" is not a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}
}  // namespace

bool SdkSettings::Load(const std::string& path, SdkSettings& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // Parse errors do not throw here: broken text gives a discarded value, which fails the object
    // test below.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (!j.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    SdkSettings s;
    if (!ReadText(j, "ThinkingAnalyticsNtpHost", s.ntpHost, error) || !ReadText(j, "TapDBAppId", s.tapDbAppId, error) ||
        !ReadText(j, "TapDBChannel", s.tapDbChannel, error) || !ReadText(j, "BuglyAppId", s.buglyAppId, error) ||
        !ReadText(j, "AnalyticsCollectorUrl", s.collectorUrl, error)) {
        error = path + ": " + error;
        return false;
    }
    if (auto it = j.find("AnalyticsMaxFileBytes"); it != j.end()) {
        // 1024 is accepted, while 1023, -5 and 2048.0 are rejected, the last because it is stored
        // as a float.
        if (!it->is_number_unsigned() || it->get<uint64_t>() < 1024) {
            error = path + ": \"AnalyticsMaxFileBytes\" must be a whole number of at least 1024";
            return false;
        }
        s.analyticsMaxFileBytes = it->get<uint64_t>();
    }
    if (auto it = j.find("SdkEventTokens"); it != j.end()) {
        if (!it->is_object()) {
            error = path + ": \"SdkEventTokens\" is not an object";
            return false;
        }
        for (auto& [key, v] : it->items()) {
            // Each entry is a pair in fixed order, first token then second. One malformed entry
            // rejects the whole file.
            if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string()) {
                error = path + ": \"SdkEventTokens\"." + key + " must be two strings";
                return false;
            }
            s.eventTokens[key] = {v[0].get<std::string>(), v[1].get<std::string>()};
        }
    }
    // The output is written only here, after every check has passed.
    out = std::move(s);
    return true;
}

const SdkSettings& SdkSettings::Current() {
    std::lock_guard lock(g_mutex);
    if (!g_current) {
        auto s = std::make_unique<SdkSettings>();
        std::string path = GameLogic::BuildSettings::LoadedPath();
        if (path.empty()) path = GameLogic::BuildSettings::DefaultPath();
        std::string error;
        // A failed load is logged once and the untouched defaults are then cached, so the file is
        // not tried again on later calls. An empty path gives the defaults without an error.
        if (!path.empty() && !Load(path, *s, error)) XDebug::Log::error("[SDKManager] build settings: " + error);
        g_current = std::move(s);
    }
    return *g_current;
}

void SdkSettings::SetForTesting(const SdkSettings& settings) {
    std::lock_guard lock(g_mutex);
    // Replaces the stored object, so references obtained earlier from Current must not be used
    // afterwards.
    g_current = std::make_unique<SdkSettings>(settings);
}

void SdkSettings::ResetForTesting() {
    std::lock_guard lock(g_mutex);
    // The next call to Current reads the file again.
    g_current.reset();
}

}  // namespace SDK
