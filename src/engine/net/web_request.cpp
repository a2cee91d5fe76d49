/*
 * Carries a web request from creation to its final result. Sending either reads a local file on
 * the calling thread or hands a job to the transfer worker; both answer with an Outcome posted to
 * the current engine's mailbox. That engine's Input frame hook empties the mailbox, and delivery
 * stores the response, decodes the body and runs the completion handlers. A request moves from
 * Created through Sending to Done and does not leave Done, so late outcomes are ignored. Mailboxes
 * refer to requests weakly, so dropping a request cancels it. When an engine goes, its pending
 * requests end without handlers, and the last engine shuts the worker down.
 */
#include "engine/net/web_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/assets/audio_clip.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/net/web_errors.h"
#include "engine/net/web_url.h"
#include "engine/net/web_rules.h"
#include "engine/net/web_worker.h"
#include "engine/net/web_rules.h"

namespace engine {

// There is no default label, so compilers can warn when an enumerator is added without a name; a
// number outside the enumeration falls through to "Unknown".
const char* WebRequestResultName(WebRequestResult result) {
    switch (result) {
        case WebRequestResult::InProgress: return "InProgress";
        case WebRequestResult::Success: return "Success";
        case WebRequestResult::ConnectionError: return "ConnectionError";
        case WebRequestResult::ProtocolError: return "ProtocolError";
        case WebRequestResult::DataProcessingError: return "DataProcessingError";
    }
    return "Unknown";
}

// ---------------------------------------------------------------- settings

namespace {

// Process-wide values under one mutex. The accessors below lock for a single field at a time, so
// two getter calls in a row are not one consistent snapshot.
struct Settings {
    std::mutex mutex;
    std::string caBundle;
    uint64_t maxBytes = WebRequestSettings::kDefaultMaxResponseBytes;
    uint64_t minDownloadRate = WebRequestSettings::kDefaultMinDownloadBytesPerSecond;
    int64_t connectTimeoutMs = WebRequestSettings::kDefaultConnectTimeoutMs;
    int64_t readTimeoutMs = WebRequestSettings::kDefaultReadTimeoutMs;
    uint64_t maxTextBytes = WebRequestSettings::kDefaultMaxTextBytes;
};

Settings& TheSettings() {
    static Settings settings;
    return settings;
}

}  // namespace

void WebRequestSettings::SetCaBundlePath(std::string path) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().caBundle = std::move(path);
}

std::string WebRequestSettings::caBundlePath() {
    std::lock_guard lock(TheSettings().mutex);
    // The string is copied before the lock is released, so callers hold no reference into the
    // guarded value.
    return TheSettings().caBundle;
}

void WebRequestSettings::SetMaxResponseBytes(uint64_t bytes) {
    std::lock_guard lock(TheSettings().mutex);
    // Stored as given, zero included, whereas the timeouts and the text limit below turn zero into
    // their defaults.
    TheSettings().maxBytes = bytes;
}

uint64_t WebRequestSettings::maxResponseBytes() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().maxBytes;
}

void WebRequestSettings::SetMinDownloadBytesPerSecond(uint64_t bytesPerSecond) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().minDownloadRate = bytesPerSecond;
}

uint64_t WebRequestSettings::minDownloadBytesPerSecond() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().minDownloadRate;
}

void WebRequestSettings::SetConnectTimeoutMs(int64_t ms) {
    std::lock_guard lock(TheSettings().mutex);
    // Zero and negative values mean the default: -5 stores kDefaultConnectTimeoutMs.
    TheSettings().connectTimeoutMs = ms > 0 ? ms : kDefaultConnectTimeoutMs;
}

int64_t WebRequestSettings::connectTimeoutMs() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().connectTimeoutMs;
}

void WebRequestSettings::SetReadTimeoutMs(int64_t ms) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().readTimeoutMs = ms > 0 ? ms : kDefaultReadTimeoutMs;
}

int64_t WebRequestSettings::readTimeoutMs() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().readTimeoutMs;
}

void WebRequestSettings::SetMaxTextBytes(uint64_t bytes) {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().maxTextBytes = bytes > 0 ? bytes : kDefaultMaxTextBytes;
}

uint64_t WebRequestSettings::maxTextBytes() {
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().maxTextBytes;
}

// Restores all fields under one lock. The defaults are also the initial values in Settings, so a
// new field has to be added in both places.
void WebRequestSettings::Reset() {
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().connectTimeoutMs = kDefaultConnectTimeoutMs;
    TheSettings().readTimeoutMs = kDefaultReadTimeoutMs;
    TheSettings().maxTextBytes = kDefaultMaxTextBytes;
    TheSettings().caBundle.clear();
    TheSettings().minDownloadRate = kDefaultMinDownloadBytesPerSecond;
    TheSettings().maxBytes = kDefaultMaxResponseBytes;
}

// ---------------------------------------------------------------- engines and their mailboxes

namespace webdetail {

// Gives the free functions of this file their way into a request's private state: one entry for a
// normal outcome, one for the engine's end.
struct Access {
    static void Deliver(WebRequest& r, Outcome&& o);
    // Handlers are not run here, because the engine they might use is being torn down.
    static void EndWithEngine(WebRequest& r) { r.Finish(WebRequestResult::ConnectionError, kErrorAborted, "the engine was destroyed", false); }
};

}  // namespace webdetail

namespace {

using webdetail::Mailbox;
using webdetail::Outcome;

// Ids are shared by all engines and start at 1; the atomic increment keeps two sends on different
// threads from getting the same one.
std::atomic<uint64_t> g_nextId{1};

// Holds one mailbox per engine that has sent a request and still exists. When the list becomes
// empty the worker can stop.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Mailbox>> live;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // outlives every engine, even static ones
    return *registry;
}

// Runs on the engine's frame. The in-flight entry is erased here because Deliver does not do it,
// and the locked pointer keeps the request alive while its handlers run, even if they drop the
// last other reference. An outcome whose request is gone is discarded.
void Dispatch(Mailbox& mailbox) {
    for (Outcome& o : mailbox.Take()) {
        mailbox.inflight.erase(o.id);
        if (auto request = o.owner.lock()) webdetail::Access::Deliver(*request, std::move(o));
    }
}

// Tears down in a fixed order: unregister the mailbox, cancel its transfers, end the requests
// still waiting, discard queued outcomes, and stop the worker if no engine is left. The registry
// lock covers the first step alone, so it is not held during calls into the worker or the
// requests.
void EngineGone(const std::shared_ptr<Mailbox>& mailbox) {
    bool last;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        std::erase(r.live, mailbox);
        last = r.live.empty();
    }
    webdetail::CancelTransfers(mailbox);
    // The map is moved out because ending a request erases its id from the mailbox's map, which
    // would invalidate an iteration over that same map.
    auto inflight = std::move(mailbox->inflight);
    mailbox->inflight.clear();
    for (auto& [id, weak] : inflight)
        if (auto request = weak.lock()) webdetail::Access::EndWithEngine(*request);
    mailbox->Take();
    if (last) webdetail::ShutdownWorker();
}

// Kept alive by the engine's frame hook only, so it goes when the engine drops its hooks.
struct HookGuard {
    std::shared_ptr<Mailbox> mailbox;
    ~HookGuard() { EngineGone(mailbox); }
};

// Finds the current engine's mailbox, or creates, registers and hooks one on the engine's first
// request. Returns null when no engine is current.
std::shared_ptr<Mailbox> MailboxOfCurrentEngine() {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    Registry& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        for (auto& m : r.live)
            if (m->engine == engine) return m;
    }
    auto mailbox = std::make_shared<Mailbox>();
    mailbox->engine = engine;
    {
        std::lock_guard lock(r.mutex);
        r.live.push_back(mailbox);
    }
    // The hook's lambda shares ownership of the guard, so copies of the hook still lead to a
    // single EngineGone call, when the last copy is destroyed.
    auto guard = std::make_shared<HookGuard>();
    guard->mailbox = mailbox;
    engine->AddFrameHook(FramePhase::Input, [guard] { Dispatch(*guard->mailbox); });
    return mailbox;
}

// ---------------------------------------------------------------- helpers

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Accepts the characters HTTP allows in a header name: "X-Id" passes, while "X Id", "X:Id" and the
// empty name fail.
bool IsToken(std::string_view name) {
    if (name.empty()) return false;
    static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) continue;
        if (kExtra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Reads a regular file whole and presents it like an HTTP answer, with status 200 and a
// Content-Length. With `headOnly` the size comes from fstat and the body stays empty. The size
// limit is checked before the read and again after it, since the file can grow in between.
Outcome ReadLocalFile(const std::string& path, uint64_t maxBytes, bool headOnly) {
    Outcome o;
    o.result = WebRequestResult::ConnectionError;
    // The result was preset to ConnectionError, so a failure fills in just the texts.
    auto fail = [&](int err) {
        o.error = std::string("Cannot read file: ") + std::strerror(err);
        o.detail = path;
        return o;
    };
    // Non-blocking so that a FIFO without a writer cannot stall the frame; only regular files
    // are read anyway.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A directory gets its own message; FIFOs, sockets and devices are reported as an invalid
        // argument.
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // Checking before the read avoids allocating a buffer for a file that is already too large.
    if (size > maxBytes) {
        ::close(fd);
        o.result = WebRequestResult::DataProcessingError;
        o.error = webdetail::SizeLimitText(maxBytes);
        o.detail = path;
        return o;
    }
    if (!headOnly) {
        o.body.resize(static_cast<size_t>(size));
        size_t got = 0;
        // Reads until read() returns 0. A 10-byte file fills its 10-byte buffer, the buffer grows
        // to 4106, the next read returns 0 and the body is cut back to 10. Growth stops once the
        // buffer exceeds the limit, so it passes the limit by at most 4096 bytes.
        for (;;) {
            if (got == o.body.size()) {
                if (o.body.size() > maxBytes) break;  // grew past the cap while read; checked below
                o.body.resize(o.body.size() + 4096);   // the file may have grown since fstat
            }
            ssize_t n = ::read(fd, o.body.data() + got, o.body.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                int err = errno;
                ::close(fd);
                o.body.clear();
                return fail(err);
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        // Drops the unused tail, which also covers a file that shrank after fstat.
        o.body.resize(got);
        if (got > maxBytes) {
            ::close(fd);
            o.body.clear();
            o.result = WebRequestResult::DataProcessingError;
            o.error = webdetail::SizeLimitText(maxBytes);
            o.detail = path;
            return o;
        }
        size = got;
    }
    ::close(fd);
    o.result = WebRequestResult::Success;
    o.responseCode = 200;
    o.headers.emplace_back("Content-Length", std::to_string(size));
    return o;
}

std::string LastSegment(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- operation

bool WebRequestAsyncOperation::isDone() const { return request_->isDone(); }

float WebRequestAsyncOperation::progress() const { return request_->downloadProgress(); }

// Handlers are kept until the request ends. On a finished request the handler runs inside this
// call, which also applies when one handler registers another, since the request is already Done
// by then. An empty function is ignored.
void WebRequestAsyncOperation::OnCompleted(std::function<void(WebRequestAsyncOperation&)> handler) {
    if (!handler) return;
    if (!isDone()) {
        completed_.push_back(std::move(handler));
        return;
    }
    RunHandler(handler);
}

// Exceptions stop here rather than unwinding through Dispatch, where they would lose the outcomes
// still to be delivered in that batch.
void WebRequestAsyncOperation::RunHandler(const std::function<void(WebRequestAsyncOperation&)>& handler) {
    // A throwing handler is logged; the other handlers still run.
    try {
        handler(*this);
    } catch (const std::exception& ex) {
        Debug::LogException(std::string("Exception in web request handler: ") + ex.what());
    } catch (...) {
        Debug::LogException("Exception in web request handler: unknown error");
    }
}

void WebRequestAsyncOperation::RunCompleted() {
    // Moving the list out first means a handler runs once even if this method is entered again
    // from inside one.
    auto handlers = std::move(completed_);
    completed_.clear();
    for (auto& handler : handlers) RunHandler(handler);
}

// ---------------------------------------------------------------- request

WebRequest::WebRequest(Token, std::string url, std::string method, DownloadKind kind)
    : url_(std::move(url)), method_(std::move(method)), kind_(kind) {}

WebRequest::~WebRequest() {
    // A request in Created or Done has no transfer and no in-flight entry to undo.
    if (phase_ != Phase::Sending) return;
    // Dropped mid-flight: the worker lets the transfer go; an outcome already queued finds no owner.
    if (remote_) webdetail::CancelTransfer(id_);
    if (mailbox_) mailbox_->inflight.erase(id_);
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url), "GET", DownloadKind::Buffer);
}

std::shared_ptr<WebRequest> WebRequest::GetLocalFile(std::string path, DownloadKind kind) {
    auto r = std::make_shared<WebRequest>(Token{}, std::move(path), "GET", kind);
    // Marks the string as a plain path, so sending skips URL classification and a "?" or "#" in a
    // file name keeps its literal meaning.
    r->localPath_ = true;
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url), "HEAD", DownloadKind::Buffer);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto r = std::make_shared<WebRequest>(Token{}, std::move(url), "POST", DownloadKind::Buffer);
    r->uploadBody_ = std::move(body);
    r->hasBody_ = true;
    // The content type is an ordinary header entry, so a later SetRequestHeader("content-type",
    // ...) replaces it.
    r->requestHeaders_.emplace_back("Content-Type", std::move(contentType));
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::span<const uint8_t> body, std::string contentType) {
    // The bytes are copied, so the caller's buffer may go as soon as this returns.
    return Post(std::move(url), std::string(body.begin(), body.end()), std::move(contentType));
}

// No Content-Type is set here; unless the caller adds one, StartTransfer sends
// application/octet-stream.
std::shared_ptr<WebRequest> WebRequest::Put(std::string url, std::string body) {
    auto r = std::make_shared<WebRequest>(Token{}, std::move(url), "PUT", DownloadKind::Buffer);
    r->uploadBody_ = std::move(body);
    r->hasBody_ = true;
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Put(std::string url, std::span<const uint8_t> body) {
    return Put(std::move(url), std::string(body.begin(), body.end()));
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url), "GET", DownloadKind::Texture);
}

std::shared_ptr<WebRequest> WebRequest::GetAudioClip(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url), "GET", DownloadKind::AudioClip);
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url), "GET", DownloadKind::AssetBundle);
}

// Adds or replaces a header before sending. A refusal is logged, returns false and leaves the list
// as it was.
bool WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (phase_ != Phase::Created) {
        Debug::LogError("SetRequestHeader: the request has already been sent");
        return false;
    }
    if (!IsToken(name)) {
        Debug::LogError("SetRequestHeader: invalid header name");
        return false;
    }
    // The explicit length 3 is needed to include the NUL, at which a plain C string would end. A
    // line break inside a value would end the header and start another one.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        Debug::LogError("SetRequestHeader: invalid value for header " + name);
        return false;
    }
    // Both describe how the body is framed, so a caller's value could contradict the body actually
    // sent.
    if (EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding")) {
        Debug::LogError("SetRequestHeader: " + name + " is set by the request itself");
        return false;
    }
    // Names are unique regardless of case: setting "x-id" after "X-Id" leaves one entry, in its
    // old position with the new spelling and value.
    for (auto& [k, v] : requestHeaders_) {
        if (EqualsNoCase(k, name)) {
            k = name;
            v = value;
            return true;
        }
    }
    requestHeaders_.emplace_back(name, value);
    return true;
}

std::optional<std::string> WebRequest::GetRequestHeader(const std::string& name) const {
    for (auto& [k, v] : requestHeaders_)
        if (EqualsNoCase(k, name)) return v;
    return std::nullopt;
}

// Headers arrive with the delivered outcome, so before that the answer is nullopt; a header that
// is present but empty gives an empty string instead.
std::optional<std::string> WebRequest::GetResponseHeader(const std::string& name) const {
    for (auto& [k, v] : responseHeaders_)
        if (EqualsNoCase(k, name)) return v;
    return std::nullopt;
}

// Starts the request at most once and returns the operation to wait on. Callers share one
// operation while somebody holds it. If it was dropped, a new one is attached without sending
// again, and it still receives the completion.
std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    if (auto existing = operation_.lock()) return existing;
    auto op = std::make_shared<WebRequestAsyncOperation>(shared_from_this());
    operation_ = op;
    if (phase_ != Phase::Created) return op;  // aborted before sending, or a dropped operation

    phase_ = Phase::Sending;
    id_ = g_nextId.fetch_add(1);
    progress_ = std::make_shared<webdetail::Progress>();
    mailbox_ = MailboxOfCurrentEngine();
    // With no mailbox there is nothing to deliver through, so the request ends within this call.
    // No handler can be registered on the new operation yet, and one added afterwards runs at
    // once.
    if (!mailbox_) {
        Debug::LogError("SendWebRequest: no engine is running on this thread to complete " + url_);
        Finish(WebRequestResult::ConnectionError, "No engine to complete the request", {}, false);
        return op;
    }
    // A weak entry lets the engine find the request without keeping it alive. Dispatch, Finish or
    // the destructor removes it.
    mailbox_->inflight[id_] = weak_from_this();

    if (localPath_) {
        StartLocalFile(url_);
        return op;
    }
    webdetail::ClassifiedUrl target = webdetail::ClassifyUrl(url_);
    // URL errors go through the mailbox as well, so callers see them complete on a frame, just
    // like a failed transfer.
    switch (target.kind) {
        case webdetail::UrlKind::Malformed:
            PostImmediate(WebRequestResult::ConnectionError, webdetail::kErrorMalformedUrl, target.why);
            break;
        case webdetail::UrlKind::NoScheme:
            PostImmediate(WebRequestResult::ConnectionError, webdetail::kErrorNoScheme, target.why);
            break;
        case webdetail::UrlKind::Unsupported:
            PostImmediate(WebRequestResult::ConnectionError, webdetail::kErrorUnsupportedProtocol, target.why);
            break;
        case webdetail::UrlKind::File: StartLocalFile(target.target); break;
        case webdetail::UrlKind::Http: StartTransfer(std::move(target.target)); break;
    }
    return op;
}

// Queues a ready-made failure for the next dispatch; it does not complete the request itself.
// `id_` and `mailbox_` must already be set, because delivery matches the outcome by id.
void WebRequest::PostImmediate(WebRequestResult result, std::string error, std::string detail) {
    Outcome o;
    o.id = id_;
    o.owner = weak_from_this();
    o.result = result;
    o.error = std::move(error);
    o.detail = std::move(detail);
    mailbox_->Post(std::move(o));
}

// Reads the file on the calling thread, so a large file holds the caller up, but the result still
// arrives through the mailbox.
void WebRequest::StartLocalFile(const std::string& path) {
    if (method_ != "GET" && method_ != "HEAD") {
        PostImmediate(WebRequestResult::ConnectionError, "Local files can only be read", path);
        return;
    }
    uint64_t maxBytes = WebRequestSettings::maxResponseBytes();
    // The request's own limit can lower the global one but not raise it: with a global 100, an own
    // limit of 40 gives 40, 500 gives 100 and 0 gives 100.
    if (maxResponseBytes > 0) maxBytes = std::min(maxBytes, maxResponseBytes);
    bool head = method_ == "HEAD";
    Outcome o = ReadLocalFile(path, maxBytes, head);
    // The literal path is tried first because "a%20b.txt" may be a real file name; after a failure
    // "a b.txt" is tried. If that fails too, the first error is kept, since it names the path the
    // caller gave.
    if (o.result != WebRequestResult::Success && path.find('%') != std::string::npos) {
        std::string decoded = webdetail::PercentDecode(path);
        if (decoded != path) {
            Outcome second = ReadLocalFile(decoded, maxBytes, head);
            if (second.result == WebRequestResult::Success) o = std::move(second);
        }
    }
    progress_->downloadTotal.store(static_cast<int64_t>(o.body.size()));
    progress_->downloaded.store(o.body.size());
    o.id = id_;
    o.owner = weak_from_this();
    mailbox_->Post(std::move(o));
}

// Copies what the worker needs into a job, so the worker does not read the request's own fields
// while the transfer runs.
void WebRequest::StartTransfer(std::string target) {
    webdetail::TransferJob job;
    job.id = id_;
    job.method = method_;
    job.url = std::move(target);
    bool hasContentType = false;
    for (auto& [name, value] : requestHeaders_) {
        if (EqualsNoCase(name, "Content-Type")) hasContentType = true;
        // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
        job.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
        // Content-Type is the exception: with nothing after the colon libcurl leaves the header
        // out, including the one it would add to a POST. `hasContentType` is already true, so the
        // default below is not added either.
        if (value.empty() && EqualsNoCase(name, "Content-Type")) job.headerLines.back() = "Content-Type:";
    }
    if (hasBody_ && !hasContentType) job.headerLines.push_back("Content-Type: application/octet-stream");
    // Copied rather than moved, because the upload progress methods still need the body's size.
    job.body = uploadBody_;
    job.hasBody = hasBody_;
    job.timeoutSeconds = timeout > 0 ? timeout : 0;
    job.redirectLimit = redirectLimit > 0 ? redirectLimit : 0;
    // Read here, on the main thread, not while the worker runs: setenv from one thread and getenv
    // from another is a race.
    job.rules = WebRules::Current();
    // As for local files, the request's limit can only tighten the one from the rules captured
    // above.
    job.maxBytes = maxResponseBytes > 0 ? std::min<uint64_t>(maxResponseBytes, job.rules.maxResponseBytes) : job.rules.maxResponseBytes;
    job.progress = progress_;
    job.mailbox = mailbox_;
    job.owner = weak_from_this();
    // Tells the destructor and Finish that the worker holds a job under this id. It is cleared
    // again if the job is refused, so that no unknown id is cancelled.
    remote_ = true;
    if (!webdetail::SubmitTransfer(std::move(job))) {
        remote_ = false;
        PostImmediate(WebRequestResult::ConnectionError, "Web requests are shut down");
    }
}

// Ends a request without an outcome: on abort, with no engine, or when the engine goes. The phase
// becomes Done before anything else happens, so an Abort from inside a handler returns at once and
// an outcome already queued is ignored by Deliver.
void WebRequest::Finish(WebRequestResult result, std::string error, std::string detail, bool runHandlers) {
    if (phase_ == Phase::Done) return;
    bool wasSending = phase_ == Phase::Sending;
    phase_ = Phase::Done;
    result_ = result;
    error_ = std::move(error);
    errorDetail_ = std::move(detail);
    if (wasSending && remote_) webdetail::CancelTransfer(id_);
    remote_ = false;
    if (wasSending && mailbox_) mailbox_->inflight.erase(id_);
    if (runHandlers)
        if (auto op = operation_.lock()) op->RunCompleted();
}

// Also works before sending: the request becomes Done, and a later SendWebRequest returns a
// finished operation without starting a transfer.
void WebRequest::Abort() {
    if (phase_ == Phase::Done) return;
    Finish(WebRequestResult::ConnectionError, webdetail::kErrorAborted, {}, true);
}

void webdetail::Access::Deliver(WebRequest& r, Outcome&& o) {
    // An earlier handler in the same batch may have aborted this request after its outcome was
    // taken from the mailbox; the outcome is then dropped.
    if (r.phase_ != WebRequest::Phase::Sending || r.id_ != o.id) return;
    r.phase_ = WebRequest::Phase::Done;
    r.remote_ = false;
    r.result_ = o.result;
    r.error_ = std::move(o.error);
    r.errorDetail_ = std::move(o.detail);
    r.responseCode_ = o.responseCode;
    r.responseHeaders_ = std::move(o.headers);
    r.body_ = std::move(o.body);
    // Decoding needs phase Done and the stored body, and must come before the handlers because it
    // can still turn Success into DataProcessingError. Other results keep their raw body
    // undecoded.
    if (r.result_ == WebRequestResult::Success) r.DecodeBody();
    if (auto op = r.operation_.lock()) op->RunCompleted();
}

// Calls the accessor of the requested kind, which caches the object for later callers. On failure
// the response code, headers and body stay available; just the result and the error text change.
void WebRequest::DecodeBody() {
    switch (kind_) {
        case DownloadKind::Buffer: return;
        case DownloadKind::Texture:
            if (!texture()) {
                result_ = WebRequestResult::DataProcessingError;
                error_ = "Unable to decode the image";
            }
            return;
        case DownloadKind::AudioClip:
            if (!audioClip()) {
                result_ = WebRequestResult::DataProcessingError;
                error_ = "Unable to read the audio data";
            }
            return;
        case DownloadKind::AssetBundle:
            if (!assetBundle()) {
                result_ = WebRequestResult::DataProcessingError;
                error_ = "Unable to open the asset bundle";
            }
            return;
    }
}

std::shared_ptr<Texture2D> WebRequest::texture() {
    // The flag limits decoding to one attempt, so a bad image is not decoded again on each call.
    // Calls made before completion do not use up the attempt. A plain Buffer request can also be
    // decoded this way, on first use.
    if (!textureTried_ && isDone() && result_ == WebRequestResult::Success) {
        textureTried_ = true;
        auto t = std::make_shared<Texture2D>();
        if (t->LoadImage(body_)) texture_ = std::move(t);
    }
    return texture_;
}

std::shared_ptr<AudioClip> WebRequest::audioClip() {
    if (!audioTried_ && isDone() && result_ == WebRequestResult::Success) {
        audioTried_ = true;
        auto clip = std::make_shared<AudioClip>(LastSegment(url_), body_);
        // A clip of unknown format is discarded, so callers get null, which DecodeBody reports as
        // an error.
        if (clip->format() != AudioClip::Format::Unknown) audio_ = std::move(clip);
    }
    return audio_;
}

std::shared_ptr<AssetBundle> WebRequest::assetBundle() {
    if (!bundleTried_ && isDone() && result_ == WebRequestResult::Success) {
        bundleTried_ = true;
        // A failed load stores null, and the flag keeps it from being retried.
        bundle_ = AssetBundle::LoadFromMemory(body_);
    }
    return bundle_;
}

// Returns 1 once finished, failures included, and 0 while the total is unknown. For example, 512
// of 2048 bytes gives 0.25. The two counters are loaded separately while the worker may be
// changing them, so the ratio is approximate and capped at 1.
float WebRequest::downloadProgress() const {
    if (phase_ == Phase::Done) return 1.0f;
    if (!progress_) return 0.0f;
    int64_t total = progress_->downloadTotal.load(std::memory_order_relaxed);
    if (total <= 0) return 0.0f;
    double done = static_cast<double>(progress_->downloaded.load(std::memory_order_relaxed));
    return static_cast<float>(std::min(1.0, done / static_cast<double>(total)));
}

uint64_t WebRequest::downloadedBytes() const {
    // After completion the stored body counts, so a HEAD or an aborted request gives 0 whatever
    // the counter had reached.
    if (phase_ == Phase::Done) return body_.size();
    return progress_ ? progress_->downloaded.load(std::memory_order_relaxed) : 0;
}

float WebRequest::uploadProgress() const {
    if (phase_ == Phase::Done) return 1.0f;
    if (!progress_) return 0.0f;
    // An empty body counts as fully uploaded once the request is sent, which also avoids dividing
    // by zero.
    if (uploadBody_.empty()) return 1.0f;
    double sent = static_cast<double>(progress_->uploaded.load(std::memory_order_relaxed));
    return static_cast<float>(std::min(1.0, sent / static_cast<double>(uploadBody_.size())));
}

uint64_t WebRequest::uploadedBytes() const {
    // When a request ends with anything but a connection error, the whole body is counted as sent.
    // After a connection error the last counter stands: 300 of 1000 bytes sent stays 300.
    if (phase_ == Phase::Done && result_ != WebRequestResult::ConnectionError && result_ != WebRequestResult::InProgress)
        return uploadBody_.size();
    return progress_ ? progress_->uploaded.load(std::memory_order_relaxed) : 0;
}

}  // namespace engine
