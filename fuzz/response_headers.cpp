// Fuzzes the response header reader and the URL classifier: both take bytes a server or a script
// controls.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/net/web_headers.h"
#include "engine/net/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    engine::webdetail::ResponseHeaderParser parser(4096);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        std::string_view line = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start + 1);
        parser.Feed(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    size_t total = parser.statusLine().size();
    for (const auto& [name, value] : parser.headers()) total += name.size() + value.size();
    (void)total;
    (void)engine::webdetail::ClassifyUrl(input.substr(0, 256));
    return 0;
}
