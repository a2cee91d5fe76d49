/*
 * Sends events to an HTTP collector from a background thread. Record turns an event into a JSON
 * line and queues it under a sequence number; Run takes lines from the front, asks for consent,
 * posts them and removes them once the outcome is known. The mutex guards the queue, counters and
 * flags, and Run lets go of it around consent, network, logging and back-off, so Record does not
 * wait on those. `wake_` rouses the sender and `settled_` rouses Flush. The constructor loads the
 * spool before the thread starts, and the destructor saves it after the thread has ended.
 */
#include "platform/desktop/analytics_http.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/log/logger.h"

namespace platform::desktop {

namespace {

// Claims every byte as handled: a smaller count would make curl fail the transfer, and with no
// callback curl would print the reply to stdout.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// Any non-zero result makes curl abandon the transfer, so the destructor need not sit out the
// request timeout.
int AbortOnStop(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Status 0 is Post's mark for a transport failure. What is neither 2xx nor listed here, a 301 or
// 404 for instance, counts as a refusal.
bool Retryable(long status) { return status == 0 || status == 408 || status == 429 || status >= 500; }

}  // namespace

HttpSink::HttpSink(Options options) : options_(std::move(options)) {
    const std::string& u = options_.url;
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0)
        throw std::invalid_argument("the analytics collector URL must start with http:// or https://: " + u);
    // Run and Record lean on these minimums: a batch size of 0 would post empty bodies without
    // end, a capacity of 0 would pop from an empty queue, and a back-off of 0 would stay 0 when
    // doubled.
    if (options_.capacity == 0) options_.capacity = 1;
    if (options_.batchSize == 0) options_.batchSize = 1;
    if (options_.firstBackoff.count() <= 0) options_.firstBackoff = std::chrono::milliseconds(1);
    if (options_.maxBackoff < options_.firstBackoff) options_.maxBackoff = options_.firstBackoff;
    // Must come before the thread starts, because LoadSpool touches the queue without the lock.
    LoadSpool();
    thread_ = std::thread([this] { Run(); });
}

void HttpSink::LoadSpool() {
    if (options_.spoolPath.empty()) return;
    std::ifstream in(options_.spoolPath, std::ios::binary);
    if (!in) return;
    size_t taken = 0, skipped = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() != '{') {
            ++skipped;
            continue;
        }
        // Same policy as Record: with a capacity of 3, a file of five lines leaves the last three
        // queued and adds 2 to `dropped_`.
        if (queue_.size() >= options_.capacity) {
            queue_.pop_front();
            ++dropped_;
        }
        // The file holds no sequence numbers, so spooled lines are numbered afresh, ahead of
        // anything recorded in this run.
        queue_.push_back({nextSeq_++, std::move(line)});
        ++taken;
    }
    in.close();
    std::error_code ec;
    // The lines now live in the queue; a file left behind would be loaded a second time at the
    // next start.
    std::filesystem::remove(options_.spoolPath, ec);
    if (taken || skipped)
        engine::Debug::Log(fmt::format("[Analytics] {} events of an earlier run queued for the collector{}", taken,
                                       skipped ? fmt::format(" ({} unreadable lines skipped)", skipped) : ""));
}

void HttpSink::SaveSpool() {
    if (options_.spoolPath.empty() || queue_.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(options_.spoolPath).parent_path(), ec);
    // Lines go to a side file that the rename then puts in place, so a failed write reported below
    // leaves `spoolPath` untouched. The inner block closes the stream before the rename.
    std::string tmp = options_.spoolPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& item : queue_) out << item.line << '\n';
        if (!out) {
            engine::Debug::LogError("[Analytics] cannot keep " + std::to_string(queue_.size()) + " unsent events in " + tmp);
            return;
        }
    }
    std::filesystem::rename(tmp, options_.spoolPath, ec);
    if (ec) engine::Debug::LogError("[Analytics] cannot keep unsent events in " + options_.spoolPath + ": " + ec.message());
}

HttpSink::~HttpSink() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread between testing its wait condition and falling
        // asleep cannot miss the change.
        stop_ = true;
    }
    abort_.store(true);
    wake_.notify_all();
    settled_.notify_all();
    // The queue is saved only after the join, when the sender can no longer take lines from it.
    thread_.join();
    std::lock_guard lock(mutex_);
    SaveSpool();
}

void HttpSink::Record(analytics::Event event) {
    std::string line = analytics::ToJsonLine(event);
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= options_.capacity) {
            // This may remove a line of the batch being posted; Run allows for that by comparing
            // sequence numbers.
            queue_.pop_front();
            ++dropped_;
            // Warns on the first drop and then on every thousandth, so a long outage does not
            // flood the log.
            dropped = dropped_ == 1 || dropped_ % 1000 == 0;
        }
        queue_.push_back({nextSeq_++, std::move(line)});
    }
    if (dropped)
        engine::Debug::LogWarning(fmt::format("[Analytics] collector queue full ({}): oldest events dropped", options_.capacity));
    wake_.notify_one();
}

void HttpSink::Wake() {
    {
        // A Flush after this waits for the sender's next look, not for the one it had before.
        std::lock_guard lock(mutex_);
        waitingForConsent_ = false;
    }
    wake_.notify_all();
}

void HttpSink::Flush() {
    std::unique_lock lock(mutex_);
    // Compared with the live counter, so failures from before the call do not end the wait. The
    // notify does not shorten a back-off, because the default WaitBackoff heeds `stop_` alone.
    uint64_t failuresAtStart = failures_;
    wake_.notify_all();
    settled_.wait(lock, [&] { return queue_.empty() || stop_ || failures_ != failuresAtStart || waitingForConsent_; });
}

uint64_t HttpSink::sent() const { std::lock_guard lock(mutex_); return sent_; }
uint64_t HttpSink::dropped() const { std::lock_guard lock(mutex_); return dropped_; }
uint64_t HttpSink::failures() const { std::lock_guard lock(mutex_); return failures_; }
size_t HttpSink::queued() const { std::lock_guard lock(mutex_); return queue_.size(); }

void HttpSink::WaitBackoff(std::chrono::milliseconds d) {
    if (options_.backoffWait) {
        options_.backoffWait(d);
        return;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, d, [&] { return stop_; });
}

long HttpSink::Post(const std::string& body, uint64_t firstSeq, std::string& error) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "curl_easy_init failed";
        return 0;
    }
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-ndjson");
    std::string seqHeader = fmt::format("X-Batch-Seq: {}", firstSeq);
    headers = curl_slist_append(headers, seqHeader.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, options_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl keeps the pointer and does not copy the body, so `body` has to outlive the perform
    // call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    // Keeps curl from using signals for its timeouts, which does not go well with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.requestTimeout.count()));
    // curl calls the progress function only when this is 0; without it AbortOnStop would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortOnStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // An HTTP error still counts as CURLE_OK, so a 503 returns 503 with `error` left empty.
    if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    else error = curl_easy_strerror(rc);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return status;
}

void HttpSink::Run() {
    std::chrono::milliseconds backoff = options_.firstBackoff;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (queue_.empty()) {
            settled_.notify_all();
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            continue;
        }
        // The consent callback is foreign code and runs unlocked. The queue cannot be empty
        // afterwards: this thread alone shrinks it, as Record adds a line for each one it removes.
        // Without a callback the answer is no.
        lock.unlock();
        bool consent = options_.consent ? options_.consent() : false;
        lock.lock();
        if (!consent) {
            waitingForConsent_ = true;
            settled_.notify_all();
            // There is no condition on this wait, so any notify, one from Record included, leads
            // to consent being asked again early.
            wake_.wait_for(lock, options_.consentRecheck);
            waitingForConsent_ = false;
            continue;
        }
        // The batch stays queued until the collector has it.
        size_t n = std::min(options_.batchSize, queue_.size());
        std::string body;
        uint64_t firstSeq = queue_.front().seq;
        for (size_t i = 0; i < n; ++i) {
            body += queue_[i].line;
            body += '\n';
        }
        lock.unlock();
        std::string error;
        long status = Post(body, firstSeq, error);
        lock.lock();
        // Leaves before the status is looked at, so the whole batch is still queued for SaveSpool.
        if (stop_) break;
        if (status >= 200 && status < 300) {
            // Events dropped from the front while the post ran are not in the queue any more.
            size_t done = 0;
            while (!queue_.empty() && queue_.front().seq < firstSeq + n && done < n) {
                queue_.pop_front();
                ++done;
            }
            sent_ += n;
            backoff = options_.firstBackoff;
            continue;
        }
        ++failures_;
        settled_.notify_all();
        if (!Retryable(status)) {
            size_t done = 0;
            while (!queue_.empty() && queue_.front().seq < firstSeq + n && done < n) {
                queue_.pop_front();
                ++done;
            }
            // Adds `done` and not `n`, since Record has already counted the lines it pushed out
            // during the post.
            dropped_ += done;
            lock.unlock();
            engine::Debug::LogError(fmt::format("[Analytics] the collector refused a batch of {} events (HTTP {}): dropped", n, status));
            lock.lock();
            continue;
        }
        // With the defaults the waits run 1000, 2000, 4000 and so on to 32000, then stay at 60000
        // ms. Only a 2xx resets them.
        std::chrono::milliseconds wait = backoff;
        backoff = std::min(backoff * 2, options_.maxBackoff);
        lock.unlock();
        engine::Debug::LogWarning(fmt::format("[Analytics] posting {} events failed ({}); next try in {} ms", n,
                                              status ? fmt::format("HTTP {}", status) : error, wait.count()));
        // Called unlocked because WaitBackoff takes the mutex itself.
        WaitBackoff(wait);
        lock.lock();
    }
    // Releases a Flush still waiting when the sender ends.
    settled_.notify_all();
}

}  // namespace platform::desktop
