#include "update/download/thread_downloader.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log/base_logger.h"
#include "engine/net/web_request.h"
#include "engine/net/web_rules.h"
#include "update/download/download_transfer_worker.h"
#include "update/download/response_header_scanner.h"
#include "update/file_to_crc32.h"
#include "update/release_signature.h"
#include "update/file_util.h"
#include "update/update_configs.h"

namespace ResUpdate {

using GameCore::BaseLogger;

namespace {

using Clock = std::chrono::steady_clock;

// The argument list is built by the caller even when isDebug is off, so keep these calls out of
// per-block paths that succeed.
void DebugWarning(const std::string& format, const std::vector<util::FormatArg>& args) {
    if (BaseLogger::isDebug) BaseLogger::LogWarningFormat(format, args);
}
void DebugError(const std::string& format, const std::vector<util::FormatArg>& args) {
    if (BaseLogger::isDebug) BaseLogger::LogErrorFormat(format, args);
}

bool IsHttpUrl(const std::string& url) {
    auto starts = [&](const char* p) {
        size_t n = std::char_traits<char>::length(p);
        if (url.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

// A manifest name becomes one path of the request URL: bytes outside the unreserved set and "/"
// are percent-encoded, so a name cannot turn into a query, a fragment or another host.
std::string EncodeFileName(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    // The byte has to be unsigned: a negative char would be undefined for isalnum and would index
    // outside hex. "a b#1" becomes "a%20b%231", and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The platform's name for what went wrong before a response arrived.
const char* WebStatusName(int code) {
    // The name goes into log text only; errorMsg_ gets its own fixed reason. Codes not listed here
    // share the default.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "NameResolutionFailure";
        case CURLE_COULDNT_CONNECT: return "ConnectFailure";
        case CURLE_OPERATION_TIMEDOUT: return "Timeout";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return "TrustFailure";
        case CURLE_SSL_CONNECT_ERROR: return "SecureChannelFailure";
        case CURLE_SEND_ERROR: return "SendFailure";
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "ReceiveFailure";
        default: return "UnknownError";
    }
}

}  // namespace

ThreadDownloader::~ThreadDownloader() { CloseDestLocked(); }

std::string ThreadDownloader::errorMsg() const {
    std::lock_guard lock(lock_);
    return errorMsg_;
}

uint64_t ThreadDownloader::MarkStarting() {
    std::lock_guard lock(lock_);
    if (downLoadState() == DownloadState::Init) downLoadState_.store(DownloadState::Loading, std::memory_order_release);
    return generation_.load();
}

bool ThreadDownloader::StartOn(uint64_t gen, DownloadTransferWorker* worker, std::shared_ptr<DownloadFeed> feed) {
    return Download(gen, worker, std::move(feed));
}

void ThreadDownloader::FinishRefused(const std::string& reason) {
    std::lock_guard lock(lock_);
    // FinishLocked ignores any state but Loading, so the state passes through Loading here. With
    // no stream open and false as the result, no file is touched.
    downLoadState_.store(DownloadState::Loading, std::memory_order_release);
    errorMsg_ = reason;
    FinishLocked(false);
}

int64_t ThreadDownloader::ByteBoundLocked() const {
    // One rule with the text requests: a body without an expected size is bounded as theirs are.
    static const engine::WebRules kDefaults;  // a request queued without rules (tests only)
    return (rules ? *rules : kDefaults).BodyBound(expectedSize, maxBytes);
}

void ThreadDownloader::CloseDestLocked() {
    if (destFd_ >= 0) ::close(destFd_);
    destFd_ = -1;
}

bool ThreadDownloader::Download(uint64_t gen, DownloadTransferWorker* worker, std::shared_ptr<DownloadFeed> feed) {
    std::unique_lock lock(lock_);
    if (generation_.load() != gen) return false;
    isSuccess_.store(false);
    downLoadState_.store(DownloadState::Loading, std::memory_order_release);
    startTime = Clock::now();
    try {
        if (!IsHttpUrl(url)) throw std::invalid_argument("not an http(s) URL: " + url);
        std::string why;
        auto transfer =
            DownloadTransferWorker::Prepare(url + EncodeFileName(fileName), rules ? *rules : engine::WebRules::Current(), why);
        if (!transfer) throw std::runtime_error(why);
        CURL* e = transfer->easy;
        fileLocalCache = savePath + UpdateConfigs::TMP_SUFFIX;
        if (downLoadType == DownLoadType::CacheResumeFile) {
            // Only a plain file is resumed: anything else at the name (a link, a FIFO) is removed.
            struct stat st {};
            if (::lstat(fileLocalCache.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ::unlink(fileLocalCache.c_str());
            localBytes_.store(FileUtil::GetFileBytesSize(fileLocalCache));
            if (expectedSize > 0 && localBytes_.load() == expectedSize) {
                // A run killed after the last byte and before the file was put in place: nothing
                // is left to ask for, only the checks (a mismatch removes it).
                completeOnDisk_ = true;
                FinishLocked(true);
                return false;
            }
            // Longer than the file can be (a range past its end would be refused): starts over.
            if (expectedSize >= 0 && localBytes_.load() > expectedSize) {
                ::unlink(fileLocalCache.c_str());
                localBytes_.store(0);
            }
            // Asked for also at 0, so the server's answer tells whether it serves ranges.
            const std::string range = std::to_string(localBytes_.load()) + "-";
            curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
        } else {
            // The file in force stays until the new one is complete and checked.
            ::unlink(fileLocalCache.c_str());
        }
        if (!postContent.empty()) {
            transfer->isPost = true;
            transfer->requestHeaders = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded;charset=UTF-8");
            // The body goes out at once: no waiting for a "100 Continue" the server may never send.
            if (transfer->requestHeaders) transfer->requestHeaders = curl_slist_append(transfer->requestHeaders, "Expect:");
            if (!transfer->requestHeaders) throw std::bad_alloc();
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer->requestHeaders);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postContent.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, postContent.c_str());
        }
        transfer->owner = shared_from_this();
        transfer->generation = gen;
        transfer->issuedAt = startTime;
        transfer->feed = std::move(feed);
        lock.unlock();
        if (!worker || !worker->Submit(std::move(transfer))) {
            lock.lock();
            if (!LiveLocked(gen)) return false;
            DebugWarning("BeginGetResponse web exception. message: {0}, status: {1}.", {"the download worker is stopped", "RequestCanceled"});
            FailLocked("web exception");
            return false;
        }
        return true;
    } catch (const std::exception& ex) {
        if (!lock.owns_lock()) lock.lock();
        if (!LiveLocked(gen)) return false;
        DebugWarning("BeginGetResponse exception. source: {0}, message: {1}.", {"ThreadDownloader", ex.what()});
        FailLocked("download exception");
        return false;
    }
}

bool ThreadDownloader::OnTransferResponse(uint64_t gen, ResponseInfo& response) {
    std::lock_guard lock(lock_);
    if (!LiveLocked(gen)) return false;
    try {
        speed_.store(0);
        const bool resumable = downLoadType == DownLoadType::CacheResumeFile;
        if (response.status < 200 || response.status >= 300) {
            // 416: what the ".tmp" holds does not fit the file any more; the next attempt starts over.
            if (resumable && response.status == 416) FileUtil::DeleteFile(fileLocalCache);
            DebugError("ResCallback exception. message: {0}.", {"The remote server returned an error: (" + std::to_string(response.status) + ")."});
            FailLocked("response callback exception");
            return false;
        }
        bool restart = false;
        if (resumable) {
            if (response.status == 206) {
                if (ResponseHeaderScanner::ContentRangeStart(response.contentRange) != localBytes_.load()) {
                    DebugError("ResCallback exception. message: {0}.", {"The partial response starts at another offset: " + response.contentRange});
                    FailLocked("response callback exception");
                    return false;
                }
            } else if (localBytes_.load() != 0) {
                // The server sent the whole file: start the ".tmp" again from zero.
                restart = true;
                localBytes_.store(0);
            }
        }
        totalBytes_.store(response.contentLength);
        const int64_t local = localBytes_.load();
        const int64_t bound = ByteBoundLocked();
        if (response.contentLength >= 0) {
            const int64_t announced = response.contentLength + local;
            if ((expectedSize >= 0 && announced != expectedSize) || (bound >= 0 && announced > bound)) {
                DebugWarning("Http file invalid File {0} size {1}, expected {2}!", {fileName, static_cast<long long>(announced), static_cast<long long>(bound)});
                FailLocked("size verify failed");
                return false;
            }
            response.bytesToCome = response.contentLength;
        } else if (expectedSize < 0 && maxBytes < 0) {
            // Without an announced length, an expected size or a bound of the caller's the byte
            // count can never be checked, so the download cannot succeed: it ends here instead of
            // after a body that only the general bound would stop.
            DebugWarning("Http file invalid File {0} size {1}, expected {2}!", {fileName, -1LL, static_cast<long long>(bound)});
            FailLocked("size verify failed");
            return false;
        } else {
            // No length announced (chunked): accepted while the body stays within the bound; the
            // size and the CRC are judged at the end.
            response.bytesToCome = bound - local;
        }
        if (restart) ::unlink(fileLocalCache.c_str());
        CloseDestLocked();
        // Never through a link planted at the name, and never a file of someone else's making.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
        if (!resumable || restart) flags |= O_EXCL;
        else flags |= O_APPEND;
        std::error_code ec;
        const auto parent = std::filesystem::path(fileLocalCache).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        destFd_ = ::open(fileLocalCache.c_str(), flags, 0644);
        if (destFd_ < 0) {
            DebugWarning("Failed to force open file stream: {0}, error {1}!", {fileLocalCache, std::string(std::strerror(errno))});
            FailLocked("open file error");
            return false;
        }
        bufferFill_ = 0;
        if (readBuffer.size() != static_cast<size_t>(DEFAULT_BUFFER_SIZE)) readBuffer.assign(DEFAULT_BUFFER_SIZE, 0);
        return true;
    } catch (const std::exception& ex) {
        DebugError("ResCallback exception. message: {0}.", {ex.what()});
        FailLocked("response callback exception");
        return false;
    }
}

bool ThreadDownloader::WriteAllLocked(const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(destFd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ThreadDownloader::FlushBufferLocked() {
    if (bufferFill_ == 0 || destFd_ < 0) return true;
    const bool ok = WriteAllLocked(reinterpret_cast<const char*>(readBuffer.data()), bufferFill_);
    bufferFill_ = 0;
    return ok;
}

void ThreadDownloader::UpdateSpeedLocked() {
    // Average since the request was issued, the wait for the response included, in whole KiB per
    // second of elapsed time: 3000000 bytes after 2 s give 2929 / 2 = 1464.5. The lower bound
    // avoids dividing by almost zero.
    double s = std::chrono::duration<double>(Clock::now() - startTime).count();
    if (s > 0.0001) speed_.store(static_cast<float>(static_cast<double>(bytesSize_.load() / 1024) / s));
}

bool ThreadDownloader::OnTransferData(uint64_t gen, const char* data, size_t n) {
    std::lock_guard lock(lock_);
    if (!LiveLocked(gen)) return false;
    // Stopped the moment the body passes what the file may hold, whatever the server announced.
    const int64_t bound = ByteBoundLocked();
    if (bound >= 0 && localBytes_.load() + bytesSize_.load() + static_cast<int64_t>(n) > bound) {
        DebugWarning("Http file invalid File {0} size {1}, expected {2}!",
                     {fileName, static_cast<long long>(localBytes_.load() + bytesSize_.load() + static_cast<int64_t>(n)), static_cast<long long>(bound)});
        FailLocked("size verify failed");
        return false;
    }
    // Small blocks are gathered in readBuffer and written a full buffer at a time; a block of half
    // a buffer or more goes straight to the file when nothing is waiting in front of it.
    if (readBuffer.size() != static_cast<size_t>(DEFAULT_BUFFER_SIZE)) readBuffer.assign(DEFAULT_BUFFER_SIZE, 0);
    size_t done = 0;
    if (bufferFill_ == 0 && n >= readBuffer.size() / 2) {
        if (!WriteAllLocked(data, n)) {
            DebugWarning("ReadCallBack EndRead exception. message: {0}.", {"cannot write " + fileLocalCache});
            FailLocked("read bytes exception");
            return false;
        }
        done = n;
    }
    while (done < n) {
        size_t take = std::min(n - done, readBuffer.size() - bufferFill_);
        std::memcpy(readBuffer.data() + bufferFill_, data + done, take);
        bufferFill_ += take;
        done += take;
        if (bufferFill_ == readBuffer.size() && !FlushBufferLocked()) {
            DebugWarning("ReadCallBack EndRead exception. message: {0}.", {"cannot write " + fileLocalCache});
            FailLocked("read bytes exception");
            return false;
        }
    }
    bytesSize_.fetch_add(static_cast<int64_t>(n));
    UpdateSpeedLocked();
    return true;
}

void ThreadDownloader::OnTransferDone(uint64_t gen, int curlCode, const std::string& message, bool responded, bool isPost) {
    std::lock_guard lock(lock_);
    if (!LiveLocked(gen)) return;
    if (curlCode == CURLE_OK && responded) {
        if (!FlushBufferLocked()) {
            DebugWarning("ReadCallBack EndRead exception. message: {0}.", {"cannot write " + fileLocalCache});
            FailLocked("read bytes exception");
            return;
        }
        if (totalBytes_.load() >= 0 && bytesSize_.load() != totalBytes_.load()) {
            FailLocked("read bytes exception");
            return;
        }
        FinishLocked(true);
        return;
    }
    if (responded) {
        DebugWarning("ReadCallBack EndRead exception. message: {0}.", {message});
        FailLocked("read bytes exception");
    } else if (isPost) {
        // A form post writes its body while issuing: a failed connection is a failed issue.
        DebugWarning("BeginGetResponse web exception. message: {0}, status: {1}.", {message, WebStatusName(curlCode)});
        FailLocked("web exception");
    } else {
        DebugError("ResCallback exception. message: {0}.", {message});
        FailLocked("response callback exception");
    }
}

void ThreadDownloader::OnTransferTimeout(uint64_t gen, bool reading) {
    std::lock_guard lock(lock_);
    if (!LiveLocked(gen)) return;
    if (reading) {
        DebugWarning("Failed to download file {0}, BeginRead timeout!", {fileName});
        FailLocked("read timeout");
    } else {
        FailLocked("response timeout");
    }
}

void ThreadDownloader::OnTransferTooSlow(uint64_t gen) {
    std::lock_guard lock(lock_);
    if (!LiveLocked(gen)) return;
    DebugWarning("Failed to download file {0}, slower than {1} bytes per second!",
                 {fileName, static_cast<long long>(rules ? rules->minBytesPerSecond : 0)});
    FailLocked("transfer too slow");
}

// Needs lock_ held. The state is checked before errorMsg_ is written, so a later failure cannot
// replace the reason of the first.
void ThreadDownloader::FailLocked(const char* reason) {
    if (downLoadState() != DownloadState::Loading) return;
    errorMsg_ = reason;
    FinishLocked(false);
}

void ThreadDownloader::FinishDownload(bool tmpSuccess) {
    std::lock_guard lock(lock_);
    FinishLocked(tmpSuccess);
}

void ThreadDownloader::FinishLocked(bool tmpSuccess) {
    if (downLoadState() != DownloadState::Loading) return;
    bool ok = tmpSuccess;
    const bool resumable = downLoadType == DownLoadType::CacheResumeFile;
    try {
        // What arrived is written out: a failed resumable download continues from it next time.
        if (!FlushBufferLocked()) ok = false;
        const bool opened = destFd_ >= 0;
        // No fsync: a killed process loses nothing the kernel holds, and after a power loss the
        // next comparison checksums every cached copy and fetches a torn one again. (An fsync per
        // file capped small-file updates at the disk's flush rate.)
        CloseDestLocked();
        if (ok && !opened && !completeOnDisk_) {
            // A success without a body file (nothing was opened): nothing can be put in force.
            ok = false;
            errorMsg_ = "open file error";
        }
        if (ok) {
            const int64_t size = localBytes_.load() + bytesSize_.load();
            if (expectedSize >= 0 && size != expectedSize) {
                errorMsg_ = "size verify failed";
                DebugWarning("Http file invalid File {0} size {1}, expected {2}!", {fileName, static_cast<long long>(size), static_cast<long long>(expectedSize)});
                ok = false;
            }
        }
        if (ok && !fileCRC.empty()) {
            uint32_t value = 0;
            uint64_t bytes = 0;
            std::string error;
            const std::string crc =
                FileToCRC32::FileCrc32Unlimited(fileLocalCache, value, bytes, error) ? std::to_string(value) : FileToCRC32::kNoCrc;
            if (crc != fileCRC) {
                errorMsg_ = "crc verify failed";
                DebugWarning("Finish download crc check failed {0}", {fileName});
                ok = false;
                // Bytes that do not make the file are no start for the next attempt either.
                ::unlink(fileLocalCache.c_str());
            }
        }
        if (ok && !fileSha256.empty()) {
            // A signed release names each file's SHA-256: a CRC can be forged, the hash cannot.
            std::string error;
            const auto sha = ReleaseSignature::FileSha256(fileLocalCache, error);
            if (!sha || *sha != fileSha256) {
                errorMsg_ = "sha256 verify failed";
                BaseLogger::LogError("[ResUpdate] SHA-256 mismatch: " + fileName + " expected=" + fileSha256 +
                                     " actual=" + (sha ? *sha : error) + "; the copy in force is kept");
                ok = false;
                ::unlink(fileLocalCache.c_str());
            }
        }
        if (ok) {
            if (::rename(fileLocalCache.c_str(), savePath.c_str()) != 0) {
                DebugWarning("ReadCallBack EndRead exception. message: {0}.", {"cannot replace " + savePath + ": " + std::strerror(errno)});
                errorMsg_ = "read bytes exception";
                ok = false;
            } else if (resumable && BaseLogger::isDebug) {
                BaseLogger::LogFormat("Finish download success file {0}", {fileName});
            }
        }
        if (!ok && !resumable && !fileLocalCache.empty()) ::unlink(fileLocalCache.c_str());
    } catch (const std::exception& ex) {
        CloseDestLocked();
        DebugWarning("ReadCallBack EndRead exception. message: {0}.", {ex.what()});
        errorMsg_ = "read bytes exception";
        ok = false;
        if (!resumable && !fileLocalCache.empty()) ::unlink(fileLocalCache.c_str());
    }
    isSuccess_.store(ok, std::memory_order_release);
    downLoadState_.store(DownloadState::Finished, std::memory_order_release);
}

void ThreadDownloader::UpdateCallBack() {
    if (!progress) progress = std::make_shared<DownLoadProgress>();
    progress->UpdateProgress(bytesSize() + localBytes(), totalBytes(), speed());
    if (progressAction) progressAction(fileName, *progress);
}

// Nothing marks the callback as delivered, so a second call before Reset would run it again. Call
// it once the state is Finished; before that, isSuccess() is not the result.
void ThreadDownloader::FinishCallback() {
    if (finishAction) finishAction(fileName, isSuccess());
}

void ThreadDownloader::Reset() {
    std::lock_guard lock(lock_);
    // Events still on their way for the old request now name a stale generation.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    url.clear();
    savePath.clear();
    fileLocalCache.clear();
    fileSize = 0;
    expectedSize = -1;
    maxBytes = -1;
    fileCRC.clear();
    fileSha256.clear();
    fileName.clear();
    isSuccess_.store(false);
    bytesSize_.store(0);
    downLoadState_.store(DownloadState::None, std::memory_order_release);
    errorMsg_.clear();
    totalBytes_.store(0);
    localBytes_.store(0);
    postContent.clear();
    rules.reset();
    staged = false;
    completeOnDisk_ = false;
    CloseDestLocked();
    std::vector<uint8_t>().swap(readBuffer);  // gives the memory back, not only the contents
    bufferFill_ = 0;
    finishAction = nullptr;
    progressAction = nullptr;
}

}  // namespace ResUpdate
