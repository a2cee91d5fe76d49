#pragma once
// Internal to web requests: the one worker thread that runs every HTTP(S) transfer through
// libcurl's multi interface, and what passes between it and the main thread.
//
// The worker owns each transfer outright (its copy of the request, its buffers, its curl handle).
// It knows the request only by a weak reference, which it never locks: it posts the outcome to the
// mailbox of the engine that sent the request, and the main thread locks the reference when it
// takes the outcome. Commands (add, cancel) reach the worker through a queue under a lock followed by
// curl_multi_wakeup; the worker never calls out while holding that lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/net/web_request.h"
#include "engine/net/web_rules.h"

namespace engine {
class Engine;
}

namespace engine::webdetail {

// Written by the worker while a transfer runs, read by the request's progress getters.
struct Progress {
    std::atomic<uint64_t> downloaded{0};
    std::atomic<int64_t> downloadTotal{-1};  // -1 = not announced (yet)
    std::atomic<uint64_t> uploaded{0};
    std::atomic<int64_t> uploadTotal{-1};
};

struct Outcome {
    uint64_t id = 0;
    std::weak_ptr<WebRequest> owner;
    WebRequestResult result = WebRequestResult::ConnectionError;
    long responseCode = 0;
    std::string error;
    std::string detail;
    std::vector<uint8_t> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One per live engine: outcomes wait here for the engine's next input phase.
struct Mailbox {
    // Any thread.
    void Post(Outcome outcome);
    std::vector<Outcome> Take();

    // Main thread only: the engine it belongs to and the requests in flight there.
    Engine* engine = nullptr;
    std::unordered_map<uint64_t, std::weak_ptr<WebRequest>> inflight;

private:
    std::mutex mutex_;
    std::vector<Outcome> outcomes_;
};

struct TransferJob {
    uint64_t id = 0;
    std::string method;          // "GET", "HEAD", "POST", "PUT"
    std::string url;
    std::vector<std::string> headerLines;  // "Name: value"
    std::string body;
    bool hasBody = false;
    long timeoutSeconds = 0;     // 0 = none
    long redirectLimit = 32;
    WebRules rules;              // trust, proxy and redirect rules, read when the request was sent
    uint64_t maxBytes = 0;
    std::shared_ptr<Progress> progress;
    std::shared_ptr<Mailbox> mailbox;
    std::weak_ptr<WebRequest> owner;
};

// False once the process is exiting (the worker is gone for good).
bool SubmitTransfer(TransferJob job);
void CancelTransfer(uint64_t id);
void CancelTransfers(std::shared_ptr<const Mailbox> mailbox);
// Stops and joins the worker; the next SubmitTransfer starts a fresh one.
void ShutdownWorker();
bool WorkerRunning();

}  // namespace engine::webdetail
