#include "engine/assets/picture_decode.h"

#include <atomic>

#include <stb/stb_image.h>

#include "engine/assets/texture2d.h"

namespace engine {

namespace {
std::atomic<long long> g_maxPixels{PictureLimits::kDefaultMaxPixels};
}

void PictureLimits::SetMaxPixels(long long pixels) { g_maxPixels.store(pixels > 0 ? pixels : kDefaultMaxPixels); }
long long PictureLimits::maxPixels() { return g_maxPixels.load(); }

DecodedPicture DecodePicture(std::span<const uint8_t> bytes) {
    DecodedPicture out;
    int w = 0, h = 0, channels = 0;
    if (!bytes.empty() && !Texture2D::HeadersAreSound(bytes)) {
        out.error = "picture data is damaged";
        return out;
    }
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX) ||
        !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        out.error = "not a picture";
        return out;
    }
    const long long pixels = static_cast<long long>(w) * h;
    const long long limit = std::min(PictureLimits::maxPixels(), Texture2D::kMaxPixels);
    if (w <= 0 || h <= 0 || w > Texture2D::kMaxDimension || h > Texture2D::kMaxDimension || pixels > limit) {
        out.error = "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels exceeds the limit of " +
                    std::to_string(limit);
        return out;
    }
    auto tex = std::make_shared<Texture2D>();
    if (!tex->LoadImage(bytes)) {
        out.error = "picture data is damaged";
        return out;
    }
    out.texture = std::move(tex);
    return out;
}

}  // namespace engine
