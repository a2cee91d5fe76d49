#pragma once
// Height of the screen cut-out at the top and bottom, from the game's Android utility class
// "com.tidefin.androidutils.NotchScreenUtil". A failed query logs the error and answers -1.
// Main thread only.
#include <memory>

#include "platform/java/bridge.h"

class NotchScreenUtil {
public:
    static constexpr const char* kClassName = "com.tidefin.androidutils.NotchScreenUtil";

    // Created on first use exactly like AndroidDeviceInfo; a failing step raises and stores nothing.
    static NotchScreenUtil& Instance();

    int GetNotchHeight();
    int GetNotchBottomHeight();
    void Init();

    platform::java::ObjectRef jo;
    platform::java::ObjectRef context;

    static void ResetForTesting() { _instance.reset(); }

private:
    NotchScreenUtil();
    int Guarded(const char* operation, const char* method);
    platform::java::ClassRef cls_;

    static inline std::unique_ptr<NotchScreenUtil> _instance;
};
