#pragma once
// The engine log: severities, a filter, a per-severity stack-trace switch, listeners and sinks.
// Thread rule: every member may be called from any thread. Listeners and sinks are called on the
// logging thread, outside the logger's lock, so a listener may log again. Disconnecting a listener
// waits for its calls running on other threads, so once Disconnect() returns (or the connection
// is destroyed) whatever the listener captured may go; a listener may disconnect itself.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

// Numbered as the engine's scripting API numbers them; the filter compares these values.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };
enum class StackTraceLogType { None = 0, ScriptOnly = 1, Full = 2 };

const char* LogTypeName(LogType type);

using LogListener = std::function<void(const std::string& condition, const std::string& stackTrace, LogType type)>;

// Disconnects its listener when destroyed (or on Disconnect()).
class LogConnection {
public:
    LogConnection() = default;
    explicit LogConnection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    LogConnection(LogConnection&& other) noexcept : disconnect_(std::move(other.disconnect_)) { other.disconnect_ = nullptr; }
    LogConnection& operator=(LogConnection&& other) noexcept;
    LogConnection(const LogConnection&) = delete;
    LogConnection& operator=(const LogConnection&) = delete;
    ~LogConnection() { Disconnect(); }
    void Disconnect();

private:
    std::function<void()> disconnect_;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Whether this sink would write a stack trace of a line of that severity right now. A trace is
    // turned into function names and source lines only when some sink or listener takes it.
    virtual bool WantsStackTrace(LogType type) const { return true; }
    // `stackTrace` is empty when no trace was taken for the line or no sink wanted one.
    virtual void Write(LogType type, const std::string& condition, const std::string& stackTrace) = 0;
    // A sink that names the frames itself, off the logging thread, takes the return addresses of
    // a line whose trace nobody else needed as text (WriteFrames instead of Write).
    virtual bool NamesFramesItself() const { return false; }
    virtual void WriteFrames(LogType type, const std::string& condition, std::vector<void*> frames);
};

class Logger {
public:
    Logger();

    bool logEnabled() const;
    void setLogEnabled(bool enabled);
    LogType filterLogType() const;
    void setFilterLogType(LogType type);
    // Exceptions always pass an enabled logger; the others pass when type <= filter.
    bool IsLogTypeAllowed(LogType type) const;

    StackTraceLogType GetStackTraceLogType(LogType type) const;
    void SetStackTraceLogType(LogType type, StackTraceLogType value);

    void Log(LogType type, std::string_view message);

    // A listener that does not read the stack trace says so: it is handed an empty one, and a line
    // nobody else takes a trace of costs no naming of frames.
    LogConnection AddListener(LogListener listener, bool wantsStackTrace = true);
    void AddSink(std::shared_ptr<LogSink> sink);
    void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // Keeps the console sink only; tests use this to start from a known state.
    void ResetToDefaults();

private:
    mutable std::mutex mutex_;
    bool enabled_ = true;
    LogType filter_ = LogType::Log;
    StackTraceLogType stackTrace_[5] = {StackTraceLogType::ScriptOnly, StackTraceLogType::ScriptOnly,
                                        StackTraceLogType::ScriptOnly, StackTraceLogType::ScriptOnly,
                                        StackTraceLogType::ScriptOnly};
    // `calls`: calls of this listener under way (guarded by mutex_); Disconnect waits for them.
    struct ListenerEntry { int id; std::shared_ptr<LogListener> fn; std::shared_ptr<int> calls; bool wantsTrace; };
    std::vector<ListenerEntry> listeners_;
    std::condition_variable callsDone_;
    int nextListenerId_ = 1;
    std::vector<std::shared_ptr<LogSink>> sinks_;
    std::shared_ptr<LogSink> console_;
};

// Writes "message" lines to stderr (or the stream given); warnings and errors carry a severity
// prefix. Stack traces reach the console only when asked for (SetShowStackTraces), since one per
// error line drowns the messages; the file sink always keeps them.
class ConsoleLogSink : public LogSink {
public:
    explicit ConsoleLogSink(std::FILE* out = nullptr) : out_(out) {}
    bool WantsStackTrace(LogType type) const override;
    void Write(LogType type, const std::string& condition, const std::string& stackTrace) override;
    static void SetQuiet(bool quiet);
    static void SetShowStackTraces(bool show);
    // Called before every console line is written, from the logging thread (a progress line that
    // was left open is closed there). Must not wait on a lock a logging thread may hold. Cleared
    // with an empty function; clearing waits for a call under way.
    static void SetBeforeWrite(std::function<void()> hook);
    // Runs that hook: for console output other than log lines (quiet or not).
    static void BeforeOtherOutput();

private:
    std::FILE* out_;  // none: stderr
};

// Appends time-stamped lines with their stack traces to a file. Lines are stamped when logged and
// written in that order by a writer thread of the sink's own, which also names the frames of each
// trace, so the logging thread never reads debug information for the file. Each line is flushed
// once written; an error, assertion or exception line is in the file (with every line before it)
// when its log call returns, since it may be the last before a crash; Flush() and the destructor
// wait for every line handed over. At most kMaxQueued
// lines wait: past that, logging waits for the writer (a stalled disk slows the game rather than
// filling memory).
class FileLogSink : public LogSink {
public:
    static constexpr size_t kMaxQueued = 4096;

    explicit FileLogSink(const std::string& path);
    ~FileLogSink() override;
    bool isOpen() const { return file_ != nullptr; }
    // Why the file could not be opened; empty when it is open.
    const std::string& openError() const { return openError_; }
    // Why a line could not be written (a full disk, a device that refuses writes); empty while
    // every line written so far reached the file (Flush first for every line handed over). The
    // first failure is kept.
    std::string writeError() const;
    void Write(LogType type, const std::string& condition, const std::string& stackTrace) override;
    bool NamesFramesItself() const override { return true; }
    void WriteFrames(LogType type, const std::string& condition, std::vector<void*> frames) override;
    // Returns once every line handed over before the call is in the file.
    void Flush();

private:
    struct Line {
        std::string stamp;
        LogType type;
        std::string condition;
        std::string trace;
        std::vector<void*> frames;  // named by the writer when `trace` is empty
    };
    void Enqueue(Line line);
    void WriterLoop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;    // the writer: lines or stop
    std::condition_variable room_;    // loggers: the queue has room
    std::condition_variable written_; // Flush: the writer caught up
    std::deque<Line> queue_;
    uint64_t queuedCount_ = 0;   // lines handed over so far
    uint64_t writtenCount_ = 0;  // of those, lines in the file
    bool stop_ = false;
    std::FILE* file_ = nullptr;
    std::string openError_;
    std::string writeError_;
    std::thread writer_;
};

// The process-wide logger and the engine's static logging entry points.
struct Debug {
    static Logger& logger();
    static void Log(std::string_view message) { logger().Log(LogType::Log, message); }
    static void LogWarning(std::string_view message) { logger().Log(LogType::Warning, message); }
    static void LogError(std::string_view message) { logger().Log(LogType::Error, message); }
    static void LogAssertion(std::string_view message) { logger().Log(LogType::Assert, message); }
    static void LogException(std::string_view message) { logger().Log(LogType::Exception, message); }
};

// The native stack trace of the caller, one frame per line ("  at function (file:line)"), with the
// logger's own frames left out. Symbolised from the binary's debug information.
std::string CaptureStackTrace(int skipFrames);

// Return addresses of the caller's stack, innermost first, and their text form. Capturing is cheap;
// symbolising reads debug information (once per process, then cached) and is done only when a
// trace is written.
std::vector<void*> CaptureStackFrames(int skipFrames);
std::string SymbolizeStackFrames(const std::vector<void*>& frames);
// How many frames SymbolizeStackFrames has named on the calling thread (for tests of who does it).
size_t SymbolizedFramesOnThisThread();

}  // namespace engine
