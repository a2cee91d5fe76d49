#pragma once
// What `kvbshell run` was asked to do.
#include <optional>
#include <string>

#include "base/game_settings.h"

namespace kvbshell {

struct RunOptions {
    std::string packageDir;
    std::string dataDir;
    std::string buildSettingsPath;  // empty: the lookup of base/build_settings.h
    std::string resourcesDir;       // empty: the same lookup for the "resources" folder
    std::string logFile;
    bool devBuild = true;
    // A release run with the development script-verify key starts only with this set (and warns).
    bool allowDevelopmentSigningKey = false;
    // The only CA bundle trusted for HTTPS (empty: the system's store, SSL_CERT_FILE / SSL_CERT_DIR).
    std::string caFile;
    // The slowest a resource file download may be, bytes per second (0: no per-file deadline).
    long long minDownloadRate = 4096;
    GameLogic::SettingInfo record;
    long long maxFrames = 0;
    double maxSeconds = 0;
    // Quit at the end of the frame in which the update screen's hand-over started the game's
    // scripts, whether Main ran or they were refused.
    bool quitWhenScriptsStart = false;
    std::string reachability;  // empty: detect; "none", "carrier", "lan"
    bool quiet = false;
    bool consoleStackTraces = false;
    bool failOnError = false;
    int updateRetries = 2;
    std::string answer;  // empty: the keyboard on a terminal, else "right"
    std::string sdkProfile;  // the development SDK's profile (docs/sdk-profile.md); empty: none
    std::string devReport;  // empty: none; else the developer overlay's report is written here at quit
    std::string recordAudio;  // empty: sound goes to the device (with a display) or nowhere
    // Front end: a window (else headless), its size, a screenshot of one frame, replayed input.
    bool window = false;
    bool offscreen = false;  // frames drawn off-screen though no window or screenshot asks for them
    int width = 1280, height = 720;
    std::string screenshotFile;
    long long screenshotFrame = 1;
    std::string inputFile;
    // The frame cost window (docs/frame-cost.md): from this many seconds of real time, for this many
    // (0: to the end of the run); a negative start: not measured.
    double frameCostFrom = -1;
    double frameCostFor = 0;
};

// Runs the shell until it quits or a bound is reached. Returns the process exit code.
int Run(const RunOptions& options);

// The shell's frame pacer with nothing to pace, `seconds` long, measured like a run's frames: the
// floor of the idle frame cost. Prints the report; returns the exit code.
int RunIdleLoop(double seconds, double frameCostFrom, double frameCostFor);

// The directory as an absolute path, lexically normal ("a/./b" is "a/b"), without a trailing
// separator, so "<dir>/Android/..." never doubles one.
std::string NormalizeDirectory(const std::string& dir);

}  // namespace kvbshell
