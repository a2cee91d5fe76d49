#pragma once
// What a frame costs the machine: the process's CPU time (user and system, every thread) over a
// window of the run, divided by the frames run in it, with each thread's share. `kvbshell run
// --frame-cost FROM:FOR` and `kvbshell idle-loop` print it (docs/frame-cost.md).
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Engine;

struct ThreadCpu {
    int tid = 0;
    std::string name;  // the thread's name in /proc (the program's name unless the thread set one)
    double seconds = 0;
};

// The CPU time this process has used so far, in seconds, and each live thread's.
struct CpuSnapshot {
    double wall = 0;  // the monotonic clock
    double total = 0;
    double user = 0;
    double system = 0;
    std::vector<ThreadCpu> threads;
};
CpuSnapshot ReadCpuSnapshot();

struct FrameCostReport {
    long long frames = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0, userSeconds = 0, systemSeconds = 0;
    // Per thread over the window, most first; threads of one name are added up under it. A thread
    // that ended inside the window is counted under "(ended threads)".
    std::vector<ThreadCpu> threads;
    bool complete = true;  // false: the run ended before the window did

    double MicrosPerFrame(double seconds) const { return frames > 0 ? seconds * 1e6 / static_cast<double>(frames) : 0; }
    // "frame cost: 61.3 µs CPU per frame ..." and a second line with the threads.
    std::string Format() const;
};

// "FROM:FOR" or "FROM" (seconds of real time; FOR 0 or left out: to the end of the run). Returns the
// reason when the text is not such a window.
std::optional<std::string> ParseFrameCostWindow(const std::string& text, double& from, double& span);

// The difference of two snapshots over `frames` frames.
FrameCostReport CompareSnapshots(const CpuSnapshot& start, const CpuSnapshot& end, long long frames);

// Opens its window at the end of the first frame whose real time reaches `from` seconds and closes
// it at the end of the first frame that reaches `from + span` (span 0: the end of the run). It reads
// the CPU clocks only at those two frames.
class FrameCostMeter {
public:
    FrameCostMeter(double from, double span) : from_(from), span_(span) {}
    void Install(Engine& engine);
    // The report, once the window has opened (closed at the last frame when the run ended first).
    std::optional<FrameCostReport> Finish();
    bool opened() const { return opened_; }
    bool closed() const { return report_.has_value(); }

    // Called at the end of every frame with the frame's real time (the hook does this).
    void OnFrameEnd(double realtime);

private:
    double from_, span_;
    bool opened_ = false;
    double openedAt_ = 0;
    long long frames_ = 0;
    CpuSnapshot start_;
    std::optional<FrameCostReport> report_;
};

}  // namespace engine
