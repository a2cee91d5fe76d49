/*
 * Emulates Android's download manager with one worker thread and one libcurl transfer per
 * download. The game fills a request object and enqueues it; the service copies its record into a
 * Job, whose worker writes the file and finally stores a status and reason. Queries copy the
 * matching records into a cursor, so a cursor shows the moment of the query. One mutex in the
 * service guards the records and job lists, while progress and cancellation pass through atomics.
 * Workers hold the service weakly, so replacing it cancels and joins them.
 */
#include "platform/desktop/download_manager.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "engine/net/web_request.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/java/registry.h"

namespace platform::desktop {

using java::Args;
using java::EmulatedClass;
using java::EmulatedObject;
using java::JavaException;
using java::ObjectRef;
using java::Registry;
using java::Value;

namespace {

// 4294967296 bytes. The ull suffix makes the product 64 bits wide; as plain int it would overflow.
constexpr uint64_t kDefaultMaxBytes = 4ull * 1024 * 1024 * 1024;
constexpr const char* kRequestClass = "android.app.DownloadManager$Request";
constexpr const char* kQueryClass = "android.app.DownloadManager$Query";
constexpr const char* kCursorClass = "android.database.Cursor";

bool IsHttpUrl(const std::string& url) {
    auto starts = [&](std::string_view p) {
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f) return false;  // no spaces or control bytes reach libcurl
    return true;
}

// A relative path of ordinary names: it can only name something below the directory it joins.
bool IsContainedSubPath(const std::string& sub) {
    // An absolute path is refused here, before it is split into parts.
    if (sub.empty() || sub.size() > 1024 || sub.front() == '/') return false;
    size_t start = 0;
    while (true) {
        size_t slash = sub.find('/', start);
        std::string_view part(sub.data() + start, (slash == std::string::npos ? sub.size() : slash) - start);
        // An empty part comes from a doubled or trailing slash: "a//b" yields "a" and then "", and
        // "a/" ends with "". Both are refused, as is "a/../b", while "a/b.zip" passes as two
        // parts.
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// One download, shared by the service and its worker. The worker publishes progress through the
// atomics without taking the mutex, and the record receives the final figures in Finish.
struct Job {
    DownloadRecord record;  // guarded by the service's mutex
    // Set by Remove and by the service's destructor. The worker sees it in the libcurl callbacks
    // and once more after the transfer.
    std::atomic<bool> cancelled{false};
    std::atomic<int64_t> bytes{0};
    // Stays -1 until libcurl reports a size above zero.
    std::atomic<int64_t> total{-1};
    std::thread thread;
};

// Must be owned by a shared_ptr, because Enqueue hands out weak_from_this. A job whose thread has
// not been joined stays in jobs_ or retired_, since destroying a joinable std::thread ends the
// process.
class Service : public std::enable_shared_from_this<Service> {
public:
    ~Service() {
        std::vector<std::shared_ptr<Job>> all;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, job] : jobs_) all.push_back(job);
            all.insert(all.end(), retired_.begin(), retired_.end());
        }
        // Every job is told to stop before the first join, so the waits overlap instead of adding
        // up.
        for (auto& j : all) j->cancelled = true;
        for (auto& j : all) {
            // Threads that were already reaped have nothing left to join.
            if (!j->thread.joinable()) continue;
            // The last holder may be a worker that briefly held the service itself.
            if (j->thread.get_id() == std::this_thread::get_id()) j->thread.detach();
            else j->thread.join();
        }
    }

    // The caller's id and status are overwritten. The record is a copy, so changing the request
    // afterwards does not touch the queued download.
    int64_t Enqueue(DownloadRecord record) {
        auto job = std::make_shared<Job>();
        // Held until the thread is stored in the job. The worker's first step needs this mutex
        // too, so it cannot finish and be reaped before job->thread is set.
        std::lock_guard lock(mutex_);
        ReapFinishedLocked();
        record.id = nextId_++;
        record.status = download::STATUS_PENDING;
        job->record = record;
        jobs_[record.id] = job;
        // The worker holds the service weakly: a replaced service is destroyed (and joins it).
        job->thread = std::thread([weak = weak_from_this(), job, maxBytes = maxBytes_.load(), stall = stall_.load()] {
            Run(weak, job, maxBytes, stall);
        });
        return record.id;
    }

    std::optional<DownloadRecord> Find(int64_t id) {
        std::lock_guard lock(mutex_);
        auto it = jobs_.find(id);
        if (it == jobs_.end()) return std::nullopt;
        return Snapshot(*it->second);
    }

    // Ascending by id, which is the order of enqueueing, because jobs_ is an ordered map.
    std::vector<DownloadRecord> All() {
        std::lock_guard lock(mutex_);
        std::vector<DownloadRecord> out;
        for (auto& [id, job] : jobs_) out.push_back(Snapshot(*job));
        return out;
    }

    // Unknown ids are skipped, and an id given twice counts once, as the second lookup no longer
    // finds it. Files are deleted after the mutex is released, so disk work does not hold up other
    // callers.
    int Remove(const std::vector<int64_t>& ids) {
        int removed = 0;
        std::vector<std::string> files;
        {
            std::lock_guard lock(mutex_);
            for (int64_t id : ids) {
                auto it = jobs_.find(id);
                if (it == jobs_.end()) continue;
                it->second->cancelled = true;
                files.push_back(it->second->record.localPath);
                // The thread may still be running, so the job moves here instead of being dropped.
                // ReapFinishedLocked lets it go once the thread is joined.
                retired_.push_back(it->second);
                jobs_.erase(it);
                ++removed;
            }
            ReapFinishedLocked();
        }
        // A running worker deletes its own file when it sees the cancel; a finished one is gone.
        for (auto& f : files) {
            std::error_code ec;
            if (!f.empty()) std::filesystem::remove(f, ec);
        }
        return removed;
    }

    std::atomic<bool> queryFails{false};
    // This and stall_ are read once per download, in Enqueue. A change applies to later downloads
    // and leaves running ones alone.
    std::atomic<uint64_t> maxBytes_{kDefaultMaxBytes};
    std::atomic<long> stall_{60};

private:
    // The caller holds mutex_. Until a download ends, its record has no current byte counts, so
    // the live counters are filled into the copy.
    DownloadRecord Snapshot(const Job& job) const {
        DownloadRecord r = job.record;
        if (r.status == download::STATUS_RUNNING || r.status == download::STATUS_PENDING) {
            r.bytesSoFar = job.bytes.load();
            r.totalSize = job.total.load();
        }
        return r;
    }

    // Joins the threads of downloads that have ended (they only return once Finish is done).
    void ReapFinishedLocked() {
        // Joining with the mutex held cannot deadlock: a job enters finished_ in the worker's last
        // locked section, and the worker does not ask for the mutex again.
        for (Job* j : finished_)
            if (j->thread.joinable() && j->thread.get_id() != std::this_thread::get_id()) j->thread.join();
        // Cleared before retired_ is trimmed, because these are raw pointers to jobs that the next
        // line may free.
        finished_.clear();
        std::erase_if(retired_, [](const std::shared_ptr<Job>& j) { return !j->thread.joinable(); });
    }

    // What the libcurl callbacks need for one transfer. It lives on the worker's stack, and Run
    // fills the first four fields by position, so their order matters.
    struct Transfer {
        Job* job;
        int fd = -1;
        uint64_t maxBytes;
        std::string path;
        bool tooBig = false;
        bool writeFailed = false;
        bool opened = false;  // this transfer created (or replaced) the file

        // Can be called repeatedly: once the file is open it just returns true. A transfer that
        // fails before its first body byte does not get here, so a file already at the path stays
        // as it was.
        bool Open() {
            if (fd >= 0) return true;
            std::error_code ec;
            // The error is ignored because the open below fails as well if the directory is
            // missing.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            // Replaces a file left there; a symbolic link planted in its place is not followed.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            // Stays true after the descriptor is closed. Run uses it to decide whether the file is
            // this transfer's to delete.
            opened = fd >= 0;
            return opened;
        }
    };

    // libcurl takes any return value other than n as a write error and stops. The flags set here
    // let Run tell a size limit from a disk failure.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t->job->cancelled) return 0;
        int64_t before = t->job->bytes.load();
        // Checks the bytes really received, which also covers bodies sent without a length. With a
        // limit of 10 and 8 bytes stored, a block of 4 makes 12 and is refused whole.
        if (static_cast<uint64_t>(before) + n > t->maxBytes) {
            t->tooBig = true;
            return 0;
        }
        if (!t->Open()) {
            t->writeFailed = true;
            return 0;
        }
        size_t done = 0;
        while (done < n) {
            // A write may take just part of the block, so the loop goes on from the first byte not
            // yet written. An interrupted call is repeated.
            ssize_t w = ::write(t->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                t->writeFailed = true;
                return 0;
            }
            done += static_cast<size_t>(w);
        }
        t->job->bytes.store(before + static_cast<int64_t>(n));
        return n;
    }

    // libcurl also calls this while no data arrives, so a cancel gets through during a stall. A
    // non-zero return aborts the transfer.
    static int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(user);
        // Zero means the size is not known yet, so the -1 is kept.
        if (dltotal > 0) t->job->total.store(dltotal);
        return t->job->cancelled ? 1 : 0;
    }

    // Counts, status and reason change under one lock, so a query does not see a finished status
    // with old counts. If the service is gone, no one is left to read the record and no lock is
    // taken.
    static void Finish(const std::weak_ptr<Service>& weak, Job& job, int status, int reason) {
        auto self = weak.lock();
        // Declared after self so that it unlocks first. If self is the last holder, its release
        // runs the destructor, which takes the same mutex.
        std::unique_lock<std::mutex> lock;
        if (self) lock = std::unique_lock(self->mutex_);
        job.record.bytesSoFar = job.bytes.load();
        job.record.totalSize = job.total.load();
        // A body sent without a length leaves the total at -1. After 512 bytes the total becomes
        // 512, and after an empty body 0.
        if (status == download::STATUS_SUCCESSFUL && job.record.totalSize < 0) job.record.totalSize = job.record.bytesSoFar;
        job.record.status = status;
        job.record.reason = reason;
        if (self) self->finished_.insert(&job);
    }

    static void SetRunning(const std::weak_ptr<Service>& weak, Job& job) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        // Moves a download forward from pending and leaves any other status as it is.
        if (job.record.status == download::STATUS_PENDING) job.record.status = download::STATUS_RUNNING;
    }

    // Static, with the service held weakly, so a long transfer does not keep a replaced service
    // alive. The service is locked for brief moments: to read the record, to mark it running and
    // to finish.
    static void Run(std::weak_ptr<Service> weak, std::shared_ptr<Job> job, uint64_t maxBytes, long stallSeconds) {
        // libcurl's global setup runs once for all workers; C++ makes the other threads wait until
        // the static is initialised.
        static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        std::string url, path;
        {
            auto self = weak.lock();
            // The service went away before the work began, so there is no record left to report
            // to.
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            url = job->record.url;
            path = job->record.localPath;
        }
        if (!curlReady) {
            Finish(weak, *job, download::STATUS_FAILED, download::ERROR_UNKNOWN);
            return;
        }
        SetRunning(weak, *job);

        // The file appears with the first byte of the body, as the system service's does.
        Transfer t{job.get(), -1, maxBytes, path};
        CURL* e = curl_easy_init();
        CURLcode rc = e ? CURLE_OK : CURLE_FAILED_INIT;
        // The first failing option stays in rc, and later options and the transfer itself are then
        // skipped. A failed curl_easy_init starts with an error in rc, so no option is set on a
        // null handle.
        auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
        };
        const std::string ca = engine::WebRequestSettings::caBundlePath();
        const char* noProxyEnv = std::getenv("no_proxy");
        if (!noProxyEnv) noProxyEnv = std::getenv("NO_PROXY");
        // Used when neither variable is set: requests to the local machine then bypass any proxy.
        const std::string noProxy = noProxyEnv ? noProxyEnv : "localhost,127.0.0.1,::1";
        const bool https = url.size() > 5 && (url[4] == 's' || url[4] == 'S');
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, 10L);
        set(CURLOPT_FAILONERROR, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // A configured bundle replaces the default one, and the certificate directory is cleared
        // with it.
        if (!ca.empty()) {
            set(CURLOPT_CAINFO, ca.c_str());
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        set(CURLOPT_NOPROXY, noProxy.c_str());
        set(CURLOPT_CONNECTTIMEOUT, 30L);
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
        set(CURLOPT_WRITEFUNCTION, &OnBody);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
        set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
        set(CURLOPT_NOPROGRESS, 0L);
        if (rc == CURLE_OK) rc = curl_easy_perform(e);
        // Read before the handle is freed. It stays 0 if no response arrived.
        long http = 0;
        if (e) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &http);
        if (e) curl_easy_cleanup(e);
        if (rc == CURLE_OK && !t.Open()) rc = CURLE_WRITE_ERROR, t.writeFailed = true;  // an empty body is an empty file
        bool synced = true;
        if (t.fd >= 0) {
            // EINVAL means this kind of file cannot be synced, which is not a lost write. Any
            // other error turns a complete transfer into a file error below.
            synced = ::fsync(t.fd) == 0 || errno == EINVAL;
            ::close(t.fd);
        }

        // Comes before the result is looked at, so a cancel that arrives after the last byte still
        // discards the file.
        if (job->cancelled) {
            if (t.opened) ::unlink(path.c_str());
            Finish(weak, *job, download::STATUS_FAILED, download::ERROR_UNKNOWN);
            return;
        }
        int status = download::STATUS_FAILED, reason = download::ERROR_UNKNOWN;
        switch (rc) {
            case CURLE_OK:
                if (synced) status = download::STATUS_SUCCESSFUL, reason = 0;
                else reason = download::ERROR_FILE_ERROR;
                break;
            // With CURLOPT_FAILONERROR, a response of 400 or above ends here and its code becomes
            // the reason: a missing page gives 404.
            case CURLE_HTTP_RETURNED_ERROR: reason = static_cast<int>(http); break;
            case CURLE_TOO_MANY_REDIRECTS: reason = download::ERROR_TOO_MANY_REDIRECTS; break;
            case CURLE_FILESIZE_EXCEEDED: reason = download::ERROR_INSUFFICIENT_SPACE; break;
            case CURLE_WRITE_ERROR: reason = t.tooBig ? download::ERROR_INSUFFICIENT_SPACE : download::ERROR_FILE_ERROR; break;
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_GOT_NOTHING:
                // Network trouble, including a stall past the time limit, counts as a pause and
                // not as a failure. The worker ends all the same, and the partial file stays
                // because the deletion below applies to failures.
                status = download::STATUS_PAUSED, reason = download::PAUSED_WAITING_TO_RETRY;
                break;
            default: break;
        }
        if (status == download::STATUS_FAILED && t.opened) ::unlink(path.c_str());
        Finish(weak, *job, status, reason);
    }

    std::mutex mutex_;
    std::map<int64_t, std::shared_ptr<Job>> jobs_;
    // Jobs taken out of jobs_ by Remove whose threads are not yet joined.
    std::vector<std::shared_ptr<Job>> retired_;
    // Jobs whose workers have called Finish. The pointers stay valid because jobs_ or retired_
    // still owns each job until it is reaped.
    std::set<Job*> finished_;
    // Ids start at 0 and are not reused within one service; a new service counts from 0 again.
    int64_t nextId_ = 0;
};

// Guards the pointer below, not the service, which has its own mutex.
std::mutex g_serviceMutex;
std::shared_ptr<Service> g_service;

// Returns a counted copy, so the caller can go on using the service even if another thread
// replaces it meanwhile.
std::shared_ptr<Service> Current() {
    std::lock_guard lock(g_serviceMutex);
    return g_service;
}

// Holds its service strongly: a game that keeps an old manager object also keeps that service and
// its downloads going.
class ManagerObject : public EmulatedObject {
public:
    ManagerObject(std::shared_ptr<EmulatedClass> cls, std::shared_ptr<Service> s) : EmulatedObject(std::move(cls)), service(std::move(s)) {}
    std::shared_ptr<Service> service;
};

// Filled by the constructor and the setters. "enqueue" refuses it until hasDestination is set.
class RequestObject : public EmulatedObject {
public:
    using EmulatedObject::EmulatedObject;
    DownloadRecord record;
    bool hasDestination = false;
};

class QueryObject : public EmulatedObject {
public:
    using EmulatedObject::EmulatedObject;
    // Unset means no filter by id. An empty list is a filter that matches nothing.
    std::optional<std::vector<int64_t>> ids;
    // Zero lets every status through.
    int statusMask = 0;
};

// Holds copies of the records, so later progress does not show until the game queries again.
class CursorObject : public EmulatedObject {
public:
    using EmulatedObject::EmulatedObject;
    std::vector<DownloadRecord> rows;
    // Ranges from -1, before the first row, to the number of rows, just past the last.
    int position = -1;
    bool closed = false;
};

// A column's place in this list is its index for the game. NumberColumn handles 0 to 4 and
// TextColumn 5 to 9, so the three must change together.
const std::vector<std::string>& Columns() {
    static const std::vector<std::string> columns = {"_id",      "status", "reason",      "bytes_so_far", "total_size",
                                                     "local_uri", "uri",   "title",       "description",  "media_type"};
    return columns;
}

// The column getters go through here, so a fresh cursor throws until it is moved onto a row. The
// reference is good until the cursor is closed, which empties the rows.
const DownloadRecord& RowAt(CursorObject& c) {
    if (c.closed) throw JavaException("java.lang.IllegalStateException", "cursor is closed");
    if (c.position < 0 || c.position >= static_cast<int>(c.rows.size()))
        throw JavaException("android.database.CursorIndexOutOfBoundsException",
                            "Index " + std::to_string(c.position) + " requested, with a size of " + std::to_string(c.rows.size()));
    return c.rows[static_cast<size_t>(c.position)];
}

int64_t NumberColumn(const DownloadRecord& r, int column) {
    switch (column) {
        case 0: return r.id;
        case 1: return r.status;
        case 2: return r.reason;
        case 3: return r.bytesSoFar;
        case 4: return r.totalSize;
        default: break;
    }
    // Separates a bad index from a text column. The -1 that getColumnIndex gives for an unknown
    // name ends here, while 7, the title, is a format error.
    if (column < 0 || column >= static_cast<int>(Columns().size()))
        throw JavaException("java.lang.IllegalArgumentException", "no column " + std::to_string(column));
    throw JavaException("java.lang.NumberFormatException", "column " + Columns()[static_cast<size_t>(column)] + " holds text");
}

std::optional<std::string> TextColumn(const DownloadRecord& r, int column) {
    switch (column) {
        // A download has a local address once it has succeeded; before that the column is null.
        case 5: return r.status == download::STATUS_SUCCESSFUL ? std::optional<std::string>("file://" + r.localPath) : std::nullopt;
        case 6: return r.url;
        case 7: return r.title;
        case 8: return r.description;
        case 9: return r.mimeType;
        // Numbers are given as text, so 4096 bytes so far reads "4096". An index outside the table
        // throws in NumberColumn.
        default: return std::to_string(NumberColumn(r, column));
    }
}

// Uses the emulated Uri class, looked up at the time of the call, so that class has to be
// registered by then.
ObjectRef ParseUri(const std::string& text) {
    return java::CallStatic<ObjectRef>(java::RequireClass("android.net.Uri"), "parse", text);
}

std::shared_ptr<EmulatedClass> MakeRequestClass() {
    auto cls = std::make_shared<EmulatedClass>(kRequestClass);
    cls->Constructor("(Landroid/net/Uri;)V", [](const std::shared_ptr<EmulatedClass>& c, const Args& a) -> ObjectRef {
        // Checked first, because the next line calls a method on the object.
        if (a[0].isNull()) throw JavaException("java.lang.NullPointerException", "uri");
        std::string url = java::Call<std::string>(a[0].AsObject(), "toString");
        if (!IsHttpUrl(url)) throw JavaException("java.lang.IllegalArgumentException", "Can only download HTTP/HTTPS URIs: " + url);
        auto r = std::make_shared<RequestObject>(c);
        r->record.url = url;
        return r;
    });
    // Every setter returns the request it was called on, so the game can chain calls.
    auto self = [](RequestObject& r) { return Value(std::static_pointer_cast<java::Object>(r.shared_from_this())); };
    const std::string ret = "Landroid/app/DownloadManager$Request;";
    auto text = [&](const char* name, std::string DownloadRecord::*field, const char* param) {
        cls->MethodOf<RequestObject>(name, std::string("(") + param + ")" + ret, [self, field](RequestObject& r, const Args& a) {
            // A null title, description or type is stored as empty text.
            r.record.*field = a[0].AsOptionalString().value_or("");
            return self(r);
        });
    };
    text("setTitle", &DownloadRecord::title, "Ljava/lang/CharSequence;");
    text("setDescription", &DownloadRecord::description, "Ljava/lang/CharSequence;");
    text("setMimeType", &DownloadRecord::mimeType, "Ljava/lang/String;");
    // Notifications, networks and headers change nothing on the desktop; they are accepted.
    cls->MethodOf<RequestObject>("setNotificationVisibility", "(I)" + ret, [self](RequestObject& r, const Args&) { return self(r); });
    cls->MethodOf<RequestObject>("setAllowedOverMetered", "(Z)" + ret, [self](RequestObject& r, const Args&) { return self(r); });
    cls->MethodOf<RequestObject>("setAllowedOverRoaming", "(Z)" + ret, [self](RequestObject& r, const Args&) { return self(r); });
    cls->MethodOf<RequestObject>(
        "setDestinationInExternalFilesDir", "(Landroid/content/Context;Ljava/lang/String;Ljava/lang/String;)" + ret,
        [self](RequestObject& r, const Args& a) {
            // The path is checked before the context is used, and the record changes in the last
            // steps. A call that throws leaves any earlier destination in place.
            std::string sub = a[2].AsOptionalString().value_or("");
            if (!IsContainedSubPath(sub))
                throw JavaException("java.lang.IllegalArgumentException", "subPath must be a relative path inside the directory: " + sub);
            if (a[0].isNull()) throw JavaException("java.lang.NullPointerException", "context");
            ObjectRef dir = java::Call<ObjectRef>(a[0].AsObject(), "getExternalFilesDir", a[1].AsOptionalString());
            if (!dir) throw JavaException("java.lang.IllegalStateException", "Failed to get external storage files directory");
            // A directory "/data/files" and a sub path "pack/a.zip" give "/data/files/pack/a.zip".
            // Folders that do not exist are created when the first byte is written.
            r.record.localPath = java::Call<std::string>(dir, "getAbsolutePath") + "/" + sub;
            r.hasDestination = true;
            return self(r);
        });
    return cls;
}

std::shared_ptr<EmulatedClass> MakeQueryClass() {
    auto cls = std::make_shared<EmulatedClass>(kQueryClass);
    cls->Constructor("()V", [](const std::shared_ptr<EmulatedClass>& c, const Args&) -> ObjectRef { return std::make_shared<QueryObject>(c); });
    const std::string ret = "Landroid/app/DownloadManager$Query;";
    cls->MethodOf<QueryObject>("setFilterById", "([J)" + ret, [](QueryObject& q, const Args& a) {
        // A null array becomes an empty filter, so the query finds nothing instead of everything.
        q.ids = a[0].isNull() ? std::vector<int64_t>{} : a[0].AsLongs();
        return Value(std::static_pointer_cast<java::Object>(q.shared_from_this()));
    });
    cls->MethodOf<QueryObject>("setFilterByStatus", "(I)" + ret, [](QueryObject& q, const Args& a) {
        q.statusMask = a[0].AsInt();
        return Value(std::static_pointer_cast<java::Object>(q.shared_from_this()));
    });
    return cls;
}

std::shared_ptr<EmulatedClass> MakeCursorClass() {
    auto cls = std::make_shared<EmulatedClass>(kCursorClass, std::vector<std::string>{"java.io.Closeable"});
    // All moves end here, and the result tells whether the cursor is on a row. With 3 rows, moving
    // on from position 2 gives 3 and false, and moving again stays at 3. With no rows, moveToFirst
    // gives 0, which is already past the end.
    auto move = [](CursorObject& c, int to) {
        if (c.closed) throw JavaException("java.lang.IllegalStateException", "cursor is closed");
        int n = static_cast<int>(c.rows.size());
        c.position = std::clamp(to, -1, n);
        return Value(c.position >= 0 && c.position < n);
    };
    cls->MethodOf<CursorObject>("getCount", "()I", [](CursorObject& c, const Args&) { return Value(static_cast<int32_t>(c.rows.size())); });
    cls->MethodOf<CursorObject>("moveToFirst", "()Z", [move](CursorObject& c, const Args&) { return move(c, 0); });
    cls->MethodOf<CursorObject>("moveToNext", "()Z", [move](CursorObject& c, const Args&) { return move(c, c.position + 1); });
    cls->MethodOf<CursorObject>("moveToPosition", "(I)Z", [move](CursorObject& c, const Args& a) { return move(c, a[0].AsInt()); });
    // Names must match exactly, including case.
    cls->MethodOf<CursorObject>("getColumnIndex", "(Ljava/lang/String;)I", [](CursorObject&, const Args& a) {
        std::string name = a[0].AsOptionalString().value_or("");
        const auto& cols = Columns();
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == name) return Value(static_cast<int32_t>(i));
        return Value(int32_t{-1});
    });
    cls->MethodOf<CursorObject>("getInt", "(I)I", [](CursorObject& c, const Args& a) {
        // Cuts the value to 32 bits. Byte counts above 2147483647 need getLong.
        return Value(static_cast<int32_t>(NumberColumn(RowAt(c), a[0].AsInt())));
    });
    cls->MethodOf<CursorObject>("getLong", "(I)J", [](CursorObject& c, const Args& a) { return Value(NumberColumn(RowAt(c), a[0].AsInt())); });
    cls->MethodOf<CursorObject>("getString", "(I)Ljava/lang/String;", [](CursorObject& c, const Args& a) {
        return Value(TextColumn(RowAt(c), a[0].AsInt()));
    });
    // Frees the rows, after which getCount gives 0 while moves and reads throw. Closing again
    // changes nothing.
    cls->MethodOf<CursorObject>("close", "()V", [](CursorObject& c, const Args&) {
        c.closed = true;
        c.rows.clear();
        return Value();
    });
    cls->MethodOf<CursorObject>("isClosed", "()Z", [](CursorObject& c, const Args&) { return Value(c.closed); });
    return cls;
}

std::shared_ptr<EmulatedClass> MakeManagerClass(const std::shared_ptr<EmulatedClass>& cursorClass) {
    auto cls = std::make_shared<EmulatedClass>(kDownloadManagerClass);
    cls->MethodOf<ManagerObject>("enqueue", "(Landroid/app/DownloadManager$Request;)J", [](ManagerObject& m, const Args& a) {
        auto* r = dynamic_cast<RequestObject*>(a[0].AsObject().get());
        // A null argument and an object of another class both fail the cast and are reported
        // alike.
        if (!r) throw JavaException("java.lang.NullPointerException", "request");
        if (!r->hasDestination) throw JavaException("java.lang.IllegalStateException", "no destination set for the download");
        return Value(m.service->Enqueue(r->record));
    });
    // The handler is stored in the manager class, and a weak pointer keeps that class from owning
    // the cursor class.
    std::weak_ptr<EmulatedClass> weakCursor = cursorClass;
    cls->MethodOf<ManagerObject>("query", "(Landroid/app/DownloadManager$Query;)Landroid/database/Cursor;",
                                 [weakCursor](ManagerObject& m, const Args& a) -> Value {
                                     // Comes before the argument is looked at, so while the switch
                                     // is on every query fails, whatever it asks for.
                                     if (m.service->queryFails)
                                         throw JavaException("android.database.sqlite.SQLiteException", "download provider refused the query");
                                     auto* q = dynamic_cast<QueryObject*>(a[0].AsObject().get());
                                     if (!q) throw JavaException("java.lang.NullPointerException", "query");
                                     auto cursor = std::make_shared<CursorObject>(weakCursor.lock());
                                     for (const DownloadRecord& r : m.service->All()) {
                                         if (q->ids && std::find(q->ids->begin(), q->ids->end(), r.id) == q->ids->end()) continue;
                                         // The mask needs each status to be a bit of its own. In
                                         // Android's numbering 8 is successful and 16 failed, so
                                         // 24 selects both. A row must pass this and the id
                                         // filter.
                                         if (q->statusMask && !(q->statusMask & r.status)) continue;
                                         cursor->rows.push_back(r);
                                     }
                                     return Value(cursor);
                                 });
    cls->MethodOf<ManagerObject>("getUriForDownloadedFile", "(J)Landroid/net/Uri;", [](ManagerObject& m, const Args& a) -> Value {
        auto r = m.service->Find(a[0].AsLong());
        std::error_code ec;
        // The record alone is not enough: the file may have been deleted since. The error code
        // keeps a failing check from throwing, and the result is then null.
        if (!r || r->status != download::STATUS_SUCCESSFUL || !std::filesystem::is_regular_file(r->localPath, ec)) return Value::Null();
        return Value(ParseUri("content://downloads/all_downloads/" + std::to_string(r->id)));
    });
    cls->MethodOf<ManagerObject>("remove", "([J)I", [](ManagerObject& m, const Args& a) {
        if (a[0].isNull()) throw JavaException("java.lang.IllegalArgumentException", "input param 'ids' can't be null");
        return Value(static_cast<int32_t>(m.service->Remove(a[0].AsLongs())));
    });
    return cls;
}

}  // namespace

// Empty before the classes are registered, just as when there are no downloads.
std::vector<DownloadRecord> Downloads() {
    auto s = Current();
    return s ? s->All() : std::vector<DownloadRecord>{};
}

std::optional<DownloadRecord> FindDownload(int64_t id) {
    auto s = Current();
    return s ? s->Find(id) : std::nullopt;
}

// This and the two setters below act on the current service. Without one they do nothing, and a
// service registered later starts with the defaults.
void SetDownloadQueryFails(bool fails) {
    if (auto s = Current()) s->queryFails = fails;
}

void SetDownloadMaxBytes(uint64_t bytes) {
    if (auto s = Current()) s->maxBytes_ = bytes;
}

void SetDownloadStallSeconds(long seconds) {
    // Raised to at least 1, because libcurl takes a time of 0 as no stall check at all.
    if (auto s = Current()) s->stall_ = std::max(1L, seconds);
}

namespace detail {

// Can be called again: the new service starts without downloads, and the old one is wound down at
// the end.
void RegisterDownloadClasses() {
    // Built first, because the manager's query handler needs it to create cursors.
    auto cursor = MakeCursorClass();
    auto manager = MakeManagerClass(cursor);
    for (auto& cls : {MakeRequestClass(), MakeQueryClass(), cursor, manager}) Registry::Register(cls);
    auto service = std::make_shared<Service>();
    std::shared_ptr<Service> old;
    {
        std::lock_guard lock(g_serviceMutex);
        // The old pointer is carried out of the locked block. Its destructor may wait for workers,
        // and that must not happen while g_serviceMutex is held, or calls to Current would wait
        // too.
        old = std::exchange(g_service, service);
    }
    RegisterSystemService(kDownloadServiceName, std::make_shared<ManagerObject>(manager, service));
    // The old service's downloads are cancelled and joined once the last holder lets it go (here,
    // unless a downloader still holds the old manager object).
    old.reset();
}

}  // namespace detail

}  // namespace platform::desktop
