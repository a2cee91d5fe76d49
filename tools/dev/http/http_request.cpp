/*
 * Turns the raw bytes of a request into checked values. ParseRequestHead splits a complete head
 * into method, target, minor version and headers; the resulting RequestHead then answers header
 * lookups and the keep-alive question. The target goes on to DecodeTargetPath for the file path,
 * and a Range value to ParseRange once the file size is known. No state is kept between calls.
 * Header returns a view into the RequestHead, which must outlive it.
 */
#include "http/http_request.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>

namespace kvbdev {

namespace {

// The casts matter: tolower is undefined for the negative values a plain char can hold.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Strips spaces and tabs only. A stray CR stays in a header value and is then refused as a control
// byte. The result points into the argument.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The characters HTTP allows in methods and header names. Space and colon are not among them.
bool IsTokenChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits only; saturates at UINT64_MAX instead of wrapping.
std::optional<uint64_t> ParseDecimal(std::string_view s) {
    // No digits is not the same as zero: this makes "bytes=-" a malformed range.
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so nothing wraps. For 18446744073709551616 the value before
        // the last digit is 1844674407370955161, above the limit 1844674407370955160 for digit 6,
        // so it saturates. Later digits keep it there, but a later non-digit still fails the
        // parse.
        if (value > (UINT64_MAX - digit) / 10) value = UINT64_MAX;
        else value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// The first match wins when a name is repeated.
std::optional<std::string_view> RequestHead::Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (EqualsNoCase(n, name)) return std::string_view(v);
    return std::nullopt;
}

bool RequestHead::KeepAlive() const {
    auto connection = Header("Connection");
    bool close = false, keep = false;
    if (connection) {
        // A comma-separated list of tokens.
        std::string_view rest = *connection;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            // Without a comma, substr takes the whole rest and the loop ends after this token.
            std::string_view token = Trim(rest.substr(0, comma));
            if (EqualsNoCase(token, "close")) close = true;
            if (EqualsNoCase(token, "keep-alive")) keep = true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (close) return false;
    // HTTP/1.1 connections persist unless told to close, HTTP/1.0 ones only on request. "close"
    // was handled above and so beats "keep-alive" when both are sent.
    return versionMinor >= 1 || keep;
}

// out is reset first and owns copies of all text, so the input buffer may change afterwards. After
// a failure it can hold the fields and headers read up to that point.
bool ParseRequestHead(std::string_view head, RequestHead& out, std::string& error) {
    out = RequestHead{};
    // Takes one line off the front of head and drops its LF and at most one CR. A last line
    // without LF is taken whole.
    auto nextLine = [&head](std::string_view& line) {
        size_t lf = head.find('\n');
        line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view() : head.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    };
    std::string_view line;
    nextLine(line);
    size_t sp1 = line.find(' ');
    // Exactly two spaces are required. In "GET  /x HTTP/1.1" the second space directly follows the
    // first, a third is found, and the line is refused.
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        error = "malformed request line";
        return false;
    }
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    // all_of is true for an empty range, so emptiness needs its own test.
    if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) {
        error = "malformed method";
        return false;
    }
    if (target.empty()) {
        error = "empty target";
        return false;
    }
    for (char c : target) {
        // Without the cast, bytes from 0x80 up could be negative and count as control bytes; they
        // are let through.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            error = "control byte in target";
            return false;
        }
    }
    // Seven fixed characters and one digit: "HTTP/2.0" and "HTTP/1.10" both fail.
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') {
        error = "unsupported protocol version";
        return false;
    }
    out.method = method;
    out.target = target;
    out.versionMinor = version[7] - '0';
    while (!head.empty()) {
        nextLine(line);
        if (line.empty()) continue;
        if (line.front() == ' ' || line.front() == '\t') {
            error = "folded header line";
            return false;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            error = "malformed header line";
            return false;
        }
        std::string_view name = line.substr(0, colon);
        // Also refuses "Host : x", because the space before the colon is no token character.
        if (!std::all_of(name.begin(), name.end(), IsTokenChar)) {
            error = "malformed header name";
            return false;
        }
        std::string_view value = Trim(line.substr(colon + 1));
        for (char c : value) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
                error = "control byte in header value";
                return false;
            }
        }
        if (out.headers.size() >= kMaxHeaderCount) {
            error = "too many header lines";
            return false;
        }
        out.headers.emplace_back(std::string(name), std::string(value));
    }
    return true;
}

std::optional<std::string> DecodeTargetPath(std::string_view target) {
    if (target.empty() || target.front() != '/') return std::nullopt;
    // Cut before decoding, so an escaped "%3F" remains part of the path.
    target = target.substr(0, target.find_first_of("?#"));
    std::string out;
    out.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // Both digits must exist: "/a%4" has size 4 and its '%' at 2, so 2 + 2 reaches the end
            // and fails.
            if (i + 2 >= target.size()) return std::nullopt;
            int hi = HexValue(target[i + 1]);
            int lo = HexValue(target[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Escaped slashes and dots look like plain ones
            // from here on, so path checks belong after this function.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// Writes range only when it returns kSatisfiable. For 1000 bytes, "bytes=900-" and "bytes=-100"
// both give 900 to 999, and "bytes=1000-" is unsatisfiable.
RangeKind ParseRange(std::string_view header, uint64_t size, ByteRange& range) {
    std::string_view value = Trim(header);
    if (value.size() < 6 || !EqualsNoCase(value.substr(0, 6), "bytes=")) return RangeKind::kNone;
    value = Trim(value.substr(6));
    if (value.find(',') != std::string_view::npos) return RangeKind::kNone;
    size_t dash = value.find('-');
    if (dash == std::string_view::npos) return RangeKind::kNone;
    std::string_view firstText = Trim(value.substr(0, dash));
    std::string_view lastText = Trim(value.substr(dash + 1));
    if (firstText.empty()) {
        // The last N bytes.
        auto suffix = ParseDecimal(lastText);
        if (!suffix) return RangeKind::kNone;
        // An empty body has no last byte, and size - 1 below would wrap.
        if (*suffix == 0 || size == 0) return RangeKind::kUnsatisfiable;
        range.first = *suffix >= size ? 0 : size - *suffix;
        range.last = size - 1;
        return RangeKind::kSatisfiable;
    }
    auto first = ParseDecimal(firstText);
    if (!first) return RangeKind::kNone;
    std::optional<uint64_t> last;
    if (!lastText.empty()) {
        last = ParseDecimal(lastText);
        // A backward range such as "bytes=5-2" is malformed and ignored, not answered with 416.
        if (!last || *last < *first) return RangeKind::kNone;
    }
    // Also catches size 0, which keeps size - 1 below from wrapping.
    if (*first >= size) return RangeKind::kUnsatisfiable;
    range.first = *first;
    range.last = last ? std::min(*last, size - 1) : size - 1;
    return RangeKind::kSatisfiable;
}

bool GlobMatch(const std::string& glob, const std::string& path) {
    // Without flags '*' and '?' also match a leading dot. An fnmatch error counts as no match.
    return ::fnmatch(glob.c_str(), path.c_str(), 0) == 0;
}

std::string PrintableTarget(std::string_view target, size_t maxBytes) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    bool cut = target.size() > maxBytes;
    if (cut) target = target.substr(0, maxBytes);
    for (char ch : target) {
        auto c = static_cast<unsigned char>(ch);
        // Spaces are escaped because they separate the fields of a log line, and backslashes so
        // that a literal "\x0a" in a target differs from an escaped newline. maxBytes counts
        // input, so the text can grow to four times that plus the dots.
        if (c > 0x20 && c < 0x7f && c != '\\') {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    if (cut) out += "...";
    return out;
}

}  // namespace kvbdev
