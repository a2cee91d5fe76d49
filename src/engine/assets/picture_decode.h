#pragma once
// Pictures from outside (web downloads, cache files) decoded to textures. Safe on any thread: the
// texture is handed to the main thread afterwards. The header is read first, and a picture that
// announces more pixels than the setting (or than Texture2D accepts) is refused before any pixel
// is decoded.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {

class Texture2D;

struct PictureLimits {
    // Largest width x height a header may announce; the default is 16384 x 16384.
    static constexpr long long kDefaultMaxPixels = 16384LL * 16384LL;
    static void SetMaxPixels(long long pixels);
    static long long maxPixels();
};

struct DecodedPicture {
    std::shared_ptr<Texture2D> texture;  // null on failure
    std::string error;                   // why, on failure
};

// PNG or JPEG bytes to a texture; the error names the reason ("not a picture", "picture of WxH
// pixels exceeds the limit of N", "picture data is damaged").
DecodedPicture DecodePicture(std::span<const uint8_t> bytes);

}  // namespace engine
