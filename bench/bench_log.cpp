// What a logged warning costs the thread that logs it, with the log file attached as in a run.
//
//   BM_WarningToFileSink     the file sink: the logging thread takes the return addresses and
//                            hands the line to the sink's writer, which names and writes them
//                            (bursts of 1000 lines, the writer drained between them untimed: the
//                            logging thread's cost, not the disk's)
//   BM_WarningNamedInline    a sink that wants the trace as text at once: the frames are named
//                            on the logging thread (addresses already cached after the first)
//   BM_WarningWrittenInline  a sink that names and writes the line with its trace on the logging
//                            thread, flushed per line: what the file sink did before it had a writer
//   BM_WarningNoTrace        the same line with the warning's stack trace switched off
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/log/logger.h"

namespace {

struct DiscardingSink : engine::LogSink {
    void Write(engine::LogType, const std::string&, const std::string& trace) override { benchmark::DoNotOptimize(trace.data()); }
};

struct InlineFileSink : engine::LogSink {
    explicit InlineFileSink(const std::string& path) : file(std::fopen(path.c_str(), "a")) {}
    ~InlineFileSink() override {
        if (file) std::fclose(file);
    }
    void Write(engine::LogType, const std::string& condition, const std::string& trace) override {
        if (!file) return;
        std::fprintf(file, "%s\n%s", condition.c_str(), trace.c_str());
        std::fflush(file);
    }
    std::FILE* file;
};

class LogFile {
public:
    LogFile() {
        char name[] = "/tmp/kvb-bench-log-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) ::close(fd);
        path_ = name;
    }
    ~LogFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void Run(benchmark::State& state, const std::shared_ptr<engine::LogSink>& sink, engine::StackTraceLogType trace,
         engine::FileLogSink* drain = nullptr) {
    auto& logger = engine::Debug::logger();
    logger.ResetToDefaults();
    engine::ConsoleLogSink::SetQuiet(true);
    logger.SetStackTraceLogType(engine::LogType::Warning, trace);
    logger.AddSink(sink);
    int inBurst = 0;
    for (auto _ : state) {
        engine::Debug::LogWarning("[bench] a warning with a stack trace");
        if (drain && ++inBurst == 1000) {
            state.PauseTiming();
            drain->Flush();
            inBurst = 0;
            state.ResumeTiming();
        }
    }
    logger.RemoveSink(sink);
    logger.ResetToDefaults();
    engine::ConsoleLogSink::SetQuiet(false);
}

void BM_WarningToFileSink(benchmark::State& state) {
    LogFile file;
    auto sink = std::make_shared<engine::FileLogSink>(file.path());
    Run(state, sink, engine::StackTraceLogType::ScriptOnly, sink.get());
    sink->Flush();
}
BENCHMARK(BM_WarningToFileSink);

void BM_WarningNamedInline(benchmark::State& state) {
    Run(state, std::make_shared<DiscardingSink>(), engine::StackTraceLogType::ScriptOnly);
}
BENCHMARK(BM_WarningNamedInline);

void BM_WarningWrittenInline(benchmark::State& state) {
    LogFile file;
    Run(state, std::make_shared<InlineFileSink>(file.path()), engine::StackTraceLogType::ScriptOnly);
}
BENCHMARK(BM_WarningWrittenInline);

void BM_WarningNoTrace(benchmark::State& state) {
    Run(state, std::make_shared<DiscardingSink>(), engine::StackTraceLogType::None);
}
BENCHMARK(BM_WarningNoTrace);

}  // namespace
