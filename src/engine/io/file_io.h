#pragma once
// The one way the project reads a whole file and writes one atomically. Every failure (missing file,
// a directory where a file was expected, no permission, a read or write error, a file above the
// caller's size limit) comes back as a result with a message naming the path — never as an
// exception, so no file argument can abort a tool.
//
// Thread rule: callable from any thread.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace engine::io {

struct ReadResult {
    bool ok = false;
    std::string data;   // the file's bytes when ok
    std::string error;  // "<path>: <reason>" when not ok
    explicit operator bool() const { return ok; }
};

inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Reads the whole file. A file larger than maxBytes is refused before anything is allocated.
ReadResult ReadFile(const std::string& path, uint64_t maxBytes = kNoLimit);

// The same, into bytes.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                   uint64_t maxBytes = kNoLimit);

// Writes the bytes to a temporary file of a unique name (".<name>.<random>.tmp") in the target's
// directory, flushes it to disk and renames it over the path, so a crash or a failure leaves either
// the old file or the new one, never half of one. The temporary file is created exclusively and
// never through a link (O_CREAT|O_EXCL|O_NOFOLLOW): a name planted in the directory, a link to a
// file elsewhere included, is never opened, so nothing outside the target is written. On failure
// the temporary file is removed and error names the reason. Missing parent directories are made.
// A killed writer can leave a temporary file behind; its name ends with ".tmp", which is how the
// resource update's sweep recognises it.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error);

// The same, telling `onTemp` the temporary file's path once it exists and "" once it is gone
// (renamed or removed), e.g. for a signal handler that removes it when the tool is interrupted.
using TempFileHook = std::function<void(const std::string& tempPath)>;
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error, const TempFileHook& onTemp);

// Creates a new file of a unique name "<dir>/.<base>.<random>.tmp" exclusively (O_EXCL|O_NOFOLLOW,
// mode 0644) and returns its open descriptor (-1 with errno set on failure); `tempPath` receives
// the name.
int CreateUniqueTemp(const std::string& dir, const std::string& base, std::string& tempPath);

}  // namespace engine::io
