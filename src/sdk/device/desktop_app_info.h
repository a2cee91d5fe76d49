#pragma once
// The application facts the desktop emulations answer (package name, versions, app name), filled
// from the shell's build settings. Start-up registers the desktop classes with it:
//   platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
#include "platform/desktop/desktop_classes.h"

namespace GameLogic {

platform::desktop::DesktopAppInfo DesktopAppInfoFromBuildSettings();

}  // namespace GameLogic
