/*
 * Asks a Java utility class for the cut-out heights, through a single instance created on first
 * use. Creation errors reach the caller, whereas query errors become -1.
 */
#include "sdk/device/notch_screen_util.h"

#include "sdk/device/device_bridge.h"
#include "base/log/log.h"

namespace java = platform::java;

NotchScreenUtil& NotchScreenUtil::Instance() {
    if (!_instance) {
        std::unique_ptr<NotchScreenUtil> created(new NotchScreenUtil());
        _instance = std::move(created);
    }
    return *_instance;
}

NotchScreenUtil::NotchScreenUtil() {
    context = GameLogic::device::CurrentActivity();
    cls_ = java::RequireClass(kClassName);
    jo = java::CallStatic<java::ObjectRef>(cls_, "instance");
    java::Call<void>(jo, "Init", context);
}

// The operation name serves only the log; method is the Java name being called. Callers must test
// for -1 before using the result as a height.
int NotchScreenUtil::Guarded(const char* operation, const char* method) {
    try {
        return java::CallStatic<int>(cls_, method);
    } catch (const std::exception& e) {
        XDebug::Log::error(std::string("[NotchScreenUtil] ") + operation + ": " + e.what());
        return -1;
    }
}

int NotchScreenUtil::GetNotchHeight() { return Guarded("GetNotchHeight", "getNotchHeight"); }
int NotchScreenUtil::GetNotchBottomHeight() { return Guarded("GetNotchBottomHeight", "getNotchBottomHeight"); }

// Only logs; the Java side is initialized in the constructor.
void NotchScreenUtil::Init() { XDebug::Log::l("设备信息初始化"); }
