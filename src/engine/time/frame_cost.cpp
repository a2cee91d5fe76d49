/*
 * Measures the CPU time a stretch of frames costs by taking the difference of two readings of the
 * process's clocks. The frame hook opens the window with one snapshot, counts the frames that
 * follow, and takes a second snapshot when the span has passed or when Finish is called first.
 * CompareSnapshots turns the pair into a report, with thread times summed by name, and Format
 * prints it per frame. The meter makes one report: once it exists, later frames change nothing.
 */
#include "engine/time/frame_cost.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "engine/engine.h"

namespace engine {

namespace {
double Seconds(const timespec& ts) { return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9; }
double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

// The CPU clock of one thread of this process, as the C library builds it for pthread_getcpuclockid
// (the kernel's per-thread scheduler clock): nanosecond resolution, where /proc's tick counts have 10 ms.
clockid_t ThreadCpuClock(int tid) {
    constexpr unsigned kPerThreadSchedClock = 2 | 4;
    // The complement of the id sits above three low bits that hold the clock kind. For tid 1, ~1
    // is -2, shifted it is -16, and with 6 or-ed in the clock id is -10. The shift is done on an
    // unsigned value because the complement is negative as an int.
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | kPerThreadSchedClock);
}

// A thread can end between being listed and having its name read; the open or read then yields
// nothing and the name becomes "?".
std::string ThreadName(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
    std::string name;
    if (std::FILE* f = std::fopen(path, "re")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f)) name = buf;
        std::fclose(f);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name.empty() ? "?" : name;
}
}  // namespace

// "8:10" gives from 8 and span 10, and "8" alone gives span 0. "8:" is refused, since a colon
// demands a second number, and so is "1.2.3", where strtod stops at the second dot.
std::optional<std::string> ParseFrameCostWindow(const std::string& text, double& from, double& span) {
    const auto colon = text.find(':');
    const std::string a = text.substr(0, colon), b = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    auto number = [](const std::string& s, double& out) {
        if (s.empty() || s.size() > 32) return false;
        char* end = nullptr;
        out = std::strtod(s.c_str(), &end);
        // Plain decimal seconds only: no "inf", "nan" or hexadecimal forms.
        return end == s.c_str() + s.size() && s.find_first_not_of("0123456789.") == std::string::npos && out < 1e9;
    };
    double f = 0, d = 0;
    if (!number(a, f) || (colon != std::string::npos && !number(b, d)))
        return "\"" + text + "\" is not FROM:FOR (seconds, e.g. 8:10)";
    // Written only once both parts have parsed, so a refused text leaves the caller's values as
    // they were.
    from = f;
    span = d;
    return std::nullopt;
}

CpuSnapshot ReadCpuSnapshot() {
    CpuSnapshot s;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    s.wall = Seconds(ts);
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            const int tid = std::atoi(e->d_name);
            // The "." and ".." entries read as 0 and are skipped here.
            if (tid <= 0) continue;
            timespec cpu{};
            if (clock_gettime(ThreadCpuClock(tid), &cpu) != 0) continue;  // it ended meanwhile
            s.threads.push_back({tid, ThreadName(tid), Seconds(cpu)});
        }
        closedir(dir);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    s.total = Seconds(ts);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    s.user = Seconds(ru.ru_utime);
    s.system = Seconds(ru.ru_stime);
    return s;
}

// Threads are matched by tid, then merged by name. Say thread 7 goes from 1.0 to 1.5 s and a new
// thread 9 of the same name shows 0.2 s: that name gets 0.7 s. If the process total rose by 1.0 s,
// the other 0.3 s goes to the ended threads.
FrameCostReport CompareSnapshots(const CpuSnapshot& start, const CpuSnapshot& end, long long frames) {
    FrameCostReport r;
    r.frames = frames;
    r.wallSeconds = end.wall - start.wall;
    r.cpuSeconds = end.total - start.total;
    r.userSeconds = end.user - start.user;
    r.systemSeconds = end.system - start.system;
    std::map<int, double> before;
    for (const auto& t : start.threads) before[t.tid] = t.seconds;
    std::map<std::string, double> byName;
    double seen = 0;
    for (const auto& t : end.threads) {
        auto it = before.find(t.tid);
        const double used = t.seconds - (it == before.end() ? 0.0 : it->second);  // a new thread: all of it
        byName[t.name] += used;
        seen += used;
    }
    // A row can stand for several threads, so its tid stays 0.
    for (auto& [name, seconds] : byName) r.threads.push_back({0, name, seconds});
    // Threads gone by the end took their time with them; what the process total has beyond the
    // live threads is theirs (clock reads a few microseconds apart leave a little noise).
    if (const double ended = r.cpuSeconds - seen; ended > 1e-4) r.threads.push_back({0, "(ended threads)", ended});
    std::sort(r.threads.begin(), r.threads.end(), [](const ThreadCpu& a, const ThreadCpu& b) {
        // Equal times fall back to the name, which keeps the order the same from run to run.
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.name < b.name;
    });
    return r;
}

std::string FrameCostReport::Format() const {
    if (frames <= 0) return "frame cost: no frames measured";
    std::string out = fmt::format(
        "frame cost: {:.1f} µs CPU per frame (user {:.1f}, system {:.1f}), all threads, over {} frames in {:.2f} s "
        "({:.1f} frames/s){}\n  by thread, µs per frame:",
        MicrosPerFrame(cpuSeconds), MicrosPerFrame(userSeconds), MicrosPerFrame(systemSeconds), frames, wallSeconds,
        wallSeconds > 0 ? static_cast<double>(frames) / wallSeconds : 0.0,
        complete ? "" : " (the run ended before the window did)");
    for (const auto& t : threads) out += fmt::format(" {} {:.1f};", t.name, MicrosPerFrame(t.seconds));
    // Drops the semicolon after the last thread.
    if (!threads.empty()) out.pop_back();
    return out;
}

void FrameCostMeter::Install(Engine& engine) {
    // The hook holds this meter and the engine by address, so both must stay alive and in place
    // for as long as the hook can run.
    engine.AddFrameHook(FramePhase::EndOfFrame, [this, &engine] { OnFrameEnd(engine.time().realtimeSinceStartup); });
}

void FrameCostMeter::OnFrameEnd(double realtime) {
    if (report_) return;
    if (!opened_) {
        if (realtime < from_) return;
        opened_ = true;
        openedAt_ = realtime;
        start_ = ReadCpuSnapshot();
        return;
    }
    // The opening frame returned above uncounted because its work came before the first snapshot.
    // The closing frame is counted before the second one is taken, so the frames and the CPU time
    // cover the same stretch.
    ++frames_;
    if (span_ > 0 && realtime - openedAt_ >= span_) report_ = CompareSnapshots(start_, ReadCpuSnapshot(), frames_);
}

// Empty if the window never opened. A window still open is closed here, and counts as complete
// only when it had no set span; calling again returns the same report.
std::optional<FrameCostReport> FrameCostMeter::Finish() {
    if (!report_ && opened_) {
        report_ = CompareSnapshots(start_, ReadCpuSnapshot(), frames_);
        report_->complete = span_ <= 0;
    }
    return report_;
}

}  // namespace engine
