#pragma once
// Follows the header lines curl hands over for one request (interim 1xx answers, redirects it
// follows, the final response, then trailers of a chunked body) and says when the final response's
// header block is complete. The bytes come from the server. Any thread; one scanner per transfer.
#include <cstdint>
#include <string>
#include <string_view>

namespace ResUpdate {

class ResponseHeaderScanner {
public:
    enum class Step { Continue, BlockEnd };

    // One header line as received (with or without its CR LF). BlockEnd at the blank line that
    // closes a response's block; the caller then asks IsFinal with the status curl parsed.
    Step Feed(std::string_view line);
    // Whether the block that just ended is the final response: a status of 200 or more that is not
    // a redirect curl follows (3xx with a Location). Marks the scanner done when it is.
    bool IsFinal(long status);

    bool done() const { return done_; }
    // The Content-Range value of the final response's block ("" when absent), trimmed.
    const std::string& contentRange() const { return contentRange_; }

    // START of "bytes START-END/TOTAL", or -1 when the value is not of that form.
    static int64_t ContentRangeStart(std::string_view value);

private:
    bool done_ = false;
    bool inBlock_ = false;
    bool sawLocation_ = false;
    std::string contentRange_;
};

}  // namespace ResUpdate
