/*
 * Copies the application's names and versions from the current build settings into the structure
 * the desktop emulations answer from.
 */
#include "sdk/device/desktop_app_info.h"

#include "base/build_settings.h"

namespace GameLogic {

platform::desktop::DesktopAppInfo DesktopAppInfoFromBuildSettings() {
    const BuildSettings& b = BuildSettings::Current();
    platform::desktop::DesktopAppInfo info;
    info.appName = b.appName;
    info.packageName = b.packageName;
    info.versionName = b.versionName;
    info.versionCode = b.versionCode;
    return info;
}

}  // namespace GameLogic
