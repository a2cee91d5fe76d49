#pragma once
// What the benchmarks share: running a reference program (curl, for the transfer benchmarks) to its
// end.
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchsupport {

// Runs args[0] with the arguments and waits for its end; `whileRunning`, when given, is called with
// its process id about every millisecond until then. True when it ran and exited with 0.
inline bool RunToEnd(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {}) {
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, whileRunning ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0) return false;
        whileRunning(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace benchsupport
