#include <csignal>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "app/app.h"
#include "base/app_const.h"
#include "base/build_settings.h"
#include "app/game_manager.h"
#include "app/shell_components.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "main/first_scene.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/reachability.h"
#include "platform/desktop/url_opener.h"
#include "sdk/device/desktop_app_info.h"
#include "main/run_options.h"
#include "update/update_manager.h"

namespace kvbshell {

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;
void OnSignal(int) { g_stopSignal = 1; }

std::string ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}
}  // namespace

int Run(const RunOptions& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(o.dataDir, ec);
    if (ec) {
        std::cerr << "kvbshell: cannot create the data directory " << o.dataDir << ": " << ec.message() << "\n";
        return 1;
    }
    auto& logger = engine::Debug::logger();
    engine::ConsoleLogSink::SetQuiet(o.quiet);
    std::string logPath = o.logFile.empty() ? (fs::path(o.dataDir) / "kvbshell.log").string() : o.logFile;
    auto fileSink = std::make_shared<engine::FileLogSink>(logPath);
    if (fileSink->isOpen()) logger.AddSink(fileSink);
    else std::cerr << "kvbshell: cannot open the log file " << logPath << "\n";

    std::string settingsPath = o.buildSettingsPath.empty() ? GameLogic::BuildSettings::DefaultPath() : o.buildSettingsPath;
    if (!GameLogic::BuildSettings::Load(settingsPath, GameLogic::BuildSettings::Current()) && !o.buildSettingsPath.empty())
        return 1;
    const auto& build = GameLogic::BuildSettings::Current();

    engine::Application::setDevelopmentBuild(o.devBuild);
    engine::Application::setStreamingAssetsPath(fs::absolute(o.packageDir).lexically_normal().string());
    engine::Application::setPersistentDataPath(fs::absolute(o.dataDir).lexically_normal().string());
    engine::Application::setDataPath(ExecutableDir());
    engine::Application::setIdentifier(build.packageName);
    engine::Application::setVersion(build.versionName);
    engine::Application::setProductName(build.appName);
    platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    platform::desktop::InstallReachabilityProvider();
    platform::desktop::InstallDesktopUrlOpener();
    if (o.reachability == "none") platform::desktop::SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    else if (o.reachability == "carrier")
        platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    else if (o.reachability == "lan")
        platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    GameLogic::AppConst::InitPaths();
    GameLogic::AppConst::ApplyBuildSettings();
    engine::PlayerPrefs::Open((fs::path(o.dataDir) / "prefs.sqlite").string());

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    long long frames = 0;
    bool quitClean = false;
    bool startRoutineReached = false;
    {
        engine::Engine engine(false);
        GameLogic::RegisterShellComponents();
        platform::desktop::InstallMessagePump(engine);
        engine.AddFrameHook(engine::FramePhase::Input, [] {
            if (g_stopSignal) engine::Application::Quit();
        });
        RegisterFirstScene(o.record);
        engine.LoadSceneNow(kFirstScene);
        frames = engine.Run(o.maxFrames, o.maxSeconds);
        quitClean = engine.hasQuit();
        startRoutineReached = GameLogic::UpdateManager::HasInstance() && GameLogic::UpdateManager::Instance().startUpCount() > 0;
    }
    engine::PlayerPrefs::Close();
    logger.RemoveSink(fileSink);

    std::cout << fmt::format("kvbshell: {} frames; start routine {}; {} quit; log: {}\n", frames,
                             startRoutineReached ? "reached the update flow" : "not reached",
                             quitClean ? "clean" : "unclean", logPath);
    return quitClean ? 0 : 1;
}

}  // namespace kvbshell
