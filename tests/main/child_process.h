/*
 * Starts a program with its output and errors merged into one pipe, and lets a test wait for
 * lines, send signals and collect the exit status. A reader thread owned by the child object
 * splits the pipe into lines and wakes waiters; the lines and the end-of-output flag are shared
 * under one mutex. Process id and reaped state have no lock, so signalling and waiting belong to
 * one thread. Output is certain to be complete only after Wait() has joined the reader. Server
 * builds on this: it starts kvbdev and takes its address from the line it prints.
 */
#pragma once
// Child processes of the shell's own binaries for the tests of this folder: output read line by
// line as it comes, signals, exit status; and a kvbdev http server on a directory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/built_tools.h"

extern char** environ;

namespace childproc {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testsupport::BinaryDir;

// A child process whose standard output and error are read line by line as they come.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        // Both ends close on exec, but the copies made by adddup2 stay open as 1 and 2. The parent
        // closes its own write end after the spawn, otherwise the reader would never see the end
        // of output. If the pipe fails, pid_ stays -1 and no reader starts.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so args[0] must be a path. On failure the id is
        // unspecified, hence the reset to -1.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        started_ = Clock::now();
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            std::string partial;
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard lock(mutex_);
                partial.append(buf, static_cast<size_t>(n));
                // With "ab\ncd\ne" this stores "ab" and "cd" and keeps "e" until more bytes or the
                // end of output arrive.
                for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1))
                    lines_.push_back(partial.substr(0, nl));
                changed_.notify_all();
            }
            std::lock_guard lock(mutex_);
            if (!partial.empty()) lines_.push_back(partial);
            eof_ = true;
            changed_.notify_all();
            ::close(fd);
        });
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        // Still needed after a failed spawn: the reader was started though pid_ is -1, and
        // destroying a joinable thread terminates the program.
        if (reader_.joinable()) reader_.join();
    }
    bool ok() const { return pid_ > 0; }
    double ElapsedMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - started_).count(); }

    // Waits until a line satisfies `match` (true), the output ends or the time is up (false).
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        size_t seen = 0;
        const auto deadline = Clock::now() + timeout;
        while (true) {
            for (; seen < lines_.size(); ++seen)
                if (match(lines_[seen])) return true;
            if (eof_) return false;
            // A timeout ends the wait only when no unseen line is left; otherwise the loop scans
            // once more.
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && seen == lines_.size()) return false;
        }
    }
    // Polls `ready` every millisecond while the child runs.
    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (ready()) return true;
            {
                std::lock_guard lock(mutex_);
                // Asks one last time, since the child may have met the condition just before its
                // output ended.
                if (eof_) return ready();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Kill(int sig) {
        // Once reaped, the id may belong to another process, so nothing is sent.
        if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
    }
    // The exit status; -signal when killed.
    int Wait() {
        if (pid_ <= 0) return -1000;
        if (!reaped_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
            // Exit code 3 gives 3, death by SIGKILL gives -9.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -999;
        }
        // Must run without mutex_, which the reader needs to finish.
        if (reader_.joinable()) reader_.join();
        return status_;
    }
    std::string Output() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }
    std::string LastLineWith(const std::string& fragment) {
        std::lock_guard lock(mutex_);
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
            if (it->find(fragment) != std::string::npos) return *it;
        return {};
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool eof_ = false;
};

// A kvbdev http server on the test's root, stopped with the object.
struct Server {
    std::unique_ptr<Child> child;
    std::string url;
    Server(const std::string& root, const std::vector<std::string>& extra) {
        // Port 0 lets the system pick a free port, so servers can run side by side.
        std::vector<std::string> args{BinaryDir() + "/kvbdev", "http", "--root", root, "--port", "0", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        child = std::make_unique<Child>(args);
        std::string line;
        child->WaitForLine(
            [&](const std::string& l) {
                if (l.rfind("listening on http://127.0.0.1:", 0) != 0) return false;
                line = l;
                return true;
            },
            std::chrono::seconds(10));
        // Stays empty when no address line came within ten seconds; callers test for that.
        if (!line.empty()) url = line.substr(std::string("listening on ").size());
    }
    ~Server() {
        child->Kill(SIGTERM);
        child->Wait();
    }
};

}  // namespace childproc
