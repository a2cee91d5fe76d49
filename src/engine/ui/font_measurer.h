#pragma once
// Text measurement from a font file through FreeType: advances at a pixel size, the font's ascent
// and line height. Opened from the font's bytes (the first face of a collection); a font FreeType
// cannot open measures as FixedMeasurer does, and says so with usable() == false.
// Thread rule: main thread only (the advance cache is not locked).
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/ui/text_layout.h"

namespace engine {

class Font;

// A glyph's coverage bitmap (one byte a pixel, rows from the top) and its offset from the pen.
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;  // top: rows above the baseline
    std::vector<unsigned char> coverage;
};

class FontMeasurer : public TextMeasurer {
public:
    explicit FontMeasurer(std::shared_ptr<const Font> font);
    ~FontMeasurer() override;
    FontMeasurer(const FontMeasurer&) = delete;
    FontMeasurer& operator=(const FontMeasurer&) = delete;

    bool usable() const { return face_ != nullptr; }
    float Advance(char32_t c, float size, bool bold) const override;
    float Ascent(float size) const override;
    float LineHeight(float size) const override;
    bool HasGlyph(char32_t c) const override;
    // False without a usable font or when FreeType cannot draw the character.
    bool Rasterize(char32_t c, int pixelSize, bool bold, GlyphBitmap& out) const;

private:
    std::shared_ptr<const Font> font_;
    void* library_ = nullptr;
    void* face_ = nullptr;
    float ascender_ = 0.8f, height_ = 1.2f;  // per unit of size
    mutable std::unordered_map<char32_t, float> advance_;  // per unit of size (at 64 px)
    FixedMeasurer fallback_;
};

}  // namespace engine
