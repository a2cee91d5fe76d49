#pragma once
// The hand-over between the download queue and the transfer worker that keeps three transfers
// running without waiting for a frame: the queue stages its waiting requests here in order, and
// whoever sees a free slot (the queue on the main thread, or the worker the moment a transfer
// ends) starts the next staged one. States, progress and results still reach the queue's callers
// on the main thread once per frame; only the start of the next transfer no longer waits for it.
//
// Thread rule: Stage and TakeBack on the main thread; StartWhileRoom and Ended from any thread.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ResUpdate {

class ThreadDownloader;
class DownloadTransferWorker;

class DownloadFeed : public std::enable_shared_from_this<DownloadFeed> {
public:
    static constexpr size_t kMaxRunning = 3;

    // Appends a queued (Init) request; started in the order staged.
    void Stage(std::shared_ptr<ThreadDownloader> d);
    // Starts staged requests while fewer than kMaxRunning run.
    void StartWhileRoom(DownloadTransferWorker* worker);
    // A started request's transfer has ended (finished, failed, timed out or was aborted).
    void Ended();
    // The staged requests not started yet, removed from the feed.
    std::vector<std::shared_ptr<ThreadDownloader>> TakeBack();
    // Nothing starts after this.
    void Stop();
    size_t running() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<ThreadDownloader>> staged_;
    size_t running_ = 0;
    bool stopped_ = false;
};

}  // namespace ResUpdate
