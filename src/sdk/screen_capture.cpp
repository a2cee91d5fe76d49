/*
 * Turns the renderer's finished frame into a bottom-up RGB image and encodes such images as PNG. A
 * capture request goes through the installed source, whose callback receives either a converted
 * frame or a reason for having none. The encoder flips the rows back, because PNG stores the top
 * row first. The installed source is one shared pointer that starts as the renderer's source and
 * may be replaced, or set to null.
 */
#include "sdk/screen_capture.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "engine/render/renderer.h"

namespace SDK {

namespace {

// The renderer's next finished frame (its read-back, flipped to rows bottom-up and cut to RGB).
class RendererSource : public FrameSource {
public:
    void CaptureScreen(FrameReady ready) override {
        engine::render::FrameRenderer().CaptureNextFrame([ready = std::move(ready)](engine::render::FrameCapture c) {
            if (!c.error.empty()) {
                ready(std::nullopt, c.error);
                return;
            }
            std::optional<CapturedFrame> frame = FrameFromTopDownRgba(c.rgba, c.width, c.height);
            // Drops the RGBA read-back before the callback runs, so the receiver does not work
            // with both copies of a large frame held.
            c = {};
            if (!frame) ready(std::nullopt, "the frame read back is malformed");
            else ready(std::move(frame), {});
        });
    }
};

std::shared_ptr<FrameSource>& Source() {
    static std::shared_ptr<FrameSource> s = RendererFrameSource();
    return s;
}

void AppendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

std::shared_ptr<FrameSource> RendererFrameSource() {
    static const std::shared_ptr<FrameSource> source = std::make_shared<RendererSource>();
    return source;
}

void SetFrameSource(std::shared_ptr<FrameSource> source) { Source() = std::move(source); }
std::shared_ptr<FrameSource> CurrentFrameSource() { return Source(); }

std::optional<CapturedFrame> FrameFromTopDownRgba(const std::vector<uint8_t>& rgba, int width, int height) {
    // The limit of 16384 per side bounds the largest input at 16384 * 16384 * 4 bytes, 1 GiB, so
    // the size products below cannot overflow.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return std::nullopt;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    if (rgba.size() != w * h * 4) return std::nullopt;
    CapturedFrame f;
    f.width = width;
    f.height = height;
    f.rgb.resize(w * h * 3);
    for (size_t y = 0; y < h; ++y) {
        // With h = 3, output row 0 reads source row 2 and output row 2 reads source row 0.
        const uint8_t* src = rgba.data() + (h - 1 - y) * w * 4;  // the screen's bottom row first
        uint8_t* dst = f.rgb.data() + y * w * 3;
        for (size_t x = 0; x < w; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return f;
}

std::vector<uint8_t> EncodePng(const CapturedFrame& f) {
    if (f.width <= 0 || f.height <= 0 || f.width > 16384 || f.height > 16384) return {};
    const size_t row = static_cast<size_t>(f.width) * 3;
    // The copy below trusts this exact size: a 2 by 2 frame must hold 12 bytes, with no padding
    // between rows.
    if (f.rgb.size() != row * static_cast<size_t>(f.height)) return {};
    // The frame's rows run bottom-up; PNG's run top-down.
    std::vector<uint8_t> flipped(f.rgb.size());
    for (int y = 0; y < f.height; ++y)
        std::copy_n(f.rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(f.height - 1 - y)), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y)));
    std::vector<uint8_t> out;
    // The stride is at most 16384 * 3 = 49152, so it fits an int. A failed write returns the same
    // empty result as a malformed frame.
    if (!stbi_write_png_to_func(AppendBytes, &out, f.width, f.height, 3, flipped.data(), static_cast<int>(row))) out.clear();
    return out;
}

}  // namespace SDK
