/*
 * Runs HTTP transfers on one background thread through libcurl's multi interface. A submitted job
 * enters a locked command queue and wakes the thread, which builds a curl handle for it, drives it
 * together with the others, and posts the result to the job's mailbox for another thread to take.
 * The curl callbacks run on that same thread, so a transfer's buffers need no lock; progress
 * crosses threads through atomics. The thread starts with the first submit, and stopping it drops
 * unfinished transfers without a result. A handle must leave the multi handle before it is freed,
 * and the multi handle goes last, after the join.
 */
#include "engine/net/web_worker.h"

#include <curl/curl.h>
#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <thread>

#include "engine/net/web_errors.h"
#include "engine/net/web_headers.h"
#include "engine/net/web_rules.h"

namespace engine::webdetail {

// ---------------------------------------------------------------- mailbox

void Mailbox::Post(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(outcome));
}

// Swaps the list out, so the lock is held only briefly however large the bodies are. Outcomes come
// in the order they were posted; with none waiting the result is empty.
std::vector<Outcome> Mailbox::Take() {
    std::lock_guard lock(mutex_);
    std::vector<Outcome> out;
    out.swap(outcomes_);
    return out;
}

namespace {

// Never reserve more than this up front on the word of a Content-Length.
constexpr uint64_t kMaxReserve = 16 * 1024 * 1024;
// How long the worker sleeps in curl_multi_poll when nothing is due (wakeups cut it short).
constexpr int kPollMillis = 1000;

// ---------------------------------------------------------------- one transfer (worker thread only)

struct Transfer {
    explicit Transfer(TransferJob s) : job(std::move(s)) {}
    // The handle goes before the header list it points to, and before the members, which libcurl
    // also refers to. It must already be out of the multi handle.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (requestHeaders) curl_slist_free_all(requestHeaders);
    }
    // libcurl keeps the address of this object and of its error buffer, so it must stay in one
    // place; the map holds it by unique_ptr for that reason.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    TransferJob job;
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    std::vector<uint8_t> body;
    ResponseHeaderParser headers;
    // Lets MakeOutcome tell a refused step down to plain HTTP from other unsupported protocols.
    bool startsOnHttps = false;
    // Set just before a callback aborts, because libcurl itself then reports only a general write
    // error.
    bool bodyTooLarge = false;
    bool headersTooLarge = false;
    // Starts zeroed: an empty first character means libcurl left no detail, and curl_easy_strerror
    // is used instead.
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// Checks the limit before storing, so the body never exceeds maxBytes. With a limit of 100 and 90
// bytes held, a block of 10 is taken and one of 11 ends the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body.size() + n > t->job.maxBytes) {
        t->bodyTooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    t->body.insert(t->body.end(), data, data + n);
    // Relaxed is enough: the counter orders no other data, and the body itself is handed over
    // under the mailbox lock.
    t->job.progress->downloaded.store(t->body.size(), std::memory_order_relaxed);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    switch (t->headers.Feed(std::string_view(data, n))) {
        case ResponseHeaderParser::Line::TooLarge:
            t->headersTooLarge = true;
            return 0;  // libcurl ends the transfer with a write error
        case ResponseHeaderParser::Line::End: {
            curl_off_t length = -1;
            // The length stays -1 when the server announces none; then the buffer simply grows as
            // blocks arrive.
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
                t->job.progress->downloadTotal.store(length, std::memory_order_relaxed);
                // The smallest of the three wins: an announced 1 GiB with a limit of 256 MiB
                // reserves 16 MiB.
                uint64_t want = std::min<uint64_t>({static_cast<uint64_t>(length), t->job.maxBytes, kMaxReserve});
                if (t->body.capacity() < want) t->body.reserve(want);
            }
            return n;
        }
        default: return n;
    }
}

// libcurl passes a total of 0 while it is unknown, so a total stored earlier is kept. Downloaded
// bytes are ignored here because OnBody counts them; returning non-zero would abort the transfer.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dltotal > 0) t->job.progress->downloadTotal.store(dltotal, std::memory_order_relaxed);
    if (ultotal > 0) t->job.progress->uploadTotal.store(ultotal, std::memory_order_relaxed);
    t->job.progress->uploaded.store(static_cast<uint64_t>(ulnow), std::memory_order_relaxed);
    return 0;
}

// Sets up the easy handle; false (with the reason) when libcurl refuses an option.
bool Configure(Transfer& t, std::string& why) {
    // Stored in the transfer at once, so that every early return below leaves the cleanup to its
    // destructor.
    t.easy = curl_easy_init();
    if (!t.easy) {
        why = "curl_easy_init failed";
        return false;
    }
    CURL* e = t.easy;
    const TransferJob& s = t.job;
    t.startsOnHttps = IsHttpsUrl(s.url);
    CURLcode rc = CURLE_OK;
    // The first refusal sticks and later calls do nothing, so one check at the end reports the
    // option that failed first.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, s.url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    set(CURLOPT_ERRORBUFFER, t.errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    // Protocols, redirects, trust and proxy: the rules every transfer of the program follows.
    if (rc == CURLE_OK) rc = ApplyWebRules(e, s.rules, s.url, s.redirectLimit);
    // Covers the whole transfer, redirects included; at 0 the option stays unset and libcurl
    // applies no such limit.
    if (s.timeoutSeconds > 0) set(CURLOPT_TIMEOUT, s.timeoutSeconds);
    // The read time-out of the rules: a transfer that receives nothing for that long (the response
    // or the next body bytes) ends as a time-out, whatever its own whole-transfer limit.
    if (s.rules.readTimeoutMs > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<int64_t>(1, (s.rules.readTimeoutMs + 999) / 1000)));
    }
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxBytes));
    set(CURLOPT_BUFFERSIZE, 64L * 1024);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    set(CURLOPT_NOPROGRESS, 0L);

    if (s.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (s.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        // CUSTOMREQUEST changes only the verb; the POSTFIELDS below make libcurl send a body with
        // it.
        if (s.method == "POST") set(CURLOPT_POST, 1L);
        else set(CURLOPT_CUSTOMREQUEST, s.method.c_str());
        // A POST without a body still sets a size of 0, otherwise libcurl would try to read one
        // from its read callback. The explicit size also lets a body contain zero bytes.
        // POSTFIELDS is not copied: it points into job.body, which must stay unchanged until the
        // handle is gone.
        if (s.hasBody || s.method == "POST") {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
            set(CURLOPT_POSTFIELDS, s.body.data());
            t.job.progress->uploadTotal.store(static_cast<int64_t>(s.body.size()), std::memory_order_relaxed);
        }
    }
    for (const std::string& line : s.headerLines) {
        // Null means the append failed and the old list is still valid. It stays in
        // requestHeaders, so the destructor can free it.
        curl_slist* next = curl_slist_append(t.requestHeaders, line.c_str());
        if (!next) {
            why = "out of memory";
            return false;
        }
        t.requestHeaders = next;
    }
    // No "Expect: 100-continue" round trip before a body: many servers never answer it.
    if (curl_slist* next = curl_slist_append(t.requestHeaders, "Expect:")) t.requestHeaders = next;
    set(CURLOPT_HTTPHEADER, t.requestHeaders);
    if (rc != CURLE_OK) {
        why = curl_easy_strerror(rc);
        return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// A finished transfer whose last answer points elsewhere (a 3xx with a Location libcurl kept
// instead of following). 304 Not Modified is an answer, not a redirect.
bool NotFollowed(Transfer& t, long status) {
    // Only a 3xx can count as not followed. One without a Location has no redirect URL and passes
    // as an ordinary answer.
    if (status < 300 || status >= 400 || status == 304) return false;
    char* next = nullptr;
    return curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next && *next;
}

// libcurl refuses a redirect to a protocol outside CURLOPT_REDIR_PROTOCOLS with
// CURLE_UNSUPPORTED_PROTOCOL; the last answer's Location tells where it wanted to go.
bool RedirectedToPlainHttp(Transfer& t) {
    char* next = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) return StartsWithNoCase(next, "http:");
    char* effective = nullptr;
    // Without a redirect URL the effective URL decides: for a transfer that began on HTTPS, plain
    // HTTP there can only come from a redirect.
    return curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective &&
           StartsWithNoCase(effective, "http:");
}

// The order of the branches matters: our own abort flags come first, since the curl code would
// hide the cause, and the HTTP status counts only once the transfer itself succeeded. The handle
// must still be alive for the getinfo calls, and the body and headers are moved out of the
// transfer.
Outcome MakeOutcome(Transfer& t, CURLcode code) {
    Outcome o;
    o.id = t.job.id;
    o.owner = t.job.owner;
    // Stays 0 when no response arrived.
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    o.responseCode = status;
    // libcurl refuses an announced length above the limit by itself; the flag covers bodies that
    // outgrow it while arriving. Both give the same error.
    if (t.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        o.result = WebRequestResult::DataProcessingError;
        o.error = SizeLimitText(t.job.maxBytes);
    } else if (t.headersTooLarge) {
        o.result = WebRequestResult::DataProcessingError;
        o.error = kErrorHeadersTooLarge;
    } else if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_OK && NotFollowed(t, status))) {
        // The 3xx is no download, even with a body: the status stays readable, the body goes.
        o.result = WebRequestResult::ConnectionError;
        o.error = RedirectNotFollowedText(std::max(0L, t.job.redirectLimit));
        char* next = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &next);
        // The URL belongs to the curl handle, so it is copied before the handle is freed.
        o.detail = next ? std::string("not followed: ") + next : std::string(t.errorBuffer);
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && t.startsOnHttps && RedirectedToPlainHttp(t)) {
        o.result = WebRequestResult::ConnectionError;
        o.error = kErrorHttpsDowngrade;
        o.detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
    } else if (code != CURLE_OK) {
        long verify = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        o.result = WebRequestResult::ConnectionError;
        // Filled before the next line, which passes it on to choose the error text.
        o.detail = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
        o.error = TransferErrorText(code, verify, o.detail);
    } else if (status >= 400) {
        o.result = WebRequestResult::ProtocolError;
        o.error = HttpStatusText(t.headers.statusLine(), status);
    } else {
        o.result = WebRequestResult::Success;
    }
    // An HTTP error keeps its body and headers, so the server's explanation can be read. The other
    // failures deliver neither, and a partial body is dropped.
    if (o.result == WebRequestResult::Success || o.result == WebRequestResult::ProtocolError) {
        o.body = std::move(t.body);
        o.headers = std::move(t.headers.headers());
    }
    return o;
}

// ---------------------------------------------------------------- the worker

struct Command {
    // Add uses `job`, Cancel uses `id` and CancelMailbox uses `mailbox`; the remaining fields keep
    // their defaults.
    enum Kind { Add, Cancel, CancelMailbox };
    Kind kind = Add;
    TransferJob job;
    uint64_t id = 0;
    // Keeps the mailbox alive until the command is applied, so no new mailbox can take its address
    // and be matched by mistake.
    std::shared_ptr<const Mailbox> mailbox;
};

// Where both locks are needed, lifecycle_ is taken before mutex_. Other threads touch the multi
// handle of a running worker only through curl_multi_wakeup, which libcurl allows from any thread.
class Worker {
public:
    bool Submit(TransferJob job) {
        // Waits for a shutdown in progress. Without it a submit during the join would find no
        // thread, start a new one and have its fresh multi handle freed by that shutdown.
        std::lock_guard life(lifecycle_);
        std::lock_guard lock(mutex_);
        if (exited_) return false;
        if (!thread_.joinable() && !StartLocked()) return false;
        Command c;
        c.job = std::move(job);
        commands_.push_back(std::move(c));
        // Without the wakeup the job could wait up to kPollMillis for the poll to end.
        curl_multi_wakeup(multi_);
        return true;
    }

    // Without a running worker there is nothing to cancel, so the command is dropped. The queue
    // keeps its order, so a cancel sent after a submit is applied after it.
    void Send(Command command) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable() || !multi_) return;
        commands_.push_back(std::move(command));
        curl_multi_wakeup(multi_);
    }

    void Shutdown(bool forExit) {
        std::lock_guard life(lifecycle_);
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            // Set even when no thread runs, so that none can be started later.
            if (forExit) exited_ = true;
            if (!thread_.joinable()) return;
            stop_ = true;
            curl_multi_wakeup(multi_);
            // Moved out under the lock, so Send and running() see no worker while the join is
            // under way.
            thread = std::move(thread_);
        }
        // Joined without mutex_, because Run takes that lock on each pass and could never reach
        // its stop check.
        thread.join();
        std::lock_guard lock(mutex_);
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        stop_ = false;
        // Commands not yet applied are discarded, and their jobs get no outcome.
        commands_.clear();
    }

    bool running() {
        std::lock_guard lock(mutex_);
        return thread_.joinable();
    }

private:
    // The caller holds both locks. The global initialisation runs once per process and its result
    // is kept, so a failure there makes later submits fail too.
    bool StartLocked() {
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!initialised) return false;
        multi_ = curl_multi_init();
        if (!multi_) return false;
        stop_ = false;
        // The handle is passed by value, so the thread never reads multi_ without the lock.
        thread_ = std::thread([this, multi = multi_] { Run(multi); });
        return true;
    }

    void Run(CURLM* multi) {
        // A peer that hangs up makes a TLS write raise SIGPIPE in the writing thread; blocked here it
        // stays pending on this thread and the write fails with EPIPE instead of killing the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pthread_setname_np(pthread_self(), "kvb-web");  // named in profiles and the frame cost
        // Local to this thread and therefore unlocked. Ids must be unique among running transfers.
        std::unordered_map<uint64_t, std::unique_ptr<Transfer>> transfers;
        std::vector<Command> batch;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_) break;
                // Commands are swapped out under the lock and applied after it, so senders never
                // wait for curl work.
                batch.swap(commands_);
            }
            for (Command& c : batch) Apply(multi, transfers, c);
            batch.clear();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                // Both values are copied first, because removing the handle invalidates `msg`.
                CURL* easy = msg->easy_handle;
                CURLcode code = msg->data.result;
                Transfer* t = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                curl_multi_remove_handle(multi, easy);
                if (!t) continue;
                t->job.mailbox->Post(MakeOutcome(*t, code));
                // Frees the transfer and its curl handle; `t` must not be used after this.
                transfers.erase(t->job.id);
            }
            // Returns on socket activity, a libcurl timer or a wakeup. A wakeup sent before the
            // poll begins still ends it, so a command queued since the swap is not missed.
            curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
        }
        // Transfers still running are detached before they are freed, and no outcome is posted for
        // them.
        for (auto& [id, t] : transfers) curl_multi_remove_handle(multi, t->easy);
        transfers.clear();
    }

    void Apply(CURLM* multi, std::unordered_map<uint64_t, std::unique_ptr<Transfer>>& transfers, Command& c) {
        switch (c.kind) {
            case Command::Add: {
                auto t = std::make_unique<Transfer>(std::move(c.job));
                std::string why;
                // SubmitTransfer has already returned true by now, so a failure must be reported
                // as an outcome. `why` stays empty when it was the multi handle that refused.
                if (!Configure(*t, why) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                    Outcome o;
                    o.id = t->job.id;
                    o.owner = t->job.owner;
                    o.result = WebRequestResult::ConnectionError;
                    o.error = "Unable to start the request";
                    o.detail = why;
                    t->job.mailbox->Post(std::move(o));
                    return;
                }
                // Read before the move below empties `t`.
                uint64_t id = t->job.id;
                transfers.emplace(id, std::move(t));
                return;
            }
            case Command::Cancel: {
                auto it = transfers.find(c.id);
                // Already finished or never started. Its outcome may be waiting in the mailbox, so
                // a cancel does not rule one out.
                if (it == transfers.end()) return;
                curl_multi_remove_handle(multi, it->second->easy);
                transfers.erase(it);
                return;
            }
            case Command::CancelMailbox: {
                for (auto it = transfers.begin(); it != transfers.end();) {
                    if (it->second->job.mailbox == c.mailbox) {
                        curl_multi_remove_handle(multi, it->second->easy);
                        // erase returns the next valid iterator, hence no increment in the loop
                        // header.
                        it = transfers.erase(it);
                    } else {
                        ++it;
                    }
                }
                return;
            }
        }
    }

    std::mutex lifecycle_;  // serialises start and shutdown
    std::mutex mutex_;      // guards everything below
    std::thread thread_;
    CURLM* multi_ = nullptr;
    std::vector<Command> commands_;
    bool stop_ = false;
    bool exited_ = false;
};

Worker& TheWorker() {
    // Never freed: a request released during static destruction must still find it.
    static Worker* worker = new Worker();
    return *worker;
}

// Joins the worker at process exit. Constructed after curl_global_init has run (the first
// SubmitTransfer), so its destructor runs before the TLS library's own exit handlers.
struct ExitJoin {
    // Passes true, so that submits during the rest of the exit are refused instead of starting a
    // new thread.
    ~ExitJoin() { TheWorker().Shutdown(true); }
};

}  // namespace

bool SubmitTransfer(TransferJob job) {
    bool ok = TheWorker().Submit(std::move(job));
    static ExitJoin exitJoin;
    return ok;
}

// Only queues the request: the transfer may still be running when this returns.
void CancelTransfer(uint64_t id) {
    Command c;
    c.kind = Command::Cancel;
    c.id = id;
    TheWorker().Send(std::move(c));
}

void CancelTransfers(std::shared_ptr<const Mailbox> mailbox) {
    Command c;
    c.kind = Command::CancelMailbox;
    c.mailbox = std::move(mailbox);
    TheWorker().Send(std::move(c));
}

void ShutdownWorker() { TheWorker().Shutdown(false); }

bool WorkerRunning() { return TheWorker().running(); }

}  // namespace engine::webdetail
