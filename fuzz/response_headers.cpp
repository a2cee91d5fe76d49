// Fuzzes the response header reader and the URL classifier: both take bytes a server or a script
// controls. The classifier must never send anything but an explicit file: URL to the local file
// system, nor anything but http: / https: to the network.
#include <cctype>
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
    std::string_view url = input.substr(0, 256);
    auto startsWithNoCase = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    using engine::webdetail::UrlKind;
    UrlKind kind = engine::webdetail::ClassifyUrl(url).kind;
    if (kind == UrlKind::File && !startsWithNoCase("file:")) __builtin_trap();
    if (kind == UrlKind::Http && !startsWithNoCase("http:") && !startsWithNoCase("https:")) __builtin_trap();
    return 0;
}
