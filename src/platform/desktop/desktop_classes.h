#pragma once
// The Android classes the shell reaches by name, emulated for the desktop on the bridge's
// registry:
//   com.kvbshell.engine.Player       static field currentActivity, static SendMessageToObject
//   com.kvbshell.engine.PlayerActivity (the activity), android.app.Application (its context)
//   android.content.Intent, android.net.Uri, java.io.File, android.content.pm.PackageManager
//   android.app.DownloadManager (system service "download", download_manager.h)
//   com.tidefin.androidutils.AndroidDeviceInfo, com.tidefin.androidutils.NotchScreenUtil
// answered from the operating system and from the application facts the shell passes in.
// The payment class "com.pemmo.qrx.AppPaySDK" is deliberately absent: the desktop has no payment
// SDK. Other modules extend the activity by adding members to its registered class.
//
// Formats chosen for the activity's answers:
//   ObtainWifiInfo      "<level 0-4>|<ssid>|<interface>" (see os_probe.h; the SSID stays empty)
//   MonitorBatteryState the charge as a fraction, "0.87"; "1" without a battery
//   GetScreenRatio      "16:9"       GetNetworkType "WIFI" | "ETHERNET" | "MOBILE" | "NONE"
//   GetDeviceID         an app-scoped digest of the machine id (os_probe.h), never the raw id
//   GetIMEICode, GetOperatorName  empty (no modem identity on the desktop)
#include <string>
#include <utility>
#include <vector>

#include "platform/java/bridge.h"

namespace engine { class Engine; }

namespace platform::desktop {

inline constexpr const char* kPlayerClass = "com.kvbshell.engine.Player";
inline constexpr const char* kActivityClass = "com.kvbshell.engine.PlayerActivity";
inline constexpr const char* kDeviceInfoClass = "com.tidefin.androidutils.AndroidDeviceInfo";
inline constexpr const char* kNotchScreenClass = "com.tidefin.androidutils.NotchScreenUtil";

// What an installed Android package answers about itself. Platform code knows no shell settings:
// the caller fills this (the shell from its build settings).
struct DesktopAppInfo {
    std::string appName;
    std::string packageName;
    std::string versionName;
    int versionCode = 0;
    int notchHeight = 0;        // screen cut-out at the top, pixels
    int notchBottomHeight = 0;  // and at the bottom
    // getExternalFilesDir(type) answers this + "/" + type; empty: the engine's writable data path.
    std::string externalFilesDir;
    bool canRequestPackageInstalls = true;
};

// Registers (or re-registers, replacing the earlier emulations and restoring the desktop activity
// as current) every class above, and installs the reachability probe as the engine's provider.
// Classes registered by others (test fakes, other emulations) are left alone. Empty names fall
// back to engine::Application's identifier, version and product name.
void RegisterDesktopClasses(const DesktopAppInfo& info = {});
// As last registered.
DesktopAppInfo CurrentAppInfo();

// The object Player.currentActivity answers; tests put their own activity in place.
java::ObjectRef CurrentActivity();
void SetCurrentActivity(java::ObjectRef activity);
// The types an activity counts as, for emulations of other activities.
std::vector<std::string> ActivitySupertypes();

// Answered by getSystemService(name) on the activity and its application context (null if none).
void RegisterSystemService(const std::string& name, java::ObjectRef service);
void SetCanRequestPackageInstalls(bool allowed);

// Every intent handed to startActivity, in order.
struct RecordedIntent {
    std::string action;
    std::string data;  // the data URI's text, empty without one
    std::string type;
    int flags = 0;
    std::vector<std::pair<std::string, std::string>> extras;
    bool settingsPage = false;  // an "android.settings.*" page
    bool openedUrl = false;     // a VIEW of an http(s) URL, passed to engine::Application::OpenURL
};
std::vector<RecordedIntent> StartedActivities();
void ClearStartedActivities();

// Player.SendMessageToObject(object, method, arg) from any thread queues the message; the engine
// delivers queued messages on the main thread once per frame (input phase) through the pump.
void PostPlayerMessage(std::string objectName, std::string method, std::string arg);
// Main thread. Delivers and returns the number of queued messages.
size_t DeliverPlayerMessages();
// Adds the per-frame delivery to `engine`; returns the frame hook's id.
int InstallMessagePump(engine::Engine& engine);
// The engine's message delivery: ReceiveMessage(method, arg) on every component of the active
// scene object named `objectName`. False (and a warning) when there is no such object or no
// component takes the message. Main thread.
bool SendMessageToObject(const std::string& objectName, const std::string& method, const std::string& arg);

}  // namespace platform::desktop
