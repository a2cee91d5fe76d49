// libFuzzer target: pictures from outside (downloads, cache files) through engine::DecodePicture,
// the one entry every picture download uses. Byte 0 picks the pixel limit (small, or the default);
// the rest is the picture. A decoded picture must fit the limit and carry its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/assets/picture_decode.h"
#include "engine/assets/texture2d.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const long long limit = (data[0] & 1) ? 64LL * 64LL : engine::PictureLimits::kDefaultMaxPixels;
    engine::PictureLimits::SetMaxPixels(limit);
    engine::DecodedPicture p = engine::DecodePicture(std::span<const uint8_t>(data + 1, size - 1));
    if (p.texture) {
        const auto& t = *p.texture;
        if (static_cast<long long>(t.width()) * t.height() > limit) std::abort();
        if (t.pixels().size() != static_cast<size_t>(t.width()) * static_cast<size_t>(t.height()) * 4) std::abort();
    } else if (p.error.empty()) {
        std::abort();
    }
    return 0;
}
