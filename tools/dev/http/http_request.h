#pragma once
// The request side of the development resource server: everything here reads bytes a client sent,
// so it is kept free of sockets and files (and fuzzed on its own).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvbdev {

// Requests whose head (request line and headers) grows past this are refused with 431.
inline constexpr size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr size_t kMaxHeaderCount = 100;

struct RequestHead {
    std::string method;
    std::string target;   // as sent, e.g. "/Android/files.resbk?v=3"
    int versionMinor = 1;  // HTTP/1.<minor>
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

    // First header of that name (case-insensitive), absent when none.
    std::optional<std::string_view> Header(std::string_view name) const;
    // Whether the connection may carry another request after this one.
    bool KeepAlive() const;
};

// Parses "METHOD SP target SP HTTP/1.x CRLF (name: value CRLF)*" without the empty line that ends
// it. Bare LF line ends are accepted. On failure `error` says what was wrong.
bool ParseRequestHead(std::string_view head, RequestHead& out, std::string& error);

// The path of an origin-form target: the query is cut off and the rest percent-decoded exactly
// once ("%252e" stays "%2e"). Absent when the target is not origin-form ("/..."), holds a broken
// escape, or decodes to a NUL.
std::optional<std::string> DecodeTargetPath(std::string_view target);

struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    uint64_t length() const { return last - first + 1; }
};

enum class RangeKind {
    kNone,           // no Range header, or one we ignore (malformed, several ranges, another unit)
    kSatisfiable,    // answer 206 with `range`
    kUnsatisfiable,  // answer 416
};

// Reads one "bytes=N-", "bytes=N-M" or "bytes=-N" range against a body of `size` bytes. Values too
// large for 64 bits count as past the end.
RangeKind ParseRange(std::string_view header, uint64_t size, ByteRange& range);

// Shell-style glob ('*', '?', '[...]'); '*' also matches '/'.
bool GlobMatch(const std::string& glob, const std::string& path);

// The text printed for a request target in the request log: bytes outside printable ASCII become
// "\xHH" and long targets are cut, so a request cannot forge log lines.
std::string PrintableTarget(std::string_view target, size_t maxBytes = 256);

}  // namespace kvbdev
