/*
 * Reads device, application and clipboard facts by calling static methods of a Java utility class
 * through the bridge. The first call to Instance fetches the activity, finds the class and
 * initializes the utility; later queries reuse the stored class and activity. Device and network
 * queries pass through Guarded, which turns an exception into a log line and an empty string,
 * while the rest let it reach the caller.
 */
#include "sdk/device/android_device_info.h"

#include "sdk/device/device_bridge.h"
#include "base/log/log.h"

namespace java = platform::java;

namespace GameLogic::device {

java::ObjectRef CurrentActivity() {
    return java::GetStatic<java::ObjectRef>(java::RequireClass(kPlayerClass), "currentActivity");
}

}  // namespace GameLogic::device

AndroidDeviceInfo& AndroidDeviceInfo::Instance() {
    if (!_instance) {
        // The constructor raises before anything is stored.
        std::unique_ptr<AndroidDeviceInfo> created(new AndroidDeviceInfo());
        // Stored only once construction has succeeded, so a half-initialized object is not kept.
        _instance = std::move(created);
    }
    return *_instance;
}

// The order matters: Init needs both the activity and the utility's instance, and the instance can
// be fetched only from the resolved class.
AndroidDeviceInfo::AndroidDeviceInfo() {
    context = GameLogic::device::CurrentActivity();
    cls_ = java::RequireClass(kClassName);
    jo = java::CallStatic<java::ObjectRef>(cls_, "instance");
    java::Call<void>(jo, "Init", context);
}

// The flag must match the Java method's parameters: true passes the activity as the sole argument,
// false passes none. An empty result can therefore also mean a failed call.
std::string AndroidDeviceInfo::Guarded(const char* method, bool withContext) {
    try {
        return withContext ? java::CallStatic<std::string>(cls_, method, context) : java::CallStatic<std::string>(cls_, method);
    } catch (const std::exception& e) {
        XDebug::Log::error(std::string("[AndroidDeviceInfo] ") + method + ": " + e.what());
        return "";
    }
}

std::string AndroidDeviceInfo::GetDeviceBrand() { return Guarded("GetDeviceBrand", false); }
std::string AndroidDeviceInfo::GetDeviceModel() { return Guarded("GetDeviceModel", false); }
std::string AndroidDeviceInfo::GetSystemVersion() { return Guarded("GetSystemVersion", false); }
std::string AndroidDeviceInfo::GetScreenRatio() { return Guarded("GetScreenRatio", true); }
std::string AndroidDeviceInfo::GetOperatorName() { return Guarded("GetOperatorName", true); }
std::string AndroidDeviceInfo::GetNetworkType() { return Guarded("GetNetworkType", true); }
std::string AndroidDeviceInfo::GetLocalIpAddress() { return Guarded("GetLocalIpAddress", true); }

// From here on calls bypass Guarded, so callers must be ready for an exception.
std::string AndroidDeviceInfo::GetDeviceID() { return java::CallStatic<std::string>(cls_, "GetDeviceID"); }
std::string AndroidDeviceInfo::GetIMEICode() { return java::CallStatic<std::string>(cls_, "GetIMEICode"); }
std::string AndroidDeviceInfo::GetAppName() { return java::CallStatic<std::string>(cls_, "getAppName"); }
std::string AndroidDeviceInfo::GetVersionName() { return java::CallStatic<std::string>(cls_, "getVersionName"); }
int AndroidDeviceInfo::GetVersionCode() { return java::CallStatic<int>(cls_, "getVersionCode"); }
std::string AndroidDeviceInfo::GetPackageName() { return java::CallStatic<std::string>(cls_, "getPackageName"); }
void AndroidDeviceInfo::SetCopyValue(const std::string& str) { java::CallStatic<void>(cls_, "CopyToClipBoard", str); }
std::string AndroidDeviceInfo::GetPastValue() { return java::CallStatic<std::string>(cls_, "PasteFromClipBoard", context); }

// Only writes a log line; the real initialization happens in the constructor.
void AndroidDeviceInfo::DeviceInit() { XDebug::Log::l("设备信息初始化"); }
