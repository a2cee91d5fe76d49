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

namespace {
// The PNG reader grows its compressed-data buffer by each chunk's announced length before it reads
// the chunk, so a few bytes announcing a 1 GiB chunk cost gigabytes. Every chunk of a PNG must fit
// in the bytes we have.
bool PngChunksFitTheData(std::span<const uint8_t> data) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 8 || !std::equal(kSignature, kSignature + 8, data.begin())) return true;  // not a PNG
    size_t at = 8;
    bool pictureData = false;
    while (at + 8 <= data.size()) {
        const uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                                (uint32_t{data[at + 2]} << 8) | uint32_t{data[at + 3]};
        const bool end = data[at + 4] == 'I' && data[at + 5] == 'E' && data[at + 6] == 'N' && data[at + 7] == 'D';
        const bool idat = data[at + 4] == 'I' && data[at + 5] == 'D' && data[at + 6] == 'A' && data[at + 7] == 'T';
        if (length > data.size() - at - 8) return false;
        // The reader copies the first picture-data chunk into a buffer it has not made yet when that
        // chunk is empty; no encoder writes one.
        if (idat && !pictureData && length == 0) return false;
        pictureData |= idat;
        at += 8 + static_cast<size_t>(length);
        if (end) return true;
        at += 4;  // the chunk's CRC
    }
    return true;  // a cut-off file: the reader reports it as damaged
}

// The JPEG reader builds each Huffman table from its 16 code counts without checking that they add
// up to at most 256 symbols (the format's bound), writing past its table otherwise. Every table of
// every DHT segment, before the first scan and between scans, must keep to the bound.
bool JpegHuffmanTablesKeepTheirBound(std::span<const uint8_t> data) {
    // The reader takes any number of 0xFF bytes before the start-of-image marker.
    size_t at = 0;
    while (at < data.size() && data[at] == 0xFF) ++at;
    if (at == 0 || at >= data.size() || data[at] != 0xD8) return true;  // not a JPEG
    ++at;
    while (at + 1 < data.size()) {
        if (data[at] != 0xFF) {
            ++at;  // entropy-coded data of a scan
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        at += 2;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9) return true;                                                         // end of image
        if (at + 2 > data.size()) return true;
        const size_t length = (size_t{data[at]} << 8) | data[at + 1];
        if (marker == 0xC4) {
            // As the reader reads them: a table's 17 header bytes are taken even where the segment's
            // length ends inside them.
            size_t t = at + 2;
            long long left = static_cast<long long>(length) - 2;
            while (left > 0 && t < data.size()) {
                // Past the end of the bytes the reader reads zeros.
                size_t symbols = 0;
                for (size_t i = 1; i <= 16 && t + i < data.size(); ++i) symbols += data[t + i];
                if (symbols > 256) return false;
                t += 17 + symbols;
                left -= static_cast<long long>(17 + symbols);
            }
        }
        if (length < 2 || at + length > data.size()) return true;  // cut off: the reader reports it
        at += length;
    }
    return true;
}
}  // namespace

bool Texture2D::HeadersAreSound(std::span<const uint8_t> data) {
    return PngChunksFitTheData(data) && JpegHuffmanTablesKeepTheirBound(data);
}

bool Texture2D::LoadImage(std::span<const uint8_t> data) {
    if (data.empty() || data.size() > static_cast<size_t>(INT32_MAX)) return false;
    if (!HeadersAreSound(data)) return false;
    int w = 0, h = 0, channels = 0;
    const auto* buf = reinterpret_cast<const stbi_uc*>(data.data());
    const int len = static_cast<int>(data.size());
    // Check the header first so that a hostile size never reaches the allocation.
    if (!stbi_info_from_memory(buf, len, &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
    if (static_cast<long long>(w) * h > kMaxPixels) return false;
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
