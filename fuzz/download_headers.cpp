// Fuzzes the download's header scanner and Content-Range reader: both read bytes the resource
// server controls. The first byte of each line picks the status curl would report at a blank line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/download/response_header_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ResUpdate::ResponseHeaderScanner scanner;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        std::string_view line = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        if (scanner.Feed(line) == ResUpdate::ResponseHeaderScanner::Step::BlockEnd)
            (void)scanner.IsFinal(100 + static_cast<long>(static_cast<unsigned char>(line.empty() ? 0 : line[0])) * 2);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    (void)ResUpdate::ResponseHeaderScanner::ContentRangeStart(scanner.contentRange());
    (void)ResUpdate::ResponseHeaderScanner::ContentRangeStart(input.substr(0, 64));
    return 0;
}
