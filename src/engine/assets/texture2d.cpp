/*
 * Holds RGBA8 pixels and converts them to and from encoded images through stb. Loading replaces
 * size and buffer together, after every check has passed, so a failure leaves the old picture. The
 * pixel accessors index the buffer from the top row and convert between bytes and 0..1 floats.
 */
#include "engine/assets/texture2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace engine {

Texture2D::Texture2D() : Texture2D(2, 2) {}

// Dimensions clamp instead of failing: -5 becomes 0 and gives an empty buffer. Filling with 0xFF
// makes opaque white.
Texture2D::Texture2D(int width, int height)
    : width_(std::clamp(width, 0, kMaxDimension)),
      height_(std::clamp(height, 0, kMaxDimension)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0xFF) {}

bool Texture2D::LoadImage(const std::vector<uint8_t>& data) { return LoadImage(std::span<const uint8_t>(data)); }

bool Texture2D::LoadImage(std::span<const uint8_t> data) {
    if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) return false;
    int w = 0, h = 0, channels = 0;
    const auto* buf = reinterpret_cast<const stbi_uc*>(data.data());
    const int len = static_cast<int>(data.size());
    // Check the header first so that a hostile size never reaches the allocation.
    if (!stbi_info_from_memory(buf, len, &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
    // A 16384 x 16384 image passes the side check, but its 268,435,456 pixels exceed the limit of
    // 67,108,864.
    if (static_cast<long long>(w) * h > kMaxPixels) return false;
    // The final 4 asks for RGBA output whatever the file stores; channels reports the file's own
    // count.
    stbi_uc* decoded = stbi_load_from_memory(buf, len, &w, &h, &channels, 4);
    if (!decoded) return false;
    width_ = w;
    height_ = h;
    pixels_.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(decoded);
    return true;
}

namespace {
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<uint8_t> out;
    if (width_ <= 0 || height_ <= 0) return out;
    if (!stbi_write_png_to_func(AppendBytes, &out, width_, height_, 4, pixels_.data(), width_ * 4)) out.clear();
    return out;
}

Color Texture2D::GetPixel(int x, int y) const {
    if (width_ <= 0 || height_ <= 0) return {};
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture2D::SetPixel(int x, int y, const Color& c) {
    // Unlike GetPixel, a position outside the texture is ignored, so edge pixels stay untouched.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Rounds to nearest: 0.5 gives 127.5, stored as 128.
    auto to8 = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = to8(c.r);
    p[1] = to8(c.g);
    p[2] = to8(c.b);
    p[3] = to8(c.a);
}

}  // namespace engine
