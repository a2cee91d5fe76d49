#include "engine/log/logger.h"

#include <execinfo.h>
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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
    std::string stack = trace == StackTraceLogType::None ? std::string() : CaptureStackTrace(3);
    for (auto& sink : sinks) sink->Write(type, condition, stack);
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
        (*listener.fn)(condition, stack, type);
    }
}

LogConnection Logger::AddListener(LogListener listener) {
    std::lock_guard lock(mutex_);
    int id = nextListenerId_++;
    auto calls = std::make_shared<int>(0);
    listeners_.push_back({id, std::make_shared<LogListener>(std::move(listener)), calls});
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
std::mutex g_consoleMutex;
}  // namespace

void ConsoleLogSink::SetQuiet(bool quiet) { g_consoleQuiet = quiet; }

void ConsoleLogSink::Write(LogType type, const std::string& condition, const std::string& stackTrace) {
    if (g_consoleQuiet) return;
    std::lock_guard lock(g_consoleMutex);
    const char* prefix = "";
    switch (type) {
        case LogType::Warning: prefix = "Warning: "; break;
        case LogType::Error: prefix = "Error: "; break;
        case LogType::Assert: prefix = "Assert: "; break;
        case LogType::Exception: prefix = "Exception: "; break;
        case LogType::Log: break;
    }
    std::fprintf(stderr, "%s%s\n", prefix, condition.c_str());
    if (!stackTrace.empty() && type != LogType::Log) std::fprintf(stderr, "%s", stackTrace.c_str());
}

FileLogSink::FileLogSink(const std::string& path) { file_ = std::fopen(path.c_str(), "a"); }

FileLogSink::~FileLogSink() {
    if (file_) std::fclose(file_);
}

void FileLogSink::Write(LogType type, const std::string& condition, const std::string& stackTrace) {
    if (!file_) return;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard lock(mutex_);
    std::fprintf(file_, "%s.%03d [%s] %s\n", stamp, static_cast<int>(ms), LogTypeName(type), condition.c_str());
    if (!stackTrace.empty()) std::fprintf(file_, "%s", stackTrace.c_str());
    std::fflush(file_);
}

Logger& Debug::logger() {
    static Logger logger;
    return logger;
}

std::string CaptureStackTrace(int skipFrames) {
    void* frames[32];
    int count = backtrace(frames, 32);
    char** symbols = backtrace_symbols(frames, count);
    std::string out;
    for (int i = skipFrames; i < count && symbols; ++i) {
        std::string line = symbols[i];
        // "binary(mangled+0x12) [0x...]": demangle the function part when we can.
        auto open = line.find('(');
        auto plus = line.find('+', open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            std::string mangled = line.substr(open + 1, plus - open - 1);
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            if (status == 0 && demangled) line = demangled;
            std::free(demangled);
        }
        out += "  at " + line + "\n";
    }
    std::free(symbols);
    return out;
}

}  // namespace engine
