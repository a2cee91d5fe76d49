#pragma once
// The one way the project reads a whole file and writes one atomically. Every failure (missing file,
// a directory where a file was expected, no permission, a read or write error, a file above the
// caller's size limit) comes back as a result with a message naming the path — never as an
// exception, so no file argument can abort a tool.
//
// Thread rule: callable from any thread.
#include <cstdint>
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

// Writes the bytes to "<path>.tmp" in the same directory, flushes it to disk and renames it over
// the path, so a crash or a failure leaves either the old file or the new one, never half of one.
// On failure the ".tmp" is removed and error names the reason. Missing parent directories are made.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace engine::io
