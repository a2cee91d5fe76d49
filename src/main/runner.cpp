#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "app/console_presenter.h"
#include "base/app_const.h"
#include "base/build_settings.h"
#include "engine/net/web_request.h"
#include "app/game_manager.h"
#include "app/shell_components.h"
#include "engine/app/application.h"
#include "engine/assets/resources.h"
#include "engine/audio/audio_system.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "engine/time/frame_cost.h"
#include "lua/lua_manager.h"
#include "lua/state/lua_state.h"
#include "main/exit_codes.h"
#include "main/first_scene.h"
#include "platform/audio/sdl_audio_output.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/reachability.h"
#include "platform/desktop/url_opener.h"
#include "platform/window/frame_output.h"
#include "devhud/dev_info_hud.h"
#include "engine/gui/gui.h"
#include "engine/input/input_script.h"
#include "engine/ui/event_system.h"
#include "sdk/desktop_sdk.h"
#include "sdk/device/desktop_app_info.h"
#include "main/run_options.h"
#include "update/package/game_update_manager.h"
#include "update/screen/update_panel.h"
#include "update/update_manager.h"

namespace kvbshell {

namespace fs = std::filesystem;

// The codes the screen and the update ask for are the run's documented ones.
static_assert(GameLogic::UpdateManager::kUpdateFailedExitCode == kExitUpdateFailed);
static_assert(GameLogic::UpdateManager::kNoUpdateScreenExitCode == kExitNoUpdateScreen);
static_assert(GameLogic::ConsolePresenter::kQuitExitCode == kExitPlayerQuit);
static_assert(GameLogic::UpdatePanel::kPlayerQuitExitCode == kExitPlayerQuit);
static_assert(GameLogic::UpdatePanel::kPackageNotOpenedExitCode == kExitPackageNotOpened);

namespace {
volatile std::sig_atomic_t g_stopSignal = 0;

// The overlay's report as its copy button copies it; a file that cannot be written is an error of
// the run (logged, so the summary counts it).
bool WriteDevReport(const std::string& path) {
    auto* hud = GameLogic::DevInfoHud::Instance();
    if (!hud) {
        engine::Debug::LogError("[kvbshell] --dev-report: no developer overlay in this run");
        return false;
    }
    const std::string report = hud->BuildFullReport();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(report.data(), 1, report.size(), f) == report.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        const std::string why = "cannot write " + path + ": " + std::strerror(errno);
        engine::Debug::LogError("[kvbshell] --dev-report: " + why);
        std::cerr << "kvbshell: --dev-report: " << why << "\n";
    }
    return ok;
}
void OnSignal(int sig) { g_stopSignal = sig; }

// A terminal closing (SIGHUP) ends the session like Ctrl-C or a service stop: through the quit
// sequence, so preferences are saved and the summary is printed.
void InstallStopSignals() {
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

std::string ExecutableDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// Counts the error lines of the session (errors, assertions, exceptions) and keeps the first, for
// the summary and for --fail-on-error. A sink, so it costs no stack-trace text.
class ErrorTally : public engine::LogSink {
public:
    bool WantsStackTrace(engine::LogType) const override { return false; }
    void Write(engine::LogType type, const std::string& condition, const std::string&) override {
        if (type != engine::LogType::Error && type != engine::LogType::Assert && type != engine::LogType::Exception) return;
        std::lock_guard lock(mutex_);
        if (count_++ == 0) first_ = condition;
    }
    long long count() const { std::lock_guard lock(mutex_); return count_; }
    std::string first() const { std::lock_guard lock(mutex_); return first_; }

private:
    mutable std::mutex mutex_;
    long long count_ = 0;
    std::string first_;
};

// Whether the directory takes new files: a data directory that exists but cannot be written (a
// read-only mount, a pseudo file system) would otherwise run the session from memory unnoticed.
bool ProbeWritable(const std::string& dir, std::string& why) {
    std::string probe = (fs::path(dir) / ".kvbshell-write-probe").string();
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string ErrorSummary(const ErrorTally& tally) {
    long long n = tally.count();
    if (n == 0) return "no error lines logged";
    std::string first = tally.first();
    if (auto nl = first.find('\n'); nl != std::string::npos) first = first.substr(0, nl) + " ...";
    return fmt::format("{} error line{} logged, first: {}", n, n == 1 ? "" : "s", first);
}

// Where the mix goes: the recording asked for, else the sound device on a machine with a display,
// else nowhere (the mix still runs, so playing states and times stay true).
std::unique_ptr<engine::AudioOutput> OpenAudioOutput(const RunOptions& o, engine::RecordingAudioOutput*& recording) {
    constexpr int kRate = 48000;
    if (!o.recordAudio.empty()) {
        auto out = std::make_unique<engine::RecordingAudioOutput>(kRate);
        recording = out.get();
        return out;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland)) {
        std::string error;
        if (platform::audio::SdlAudioOutput::DevicePresent(error))
            if (auto device = platform::audio::SdlAudioOutput::Open(kRate, error)) return device;
        engine::Debug::LogWarning("[kvbshell] no sound device, the sound is not played: " + error);
    }
    return std::make_unique<engine::NullAudioOutput>(kRate);
}

}  // namespace

std::string NormalizeDirectory(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(dir), ec);
    if (ec) p = fs::path(dir);
    p = p.lexically_normal();
    // "a/b/" normalises to "a/b/" (an empty last element): drop it, but keep the root itself.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p.string();
}

int Run(const RunOptions& options) {
    RunOptions o = options;
    o.packageDir = NormalizeDirectory(o.packageDir);
    o.dataDir = NormalizeDirectory(o.dataDir);

    // The build's own files come first: without its keys or its resources the shell would run as
    // something else, so a missing one ends start-up here, before anything is written.
    std::string settingsError;
    if (!GameLogic::BuildSettings::LoadForStartUp(o.buildSettingsPath, settingsError)) {
        std::cerr << "kvbshell: " << settingsError << "\n";
        return kExitFailed;
    }
    // A file without the keys would run the game unsigned and unidentified, as if none was found.
    if (auto missing = GameLogic::BuildSettings::Current().MissingShellKeys(); !missing.empty()) {
        std::cerr << "kvbshell: the build settings file " << GameLogic::BuildSettings::LoadedPath() << " has no ";
        for (size_t i = 0; i < missing.size(); ++i) std::cerr << (i ? " or " : "") << '"' << missing[i] << '"';
        std::cerr << "\n";
        return kExitFailed;
    }
    // The development signing pair's private key ships with the sources: a release that trusts its
    // public key would run any script anyone signed with it.
    if (!o.devBuild && GameLogic::BuildSettings::Current().UsesDevelopmentVerifyKey()) {
        const std::string where = GameLogic::BuildSettings::LoadedPath();
        if (!o.allowDevelopmentSigningKey) {
            std::cerr << "kvbshell: release run refused: the build settings file " << where
                      << " carries the development script-verify key (\"LuaVerifyKey\"); give the deployment its own "
                         "signing pair (docs/package-layout.md, \"Script signing keys\") or run with "
                         "--allow-development-signing-key to test a release run\n";
            return kExitFailed;
        }
        std::cerr << "kvbshell: WARNING: release run with the DEVELOPMENT script-verify key of " << where
                  << ": scripts signed by anyone holding the sample's private key will run\n";
    }
    GameLogic::BuildFileLookup resources = GameLogic::LocateBuildFile(o.resourcesDir, "resources", "resources", true);
    if (!resources.found()) {
        std::cerr << "kvbshell: " << resources.NotFoundMessage("built-in resources folder") << "\n";
        return kExitFailed;
    }

    std::error_code ec;
    fs::create_directories(o.dataDir, ec);
    if (ec) {
        std::cerr << "kvbshell: cannot create the data directory " << o.dataDir << ": " << ec.message() << "\n";
        return kExitFailed;
    }
    if (std::string why; !ProbeWritable(o.dataDir, why)) {
        std::cerr << "kvbshell: the data directory " << o.dataDir << " cannot be written: " << why << "\n";
        return kExitFailed;
    }
    if (!o.recordAudio.empty()) {
        const fs::path parent = fs::absolute(fs::path(o.recordAudio), ec).parent_path();
        if (std::string why; ec || !fs::is_directory(parent, ec) || !ProbeWritable(parent.string(), why)) {
            std::cerr << "kvbshell: the sound recording " << o.recordAudio << " cannot be written: no writable folder "
                      << parent.string() << "\n";
            return kExitFailed;
        }
    }

    auto& logger = engine::Debug::logger();
    engine::ConsoleLogSink::SetQuiet(o.quiet);
    engine::ConsoleLogSink::SetShowStackTraces(o.consoleStackTraces);
    auto tally = std::make_shared<ErrorTally>();
    logger.AddSink(tally);
    std::string logPath = o.logFile.empty() ? (fs::path(o.dataDir) / "kvbshell.log").string() : o.logFile;
    auto fileSink = std::make_shared<engine::FileLogSink>(logPath);
    if (fileSink->isOpen()) {
        logger.AddSink(fileSink);
    } else {
        engine::Debug::LogError("[kvbshell] cannot open the log file " + logPath + ": " + fileSink->openError());
        logPath.clear();
    }

    const auto& build = GameLogic::BuildSettings::Current();
    engine::Resources::SetRoot(NormalizeDirectory(resources.path));
    // Which of the documented places served, for whoever reads the log of a misbehaving install.
    engine::Debug::Log("[kvbshell] build settings: " + GameLogic::BuildSettings::LoadedPath());
    engine::Debug::Log("[kvbshell] built-in resources: " + engine::Resources::root());

    engine::Application::setDevelopmentBuild(o.devBuild);
    // One web configuration for the text requests and the file downloads alike.
    engine::WebRequestSettings::SetCaBundlePath(o.caFile);
    engine::WebRequestSettings::SetMinDownloadBytesPerSecond(static_cast<uint64_t>(o.minDownloadRate));
    engine::Application::setStreamingAssetsPath(o.packageDir);
    engine::Application::setPersistentDataPath(o.dataDir);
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
    if (std::string sdkError; !SDK::InstallDesktopSdk({o.dataDir, fmt::format("{} ({})", build.versionName, build.versionCode),
                                                       o.sdkProfile},
                                                      sdkError)) {
        std::cerr << "kvbshell: " << sdkError << "\n";
        engine::PlayerPrefs::Close();
        logger.RemoveSink(fileSink);
        logger.RemoveSink(tally);
        return kExitFailed;
    }

    InstallStopSignals();
    GameLogic::ConsolePresenter::Options presenting;
    presenting.rule = o.answer.empty() ? std::nullopt : GameLogic::ConsolePresenter::ParseRule(o.answer);
    presenting.retries = o.updateRetries;
    presenting.inputIsTerminal = ::isatty(0) == 1;
    presenting.outputIsTerminal = ::isatty(1) == 1;
    // A typed "d" prints the developer overlay's report (development runs: docs/dev-hud.md).
    if (o.devBuild) {
        presenting.devReport = [] {
            auto* hud = GameLogic::DevInfoHud::Instance();
            return hud ? hud->BuildFullReport() : std::string();
        };
    }

    // Pointer input from a window or a script answers the dialogs; the console only shows them then
    // (unless --answer asks for a rule all the same).
    const bool pointerDriven = o.window || !o.inputFile.empty();
    if (pointerDriven && o.answer.empty()) presenting.answers = false;
    engine::InputScript script;
    if (!o.inputFile.empty()) {
        std::string error;
        if (!engine::InputScript::Load(o.inputFile, script, error)) {
            SDK::UninstallDesktopSdk();
            engine::PlayerPrefs::Close();
            logger.RemoveSink(fileSink);
            logger.RemoveSink(tally);
            std::cerr << "kvbshell: --input: " << error << "\n";
            return kExitBadArguments;
        }
    }
    platform::window::FrameOutputOptions front;
    front.window = o.window;
    front.offscreen = o.offscreen;
    front.width = o.width;
    front.height = o.height;
    front.title = build.appName.empty() ? "kvbshell" : build.appName;
    front.screenshotFile = o.screenshotFile;
    front.screenshotFrame = o.screenshotFrame;

    long long frames = 0;
    bool quitClean = false;
    std::string frontError;
    bool startRoutineReached = false;
    std::string updateOutcome;
    // The window or the off-screen context first: without it nothing runs (one message, exit code 1).
    std::unique_ptr<platform::window::FrameOutput> output;
    if (o.window || o.offscreen || !o.screenshotFile.empty()) {
        std::string error;
        output = platform::window::FrameOutput::Create(front, error);
        if (!output) {
            SDK::UninstallDesktopSdk();
            engine::PlayerPrefs::Close();
            logger.RemoveSink(fileSink);
            logger.RemoveSink(tally);
            std::cerr << "kvbshell: " << (o.window ? "--window" : o.screenshotFile.empty() ? "--offscreen" : "--screenshot") << ": " << error << "\n";
            return kExitFailed;
        }
    }
    std::shared_ptr<engine::AudioSystem> audio;
    engine::RecordingAudioOutput* recording = nullptr;
    std::string interruptedAt;  // the update screen's step when a stop signal ended the run
    std::string unopenedPackage;
    bool devReportFailed = false;
    std::optional<engine::FrameCostMeter> frameCost;
    if (o.frameCostFrom >= 0) frameCost.emplace(o.frameCostFrom, o.frameCostFor);
    std::string frameCostNote;
    {
        engine::Engine engine(false);
        audio = engine::AudioSystem::Install(engine, OpenAudioOutput(o, recording));
        engine::Debug::Log("[kvbshell] sound: " + audio->output().describe());
        GameLogic::RegisterShellComponents();
        platform::desktop::InstallMessagePump(engine);
        if (output) {
            engine::Debug::Log("[kvbshell] front end: " + output->description());
            output->Install(engine);
        } else if (pointerDriven) {
            engine::Screen::setSize(o.width, o.height);
        }
        std::unique_ptr<engine::InputReplay> replay;
        if (!o.inputFile.empty()) {
            replay = std::make_unique<engine::InputReplay>(script);
            replay->Install(engine);
        }
        SDK::InstallDesktopSdkFrames(engine);
        GameLogic::ConsolePresenter presenter(presenting);
        presenter.Install(engine);
        engine.AddFrameHook(engine::FramePhase::Input, [] {
            if (g_stopSignal) engine::Application::Quit();
        });
        if (o.quitWhenScriptsStart)
            engine.AddFrameHook(engine::FramePhase::EndOfFrame, [] {
                if (GameLogic::LuaManager::StartRequests() > 0) engine::Application::Quit();
            });
        RegisterFirstScene(o.record);
        engine.LoadSceneNow(kFirstScene);
        // The developer overlay (development builds only) draws through the GUI pass in front of
        // every canvas.
        auto& gui = engine::gui::GuiPass::Instance();
        gui.Install(engine);
        if (output) gui.Attach(output->ui());
        // Headless with no pointer, nobody can see or touch the overlay: it only keeps its report.
        GameLogic::DevInfoHud::SetOutOfSight(!output && !pointerDriven);
        GameLogic::DevInfoHud::Bootstrap();
        if (pointerDriven || output) {
            // The pointer reaches the interface through one event system that outlives scene loads.
            auto events = engine::GameObject::Create("EventSystem");
            events->AddComponent<engine::EventSystem>();
            engine::DontDestroyOnLoad(events.get());
        }
        // Last of the end-of-frame hooks, so a measured frame includes its drawing.
        if (frameCost) frameCost->Install(engine);
        frames = engine.Run(o.maxFrames, o.maxSeconds);
        if (frameCost) {
            const auto report = frameCost->Finish();
            frameCostNote = report ? report->Format() : fmt::format("frame cost: not measured (the run ended before {} s)", o.frameCostFrom);
            engine::Debug::Log("[kvbshell] " + frameCostNote);
        }
        if (!o.devReport.empty() && !WriteDevReport(o.devReport)) devReportFailed = true;
        if (output && !output->Finish(frontError)) engine::Debug::LogError("[kvbshell] " + frontError);
        quitClean = engine.hasQuit();
        startRoutineReached = GameLogic::UpdateManager::HasInstance() && GameLogic::UpdateManager::Instance().startUpCount() > 0;
        if (startRoutineReached) updateOutcome = GameLogic::UpdateManager::Instance().lastUpdateOutcome();
        if (const auto* panel = GameLogic::UpdatePanel::Current(); panel && g_stopSignal && !panel->handedOver())
            interruptedAt = panel->step();
        if (auto* packages = GameLogic::GameUpdateManager::Existing()) unopenedPackage = packages->unopenedAddress();
        // Whatever the presenter left open (a bar, a prompt) ends before the summary.
        presenter.CloseLine();
        gui.Detach();
        gui.Uninstall();
        GameLogic::DevInfoHud::SetOutOfSight(false);
        output.reset();  // its hook and textures go while the engine is still there
    }
    SDK::UninstallDesktopSdk();
    engine::PlayerPrefs::Close();
    std::string recordingNote;
    bool recordingFailed = false;
    if (recording) {
        std::string error;
        if (recording->WriteWav(o.recordAudio, error)) {
            recordingNote = fmt::format("; sound recorded: {:.2f} s, peak {:.2f}, to {}", recording->seconds(), recording->peak(), o.recordAudio);
        } else {
            recordingFailed = true;
            engine::Debug::LogError("[kvbshell] the sound recording was not written: " + error);
            recordingNote = "; sound recording not written: " + error;
        }
    }
    audio.reset();
    // A log that could not be written is an error of the run (it is still named below).
    std::string logWriteError;
    if (fileSink->isOpen()) {
        fileSink->Flush();
        logWriteError = fileSink->writeError();
    }
    if (!logWriteError.empty()) engine::Debug::LogError("[kvbshell] cannot write the log file " + logPath + ": " + logWriteError);
    logger.RemoveSink(fileSink);
    logger.RemoveSink(tally);

    // The hand-over asked the game's scripts to start, and their Main never ran.
    const bool scriptsNotStarted =
        GameLogic::LuaManager::StartRequests() > 0 && GameLogic::LuaManager::MainStarts() == 0 && interruptedAt.empty();
    std::string outcome;
    if (!updateOutcome.empty()) outcome += "resource update " + updateOutcome + "; ";
    if (!interruptedAt.empty()) outcome += "update interrupted at the " + interruptedAt + " step; ";
    if (!unopenedPackage.empty()) outcome += "new package address not opened: " + unopenedPackage + "; ";
    if (scriptsNotStarted) outcome += "game scripts not started; ";
    // os.exit in a script asked for the quit (and, when not 0, for the exit code through the quit).
    if (const int scriptExit = luahost::LuaState::ScriptExitCode(); scriptExit >= 0)
        outcome += fmt::format("the scripts asked to quit (os.exit {}); ", scriptExit);
    const std::string logText = logPath.empty()            ? "not written"
                                : logWriteError.empty()    ? logPath
                                                           : logPath + " (not written: " + logWriteError + ")";
    std::cout << fmt::format("kvbshell: {} frames; start routine {}; {}{} quit; {}; log: {}{}\n", frames,
                             startRoutineReached ? "reached the update flow" : "not reached", outcome,
                             quitClean ? "clean" : "unclean", ErrorSummary(*tally), logText, recordingNote);
    if (!frameCostNote.empty()) std::cout << frameCostNote << "\n";
    std::cout.flush();
    if (!quitClean || recordingFailed || devReportFailed) return kExitFailed;
    if (!interruptedAt.empty()) return kExitUpdateInterrupted;
    if (!frontError.empty()) return kExitFailed;
    // A quit that asked for a status (a failed update) says so in the exit code.
    if (int code = engine::Application::exitCode(); code != 0) return code;
    if (scriptsNotStarted) return kExitScriptsNotStarted;
    if (o.failOnError && tally->count() > 0) return kExitErrorsLogged;
    return kExitClean;
}

int RunIdleLoop(double seconds, double frameCostFrom, double frameCostFor) {
    engine::FrameCostMeter meter(std::max(0.0, frameCostFrom), frameCostFor);
    long long frames = 0;
    {
        engine::Engine engine(false);
        meter.Install(engine);
        frames = engine.Run(0, seconds);
    }
    const auto report = meter.Finish();
    std::cout << fmt::format("kvbshell idle-loop: {} frames in {} s\n", frames, seconds)
              << (report ? report->Format() : fmt::format("frame cost: not measured (the loop ended before {} s)", frameCostFrom))
              << "\n";
    return report ? kExitClean : kExitFailed;
}

}  // namespace kvbshell
