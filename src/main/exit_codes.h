#pragma once
// Every exit status of `kvbshell run`, with the words `--help` and docs/update-screen.md give it.
#include <string>

namespace kvbshell {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitErrorsLogged = 3;
inline constexpr int kExitUpdateFailed = 4;         // GameLogic::UpdateManager::kUpdateFailedExitCode
inline constexpr int kExitPlayerQuit = 5;           // GameLogic::ConsolePresenter::kQuitExitCode
inline constexpr int kExitNoUpdateScreen = 6;       // GameLogic::UpdateManager::kNoUpdateScreenExitCode
inline constexpr int kExitUpdateInterrupted = 7;    // a stop signal came while the update screen worked
inline constexpr int kExitScriptsNotStarted = 8;    // the hand-over came, the game's Main never ran
inline constexpr int kExitPackageNotOpened = 9;     // the package address could not be opened anywhere

struct ExitCodeText {
    int code;
    const char* meaning;
};

inline constexpr ExitCodeText kExitCodes[] = {
    {kExitClean, "clean quit (a frame or time bound, a stop signal outside the update, the game quitting)"},
    {kExitFailed, "start-up failed, or an unclean quit"},
    {kExitBadArguments, "bad arguments"},
    {kExitErrorsLogged, "error lines logged (or the log file could not be written) with --fail-on-error"},
    {kExitUpdateFailed, "the update failed and no retry is left (or the package is too old for the server)"},
    {kExitPlayerQuit, "quit chosen on the update screen"},
    {kExitNoUpdateScreen, "the update screen bundle is missing"},
    {kExitUpdateInterrupted, "a stop signal (Ctrl-C, SIGTERM, SIGHUP) interrupted the update"},
    {kExitScriptsNotStarted, "the update finished but the game's scripts did not start"},
    {kExitPackageNotOpened, "a new package is needed but its address could not be opened (printed instead)"},
};

// "Exit codes:" and one line per code, for `--help`.
inline std::string ExitCodeHelp() {
    std::string text = "Exit codes:\n";
    for (const auto& e : kExitCodes) text += "  " + std::to_string(e.code) + " " + e.meaning + "\n";
    return text;
}

}  // namespace kvbshell
