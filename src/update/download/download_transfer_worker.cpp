#include "update/download/download_transfer_worker.h"

#include <algorithm>

#include "update/download/download_feed.h"
#include "update/download/thread_downloader.h"

namespace ResUpdate {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

// The response wait and each read wait: the rules' read time-out.
std::chrono::milliseconds Wait(const DownloadTransfer& t) { return std::chrono::milliseconds(t.rules.readTimeoutMs); }

// Header lines of every response curl reads; only the final response's block is reported.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<DownloadTransfer*>(user);
    const size_t n = size * count;
    if (t->headers.Feed(std::string_view(data, n)) != ResponseHeaderScanner::Step::BlockEnd) return n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!t->headers.IsFinal(status)) return n;
    ThreadDownloader::ResponseInfo info;
    info.status = status;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) info.contentLength = length;
    info.contentRange = t->headers.contentRange();
    t->responded = true;
    const auto now = Clock::now();
    t->deadline = now + Wait(*t);
    if (!t->owner->OnTransferResponse(t->generation, info)) return 0;  // aborts the transfer
    if (const auto allowed = t->rules.BodyAllowance(info.bytesToCome)) t->bodyDeadline = now + *allowed;
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<DownloadTransfer*>(user);
    const size_t n = size * count;
    if (!t->responded) return n;  // body of a response that is not the final one
    t->deadline = Clock::now() + Wait(*t);
    if (!t->owner->OnTransferData(t->generation, data, n)) return CURL_WRITEFUNC_ERROR;
    return n;
}

}  // namespace

// The easy handle goes first: curl does not copy the header list, so the list must outlive the
// handle using it.
DownloadTransfer::~DownloadTransfer() {
    if (easy) curl_easy_cleanup(easy);
    if (requestHeaders) curl_slist_free_all(requestHeaders);
}

DownloadTransferWorker::DownloadTransferWorker() = default;

DownloadTransferWorker::~DownloadTransferWorker() { Stop(); }

std::unique_ptr<DownloadTransfer> DownloadTransferWorker::Prepare(const std::string& url, const engine::WebRules& rules,
                                                                 std::string& why) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        why = "curl_global_init failed";
        return nullptr;
    }
    auto t = std::make_unique<DownloadTransfer>();
    t->easy = curl_easy_init();
    if (!t->easy) {
        why = "curl_easy_init failed";
        return nullptr;
    }
    CURL* e = t->easy;
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, t->errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (rc == CURLE_OK) rc = engine::ApplyWebRules(e, rules, url, kMaxRedirects);
    t->rules = rules;
    set(CURLOPT_BUFFERSIZE, static_cast<long>(ThreadDownloader::DEFAULT_BUFFER_SIZE));
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    if (rc != CURLE_OK) {
        why = curl_easy_strerror(rc);
        return nullptr;
    }
    return t;
}

bool DownloadTransferWorker::Submit(std::unique_ptr<DownloadTransfer> transfer) {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    if (!started_) {
        multi_ = curl_multi_init();
        if (!multi_) return false;
        started_ = true;
        // multi_ exists before the thread that uses it. Run's first lock waits until this call
        // lets go of the mutex, so it finds the first transfer already in pending_.
        thread_ = std::thread([this] { Run(); });
    }
    pending_.push_back(std::move(transfer));
    // Counted while the mutex is held, so the worker cannot subtract this transfer before it was
    // added and wrap the unsigned counter.
    active_.fetch_add(1);
    curl_multi_wakeup(multi_);
    return true;
}

void DownloadTransferWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        stop_ = true;
        if (multi_) curl_multi_wakeup(multi_);
    }
    // Joined without the mutex, because Run has to lock it to see stop_. The multi handle may be
    // freed only after the thread has ended.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    pending_.clear();
    active_ = 0;
}

size_t DownloadTransferWorker::activeCount() const { return active_.load(); }

void DownloadTransferWorker::Remove(CURL* easy) {
    curl_multi_remove_handle(multi_, easy);
    auto it = running_.find(easy);
    std::shared_ptr<DownloadFeed> feed;
    if (it != running_.end()) {
        feed = std::move(it->second->feed);
        running_.erase(it);
    }
    active_.fetch_sub(1);
    Released(feed);
}

void DownloadTransferWorker::Released(const std::shared_ptr<DownloadFeed>& feed) {
    if (!feed) return;
    feed->Ended();
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
    }
    feed->StartWhileRoom(this);
}

void DownloadTransferWorker::Run() {
    std::vector<std::unique_ptr<DownloadTransfer>> incoming;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            incoming.swap(pending_);
        }
        for (auto& t : incoming) {
            // The response wait runs from the moment the request was issued.
            t->deadline = t->issuedAt + Wait(*t);
            CURL* easy = t->easy;
            if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                t->owner->OnTransferDone(t->generation, CURLE_FAILED_INIT, "curl_multi_add_handle failed", false, t->isPost);
                active_.fetch_sub(1);
                Released(t->feed);
                continue;
            }
            running_.emplace(easy, std::move(t));
        }
        incoming.clear();

        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running_.find(msg->easy_handle);
            if (it == running_.end()) continue;
            DownloadTransfer& t = *it->second;
            CURLcode code = msg->data.result;
            std::string message = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
            t.owner->OnTransferDone(t.generation, code, message, t.responded, t.isPost);
            Remove(msg->easy_handle);
        }

        auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        std::vector<std::pair<CURL*, bool>> expired;  // handle, too slow over all
        for (auto& [easy, t] : running_) {
            if (now >= t->deadline) expired.emplace_back(easy, false);
            else if (now >= t->bodyDeadline) expired.emplace_back(easy, true);
            else next = std::min({next, t->deadline, t->bodyDeadline});
        }
        for (auto [easy, slow] : expired) {
            DownloadTransfer& t = *running_.at(easy);
            if (slow) t.owner->OnTransferTooSlow(t.generation);
            else t.owner->OnTransferTimeout(t.generation, t.responded);
            Remove(easy);
        }
        long curlMs = -1;
        curl_multi_timeout(multi_, &curlMs);
        auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
        if (curlMs >= 0) waitMs = std::min<long long>(waitMs, curlMs);
        waitMs = std::clamp<long long>(waitMs, 0, 1000);
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
    for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
}

}  // namespace ResUpdate
