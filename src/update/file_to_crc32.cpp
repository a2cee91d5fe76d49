/*
 * Streams files through a CRC-32 and returns the result as decimal text or as a number; the
 * checksum arithmetic itself is handed to the engine. LimitedReader opens and reads one file,
 * ForEachFileChunk loops over it and passes the pieces to a callback, and the checksum callers
 * fold them into a running value that starts at 0. ReadFilesParallel runs the same loop on several
 * threads, and GetFilesCRC32 stores the results by file index. Because a failure can come after
 * some pieces were delivered, a running value counts only when the read reports success.
 */
#include "update/file_to_crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ResUpdate {

namespace {

// The per-thread read buffer: big enough that a read call moves a lot, small enough that the
// checksum reads it back from the core's cache.
constexpr size_t kChunkBytes = 256u << 10;

// Allocated on a thread's first call and reused for its later files. A span into it holds good
// until the next read on that thread, so a chunk callback must not keep it or start another file
// read itself.
uint8_t* ThreadBuffer() {
    thread_local std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunkBytes]);
    return buffer.get();
}

std::string ErrnoText(int err) { return std::generic_category().message(err ? err : EIO); }

}  // namespace


const std::array<uint32_t, 256>& FileToCRC32::Crc32Table() { return engine::Crc32Table(); }
uint32_t FileToCRC32::Crc32Reference(std::span<const uint8_t> bytes, uint32_t seed) { return engine::Crc32Reference(bytes, seed); }
bool FileToCRC32::KernelSupported(Crc32Kernel kernel) { return engine::KernelSupported(kernel); }
FileToCRC32::Crc32Kernel FileToCRC32::ActiveKernel() { return engine::ActiveKernel(); }
bool FileToCRC32::UsesHardwareFolding() { return engine::UsesHardwareFolding(); }
uint32_t FileToCRC32::Crc32(std::span<const uint8_t> bytes, uint32_t seed) { return engine::Crc32(bytes, seed); }
uint32_t FileToCRC32::Crc32With(Crc32Kernel kernel, std::span<const uint8_t> bytes, uint32_t seed) {
    return engine::Crc32With(kernel, bytes, seed);
}


// Plain decimal without padding: the bytes of "123456789" give "3421780262". Empty input gives
// "0", which stays distinct from kNoCrc.
std::string FileToCRC32::GetCRC32(std::span<const uint8_t> bytes) { return std::to_string(Crc32(bytes)); }

std::string FileToCRC32::GetStrCRC32(std::string_view str) {
    return GetCRC32({reinterpret_cast<const uint8_t*>(str.data()), str.size()});
}

namespace {

// One file opened for the checksum read: a regular file below the size limit, read in order.
class LimitedReader {
public:
    // The path is kept by reference, so the caller's string must outlive the reader.
    LimitedReader(const std::string& path, uint64_t maxBytes) : path_(path), maxBytes_(maxBytes) {}
    ~LimitedReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    LimitedReader(const LimitedReader&) = delete;
    LimitedReader& operator=(const LimitedReader&) = delete;

    bool Open() {
        if (path_.empty()) return Fail("empty path");
        // O_NONBLOCK: a FIFO planted in the directory must not hang the scan; it is refused below.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return Fail(ErrnoText(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return Fail(ErrnoText(errno));
        if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
        // The limit itself is already refused: with 52428800, a file of 52428799 bytes passes and
        // one of 52428800 does not. The length is stored before Fail so that the caller still
        // learns it.
        if (static_cast<uint64_t>(st.st_size) >= maxBytes_) {
            total_ = static_cast<uint64_t>(st.st_size);
            return Fail("file too large");
        }
#ifdef POSIX_FADV_SEQUENTIAL
        (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        return true;
    }

    // Bytes read into `buffer` (at most kChunkBytes), 0 at the end, -1 on failure.
    ssize_t Read(uint8_t* buffer) {
        while (true) {
            ssize_t got = ::read(fd_, buffer, kChunkBytes);
            if (got < 0) {
                // A signal interrupted the call before any data arrived, so nothing is lost by
                // asking again.
                if (errno == EINTR) continue;
                Fail(ErrnoText(errno));
                return -1;
            }
            total_ += static_cast<uint64_t>(got);
            // A file that grows while it is read is held to the same limit.
            if (total_ >= maxBytes_) {
                Fail("file too large");
                return -1;
            }
            return got;
        }
    }

    // Bytes read so far; for a file refused as too large, its length.
    uint64_t total() const { return total_; }
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& why) {
        error_ = path_ + ": " + why;
        // The message text doubles as the marker for the one failure that keeps its size.
        // Rewording it at a Fail call without changing it here would report such files with size
        // 0.
        if (why != "file too large") total_ = 0;
        return false;
    }

    const std::string& path_;
    uint64_t maxBytes_;
    int fd_ = -1;
    uint64_t total_ = 0;
    std::string error_;
};

}  // namespace

bool FileToCRC32::ForEachFileChunk(const std::string& filePath, uint64_t maxBytes,
                                   const std::function<void(std::span<const uint8_t>)>& chunk, uint64_t& sizeOut,
                                   std::string* error) {
    LimitedReader reader(filePath, maxBytes);
    bool ok = reader.Open();
    uint8_t* buffer = ThreadBuffer();
    while (ok) {
        ssize_t got = reader.Read(buffer);
        if (got < 0) ok = false;
        // Both the end of the file and a failure leave the loop, but only the failure clears `ok`.
        // An empty file therefore succeeds without a single chunk call.
        if (got <= 0) break;
        chunk({buffer, static_cast<size_t>(got)});
    }
    sizeOut = reader.total();
    if (!ok && error) *error = reader.error();
    return ok;
}

unsigned FileToCRC32::ScanThreads() {
    static const unsigned n = [] {
        unsigned hw = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown, which becomes 1. With a cap
        // of 4, 2 processors give 2 threads and 16 give 4.
        return hw == 0 ? 1u : std::min(hw, kMaxScanThreads);
    }();
    return n;
}

void FileToCRC32::ReadFilesParallel(const std::vector<std::string>& paths, uint64_t maxBytes, unsigned threads,
                                    const ChunkFn& chunk, const FileEndFn& fileEnd) {
    std::atomic<size_t> nextFile{0};
    auto work = [&] {
        // fetch_add hands out each index once, so no file is read twice and a thread that finishes
        // a small file simply takes the next. Callbacks for different files can run at the same
        // time, so anything they share needs its own protection.
        for (size_t i = nextFile.fetch_add(1); i < paths.size(); i = nextFile.fetch_add(1)) {
            uint64_t size = 0;
            bool ok = ForEachFileChunk(paths[i], maxBytes, [&](std::span<const uint8_t> piece) { chunk(i, piece); }, size);
            fileEnd(i, ok, size);
        }
    };
    // No more threads than files, at most 64, and at least 1. Three paths with 8 requested threads
    // give 3; an empty list gives 1, whose loop ends at once.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::min<size_t>(paths.size(), 64))));
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread is one of the workers.
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer helpers; the calling thread does the rest
        }
    }
    work();
    // The helpers use this function's locals and the caller's callbacks by reference, so they must
    // end before it returns.
    for (auto& h : helpers) h.join();
}

std::vector<FileToCRC32::FileCrc> FileToCRC32::GetFilesCRC32(const std::vector<std::string>& paths, unsigned threads) {
    std::vector<FileCrc> out(paths.size());
    // One running value per file: each file is read whole by one thread.
    std::vector<uint32_t> running(paths.size(), 0);
    ReadFilesParallel(
        paths, kMaxFileBytes, threads == 0 ? ScanThreads() : threads,
        [&](size_t file, std::span<const uint8_t> piece) { running[file] = Crc32(piece, running[file]); },
        [&](size_t file, bool ok, uint64_t size) {
            out[file].size = size;
            out[file].crc = ok ? std::to_string(running[file]) : kNoCrc;
        });
    return out;
}

std::string FileToCRC32::GetFileCRC32(const std::string& filePath) { return GetFileCRC32(filePath, nullptr); }

std::string FileToCRC32::GetFileCRC32(const std::string& filePath, uint64_t* sizeOut) {
    if (filePath.empty()) return kNoCrc;
    uint32_t crc = 0;
    uint64_t size = 0;
    bool ok = ForEachFileChunk(filePath, kMaxFileBytes,
                               [&crc](std::span<const uint8_t> piece) { crc = Crc32(piece, crc); }, size);
    if (sizeOut) *sizeOut = size;
    return ok ? std::to_string(crc) : kNoCrc;
}

bool FileToCRC32::FileCrc32Unlimited(const std::string& filePath, uint32_t& crcOut, uint64_t& sizeOut,
                                     std::string& error) {
    uint32_t crc = 0;
    bool ok = ForEachFileChunk(
        filePath, UINT64_MAX, [&crc](std::span<const uint8_t> piece) { crc = Crc32(piece, crc); }, sizeOut, &error);
    // On failure `crcOut` keeps its old value, since the running value may cover just part of the
    // file.
    if (ok) crcOut = crc;
    return ok;
}

}  // namespace ResUpdate
