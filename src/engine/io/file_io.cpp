/*
 * Wraps POSIX descriptors so that whole-file reads and replacements report failure through a bool
 * and a message. Both public readers pass their own container to one shared loop as a pair of
 * callables and empty it if that loop fails. Writing goes through a temporary file beside the
 * target: create it, fill it, flush it, close it, then rename it. That order matters, because the
 * target's name must not point at the new file before its bytes are on disk.
 */
#include "engine/io/file_io.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::io {

namespace {

std::string Reason(const std::string& path, const std::string& why) { return path + ": " + why; }

std::string Errno(int err) { return std::strerror(err); }

// Closes the descriptor on every path out.
struct Fd {
    // Negative means nothing to close; a caller that closes the descriptor itself must put -1
    // back.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// `buffer` is a callable, not a pointer, because each `resize` may move the storage; the address
// is fetched again after it.
bool ReadInto(const std::string& path, uint64_t maxBytes, std::string& error,
              const auto& resize, const auto& buffer) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        const int err = errno;
        error = Reason(path, err == ENOENT ? "no such file" : Errno(err));
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the answers describe the very file that is read
    // even if the name is replaced meanwhile.
    if (::fstat(f.fd, &st) != 0) {
        error = Reason(path, Errno(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = Reason(path, "is a directory, not a file");
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (regular && static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = Reason(path, "file too large (" + std::to_string(st.st_size) + " bytes, limit " +
                                 std::to_string(maxBytes) + ")");
        return false;
    }
    // Regular files are read to their size; other files (pipes, /proc) to their end, still bounded.
    size_t size = regular ? static_cast<size_t>(st.st_size) : 0;
    // `used` counts the bytes read and `size` the bytes the buffer holds; `used` never passes
    // `size`.
    size_t used = 0;
    resize(size);
    for (;;) {
        if (used == size) {
            if (regular && size != 0) {
                // A file that grew while read: take what its size said, check for more below.
                char probe;
                // One spare byte tells the end of the file from growth without enlarging the
                // buffer. For a 10-byte file, 0 here ends the loop; a byte instead makes the
                // buffer 21 long, goes to index 10, and reading continues at 11.
                ssize_t n = ::read(f.fd, &probe, 1);
                if (n == 0) break;
                if (n < 0) {
                    if (errno == EINTR) continue;
                    error = Reason(path, "read error: " + Errno(errno));
                    return false;
                }
                if (used + 1 > maxBytes) {
                    error = Reason(path, "file too large (limit " + std::to_string(maxBytes) + " bytes)");
                    return false;
                }
                size = size * 2 + 1;
                resize(size);
                buffer()[used++] = probe;
                continue;
            }
            // Reached when no size was known, including regular files that report 0: the buffer
            // starts at 65536 bytes, then doubles to 131072 and so on.
            size = size ? size * 2 : 64 * 1024;
            resize(size);
        }
        ssize_t n = ::read(f.fd, buffer() + used, size - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = Reason(path, "read error: " + Errno(errno));
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (used > maxBytes) {
            error = Reason(path, "file too large (limit " + std::to_string(maxBytes) + " bytes)");
            return false;
        }
    }
    // Cuts off the unused tail left by doubling, or by a file that shrank after its size was
    // taken.
    resize(used);
    return true;
}

}  // namespace

ReadResult ReadFile(const std::string& path, uint64_t maxBytes) {
    ReadResult r;
    r.ok = ReadInto(path, maxBytes, r.error, [&](size_t n) { r.data.resize(n); },
                    [&] { return r.data.data(); });
    if (!r.ok) r.data.clear();
    return r;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error, uint64_t maxBytes) {
    bool ok = ReadInto(path, maxBytes, error, [&](size_t n) { out.resize(n); },
                       [&] { return reinterpret_cast<char*>(out.data()); });
    if (!ok) out.clear();
    return ok;
}

int CreateUniqueTemp(const std::string& dir, const std::string& base, std::string& tempPath) {
    static std::atomic<uint64_t> counter{0};
    // Drawn once per process; the counter is what makes each attempt differ.
    static const uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid());
    }();
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // An empty `dir` adds no slash, which would otherwise point at the root. "a" and "b.txt" give
    // "a/.b.txt." before the random part.
    const std::string prefix = (dir.empty() ? std::string() : dir + "/") + "." + base + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64 of seed + counter: distinct names within the process, unpredictable across.
        uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        std::string name = prefix;
        // Takes eight base-62 digits of `x`, lowest first.
        for (int i = 0; i < 8; ++i, x /= 62) name.push_back(kChars[x % 62]);
        name += ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            tempPath = std::move(name);
            return fd;
        }
        // Only a taken name is worth another try; any other errno is left as it is for the caller.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error) {
    return WriteFileAtomic(path, bytes, error, nullptr);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error, const TempFileHook& onTemp) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    // A bare "a.txt" has no parent, and creating an empty path would report an error.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = Reason(path, "cannot create its directory: " + ec.message());
        return false;
    }
    if (fs::is_directory(target, ec)) {
        error = Reason(path, "is a directory, not a file");
        return false;
    }
    // An empty path, for example, gets this far.
    if (!target.has_filename()) {
        error = Reason(path, "names no file");
        return false;
    }
    std::string temp;
    Fd f;
    // Using the target's own directory keeps the rename within one file system, which rename
    // requires.
    f.fd = CreateUniqueTemp(target.parent_path().string(), target.filename().string(), temp);
    if (f.fd < 0) {
        error = Reason(path, "cannot create a temporary file: " + Errno(errno));
        return false;
    }
    if (onTemp) onTemp(temp);
    // Callers build `why` from errno before the call, so the unlink here cannot change the reason
    // reported.
    auto fail = [&](const std::string& why) {
        ::unlink(temp.c_str());
        if (onTemp) onTemp(std::string());
        error = Reason(path, why);
        return false;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write error: " + Errno(errno));
        }
        // A write may take fewer bytes than asked; the loop goes on from there.
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) return fail("write error: " + Errno(errno));
    ::close(f.fd);
    // Keeps the destructor from closing the same number again, which another thread may have been
    // given since.
    f.fd = -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace the file: " + Errno(errno));
    if (onTemp) onTemp(std::string());
    return true;
}

}  // namespace engine::io
