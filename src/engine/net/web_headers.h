#pragma once
// Reads a response's header lines as libcurl hands them over, one line per call, for every response
// of a transfer (interim 1xx answers and redirects included): a new status line starts a new set,
// so what is left at the end belongs to the final response. Server bytes, so everything is bounded.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::webdetail {

class ResponseHeaderParser {
public:
    enum class Line { Status, Header, End, Ignored, TooLarge };

    // Total header bytes accepted over the whole transfer.
    static constexpr size_t kDefaultMaxBytes = 1024 * 1024;
    explicit ResponseHeaderParser(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

    // One line, with or without its CRLF. After TooLarge every further line is TooLarge.
    Line Feed(std::string_view line);

    const std::string& statusLine() const { return statusLine_; }
    // Names as the server wrote them; a repeated name keeps its first spelling and its values are
    // joined with ", "; an obsolete folded line continues the previous value.
    std::vector<std::pair<std::string, std::string>>& headers() { return headers_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

private:
    size_t maxBytes_;
    size_t bytes_ = 0;
    bool tooLarge_ = false;
    std::string statusLine_;
    std::vector<std::pair<std::string, std::string>> headers_;
    // Lower-cased name -> its entry in headers_: a megabyte of distinct names stays linear.
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace engine::webdetail
