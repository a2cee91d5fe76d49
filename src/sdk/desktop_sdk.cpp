/*
 * Wires up the analytics sinks, the crash reporter, the optional development SDK and the update
 * panel's event hook at start-up. The sinks are built locally and published together; the
 * development SDK starts after them, and its answers go to SDKManager::Deliver. The per-frame
 * hooks are a separate step because they need an engine. Shut-down detaches the event hook and
 * stops the development SDK before it touches the sinks, so events those two raise until then
 * still have sinks to land in.
 */
#include "sdk/desktop_sdk.h"

#include <filesystem>
#include <memory>

#include "base/log/log.h"
#include "engine/engine.h"
#include "platform/analytics/analytics_sink.h"
#include "platform/desktop/analytics_http.h"
#include "platform/desktop/analytics_jsonl.h"
#include "platform/desktop/crash_reporter.h"
#include "platform/desktop/dev_sdk.h"
#include "sdk/sdk_custom_event.h"
#include "sdk/sdk_manager.h"
#include "sdk/sdk_settings.h"
#include "update/screen/update_panel.h"

namespace fs = std::filesystem;

namespace SDK {

bool InstallDesktopSdk(const DesktopSdkOptions& o, std::string& error) {
    namespace desk = platform::desktop;
    // Loaded before anything is installed, so a bad profile returns false with nothing to undo.
    std::optional<desk::devsdk::Profile> profile;
    if (!o.sdkProfile.empty()) {
        try {
            profile = desk::devsdk::Profile::Load(o.sdkProfile);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    const SdkSettings& settings = SdkSettings::Current();
    std::vector<std::shared_ptr<platform::analytics::Sink>> sinks;
    desk::JsonLinesSink::Options jsonl;
    jsonl.directory = (fs::path(o.dataDir) / "analytics").string();
    jsonl.maxBytes = settings.analyticsMaxFileBytes;
    sinks.push_back(std::make_shared<desk::JsonLinesSink>(jsonl));
    if (!settings.collectorUrl.empty()) {
        desk::HttpSink::Options http;
        http.url = settings.collectorUrl;
        http.consent = [] { return LastKnownConsent(); };
        http.spoolPath = (fs::path(o.dataDir) / "analytics" / "unsent.jsonl").string();
        // If the HttpSink constructor throws, the sinks are still in the local vector and nothing
        // has to be withdrawn. The prefix names the setting behind the error.
        try {
            sinks.push_back(std::make_shared<desk::HttpSink>(http));
        } catch (const std::exception& e) {
            error = std::string("AnalyticsCollectorUrl: ") + e.what();
            return false;
        }
    }
    platform::analytics::SetSinks(std::move(sinks));

    desk::crash::Configure({(fs::path(o.dataDir) / "crashes").string(), o.version});
    desk::crash::ReportWaiting();

    if (profile) {
        // With the error_code overload, a directory that cannot be created does not throw out of
        // this function.
        std::error_code ec;
        fs::create_directories(fs::path(o.dataDir) / "sdk", ec);
        desk::devsdk::Options dev;
        dev.profile = std::move(*profile);
        dev.callLogPath = (fs::path(o.dataDir) / "sdk" / "calls.jsonl").string();
        dev.deliver = [](int msgId, const std::string& data) { SDKManager::Deliver(msgId, data); };
        try {
            desk::devsdk::Install(std::move(dev));
        } catch (const std::exception& e) {
            error = e.what();
            // The sinks went live above, so this exit has to replace them with an empty list.
            platform::analytics::SetSinks({});
            return false;
        }
        XDebug::Log::l("[SDKManager] development SDK profile: " + o.sdkProfile);
    }
    GameLogic::UpdatePanel::customEvent = [](const std::string& name) { SdkCustomEvent::CustomEvent(name); };
    return true;
}

void InstallDesktopSdkFrames(engine::Engine& engine) {
    platform::desktop::devsdk::InstallPump(engine);
    // The analytics sender may only read the consent the main thread last saw.
    engine.AddFrameHook(engine::FramePhase::Input, [] { ConsentGiven(); });
}

void UninstallDesktopSdk() {
    GameLogic::UpdatePanel::customEvent = nullptr;
    platform::desktop::devsdk::Uninstall();
    // The flush has to precede the empty list; afterwards FlushAll would have no sinks left to
    // write.
    platform::analytics::FlushAll();
    platform::analytics::SetSinks({});
}

}  // namespace SDK
