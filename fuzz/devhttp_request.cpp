// Fuzzes the resource server's request reader: request heads, target paths and range headers all
// come straight from a client.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/http_request.h"

// Parsed heads feed the path, glob, printing and range helpers; the path decoder also gets the raw
// input, so it runs even when no head parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() > kvbdev::kMaxRequestHeadBytes) input = input.substr(0, kvbdev::kMaxRequestHeadBytes);
    kvbdev::RequestHead head;
    std::string error;
    if (kvbdev::ParseRequestHead(input, head, error)) {
        (void)head.KeepAlive();
        auto path = kvbdev::DecodeTargetPath(head.target);
        if (path) (void)kvbdev::GlobMatch("/Android/*", *path);
        (void)kvbdev::PrintableTarget(head.target);
        if (auto range = head.Header("Range")) {
            // Size 0 has no byte to serve, so any satisfiable answer traps; UINT64_MAX puts the
            // range arithmetic at its upper limit.
            for (uint64_t fileSize : {uint64_t{0}, uint64_t{1}, uint64_t{65536}, UINT64_MAX}) {
                kvbdev::ByteRange r;
                // Both ends are inclusive: with fileSize 1, only first = last = 0 passes.
                if (kvbdev::ParseRange(*range, fileSize, r) == kvbdev::RangeKind::kSatisfiable &&
                    (r.first > r.last || r.last >= fileSize))
                    __builtin_trap();
            }
        }
    }
    (void)kvbdev::DecodeTargetPath(input);
    return 0;
}
