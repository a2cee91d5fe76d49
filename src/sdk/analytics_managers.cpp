/*
 * Turns the scripts' analytics calls into named events with property lists and hands them to the
 * platform's event sink through one helper. The ThinkingAnalytics calls that send something do so
 * only while consent is given and after Init has run; Init itself emits the opening events and
 * then sets that flag. Script data arrives as packed text, is parsed into typed properties, and is
 * merged into a local copy of the super properties or attached to a tracked event. The TapDB part
 * keeps its ids in static fields, so a scene component can fill them before Init supplies defaults
 * for the empty ones. The Bugly part settles its app id, announces it and then switches on the
 * crash reporter.
 */
#include "sdk/analytics_managers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "base/app_const.h"
#include "base/log/log.h"
#include "config/version_manager.h"
#include "platform/desktop/crash_reporter.h"
#include "sdk/device/android_device_info.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_settings.h"

namespace an = platform::analytics;

namespace GameLogic {

namespace {

void EmitTo(const char* service, const std::string& op, std::vector<an::Property> props, const std::string& name = {}) {
    an::Event e;
    e.service = service;
    e.op = op;
    e.name = name;
    e.properties = std::move(props);
    an::Emit(std::move(e));
}

// Keeps empty pieces: "a##1" split at '#' gives "a", "" and "1", and an empty string gives one
// empty piece. stringToDic relies on this to accept an empty value in the middle part.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

// A failed lookup is logged and becomes an empty string, so ThinkingAnalyticsManager::Init can
// still finish.
std::string PackageName() {
    try {
        return AndroidDeviceInfo::Instance().GetPackageName();
    } catch (const std::exception& e) {
        XDebug::Log::warning(std::string("[Analytics] package name: ") + e.what());
        return "";
    }
}

}  // namespace

// ---------------------------------------------------------------- ThinkingAnalytics

std::vector<an::Property> ThinkingAnalyticsManager::stringToDic(const std::string& s) {
    // For example, "lv#3#1|tags#a,b#2" gives lv = 3.0 and tags = ["a", "b"]. Parts after the third
    // are ignored, so a '#' inside a value shifts what is read as the type. A trailing '|' yields
    // an empty entry with one part, which throws.
    std::vector<an::Property> out;
    if (s.empty()) return out;
    std::set<std::string> names;
    for (const std::string& entry : Split(s, '|')) {
        std::vector<std::string> parts = Split(entry, '#');
        if (parts.size() < 3) throw std::invalid_argument("property entry \"" + entry + "\" has fewer than three parts");
        const std::string& name = parts[0];
        const std::string& value = parts[1];
        const std::string& type = parts[2];
        if (!names.insert(name).second) throw std::invalid_argument("property \"" + name + "\" is given twice");
        an::Property p{name, std::string()};
        if (type == "1") {
            // strtof sets errno on a range error but does not reset it on success, so an old
            // ERANGE would otherwise reject a good number.
            errno = 0;
            char* end = nullptr;
            float f = std::strtof(value.c_str(), &end);
            // The end pointer check refuses trailing text such as "12x". The empty value needs its
            // own test, because there the end pointer equals the end of the string. isfinite
            // refuses "inf" and "nan", which strtof accepts.
            if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE || !std::isfinite(f))
                throw std::invalid_argument("property \"" + name + "\": \"" + value + "\" is not a number");
            // Parsed at float precision and then widened, so "0.1" is sent as about 0.10000000149.
            p.value = static_cast<double>(f);
        } else if (type == "2") {
            p.value = Split(value, ',');
        } else if (type == "3") {
            errno = 0;
            char* end = nullptr;
            long long secs = std::strtoll(value.c_str(), &end, 10);
            // Parsing into a 64-bit type first lets the limits be compared: "2147483647" passes
            // and "2147483648" throws.
            if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE ||
                secs < std::numeric_limits<int32_t>::min() || secs > std::numeric_limits<int32_t>::max())
                throw std::invalid_argument("property \"" + name + "\": \"" + value + "\" is not a 32-bit count of seconds");
            p.value = an::DateTime{secs};
        } else {
            p.value = value;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Consent is read again on each call, so withdrawing it after Init stops further events.
bool ThinkingAnalyticsManager::Active() const { return initialized && SDK::ConsentGiven(); }

void ThinkingAnalyticsManager::Emit(const std::string& op, std::vector<an::Property> props, const std::string& name) {
    EmitTo(kService, op, std::move(props), name);
}

void ThinkingAnalyticsManager::Init() {
    // An early return leaves the flag unset, so Init can be called again once consent is given.
    if (initialized || !SDK::ConsentGiven() || !AppConst::isSDK) return;
    std::string channel, subChannel;
    if (auto* sdk = SDK::SDKManager::Existing()) {
        channel = sdk->GetChannel();
        subChannel = sdk->GetSubChannel();
    }
    superProperties_ = {{"bundle_id", PackageName()},
                        {"platfrom", AppConst::Platform},
                        {"device_id", GetDeviceId()},
                        {"xx_id", channel},
                        {"packId", subChannel}};
    // Passes a copy; superProperties_ stays filled for later merges.
    Emit("set_super_properties", superProperties_);
    Emit("calibrate_time_with_ntp", {{"host", SDK::SdkSettings::Current().ntpHost}});
    Emit("enable_auto_track", {{"events", std::vector<std::string>{"app_start", "app_end", "app_install"}}});
    // Set last. The calls above use Emit directly, which does not check Active(), so they go out
    // while the flag is still false.
    initialized = true;
}

std::string ThinkingAnalyticsManager::GetDeviceId() {
    // Tests consent alone, not Active(), because Init needs the device id before the flag is set.
    if (!SDK::ConsentGiven()) return "";
    try {
        return AndroidDeviceInfo::Instance().GetDeviceID();
    } catch (const std::exception& e) {
        XDebug::Log::warning(std::string("[Analytics] device id: ") + e.what());
        return "";
    }
}

void ThinkingAnalyticsManager::CalibrateTime(int64_t time) {
    if (!Active()) return;
    Emit("calibrate_time", {{"timestamp", time}});
}

void ThinkingAnalyticsManager::SetDistinctId(const std::string& distinctId) {
    if (!Active()) return;
    distinctId_ = distinctId;
    Emit("identify", {{"distinct_id", distinctId}});
}

std::string ThinkingAnalyticsManager::GetDistinctId() {
    if (!SDK::ConsentGiven()) return "";
    // The id from SetDistinctId wins; until one is set, the device id stands in. Logout does not
    // clear it.
    return distinctId_.empty() ? GetDeviceId() : distinctId_;
}

void ThinkingAnalyticsManager::Login(const std::string& accountId) {
    if (!Active()) return;
    XDebug::Log::warning("当前accountId = " + accountId);
    Emit("login", {{"account_id", accountId}});
}

void ThinkingAnalyticsManager::Logout() {
    if (!Active()) return;
    Emit("logout", {});
}

void ThinkingAnalyticsManager::SetSuperProperties(const std::string& sData) {
    if (!Active()) return;
    // Parsed before anything is changed, so a malformed string throws with superProperties_
    // untouched and no event sent.
    std::vector<an::Property> props = stringToDic(sData);
    for (const auto& p : props) {
        bool replaced = false;
        for (auto& q : superProperties_)
            if (q.name == p.name) {
                // Same name overwrites in place, a new name is appended, and properties not
                // mentioned keep their values.
                q.value = p.value;
                replaced = true;
            }
        if (!replaced) superProperties_.push_back(p);
    }
    // Sends only the properties given in this call, not the merged set.
    Emit("set_super_properties", std::move(props));
}

void ThinkingAnalyticsManager::ClearSuperProperties() {
    if (!Active()) return;
    // Also drops the entries Init put in, and Init will not add them again once it has completed.
    superProperties_.clear();
    Emit("clear_super_properties", {});
}

void ThinkingAnalyticsManager::Track(const std::string& trackEvent, const std::string& trackData) {
    // Returns before parsing, so malformed data throws only while the manager is active.
    if (!Active()) return;
    Emit("track", stringToDic(trackData), trackEvent);
}

// ---------------------------------------------------------------- TapDB

void TapDBManager::Init() {
    // The version is overwritten on each call, while an app id or channel set earlier is kept.
    version = VersionManager::Instance().GetVersionInfo("version").value_or("");
    const auto& s = SDK::SdkSettings::Current();
    if (appId.empty()) appId = s.tapDbAppId;
    if (channel.empty()) channel = s.tapDbChannel;
}

void TapDBManager::Init(const std::string& a, const std::string& c, const std::string& v) {
    appId = a;
    channel = c;
    version = v;
}

void TapDBManager::OnStart() {
    XDebug::Log::warning("TapDBManager:OnStart " + appId);
    // Sends the static ids as they stand, so Init or the setters must run first.
    EmitTo(kService, "onStart", {{"appId", appId}, {"channel", channel}, {"version", version}});
}

void TapDBManager::SetUser(const std::string& userId) {
    XDebug::Log::warning("TapDBManager:SetUser " + userId);
    EmitTo(kService, "setUser", {{"userId", userId}});
}

void TapDBManager::SetServer(const std::string& serverId) {
    XDebug::Log::warning("TapDBManager:SetServer " + serverId);
    EmitTo(kService, "setServer", {{"serverId", serverId}});
}

void TapDBManager::SetLevel(int level) {
    XDebug::Log::warning("TapDBManager:SetLevel " + std::to_string(level));
    EmitTo(kService, "setLevel", {{"level", int64_t{level}}});
}

void TapDBManager::onChargeSuccess(const std::string& orderId, const std::string& goodsId, int amount,
                                   const std::string& currencyType, const std::string& payment) {
    XDebug::Log::warning("TapDBManager:onChargeSuccess " + orderId);
    EmitTo(kService, "onChargeSuccess",
           {{"orderId", orderId}, {"goodsId", goodsId}, {"amount", int64_t{amount}}, {"currencyType", currencyType},
            {"payment", payment}});
}

void TapDBManager::OnStop() { EmitTo(kService, "onStop", {}); }
void TapDBManager::OnResume() { EmitTo(kService, "onResume", {}); }

// Overwrites the static ids even with empty strings; a later TapDBManager::Init() then fills those
// from the settings.
void TapDBConfig::Start() {
    TapDBManager::SetAppId(appid);
    TapDBManager::SetChannel(channel);
}
void TapDBConfig::OnApplicationPause(bool paused) {
    if (paused) TapDBManager::OnStop();
    else TapDBManager::OnResume();
}
void TapDBConfig::OnApplicationQuit() { TapDBManager::OnStop(); }

// ---------------------------------------------------------------- Bugly

void BuglyManager::Init() {
    // An id already set through SetAppId wins over both fallbacks.
    if (appId.empty()) appId = VersionManager::Instance().GetVersionInfo("buglyId").value_or("");
    if (appId.empty()) appId = SDK::SdkSettings::Current().buglyAppId;
    XDebug::Log::l("Bugly Init: " + appId);
    EmitTo(kService, "init", {{"appId", appId}});
    std::string why;
    // Failure to enable is only logged; the init event has already gone out.
    if (!platform::desktop::crash::Enable(why)) XDebug::Log::warning("[Bugly] the crash reporter is off: " + why);
}

// Goes straight to the crash reporter, without emitting an event.
void BuglyManager::SetUserId(const std::string& userId) { platform::desktop::crash::SetUserId(userId); }

}  // namespace GameLogic
