#include "engine/log/logger.h"

#include "engine/log/source_frames.h"

#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include <fmt/format.h>

namespace engine {

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

LogConnection& LogConnection::operator=(LogConnection&& other) noexcept {
    if (this != &other) {
        Disconnect();
        disconnect_ = std::move(other.disconnect_);
        other.disconnect_ = nullptr;
    }
    return *this;
}

void LogConnection::Disconnect() {
    if (disconnect_) {
        auto fn = std::move(disconnect_);
        disconnect_ = nullptr;
        fn();
    }
}

Logger::Logger() : console_(std::make_shared<ConsoleLogSink>()) { sinks_.push_back(console_); }

bool Logger::logEnabled() const { std::lock_guard lock(mutex_); return enabled_; }
void Logger::setLogEnabled(bool enabled) { std::lock_guard lock(mutex_); enabled_ = enabled; }
LogType Logger::filterLogType() const { std::lock_guard lock(mutex_); return filter_; }
void Logger::setFilterLogType(LogType type) { std::lock_guard lock(mutex_); filter_ = type; }

bool Logger::IsLogTypeAllowed(LogType type) const {
    std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    if (type == LogType::Exception) return true;
    if (filter_ == LogType::Exception) return true;
    return static_cast<int>(type) <= static_cast<int>(filter_);
}

StackTraceLogType Logger::GetStackTraceLogType(LogType type) const {
    std::lock_guard lock(mutex_);
    return stackTrace_[static_cast<int>(type)];
}

void Logger::SetStackTraceLogType(LogType type, StackTraceLogType value) {
    std::lock_guard lock(mutex_);
    stackTrace_[static_cast<int>(type)] = value;
}

namespace {
// Listener calls under way on this thread (innermost last), so that a listener disconnecting itself
// does not wait for its own call.
thread_local std::vector<const int*> t_listenerCalls;
}  // namespace

void Logger::Log(LogType type, std::string_view message) {
    if (!IsLogTypeAllowed(type)) return;
    std::vector<ListenerEntry> listeners;
    std::vector<std::shared_ptr<LogSink>> sinks;
    StackTraceLogType trace;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
        sinks = sinks_;
        trace = stackTrace_[static_cast<int>(type)];
    }
    std::string condition(message);
    // Taking the return addresses is cheap; naming them is not: it is done here only for a
    // listener or sink that needs the text now, and otherwise left to the sinks that name frames
    // on a thread of their own.
    std::string stack;
    std::vector<void*> frames;
    if (trace != StackTraceLogType::None) {
        bool textWanted = false, framesWanted = false;
        for (auto& listener : listeners) textWanted = textWanted || listener.wantsTrace;
        for (auto& sink : sinks)
            if (sink->WantsStackTrace(type)) (sink->NamesFramesItself() ? framesWanted : textWanted) = true;
        if (textWanted || framesWanted) frames = CaptureStackFrames(1);
        if (textWanted) stack = SymbolizeStackFrames(frames);
    }
    for (auto& sink : sinks) {
        if (stack.empty() && !frames.empty() && sink->NamesFramesItself() && sink->WantsStackTrace(type))
            sink->WriteFrames(type, condition, frames);
        else
            sink->Write(type, condition, stack);
    }
    static const std::string kNoTrace;
    for (auto& listener : listeners) {
        {
            // Counted under the lock together with the check, so a Disconnect that has returned is
            // never followed by a call.
            std::lock_guard lock(mutex_);
            if (std::none_of(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) { return e.id == listener.id; }))
                continue;
            ++*listener.calls;
        }
        t_listenerCalls.push_back(listener.calls.get());
        struct Done {
            Logger& logger;
            int& calls;
            ~Done() {
                t_listenerCalls.pop_back();
                std::lock_guard lock(logger.mutex_);
                --calls;
                logger.callsDone_.notify_all();
            }
        } done{*this, *listener.calls};
        (*listener.fn)(condition, listener.wantsTrace ? stack : kNoTrace, type);
    }
}

void LogSink::WriteFrames(LogType type, const std::string& condition, std::vector<void*> frames) {
    Write(type, condition, SymbolizeStackFrames(frames));
}

LogConnection Logger::AddListener(LogListener listener, bool wantsStackTrace) {
    std::lock_guard lock(mutex_);
    int id = nextListenerId_++;
    auto calls = std::make_shared<int>(0);
    listeners_.push_back({id, std::make_shared<LogListener>(std::move(listener)), calls, wantsStackTrace});
    return LogConnection([this, id, calls] {
        std::unique_lock lock(mutex_);
        std::erase_if(listeners_, [id](const ListenerEntry& e) { return e.id == id; });
        // Calls of this listener on this thread (it disconnects itself, maybe nested) cannot finish
        // first; every other one is waited for.
        const int own = static_cast<int>(std::count(t_listenerCalls.begin(), t_listenerCalls.end(), calls.get()));
        callsDone_.wait(lock, [&] { return *calls <= own; });
    });
}

void Logger::AddSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void Logger::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, sink);
}

void Logger::ResetToDefaults() {
    std::lock_guard lock(mutex_);
    enabled_ = true;
    filter_ = LogType::Log;
    for (auto& t : stackTrace_) t = StackTraceLogType::ScriptOnly;
    sinks_.clear();
    sinks_.push_back(console_);
}

namespace {
std::atomic<bool> g_consoleQuiet{false};
std::atomic<bool> g_consoleTraces{false};
std::mutex g_consoleMutex;
}  // namespace

void ConsoleLogSink::SetQuiet(bool quiet) { g_consoleQuiet = quiet; }

namespace {
std::mutex g_beforeWriteMutex;
std::function<void()> g_beforeWrite;
}  // namespace

void ConsoleLogSink::SetBeforeWrite(std::function<void()> hook) {
    std::lock_guard lock(g_beforeWriteMutex);
    g_beforeWrite = std::move(hook);
}

void ConsoleLogSink::BeforeOtherOutput() {
    std::lock_guard lock(g_beforeWriteMutex);
    if (g_beforeWrite) g_beforeWrite();
}
void ConsoleLogSink::SetShowStackTraces(bool show) { g_consoleTraces = show; }

bool ConsoleLogSink::WantsStackTrace(LogType type) const {
    return !g_consoleQuiet && g_consoleTraces && type != LogType::Log;
}

void ConsoleLogSink::Write(LogType type, const std::string& condition, const std::string& stackTrace) {
    if (g_consoleQuiet) return;
    std::FILE* out = out_ ? out_ : stderr;
    BeforeOtherOutput();
    std::lock_guard lock(g_consoleMutex);
    const char* prefix = "";
    switch (type) {
        case LogType::Warning: prefix = "Warning: "; break;
        case LogType::Error: prefix = "Error: "; break;
        case LogType::Assert: prefix = "Assert: "; break;
        case LogType::Exception: prefix = "Exception: "; break;
        case LogType::Log: break;
    }
    std::fprintf(out, "%s%s\n", prefix, condition.c_str());
    if (!stackTrace.empty() && WantsStackTrace(type)) std::fprintf(out, "%s", stackTrace.c_str());
    std::fflush(out);
}

namespace {

std::string StampNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    return fmt::format("{}.{:03}", stamp, static_cast<int>(ms));
}

}  // namespace

FileLogSink::FileLogSink(const std::string& path) {
    file_ = std::fopen(path.c_str(), "ae");
    if (!file_) {
        openError_ = std::strerror(errno);
        return;
    }
    writer_ = std::thread([this] { WriterLoop(); });
    pthread_setname_np(writer_.native_handle(), "kvb-log-writer");  // named in profiles and debuggers
}

FileLogSink::~FileLogSink() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();  // the writer empties the queue first
    if (file_) std::fclose(file_);
}

void FileLogSink::Write(LogType type, const std::string& condition, const std::string& stackTrace) {
    if (!file_) return;
    Enqueue({StampNow(), type, condition, stackTrace, {}});
}

void FileLogSink::WriteFrames(LogType type, const std::string& condition, std::vector<void*> frames) {
    if (!file_) return;
    Enqueue({StampNow(), type, condition, std::string(), std::move(frames)});
}

void FileLogSink::Enqueue(Line line) {
    // An error may be the last line before a crash: it (and everything before it) is written
    // before the call returns.
    const bool durable = line.type == LogType::Error || line.type == LogType::Assert || line.type == LogType::Exception;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kMaxQueued || stop_; });
    // The writer waits only on an empty queue: waking it for every line would cost a system call each.
    const bool wasEmpty = queue_.empty();
    queue_.push_back(std::move(line));
    const uint64_t mine = ++queuedCount_;
    if (wasEmpty) wake_.notify_one();
    if (durable) written_.wait(lock, [&] { return writtenCount_ >= mine; });
}

std::string FileLogSink::writeError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

void FileLogSink::Flush() {
    std::unique_lock lock(mutex_);
    const uint64_t target = queuedCount_;
    written_.wait(lock, [&] { return writtenCount_ >= target || !writer_.joinable(); });
}

void FileLogSink::WriterLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return !queue_.empty() || stop_; });
        if (queue_.empty()) return;  // stopped, and everything is written
        Line line = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        room_.notify_one();
        if (line.trace.empty() && !line.frames.empty()) line.trace = SymbolizeStackFrames(line.frames);
        bool ok = std::fprintf(file_, "%s [%s] %s\n", line.stamp.c_str(), LogTypeName(line.type), line.condition.c_str()) >= 0;
        if (!line.trace.empty()) ok = std::fprintf(file_, "%s", line.trace.c_str()) >= 0 && ok;
        ok = std::fflush(file_) == 0 && ok;
        const int err = errno;
        if (!ok) std::clearerr(file_);
        lock.lock();
        if (!ok && writeError_.empty()) writeError_ = std::strerror(err ? err : EIO);
        ++writtenCount_;
        written_.notify_all();
    }
}

Logger& Debug::logger() {
    static Logger logger;
    return logger;
}

namespace {

// The process's modules and their debug information, read on the first trace that is written and
// kept: libdw is not safe for concurrent use of one session, so every lookup holds the lock.
class Symbolizer {
public:
    static Symbolizer& Instance() {
        static auto* s = new Symbolizer;  // used by loggers running during exit
        return *s;
    }

    // One line per function at that address, innermost first: a call inlined into its caller
    // names the inlined function at its own line, then the caller at the call's line.
    std::vector<std::string> Describe(void* frame) {
        std::lock_guard lock(mutex_);
        // The same call sites log again and again: their text is kept (bounded, for long sessions).
        if (auto it = described_.find(frame); it != described_.end()) return it->second;
        std::vector<std::string> lines = Lookup(frame);
        if (described_.size() < kMaxDescribed) described_.emplace(frame, lines);
        return lines;
    }

private:
    static constexpr size_t kMaxDescribed = 8192;

    std::vector<std::string> Lookup(void* frame) {
        // A return address points after the call; one byte back is inside the calling line.
        const auto address = static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(frame)) - 1;
        const std::vector<dwarf::SourceFrame> frames = dwarf::FramesAt(Find(address), address);
        std::vector<std::string> lines;
        for (const auto& [function, location] : frames) {
            // Nothing names a lone frame: its address does.
            std::string name = !function.empty() ? function : frames.size() == 1 ? fmt::format("{:#x}", address + 1) : "??";
            lines.push_back(location.empty() ? name : name + " (" + location + ")");
        }
        return lines;
    }

    Dwfl_Module* Find(Dwarf_Addr address) {
        if (!dwfl_) {
            if (failed_) return nullptr;
            dwfl_ = dwfl_begin(&callbacks_);
            if (!dwfl_ || !Report(false)) {
                if (dwfl_) dwfl_end(dwfl_);
                dwfl_ = nullptr;
                failed_ = true;
                return nullptr;
            }
        }
        Dwfl_Module* module = dwfl_addrmodule(dwfl_, address);
        // A library loaded after the first trace: report the modules again once.
        if (!module && Report(true)) module = dwfl_addrmodule(dwfl_, address);
        return module;
    }
    bool Report(bool keepOld) {
        if (keepOld) dwfl_report_begin_add(dwfl_);
        else dwfl_report_begin(dwfl_);
        int rc = dwfl_linux_proc_report(dwfl_, getpid());
        return dwfl_report_end(dwfl_, nullptr, nullptr) == 0 && rc == 0;
    }

    std::mutex mutex_;
    std::unordered_map<void*, std::vector<std::string>> described_;
    char* debuginfoPath_ = nullptr;
    Dwfl_Callbacks callbacks_{dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &debuginfoPath_};
    Dwfl* dwfl_ = nullptr;
    bool failed_ = false;
};

// The logger's own frames (the log call, its wrappers, the capture) say nothing about the caller.
bool IsLoggerFrame(const std::string& text) {
    for (const char* own : {"engine::Logger::", "engine::Debug::", "engine::CaptureStack", "engine::SymbolizeStack"})
        if (text.rfind(own, 0) == 0) return true;
    return false;
}

}  // namespace

std::vector<void*> CaptureStackFrames(int skipFrames) {
    void* frames[48];
    int count = backtrace(frames, 48);
    int first = std::min(count, std::max(0, skipFrames) + 1);  // +1: this function
    return std::vector<void*>(frames + first, frames + count);
}

namespace {
thread_local size_t t_symbolizedFrames = 0;
}  // namespace

size_t SymbolizedFramesOnThisThread() { return t_symbolizedFrames; }

std::string SymbolizeStackFrames(const std::vector<void*>& frames) {
    t_symbolizedFrames += frames.size();
    std::string out;
    bool leading = true;
    for (void* frame : frames) {
        for (const std::string& text : Symbolizer::Instance().Describe(frame)) {
            if (leading && IsLoggerFrame(text)) continue;
            leading = false;
            out += "  at " + text + "\n";
            // What runs before main (the C library's start-up) says nothing about the caller.
            if (text.rfind("main (", 0) == 0) return out;
        }
    }
    return out;
}

std::string CaptureStackTrace(int skipFrames) { return SymbolizeStackFrames(CaptureStackFrames(skipFrames + 1)); }

}  // namespace engine
