/*
 * Places each test between a running Lua state and an activity that answers from a JSON profile. A
 * script call goes through SDKManager to the activity, which writes it to callLog; the answer
 * comes back through SDKManager::Deliver, is queued, and reaches the Lua callback when Frame steps
 * the engine. Tests therefore act, step frames, and then compare Got, Calls or the sink's events.
 * Much of this state is process-wide, so the constructor resets it before use and the destructor
 * takes down the profile, the sinks and the SDK objects.
 */
#pragma once
// A real LuaJIT state with every binding, the desktop activity answering from a development SDK
// profile (its call log in the test's data folder), and the analytics events recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/app_const.h"
#include "engine/prefs/player_prefs.h"
#include "luabind/lua_fixture.h"
#include "platform/analytics/analytics_sink.h"
#include "platform/desktop/crash_reporter.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/dev_sdk.h"
#include "platform/java/registry.h"
#include "sdk/analytics_managers.h"
#include "sdk/device/desktop_app_info.h"
#include "sdk/sdk_custom_event.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_settings.h"

namespace sdktest {

// Its methods hold the mutex while they touch events, so recording on another thread cannot clash
// with a read through Lines. Code that reads events directly must take the mutex itself.
class RecordingSink : public platform::analytics::Sink {
public:
    void Record(platform::analytics::Event e) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto e : events) {
            // e is a copy, so the fixed time goes into the text while the stored event keeps its
            // own. Otherwise equal events would give different lines from run to run.
            e.timeMs = 1;
            out.push_back(platform::analytics::ToJsonLine(e));
        }
        return out;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    std::mutex mutex;
    std::vector<platform::analytics::Event> events;
};

inline SDK::SdkSettings TestSettings() {
    SDK::SdkSettings s;
    s.eventTokens = {{"Start-game", {"2916wd", "ht7ymc"}}, {"startzip", {"qfaa3u", "w2km9j"}},
                     {"Endzip", {"zlctsx", "ejuf62"}},     {"Load-updates", {"zlctsx", "ejuf62"}},
                     {"End-loading", {"8w3hne", "yd9kom"}}, {"sdk_init", {"", ""}}};
    // The .invalid top-level domain is reserved and never resolves, so a lookup of this host
    // cannot reach a real time server.
    s.ntpHost = "ntp.test.invalid";
    s.buglyAppId = "build-bugly-id";
    return s;
}

// The answers of the default profile: every flow on the main thread, the next frame.
inline const char* kDefaultProfile = R"({
  "channel": "devchannel", "subChannel": "", "supportExit": true, "orderId": "ORDER-7",
  "answers": {
    "Init": {"result": "1"},
    "Login": {"result": "{\"uid\":\"u1\",\"token\":\"SECRET-TOKEN-123\"}"},
    "Pay": {"result": "{\"order\":\"ORDER-7\",\"receipt\":\"SECRET-RECEIPT-9\"}"},
    "SwitchAccount": {"result": "switched"},
    "Logout": {"result": "bye"},
    "Exit": {"result": "exit"}
  }
})";

class SdkTest : public luatest::LuaTest {
protected:
    SdkTest() {
        platform::desktop::DesktopAppInfo info = GameLogic::DesktopAppInfoFromBuildSettings();
        info.packageName = "com.kvbgp.pass";
        platform::desktop::RegisterDesktopClasses(info);
        SDK::SDKManager::ResetForTesting();
        SDK::SdkCustomEvent::ResetForTesting();
        SDK::SdkSettings::SetForTesting(TestSettings());
        GameLogic::TapDBManager::ResetForTesting();
        GameLogic::BuglyManager::ResetForTesting();
        GameLogic::AppConst::isSDKLogin = true;
        GameLogic::AppConst::isSDK = true;
        sink = std::make_shared<RecordingSink>();
        platform::analytics::SetSinks({sink});
        // Must be set before InstallProfile, which copies the path into its options.
        callLog = dataDir() + "/calls.jsonl";
        InstallProfile(kDefaultProfile);
        platform::desktop::devsdk::InstallPump(*engine);
    }
    ~SdkTest() override {
        platform::desktop::devsdk::Uninstall();
        platform::analytics::SetSinks({});
        SDK::SDKManager::ResetForTesting();
        SDK::SdkCustomEvent::ResetForTesting();
        SDK::SdkSettings::ResetForTesting();
        SDK::AndroidProxy::onCaptureFinished = nullptr;
        // The constructor registered the classes under a test package name; registering them again
        // with the build's own keeps that name from later tests in the process.
        platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    }

    void InstallProfile(const std::string& text) {
        platform::desktop::devsdk::Options o;
        o.profile = platform::desktop::devsdk::Profile::Parse(text, "test profile");
        o.callLogPath = callLog;
        o.deliver = [](int id, const std::string& data) { SDK::SDKManager::Deliver(id, data); };
        platform::desktop::devsdk::Install(std::move(o));
    }

    void Consent(int v) {
        engine::PlayerPrefs::SetInt(SDK::ConsentKey, v);
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) engine->Step(1.0 / 60.0);
    }
    SDK::SDKManager& Manager() { return *SDK::SDKManager::Instance(); }

    // The development SDK's call log, one parsed line per call.
    std::vector<nlohmann::json> Calls() const {
        // Reads the log from its start each time, so a test notes the size before an action and
        // looks at the entries from there on. A missing file gives an empty list; a line that is
        // not JSON throws.
        std::vector<nlohmann::json> out;
        std::ifstream in(callLog);
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> out;
        for (auto& c : Calls()) out.push_back(c["method"].get<std::string>());
        return out;
    }
    // Initialises through the scripts and lets the init answer arrive.
    void InitialiseSdk() {
        // sdk and got are globals so that later chunks can reach them. rec looks got up when the
        // callback runs, so after a test sets got = {} the same callbacks fill the new table.
        Ok("sdk = SDK.SDKManager.Instance\n"
           "got = {}\n"
           "local function rec(tag) return function(d) got[#got + 1] = tag .. ':' .. d end end\n"
           "sdk.onInitLaunchCallback = rec('init')\n"
           "sdk.onLoginCallback = rec('login')\n"
           "sdk.onPayCallback = rec('pay')\n"
           "sdk.onSwitchAccountCallback = rec('switch')\n"
           "sdk.onLogoutCallback = rec('logout')\n"
           "sdk.onRegisterCallback = rec('register')\n"
           "sdk.onExitCallback = rec('exit')\n"
           "sdk:Initialize()");
        Frame(3);
        ASSERT_TRUE(Manager().IsInit);
    }
    std::string Got() { return Eval("table.concat(got, ',')"); }

    std::shared_ptr<RecordingSink> sink;
    std::string callLog;
};

}  // namespace sdktest
