#include "engine/bundle/bundle_source.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "engine/bundle/bundle_codec.h"

namespace engine::detail {

using namespace bundle_format;

// ---- sources ----

BundleSource::~BundleSource() {
    if (fd >= 0) ::close(fd);
}

bool BundleSource::ReadRange(uint64_t offset, size_t size, uint8_t* out, std::string& error) const {
    if (offset > dataSize || size > dataSize - offset) {
        error = "read outside the bundle data";
        return false;
    }
    if (fd < 0) {
        if (size) std::memcpy(out, memory.data() + offset, size);
        return true;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(base + offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The file shrank under us, or the disk failed.
            error = n == 0 ? "file ended early (changed while open?)" : std::string("read error: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BundleSource::ReadAsset(const BundleTocEntry& entry, std::vector<uint8_t>& raw, std::string& error) const {
    const uint64_t start = toc.blobAreaStart + entry.offset;
    std::string codecError;
    if (fd < 0) {
        // Parse() checked that the blob lies inside the data.
        std::span<const uint8_t> stored(memory.data() + start, static_cast<size_t>(entry.storedSize));
        if (!DecompressBlob(entry.codec, stored, entry.rawSize, raw, codecError)) {
            error = codecError;
            return false;
        }
    } else {
        // Bounded by the blob area, which Parse() bounded by the file size.
        std::vector<uint8_t> stored(static_cast<size_t>(entry.storedSize));
        if (!ReadRange(start, stored.size(), stored.data(), error)) return false;
        if (entry.codec == BundleCodec::Stored) {
            raw = std::move(stored);
        } else if (!DecompressBlob(entry.codec, stored, entry.rawSize, raw, codecError)) {
            error = codecError;
            return false;
        }
    }
    const uint32_t crc = Crc32(raw);
    if (crc != entry.crc) {
        error = "CRC mismatch (table " + std::to_string(entry.crc) + ", data " + std::to_string(crc) + ")";
        raw.clear();
        return false;
    }
    return true;
}

namespace {

bool ParseToc(BundleSource& s, std::string& error) {
    uint8_t fixed[kFixedHeaderSize];
    const size_t fixedLength = s.dataSize < kFixedHeaderSize ? static_cast<size_t>(s.dataSize) : kFixedHeaderSize;
    if (!s.ReadRange(0, fixedLength, fixed, error)) return false;
    auto prefix = BundleToc::PrefixSize({fixed, fixedLength}, s.dataSize, error);
    if (!prefix) return false;
    std::vector<uint8_t> head(static_cast<size_t>(*prefix));  // bounded by kMaxTocSize and the data size
    if (!s.ReadRange(0, head.size(), head.data(), error)) return false;
    auto toc = BundleToc::Parse(head, s.dataSize, error);
    if (!toc) return false;
    s.toc = std::move(*toc);
    return true;
}

bool CheckDataCrc(const BundleSource& s, uint32_t expected, std::string& error) {
    uint32_t crc = 0;
    std::vector<uint8_t> chunk(std::min<uint64_t>(s.dataSize, 1u << 20));
    for (uint64_t pos = 0; pos < s.dataSize;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), s.dataSize - pos));
        if (!s.ReadRange(pos, n, chunk.data(), error)) return false;
        crc = Crc32({chunk.data(), n}, crc);
        pos += n;
    }
    if (crc != expected) {
        error = "CRC mismatch: expected " + std::to_string(expected) + ", computed " + std::to_string(crc) +
                " from the bundle data";
        return false;
    }
    return true;
}

}  // namespace

OpenResult OpenBundleFile(const std::string& path, uint32_t crc, uint64_t offset) {
    OpenResult r;
    auto s = std::make_shared<BundleSource>();
    // Non-blocking, so that a FIFO or a device at the path cannot hold the opening thread; only a
    // regular file is read (its reads never block on the flag, which is cleared anyway).
    s->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (s->fd < 0) {
        r.error = std::string("cannot open the file: ") + std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "not a regular file";
        return r;
    }
    if (int flags = ::fcntl(s->fd, F_GETFL); flags >= 0) ::fcntl(s->fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    if (offset > fileSize) {
        r.error = "start offset " + std::to_string(offset) + " is past the end of the " + std::to_string(fileSize) +
                  "-byte file";
        return r;
    }
    s->base = offset;
    s->dataSize = fileSize - offset;
    if (crc != 0 && !CheckDataCrc(*s, crc, r.error)) return r;
    if (!ParseToc(*s, r.error)) return r;
    r.source = std::move(s);
    return r;
}

OpenResult OpenBundleMemory(std::vector<uint8_t> bytes, uint32_t crc) {
    OpenResult r;
    auto s = std::make_shared<BundleSource>();
    s->memory = std::move(bytes);
    s->dataSize = s->memory.size();
    if (crc != 0 && !CheckDataCrc(*s, crc, r.error)) return r;
    if (!ParseToc(*s, r.error)) return r;
    r.source = std::move(s);
    return r;
}

// ---- file claims ----

namespace {
struct ClaimTable {
    std::mutex mutex;
    std::unordered_set<std::string> keys;
};
// Never destroyed: bundles released during static destruction still find it.
ClaimTable& Claims() {
    static auto* table = new ClaimTable;
    return *table;
}

// A file is one file whatever the spelling of its path (links, "..", hard links): an existing file
// is known by its device and inode, found with one stat (resolving the path component by component
// cost tens of microseconds a bundle on the main thread). A path that names nothing yet is claimed
// by its normalised absolute spelling; its open fails anyway.
std::string ClaimKey(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    std::error_code ec;
    return "path:" + std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal().string();
}
}  // namespace

std::unique_ptr<OpenFileClaim> OpenFileClaim::Acquire(const std::string& path) {
    std::string key = ClaimKey(path);
    auto& t = Claims();
    std::lock_guard lock(t.mutex);
    if (!t.keys.insert(key).second) return nullptr;
    return std::unique_ptr<OpenFileClaim>(new OpenFileClaim(std::move(key)));
}

OpenFileClaim::~OpenFileClaim() {
    auto& t = Claims();
    std::lock_guard lock(t.mutex);
    t.keys.erase(key_);
}

// ---- worker pool ----

namespace {
class BundleWorkers {
public:
    static constexpr int kThreads = 2;
    static constexpr int kSpinMicros = 50;
    BundleWorkers() {
        for (int i = 0; i < kThreads; ++i)
            threads_.emplace_back([this] {
                pthread_setname_np(pthread_self(), "kvb-bundle");  // named in profiles and the frame cost
                Loop();
            });
    }
    ~BundleWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // A burst of posts (a script asking for a thousand assets in one frame) wakes each sleeping worker
    // once: waking costs a system call, and a worker that is awake drains the queue before it sleeps.
    void Post(std::function<void()> work) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            queued_.store(queue_.size(), std::memory_order_relaxed);
            if (idle_ > wakesPending_) {
                ++wakesPending_;
                wake = true;
            }
        }
        if (wake) wake_.notify_one();
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!stopping_ && queue_.empty()) {
                // Posts of one burst come microseconds apart: a short look before sleeping saves the
                // poster a wake-up system call for each of them.
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicros);
                while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                lock.lock();
            }
            while (!stopping_ && queue_.empty()) {
                ++idle_;
                wake_.wait(lock);
                --idle_;
                if (wakesPending_ > 0) --wakesPending_;
            }
            if (stopping_) return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_relaxed);
            lock.unlock();
            work();
            work = nullptr;  // the job's captures go before the lock is taken again
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::atomic<size_t> queued_{0};  // the queue's length, read without the lock while looking
    int idle_ = 0;          // workers waiting for work
    int wakesPending_ = 0;  // wakes sent that no worker has taken yet
    std::vector<std::thread> threads_;
};
}  // namespace

void RunOnBundleWorkers(std::function<void()> work) {
    static BundleWorkers workers;
    workers.Post(std::move(work));
}

}  // namespace engine::detail
