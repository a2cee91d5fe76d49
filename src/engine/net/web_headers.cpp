/*
 * Sorts raw header lines into a status line and an ordered name/value list, with a lower-cased
 * index for finding repeats. A status line empties the list and the index together, but the byte
 * count runs on, so the limit covers redirects too.
 */
#include "engine/net/web_headers.h"

#include <cctype>

namespace engine::webdetail {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

ResponseHeaderParser::Line ResponseHeaderParser::Feed(std::string_view line) {
    if (tooLarge_) return Line::TooLarge;
    bytes_ += line.size();
    if (bytes_ > maxBytes_) {
        tooLarge_ = true;
        return Line::TooLarge;
    }
    if (line.substr(0, 5) == "HTTP/") {
        statusLine_ = Trim(line);
        headers_.clear();
        index_.clear();
        return Line::Status;
    }
    // Also guards line[0] below: an empty view returns here.
    if (Trim(line).empty()) return Line::End;
    if ((line[0] == ' ' || line[0] == '\t') && !headers_.empty()) {
        headers_.back().second += ' ' + Trim(line);
        return Line::Header;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Line::Ignored;
    std::string name = Trim(line.substr(0, colon));
    if (name.empty()) return Line::Ignored;
    std::string value = Trim(line.substr(colon + 1));
    // A server chooses how many names it sends: a scan of every earlier header per line would be
    // quadratic in the header bytes.
    auto [it, added] = index_.try_emplace(Lower(name), headers_.size());
    // "Vary: A" then "vary: B" gives "Vary: A, B". A position beyond the end is left from a list
    // since emptied, and the name is added anew.
    if (!added && it->second < headers_.size()) {
        headers_[it->second].second += ", " + value;
        return Line::Header;
    }
    it->second = headers_.size();  // (the list may have been taken through headers())
    headers_.emplace_back(std::move(name), std::move(value));
    return Line::Header;
}

}  // namespace engine::webdetail
