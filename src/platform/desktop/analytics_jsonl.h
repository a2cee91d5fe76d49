#pragma once
// The desktop's analytics record: every event as one JSON line (analytics_sink.h) in
// <dir>/events.jsonl, written by a thread of its own. When the file reaches `maxBytes` it becomes
// events.1.jsonl (the older ones move up one number; past `keepFiles` the oldest goes) and a new
// file starts.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/analytics/analytics_sink.h"

namespace platform::desktop {

class JsonLinesSink : public analytics::Sink {
public:
    struct Options {
        std::string directory;               // created when missing
        uint64_t maxBytes = 4 * 1024 * 1024;  // per file before it rotates
        int keepFiles = 5;                   // rotated files kept beside the current one
        size_t maxPending = 200000;          // events waiting for the writer; more are refused
    };
    explicit JsonLinesSink(Options options);
    ~JsonLinesSink() override;  // writes what is pending, then stops

    void Record(analytics::Event event) override;
    void Flush() override;

    std::string currentPath() const { return options_.directory + "/events.jsonl"; }
    uint64_t written() const;
    uint64_t dropped() const;

private:
    void Run();
    void WriteBatch(std::vector<analytics::Event>& batch);
    void Rotate();
    bool OpenFile();

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<analytics::Event> pending_;
    uint64_t recorded_ = 0;
    uint64_t written_ = 0;
    uint64_t dropped_ = 0;
    bool stop_ = false;
    bool failedReported_ = false;

    std::FILE* file_ = nullptr;  // writer thread only
    uint64_t fileBytes_ = 0;
    std::string buffer_;
    std::thread thread_;
};

}  // namespace platform::desktop
