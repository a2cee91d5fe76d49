#include "update/download/download_feed.h"

#include "update/download/download_transfer_worker.h"
#include "update/download/thread_downloader.h"

namespace ResUpdate {

void DownloadFeed::Stage(std::shared_ptr<ThreadDownloader> d) {
    std::lock_guard lock(mutex_);
    if (!stopped_) staged_.push_back(std::move(d));
}

void DownloadFeed::StartWhileRoom(DownloadTransferWorker* worker) {
    while (true) {
        std::shared_ptr<ThreadDownloader> next;
        uint64_t gen = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || running_ >= kMaxRunning || staged_.empty()) return;
            next = std::move(staged_.front());
            staged_.pop_front();
            ++running_;
            // Marked as started before the lock goes: the queue never takes it for a waiting one.
            gen = next->MarkStarting();
        }
        // A request that never reached the worker (refused URL, stopped worker) frees its slot here;
        // one that did frees it when its transfer ends.
        if (!next->StartOn(gen, worker, shared_from_this())) Ended();
    }
}

void DownloadFeed::Ended() {
    std::lock_guard lock(mutex_);
    if (running_ > 0) --running_;
}

std::vector<std::shared_ptr<ThreadDownloader>> DownloadFeed::TakeBack() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<ThreadDownloader>> out(staged_.begin(), staged_.end());
    staged_.clear();
    return out;
}

void DownloadFeed::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    staged_.clear();
}

size_t DownloadFeed::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace ResUpdate
