/*
 * Splits curl's header lines into one block per response. A status line opens a block and clears
 * what the previous one left, and a blank line closes it. The caller then passes the status to
 * IsFinal, which either ends the scan or lets the next status line start over. ContentRangeStart
 * is stateless and parses the collected value separately.
 */
#include "update/download/response_header_scanner.h"

#include <cctype>

namespace ResUpdate {

namespace {

constexpr size_t kMaxHeaderValue = 256;  // a Content-Range value is short; longer is not one

// Only s is folded, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

std::string_view Trim(std::string_view v) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    while (!v.empty() && space(v.back())) v.remove_suffix(1);
    return v;
}

}  // namespace

ResponseHeaderScanner::Step ResponseHeaderScanner::Feed(std::string_view line) {
    if (done_) return Step::Continue;  // trailers
    if (StartsWithNoCase(line, "http/")) {
        inBlock_ = true;
        sawLocation_ = false;
        contentRange_.clear();
        return Step::Continue;
    }
    if (!inBlock_) return Step::Continue;
    if (Trim(line).empty()) {
        inBlock_ = false;
        return Step::BlockEnd;
    }
    if (StartsWithNoCase(line, "location:")) {
        sawLocation_ = true;
    } else if (StartsWithNoCase(line, "content-range:")) {
        // 14 is the length of "content-range:".
        std::string_view v = Trim(line.substr(14));
        contentRange_ = v.size() <= kMaxHeaderValue ? std::string(v) : std::string();
    }
    return Step::Continue;
}

bool ResponseHeaderScanner::IsFinal(long status) {
    if (done_) return false;
    if (status < 200) return false;                               // interim answer or proxy tunnel
    if (status >= 300 && status < 400 && sawLocation_) return false;  // curl follows it
    done_ = true;
    return true;
}

int64_t ResponseHeaderScanner::ContentRangeStart(std::string_view value) {
    if (!StartsWithNoCase(value, "bytes ")) return -1;
    value.remove_prefix(6);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    int64_t start = 0;
    size_t i = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        // Stops before start * 10 + 9 could overflow, which also refuses a few values just below
        // INT64_MAX.
        if (start > (INT64_MAX - 9) / 10) return -1;
        start = start * 10 + (value[i] - '0');
    }
    if (i == 0 || i >= value.size() || value[i] != '-') return -1;
    return start;
}

}  // namespace ResUpdate
