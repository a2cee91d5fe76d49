#pragma once
// The thread that runs every resource download's HTTP transfer: libcurl easy handles driven by one
// multi handle, so finished transfers leave their connections for the next file to reuse. The
// worker enforces the waits of a download: the response must arrive within the wait from the
// moment the request was issued, after it every block of body bytes (and the end of the stream)
// within the wait of the previous one, and the whole body by its deadline: the wait plus its size
// at the minimum rate, so a server dribbling single bytes cannot hold a slot forever. A transfer
// that misses a wait is reported and aborted at once.
//
// Thread rule: Submit from any thread; everything else happens on the worker thread. Stop (or the
// destructor) aborts whatever still runs, without reporting it, and joins the thread.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/net/web_rules.h"
#include "update/download/response_header_scanner.h"

namespace ResUpdate {

class ThreadDownloader;
class DownloadFeed;

struct DownloadTransfer {
    DownloadTransfer() = default;
    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    std::shared_ptr<ThreadDownloader> owner;
    std::shared_ptr<DownloadFeed> feed;  // told when the transfer ends, so it can start the next
    uint64_t generation = 0;
    bool isPost = false;
    std::chrono::steady_clock::time_point issuedAt;
    // The waits of the web rules the request was prepared under (engine/net/web_rules.h).
    engine::WebRules rules;

    // Worker-side state.
    bool responded = false;  // the final response has been handed to the owner
    ResponseHeaderScanner headers;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point bodyDeadline = std::chrono::steady_clock::time_point::max();
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

class DownloadTransferWorker {
public:
    DownloadTransferWorker();
    ~DownloadTransferWorker();
    DownloadTransferWorker(const DownloadTransferWorker&) = delete;
    DownloadTransferWorker& operator=(const DownloadTransferWorker&) = delete;

    // Prepares an easy handle for `url` under the program's web rules (engine/net/web_rules.h:
    // trust, proxy, redirects never from https to http) with the worker's callbacks. Null with the
    // reason when libcurl refuses.
    static std::unique_ptr<DownloadTransfer> Prepare(const std::string& url, const engine::WebRules& rules, std::string& why);

    // Hands a prepared transfer to the worker (starting the thread on first use). False once the
    // worker is stopped or cannot start; the transfer is then dropped.
    bool Submit(std::unique_ptr<DownloadTransfer> transfer);
    void Stop();

    // Transfers currently owned by the worker (tests).
    size_t activeCount() const;

private:
    void Run();
    void Remove(CURL* easy);
    // A transfer has left the worker: its feed frees the slot and starts the next staged request.
    void Released(const std::shared_ptr<DownloadFeed>& feed);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<DownloadTransfer>> pending_;
    bool stop_ = false;
    bool started_ = false;
    CURLM* multi_ = nullptr;
    std::thread thread_;
    // Worker thread only.
    std::unordered_map<CURL*, std::unique_ptr<DownloadTransfer>> running_;
    std::atomic<size_t> active_{0};
};

}  // namespace ResUpdate
