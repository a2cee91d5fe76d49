#pragma once
// The desktop crash reporter. A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an
// uncaught C++ exception writes one report to <dir>/crash-<unix time>-<pid>.txt and the process
// then dies as it would have. The report is written by async-signal-safe code only (open, write,
// close, backtrace into fixed buffers): the version, the user id the scripts set, the signal or the
// exception's message, the stack as module + offset per frame, and the last log lines (kept in a
// fixed ring by a log sink). Symbol names and source lines need the debug information, which is
// not safe to read in a dying process: the next start reads it (SymbolizeWaitingReports), adds a
// "symbolised stack:" section to each waiting report and logs that the report is waiting.
//
//   crash::Configure({dataDir + "/crashes", "1.0.0 (100)"});   // at start-up: the log ring starts
//   crash::ReportWaiting();                                     // logs the reports of earlier runs
//   crash::Enable(why);                                         // BuglyManager.Init
#include <string>
#include <vector>

namespace platform::desktop::crash {

struct Config {
    std::string directory;  // created when missing
    std::string version;    // written into every report
};

// Sets where reports go and starts keeping the last log lines. Main thread, before Enable.
void Configure(const Config& config);
// Installs the signal handlers (on an alternate stack) and the terminate handler. False with
// `why` when Configure has not run. Calling it again does nothing.
bool Enable(std::string& why);
bool Enabled();
// Any thread; the newest value wins (bounded to 127 bytes).
void SetUserId(const std::string& userId);

// The reports in the directory, oldest first.
std::vector<std::string> WaitingReports(const std::string& directory);
// Adds the symbolised stack to each waiting report that has none yet; returns the reports.
std::vector<std::string> SymbolizeWaitingReports(const std::string& directory);
// Symbolises, then logs a warning per waiting report of an earlier run
// ("[Crash] a crash report is waiting: <path>"). The configured directory.
void ReportWaiting();

// Stops keeping log lines and removes the handlers (tests; the process keeps running).
void Disable();

}  // namespace platform::desktop::crash
