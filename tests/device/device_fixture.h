#pragma once
// Shell state plus the desktop emulations, registered from the build settings, with the device
// services' own state cleared.
#include "engine/log/logger.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/reachability.h"
#include "platform/java/registry.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/desktop_app_info.h"
#include "sdk/device/notch_screen_util.h"
#include "sdk/device/phone_manager.h"
#include "sdk/device/speak_manager.h"
#include "support/shell_fixture.h"
#include "base/log/log.h"

namespace devicetest {

class DeviceTest : public testsupport::ShellTest {
protected:
    DeviceTest() {
        platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
        platform::desktop::ClearStartedActivities();
        platform::desktop::SetReachabilityOverride(std::nullopt);
        platform::desktop::InstallMessagePump(*engine);
        AndroidDeviceInfo::ResetForTesting();
        NotchScreenUtil::ResetForTesting();
        GameLogic::PhoneManager::ResetForTesting();
        GameLogic::SpeakManager::ResetForTesting();
        // 09:05:07.1234 on every information line.
        XDebug::Log::SetClockForTesting([] { return 9 * 3600 + 5 * 60 + 7.1234; });
    }
    ~DeviceTest() override {
        for (const char* name : {"com.pemmo.qrx.AppPaySDK", "com.test.Activity"}) platform::java::Registry::Unregister(name);
        platform::desktop::SetReachabilityOverride(std::nullopt);
        // Handlers first: they may point into the finished test. Then drain what is still queued.
        GameLogic::PhoneManager::ResetForTesting();
        platform::desktop::DeliverPlayerMessages();
        AndroidDeviceInfo::ResetForTesting();
        NotchScreenUtil::ResetForTesting();
        // Later tests (other fixtures) get the desktop classes as start-up leaves them.
        platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    }

    std::vector<std::string> Lines(engine::LogType type) const { return log->texts(type); }
};

}  // namespace devicetest
