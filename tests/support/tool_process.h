#pragma once
// A built program run as a child with its standard output on a pipe the test reads line by line
// (servers that print their address, then run until a signal); standard error goes to a file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

class ToolProcess {
public:
    // argv[0] is the program's path; a program that cannot be run exits with 127.
    ToolProcess(std::vector<std::string> argv, const std::string& errFile) {
        int fds[2];
        if (argv.empty() || ::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            if (FILE* err = std::fopen(errFile.c_str(), "w")) ::dup2(fileno(err), 2);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> c;
            for (auto& a : argv) c.push_back(a.data());
            c.push_back(nullptr);
            ::execv(c[0], c.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    // A child still running is killed.
    ~ToolProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    // The next line of its output without the line end; empty at the end.
    std::string ReadLine() {
        char buf[4096];
        if (!out_ || !std::fgets(buf, sizeof buf, out_)) return "";
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    // The exit code after the signal, or -1 when it died another way.
    int SignalAndWait(int sig) {
        ::kill(pid_, sig);
        return Wait();
    }
    // The exit code, or -1 when it did not exit by itself.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool reaped_ = false;
};

// An argument list: `head` (the program's path and its fixed words), then `args`.
inline std::vector<std::string> ToolArgs(std::vector<std::string> head, const std::vector<std::string>& args) {
    head.insert(head.end(), args.begin(), args.end());
    return head;
}

}  // namespace testsupport
