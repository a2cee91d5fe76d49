// Crash reports written by a child process that really crashes, and read by the next start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/log/logger.h"
#include "platform/desktop/crash_reporter.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace crash = platform::desktop::crash;

namespace sdktest {
namespace {

// An address nothing is mapped at (not null, which the undefined-behaviour checker would stop
// first); volatile, so the compiler cannot see where it points and really makes the store.
int* volatile g_nowhere = reinterpret_cast<int*>(uintptr_t{16});

[[gnu::noinline]] void KvbCrashByNullWrite() { *g_nowhere = 42; }

[[gnu::noinline]] void KvbCrashByThrow() { throw std::runtime_error("boom from the game"); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `body` in a child that sets the reporter up; returns the child's wait status.
template <class F>
int InChild(const std::string& dir, F body) {
    pid_t pid = fork();
    if (pid == 0) {
        engine::ConsoleLogSink::SetQuiet(true);
        crash::Configure({dir, "9.9.9 (99)"});
        std::string why;
        if (!crash::Enable(why)) _exit(90);
        crash::SetUserId("someone-else");
        crash::SetUserId("player-42");
        for (int i = 0; i < 60; ++i) engine::Debug::Log("line " + std::to_string(i));
        engine::Debug::LogWarning("the last words");
        body();
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(CrashReporter, AFatalSignalWritesAReportTheNextStartSymbolisesAndAnnounces) {
    testsupport::TempDir dir;
    int status = InChild(dir.str(), [] { KvbCrashByNullWrite(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child dies of its signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    auto reports = crash::WaitingReports(dir.str());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = ReadAll(reports[0]);
    EXPECT_NE(text.find("version: 9.9.9 (99)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("user: player-42\n"), std::string::npos);
    EXPECT_NE(text.find("cause: signal 11 (SIGSEGV) at address 0x10\n"), std::string::npos);
    EXPECT_NE(text.find("[Warning] the last words\nend of report\n"), std::string::npos);
    EXPECT_NE(text.find("[Log] line 59"), std::string::npos);
    EXPECT_EQ(text.find("[Log] line 5\n"), std::string::npos) << "only the last lines are kept";
    EXPECT_EQ(text.find("symbolised stack:"), std::string::npos);

    // The next start.
    testsupport::LogCapture log;
    crash::Configure({dir.str(), "9.9.9 (99)"});
    crash::ReportWaiting();
    crash::Disable();
    EXPECT_TRUE(log.Contains("[Crash] a crash report is waiting: " + reports[0]));
    text = ReadAll(reports[0]);
    auto sym = text.find("symbolised stack:\n");
    ASSERT_NE(sym, std::string::npos);
    EXPECT_NE(text.find("KvbCrashByNullWrite", sym), std::string::npos) << text.substr(sym);
    EXPECT_NE(text.find("crash_test.cpp:", sym), std::string::npos) << text.substr(sym);
    // Symbolising again adds nothing.
    crash::SymbolizeWaitingReports(dir.str());
    EXPECT_EQ(ReadAll(reports[0]), text);
    if (getenv("KVB_SHOW_REPORT")) std::cout << text;
}

TEST(CrashReporter, AnUncaughtExceptionWritesItsTypeAndMessage) {
    testsupport::TempDir dir;
    // On a thread of its own: nothing catches it there (the test body would).
    int status = InChild(dir.str(), [] { std::thread([] { KvbCrashByThrow(); }).join(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    auto reports = crash::WaitingReports(dir.str());
    ASSERT_EQ(reports.size(), 1u);
    std::string text = ReadAll(reports[0]);
    EXPECT_NE(text.find("cause: uncaught exception: std::runtime_error: boom from the game\n"), std::string::npos) << text;
}

TEST(CrashReporter, EnableNeedsADirectory) {
    crash::Disable();
    std::string why;
    EXPECT_FALSE(crash::Enable(why));
    EXPECT_EQ(why, "no crash report directory is configured");
}

}  // namespace
}  // namespace sdktest
