// Fuzzes the one reader of outside JSON: whatever the bytes, the depth count agrees with what the
// reader accepts, an accepted value nests no deeper than the limit, and writing it back out (the
// recursive part) never overflows the stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/io/json_limit.h"

namespace {

int Depth(const nlohmann::json& v) {
    int deepest = 0;
    if (v.is_structured())
        for (const auto& child : v) deepest = std::max(deepest, Depth(child));
    return v.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int counted = engine::io::JsonNestingDepth(text);
    auto value = engine::io::ParseJson(text);
    if (counted > engine::io::kMaxJsonDepth && !value.is_discarded()) std::abort();
    if (!value.is_discarded()) {
        if (Depth(value) > engine::io::kMaxJsonDepth) std::abort();
        (void)value.dump();
    }
    return 0;
}
