#pragma once
// A picture in memory: RGBA8 pixels, rows from the top. Decoded from PNG or JPEG (bundles, web
// requests, packaged files); encoded back to PNG for caches. Pure data: nothing here touches a GPU.
// Thread rule: a texture may be decoded on any thread before it is handed over; once handed to the
// main thread it is used there only.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/math.h"
#include "engine/assets/texture.h"

namespace engine {

class Texture2D : public Texture {
public:
    static constexpr const char* kTypeTag = "Texture2D";
    // Images larger than this on either side are refused (a hostile header could ask for gigabytes).
    static constexpr int kMaxDimension = 16384;
    static constexpr long long kMaxPixels = 8192LL * 8192LL;

    // An empty 2x2 white texture until an image is loaded, so that a fresh texture is drawable.
    Texture2D();
    Texture2D(int width, int height);

    int width() const override { return width_; }
    int height() const override { return height_; }
    // width * height * 4 bytes, RGBA, top row first.
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    std::vector<uint8_t>& pixels() { return pixels_; }

    // Replaces size and pixels with the decoded PNG or JPEG. On failure returns false and leaves the
    // texture as it was.
    bool LoadImage(const std::vector<uint8_t>& data);
    // False for PNG or JPEG bytes whose chunk lengths or Huffman tables would make the picture reader
    // allocate or write past what the bytes hold; checked before any header is read.
    static bool HeadersAreSound(std::span<const uint8_t> data);
    bool LoadImage(std::span<const uint8_t> data);

    // The texture as a PNG file image; empty on failure.
    std::vector<uint8_t> EncodeToPNG() const;

    // y = 0 is the top row. Out-of-range coordinates clamp to the edge, as texture sampling does.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& color);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace engine
