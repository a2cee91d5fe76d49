/*
 * Builds a fixed table of start-up events, joins it with the tokens from the build settings, and
 * reports single entries through the manager. A report goes out only with SDK login enabled, the
 * SDK initialised and consent given, and only for packages that have a rule for the second event.
 * The table must be filled by Init first, since unknown names are ignored.
 */
#include "sdk/sdk_custom_event.h"

#include "base/app_const.h"
#include "base/log/log.h"
#include "sdk/device/android_device_info.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_settings.h"

namespace SDK {

namespace {

struct Fixed {
    const char* key;
    const char* name;
    const char* description;
};
constexpr Fixed kEvents[] = {
    {"Start-game", "Start_game", "启动游戏"},   {"startzip", "startzip", "开始解压"},
    {"Endzip", "Endzip", "结束解压"},           {"Load-updates", "Load_updates", "加载更新包"},
    {"End-loading", "End_loading", "加载更新包完成"}, {"sdk_init", "sdk_init", "sdk初始化"},
};

enum class Second { SecondToken, FirstToken, Fifth, None };

// Picks which record field names the second event. A package not listed here reports nothing at
// all, not even the first event.
Second SecondFieldFor(const std::string& package) {
    if (package == "com.kvbgp.pass") return Second::SecondToken;
    if (package == "com.kvbgpcsb.pass") return Second::FirstToken;
    if (package == "com.kvbhw.project" || package == "com.zqtest.www") return Second::Fifth;
    return Second::None;
}

}  // namespace

void SdkCustomEvent::Init() {
    // A filled table marks an earlier run, so repeated calls neither rebuild it nor report the
    // start again.
    if (!dic.empty()) return;
    const auto& tokens = SdkSettings::Current().eventTokens;
    for (const auto& e : kEvents) {
        CustomEventRecord r{e.name, e.description, "", "", ""};
        // An event without an entry in the settings stays in the table with empty tokens.
        if (auto it = tokens.find(e.key); it != tokens.end()) {
            r.firstToken = it->second.first;
            r.secondToken = it->second.second;
        }
        dic[e.key] = std::move(r);
    }
    CustomEvent("Start-game");
}

void SdkCustomEvent::CustomEvent(const std::string& eventName) {
    if (!GameLogic::AppConst::isSDKLogin) return;
    SDKManager* sdk = SDKManager::Existing();
    if (!sdk || !sdk->IsInit || !ConsentGiven()) return;
    auto it = dic.find(eventName);
    if (it == dic.end()) return;
    std::string package;
    try {
        package = AndroidDeviceInfo::Instance().GetPackageName();
    } catch (const std::exception& e) {
        // Without a package name no rule can be chosen, so the event is dropped rather than
        // letting the exception reach the caller.
        XDebug::Log::warning(std::string("[SDKManager] custom event ") + eventName + ": no package name: " + e.what());
        return;
    }
    const CustomEventRecord& r = it->second;
    std::string second;
    switch (SecondFieldFor(package)) {
        case Second::SecondToken: second = r.secondToken; break;
        case Second::FirstToken: second = r.firstToken; break;
        case Second::Fifth: second = r.fifth; break;
        case Second::None: return;
    }
    // One milestone becomes two SDK events, typed "1" and "2", that share the first token. The
    // manager does not forward an event whose name is empty.
    sdk->CustomEvent(r.description, r.firstToken, std::string("1"));
    sdk->CustomEvent(second, r.firstToken, std::string("2"));
}

}  // namespace SDK
