/*
 * Writes events as JSON lines to a file from a background thread and rotates the file by size.
 * Record appends to `pending_` under the mutex; Run swaps the whole vector out, writes it unlocked
 * and then raises `written_`, which is what Flush waits on. The file handle, its byte count and
 * the line buffer belong to the writer thread and need no lock.
 */
#include "platform/desktop/analytics_jsonl.h"

#include <filesystem>

#include <fmt/format.h>

#include "engine/log/logger.h"

namespace fs = std::filesystem;

namespace platform::desktop {

JsonLinesSink::JsonLinesSink(Options options) : options_(std::move(options)) {
    if (options_.keepFiles < 0) options_.keepFiles = 0;
    if (options_.maxBytes == 0) options_.maxBytes = 1;
    std::error_code ec;
    fs::create_directories(options_.directory, ec);  // where a user looks for it, events or not
    thread_ = std::thread([this] { Run(); });
}

JsonLinesSink::~JsonLinesSink() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The writer has drained `pending_` and ended by now, so the handle can be closed from this
    // thread.
    if (file_) std::fclose(file_);
}

void JsonLinesSink::Record(analytics::Event event) {
    bool wasEmpty;
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() >= options_.maxPending) {
            ++dropped_;
            ++recorded_;
            ++written_;  // counted as settled so Flush does not wait for it
            return;
        }
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(event));
        ++recorded_;
    }
    // One notify per filling is enough, because the writer takes everything pending in one swap.
    if (wasEmpty) wake_.notify_one();
}

void JsonLinesSink::Flush() {
    std::unique_lock lock(mutex_);
    // Events recorded after this point are not waited for, so steady traffic cannot hold Flush
    // forever.
    uint64_t target = recorded_;
    done_.wait(lock, [&] { return written_ >= target || stop_; });
}

uint64_t JsonLinesSink::written() const {
    std::lock_guard lock(mutex_);
    return written_ - dropped_;
}

uint64_t JsonLinesSink::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool JsonLinesSink::OpenFile() {
    if (file_) return true;
    std::error_code ec;
    fs::create_directories(options_.directory, ec);
    file_ = std::fopen(currentPath().c_str(), "ab");
    if (!file_) return false;
    // Append mode keeps an earlier run's lines, so the count starts from the size on disk.
    fileBytes_ = static_cast<uint64_t>(fs::file_size(currentPath(), ec));
    if (ec) fileBytes_ = 0;
    return true;
}

void JsonLinesSink::Rotate() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    std::error_code ec;
    auto numbered = [this](int n) { return fmt::format("{}/events.{}.jsonl", options_.directory, n); };
    if (options_.keepFiles == 0) {
        fs::remove(currentPath(), ec);
    } else {
        fs::remove(numbered(options_.keepFiles), ec);
        // Goes from the highest number down so each target name is free. With keepFiles 5: 5 is
        // removed, 4 becomes 5, down to 1 becoming 2, and then the current file becomes 1.
        for (int n = options_.keepFiles - 1; n >= 1; --n)
            if (fs::exists(numbered(n), ec)) fs::rename(numbered(n), numbered(n + 1), ec);
        fs::rename(currentPath(), numbered(1), ec);
    }
    fileBytes_ = 0;
}

void JsonLinesSink::WriteBatch(std::vector<analytics::Event>& batch) {
    for (const auto& e : batch) {
        buffer_.clear();
        analytics::AppendJsonLine(buffer_, e);
        buffer_ += '\n';
        // With a limit of 100 and 90 bytes counted, a 10-byte line still fits and an 11-byte one
        // rotates first. The test for 0 lets a line longer than the limit go into an empty file.
        if (fileBytes_ > 0 && fileBytes_ + buffer_.size() > options_.maxBytes) Rotate();
        if (!OpenFile()) {
            bool report;
            {
                std::lock_guard lock(mutex_);
                // A failed open is logged once per sink, though each later event tries to open the
                // file again.
                report = !failedReported_;
                failedReported_ = true;
            }
            if (report) engine::Debug::LogError("[Analytics] cannot write " + currentPath());
            continue;
        }
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            engine::Debug::LogError("[Analytics] write failed on " + currentPath());
        }
        fileBytes_ += buffer_.size();
    }
    // Comes before Run raises `written_`, so the lines have left the stdio buffer by the time
    // Flush returns.
    if (file_) std::fflush(file_);
}

void JsonLinesSink::Run() {
    std::vector<analytics::Event> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
        // Stops only once nothing is pending, so events queued before the destructor ran are still
        // handled.
        if (pending_.empty() && stop_) break;
        // `batch` is empty here, so Record gets an empty vector that keeps its earlier capacity.
        batch.swap(pending_);
        lock.unlock();
        WriteBatch(batch);
        size_t n = batch.size();
        batch.clear();
        lock.lock();
        written_ += n;
        done_.notify_all();
    }
    done_.notify_all();
}

}  // namespace platform::desktop
