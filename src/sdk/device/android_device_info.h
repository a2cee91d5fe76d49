#pragma once
// Device, network, application and clipboard facts from the game's Android utility class
// "com.tidefin.androidutils.AndroidDeviceInfo". Every query calls one static method of that class.
// The device and network queries log a failure and answer the empty string; the application and
// clipboard queries raise the bridge's error to the caller.
// Main thread only.
#include <memory>
#include <string>

#include "platform/java/bridge.h"

class AndroidDeviceInfo {
public:
    static constexpr const char* kClassName = "com.tidefin.androidutils.AndroidDeviceInfo";

    // Created on first use: the current activity from the player class, the utility's "instance",
    // then its "Init" with the activity. A failing step raises platform::java::JavaException and
    // stores nothing, so the next call tries again.
    static AndroidDeviceInfo& Instance();

    std::string GetDeviceBrand();
    std::string GetDeviceModel();
    std::string GetSystemVersion();
    std::string GetScreenRatio();
    std::string GetOperatorName();
    std::string GetNetworkType();
    std::string GetLocalIpAddress();

    // These raise.
    std::string GetDeviceID();
    std::string GetIMEICode();
    std::string GetAppName();
    std::string GetVersionName();
    int GetVersionCode();
    std::string GetPackageName();
    void SetCopyValue(const std::string& str);
    std::string GetPastValue();

    void DeviceInit();

    platform::java::ObjectRef jo;       // the utility's instance
    platform::java::ObjectRef context;  // the current activity

    // Tests start from no instance.
    static void ResetForTesting() { _instance.reset(); }

private:
    AndroidDeviceInfo();
    // A logged failure answers "".
    std::string Guarded(const char* method, bool withContext);
    platform::java::ClassRef cls_;

    static inline std::unique_ptr<AndroidDeviceInfo> _instance;
};
