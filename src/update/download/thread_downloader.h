#pragma once
// One resource download over HTTP(S), run off the main thread.
//
// StartOn() prepares the request (under the web rules read on the main thread when it was queued)
// and hands it to the download transfer worker (one thread driving libcurl for every running
// download), which reports the response, each block of body bytes, the end of the stream and the
// time-outs back here. The main thread only reads the state and the counters, and acts once the
// state is Finished.
//
// Files in force are only ever whole files: the body goes to "<savePath>.tmp" (created without
// following links) and replaces the file at savePath only after the transfer ended cleanly and
// its size and CRC match what was expected. A fresh download that fails removes its ".tmp" and
// leaves the earlier file as it was; a resumable one keeps what arrived for the next attempt. A
// transfer stops the moment its body passes the expected size (or the byte bound), and a transfer
// slower than the minimum rate (WebRequestSettings::minDownloadBytesPerSecond) over its size fails
// at its deadline, however often single bytes arrive.
//
// Every transfer carries the generation of the request it was issued for. Reset (on release to the
// pool) starts a new generation under the lock, so a late event of an old request never writes
// into the files, buffer or fields of the request the downloader serves next; the worker also
// aborts a transfer as soon as its request has finished (first finish wins).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/net/web_request.h"
#include "engine/net/web_rules.h"
#include "update/download/download_progress.h"
#include "update/download/download_types.h"

namespace ResUpdate {

class DownloadTransferWorker;
class DownloadFeed;

class ThreadDownloader : public std::enable_shared_from_this<ThreadDownloader> {
public:
    using FinishAction = std::function<void(const std::string& fileName, bool isSuccess)>;
    using ProgressAction = std::function<void(const std::string& fileName, const DownLoadProgress& progress)>;

    static constexpr int DEFAULT_BUFFER_SIZE = 65536;
    static constexpr int MAX_WAIT_TIME = 10000;  // ms: the default response wait and read wait

    // The wait in force: the web rules' read time-out (engine/net/web_rules.h).
    static int MaxWaitTimeMs() { return static_cast<int>(engine::WebRequestSettings::readTimeoutMs()); }
    // Tests only: a shorter wait, so time-outs do not take 10 s each; 0 restores MAX_WAIT_TIME. It
    // is the rules' read time-out, so text requests wait as long.
    static void SetMaxWaitTimeForTesting(int ms) { engine::WebRequestSettings::SetReadTimeoutMs(ms > 0 ? ms : MAX_WAIT_TIME); }

    ThreadDownloader() = default;
    ~ThreadDownloader();
    ThreadDownloader(const ThreadDownloader&) = delete;
    ThreadDownloader& operator=(const ThreadDownloader&) = delete;

    // --- per-request fields, set by the queue on the main thread before Start ---
    std::shared_ptr<DownLoadProgress> progress;  // created once per downloader, survives Reset
    std::string url;                              // base URL; the request is url + fileName
    std::string savePath;
    std::string fileLocalCache;                   // savePath + ".tmp": where the body is written
    int64_t fileSize = 0;                         // resumable: the size handed to the queue (0 = none)
    int64_t expectedSize = -1;                    // the size the file must have; -1 = no expectation
    int64_t maxBytes = -1;                        // largest body taken without an expected size; -1 = none
    std::string fileCRC;                          // expected CRC text; empty = do not verify
    std::string fileSha256;                       // expected SHA-256 (lower-case hex); empty = do not verify
    std::string fileName;                         // identity of the request in the queue
    DownLoadType downLoadType = DownLoadType::NewFile;
    std::vector<uint8_t> readBuffer;              // DEFAULT_BUFFER_SIZE bytes from the response to Reset
    std::string postContent;                      // form text; empty = plain GET
    std::shared_ptr<const engine::WebRules> rules; // read on the main thread when queued
    bool staged = false;                          // main thread: handed to the queue's feed
    FinishAction finishAction;
    ProgressAction progressAction;

    // --- results and counters, written off the main thread ---
    DownloadState downLoadState() const { return downLoadState_.load(std::memory_order_acquire); }
    void SetQueued() { downLoadState_.store(DownloadState::Init, std::memory_order_release); }
    bool isSuccess() const { return isSuccess_.load(std::memory_order_acquire); }
    // The reason of the last failure; read it once the state is Finished.
    std::string errorMsg() const;
    int64_t bytesSize() const { return bytesSize_.load(std::memory_order_relaxed); }
    int64_t totalBytes() const { return totalBytes_.load(std::memory_order_relaxed); }
    int64_t localBytes() const { return localBytes_.load(std::memory_order_relaxed); }
    float speed() const { return speed_.load(std::memory_order_relaxed); }
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Started by the queue's feed (any thread): MarkStarting under the feed's lock, then StartOn,
    // which prepares the request and hands it to the worker. StartOn is false when the request
    // never reached the worker: it has finished then (as failed, or, resumable, checked whole from
    // what an earlier attempt left).
    uint64_t MarkStarting();
    bool StartOn(uint64_t gen, DownloadTransferWorker* worker, std::shared_ptr<DownloadFeed> feed);
    // Finishes a request that cannot be issued (a refused file name) without any I/O. Main thread.
    void FinishRefused(const std::string& reason);
    // Copies the counters into `progress` and calls the progress callback. Main thread.
    void UpdateCallBack();
    // Calls the finish callback with the result. Main thread.
    void FinishCallback();
    // Back to the pooled state: starts a new generation and clears every per-request field (the
    // buffer included); progress, speed, downLoadType and startTime survive.
    void Reset();

    // Only the first call for a request counts; closes the streams, checks and moves a resumed file.
    void FinishDownload(bool tmpSuccess);

    // --- events of the running transfer (worker thread); false = stop the transfer ---
    struct ResponseInfo {
        long status = 0;
        int64_t contentLength = -1;   // -1 when the response announced none
        std::string contentRange;     // the Content-Range header value, if any
        // Set by OnTransferResponse: the bytes still to come when known (the expected size or the
        // announced length), the base of the transfer's deadline; -1 = unknown.
        int64_t bytesToCome = -1;
    };
    bool OnTransferResponse(uint64_t gen, ResponseInfo& response);
    bool OnTransferData(uint64_t gen, const char* data, size_t n);
    // The transfer ended. `responded` says whether the final response had arrived.
    void OnTransferDone(uint64_t gen, int curlCode, const std::string& message, bool responded, bool isPost);
    void OnTransferTimeout(uint64_t gen, bool reading);
    // The transfer missed its deadline (its size at the minimum rate, after the response wait).
    void OnTransferTooSlow(uint64_t gen);

private:
    bool Download(uint64_t gen, DownloadTransferWorker* worker, std::shared_ptr<DownloadFeed> feed);
    // The bytes the body may hold in all (a resumed part included); -1 = no bound.
    int64_t ByteBoundLocked() const;
    bool LiveLocked(uint64_t gen) const {
        return generation_.load(std::memory_order_relaxed) == gen && downLoadState() == DownloadState::Loading;
    }
    void FailLocked(const char* reason);
    void FinishLocked(bool tmpSuccess);
    bool FlushBufferLocked();
    bool WriteAllLocked(const char* data, size_t n);
    void CloseDestLocked();
    void UpdateSpeedLocked();


    mutable std::mutex lock_;
    std::atomic<DownloadState> downLoadState_{DownloadState::None};
    std::atomic<bool> isSuccess_{false};
    std::atomic<uint64_t> generation_{1};
    std::atomic<int64_t> bytesSize_{0};
    std::atomic<int64_t> totalBytes_{0};
    std::atomic<int64_t> localBytes_{0};
    std::atomic<float> speed_{0};
    std::string errorMsg_;
    size_t bufferFill_ = 0;                      // bytes in readBuffer not yet written
    int destFd_ = -1;                            // the open ".tmp"
    bool completeOnDisk_ = false;                // resumable: the ".tmp" already held the whole size
    std::chrono::steady_clock::time_point startTime;
};

}  // namespace ResUpdate
