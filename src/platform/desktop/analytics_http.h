#pragma once
// Analytics events posted to a collector: batches of JSON lines (analytics_sink.h), one POST per
// batch with Content-Type application/x-ndjson and the header "X-Batch-Seq" (the first event's
// number; a collector that sees a number twice got a retry of a batch it already has).
//
// Nothing is sent while `consent` answers false: events wait in a bounded queue (past `capacity`
// the oldest goes, counted in dropped()). A batch that fails (no connection, a time-out, a 5xx,
// 408 or 429) stays at the head of the queue and is sent again after a back-off that doubles from
// `firstBackoff` up to `maxBackoff`; a batch the collector refuses (another 4xx) is dropped with an
// error line, since sending it again would block every later event. Events still queued when the
// sink stops are spooled to a file and sent by the next sink (`spoolPath`).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/analytics/analytics_sink.h"

namespace platform::desktop {

class HttpSink : public analytics::Sink {
public:
    struct Options {
        std::string url;  // http:// or https:// only
        size_t capacity = 10000;
        size_t batchSize = 100;
        std::chrono::milliseconds firstBackoff{1000};
        std::chrono::milliseconds maxBackoff{60000};
        std::chrono::milliseconds requestTimeout{10000};
        // Asked before every send, on the sender thread.
        std::function<bool()> consent;
        // How a back-off is waited out; default: a wait that Stop() ends early. Tests step it.
        std::function<void(std::chrono::milliseconds)> backoffWait;
        // How long the sender sleeps before asking for consent again when it was refused.
        std::chrono::milliseconds consentRecheck{1000};
        // Where events still queued when the sink stops are kept (JSON lines) and taken back from
        // when the next sink starts; empty: they go with the process.
        std::string spoolPath;
    };

    // Throws std::invalid_argument for a URL that is not http(s).
    explicit HttpSink(Options options);
    // Stops the sender (a post in flight is abandoned and stays queued) and spools what is left.
    ~HttpSink() override;

    void Record(analytics::Event event) override;
    // Waits until the queue is empty, or a send has failed since the call, or consent is missing.
    void Flush() override;
    // Makes the sender look again now (after consent was given, for example).
    void Wake();

    uint64_t sent() const;
    uint64_t dropped() const;
    uint64_t failures() const;
    size_t queued() const;

private:
    struct Item {
        uint64_t seq;
        std::string line;
    };
    void Run();
    void LoadSpool();
    void SaveSpool();
    // The HTTP status, or 0 for a transport failure (with `error`).
    long Post(const std::string& body, uint64_t firstSeq, std::string& error);
    void WaitBackoff(std::chrono::milliseconds d);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable settled_;
    std::deque<Item> queue_;
    uint64_t nextSeq_ = 1;
    uint64_t sent_ = 0;
    uint64_t dropped_ = 0;
    uint64_t failures_ = 0;
    bool stop_ = false;
    bool waitingForConsent_ = false;
    std::atomic<bool> abort_{false};  // ends a transfer in flight when the sink stops
    std::thread thread_;
};

}  // namespace platform::desktop
