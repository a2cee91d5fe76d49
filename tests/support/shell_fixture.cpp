/*
 * Gives each test a fresh start in a process whose shell and engine state is global. The fixture's
 * constructor resets that state against the test's own temp folder, then creates the engine, then
 * starts capturing the log. The destructor undoes this in reverse and closes the preferences.
 * Device-style paths are a separate step that a test asks for itself.
 */
#include "support/shell_fixture.h"

#include <filesystem>

#include "app/app.h"
#include "base/app_const.h"
#include "base/build_settings.h"
#include "app/scene_controller.h"
#include "app/shell_components.h"
#include "util/thread_manager.h"
#include "engine/app/application.h"
#include "engine/assets/resources.h"
#include "engine/input/input.h"
#include "engine/prefs/player_prefs.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/reachability.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/desktop_app_info.h"
#include "sdk/device/notch_screen_util.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"
#include "base/log/base_logger.h"
#include "base/log/log.h"
#include "update/screen/update_panel.h"

namespace testsupport {

void ResetShellState(const TempDir& root) {
    namespace fs = std::filesystem;
    // Both directories have to exist before the preferences database is opened in `data` further
    // down.
    fs::create_directories(root.path() / "package");
    fs::create_directories(root.path() / "data");
    engine::Application::setStreamingAssetsPath((root.path() / "package").string());
    engine::Application::setPersistentDataPath((root.path() / "data").string());
    engine::Application::setDataPath(root.str());
    engine::Application::setDevelopmentBuild(true);
    engine::Debug::logger().ResetToDefaults();
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Input::Reset();
    // Tests change the current settings in place, as ScriptSigning::TrustTestKey does with
    // LuaVerifyKey, so they are loaded again from the default path.
    GameLogic::BuildSettings::Load(GameLogic::BuildSettings::DefaultPath(), GameLogic::BuildSettings::Current());
    platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    platform::desktop::SetReachabilityOverride(std::nullopt);
    AndroidDeviceInfo::ResetForTesting();
    NotchScreenUtil::ResetForTesting();
    GameLogic::AppConst::ResetForTesting();
    GameCore::BaseLogger::isDebug = false;
    GameCore::BaseLogger::level = GameCore::LogLevel::All;
    XDebug::Log::ResetForTesting();
    App::isApplicationQuitting = false;
    GameLogic::UpdateManager::ResetForTesting();
    GameLogic::UpdatePanel::customEvent = nullptr;
    engine::Application::ClearExitCode();
    // The main-thread queue outlives engines: callbacks a test left queued must not run in the next.
    GameCore::ThreadManager::ResetForTesting();
    GameLogic::ConfigManager::ResetForTesting();
    GameLogic::VersionManager::ResetForTesting();
    GameLogic::SLanguageMoreLanguageMgr::ResetForTesting();
    GameLogic::ResourcesManager::ResetForTesting();
    GameLogic::SceneController::ResetForTesting();
    // Preferences may still be open on another test's folder, so they are closed before being
    // opened on this one.
    engine::PlayerPrefs::Close();
    engine::PlayerPrefs::Open((root.path() / "data" / "prefs.sqlite").string());
    ResMgr::ResConfig::ResetForTesting();
    ResMgr::PathHelper::ResetForTesting();
    GameLogic::RegisterShellComponents();
}

ShellTest::ShellTest() {
    ResetShellState(root);
    engine = std::make_unique<engine::Engine>(true);
    // Created last, so lines logged by the reset and by the engine's construction are not in the
    // capture.
    log = std::make_unique<LogCapture>();
}

void ShellTest::UseDevicePaths() {
    using GameLogic::AppConst;
    // Set after the constructor has reset AppConst; a reset run after this call would act on these
    // values again.
    AppConst::PersistentDataPath = dataDir() + "/Android/";
    AppConst::StreamPath = packageDir() + "/Android/";
    std::filesystem::create_directories(AppConst::PersistentDataPath);
    std::filesystem::create_directories(AppConst::StreamPath);
    std::filesystem::create_directories(root.path() / "builtin");
    engine::Resources::SetRoot((root.path() / "builtin").string());
}

ShellTest::~ShellTest() {
    // The capture goes before the engine, so lines logged during engine shutdown are not recorded.
    log.reset();
    engine.reset();
    // This body runs before the members are destroyed, so the database is closed while `root`
    // still exists.
    engine::PlayerPrefs::Close();
    // The quiet flag is process-wide; tests without this fixture get console output again.
    engine::ConsoleLogSink::SetQuiet(false);
}

}  // namespace testsupport
