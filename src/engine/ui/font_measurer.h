#pragma once
// Text measurement and shaping from font files: FreeType opens the faces (the first face of a
// collection) and draws glyphs; HarfBuzz shapes each stretch of text (kerning, ligatures, marks).
// A character the font lacks is taken from the first fallback font that has it (by default the
// process-wide list set with SetDefaultFallbacks, e.g. the CJK font for a Latin game font); one no
// face has is shaped as U+FFFD and marked missing. A font FreeType cannot open measures as
// FixedMeasurer does, and says so with usable() == false.
// Thread rule: main thread only (the caches are not locked).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    FontMeasurer(std::shared_ptr<const Font> font, std::vector<std::shared_ptr<const Font>> fallbacks);
    ~FontMeasurer() override;
    FontMeasurer(const FontMeasurer&) = delete;
    FontMeasurer& operator=(const FontMeasurer&) = delete;

    // The fallback fonts measurers made with the one-argument constructor use (set at start-up).
    static void SetDefaultFallbacks(std::vector<std::shared_ptr<const Font>> fonts);
    static const std::vector<std::shared_ptr<const Font>>& DefaultFallbacks();

    bool usable() const { return !faces_.empty(); }
    // Faces opened: the font first, then the fallbacks that opened.
    size_t faceCount() const { return faces_.size(); }
    float Advance(char32_t c, float size, bool bold) const override;
    float Ascent(float size) const override;
    float LineHeight(float size) const override;
    // Whether the font or a fallback has the character.
    bool HasGlyph(char32_t c) const override;
    void Shape(const char32_t* text, size_t count, float size, bool bold, std::vector<ShapedGlyph>& out) const override;
    // The face that draws a character (-1: none has it).
    int FaceFor(char32_t c) const;
    // False without a usable font or when FreeType cannot draw the character.
    bool Rasterize(char32_t c, int pixelSize, bool bold, GlyphBitmap& out) const;
    // Draws a shaped glyph of a face.
    bool RasterizeGlyph(int face, std::uint32_t glyph, int pixelSize, bool bold, GlyphBitmap& out) const;

private:
    struct Face;
    void Open(const std::shared_ptr<const Font>& font);
    void ShapeStretch(int face, const char32_t* text, size_t count, std::uint32_t clusterBase, bool missing, float size, bool bold,
                      std::vector<ShapedGlyph>& out) const;
    void* library_ = nullptr;
    std::vector<std::unique_ptr<Face>> faces_;
    float ascender_ = 0.8f, height_ = 1.2f;  // per unit of size, from the font itself
    mutable std::unordered_map<char32_t, float> advance_;  // per unit of size
    mutable std::unordered_map<char32_t, int> faceOf_;
    struct CachedGlyph { std::uint32_t glyph, cluster; float advance, xOffset, yOffset; };  // per unit of size
    mutable std::unordered_map<std::u32string, std::vector<CachedGlyph>> shapeCache_;  // key: face + text
    mutable size_t shapeCacheChars_ = 0;
    FixedMeasurer fallback_;
};

// The measurer a text is drawn with, for controls that lay text out themselves (an input field's
// caret): the drawing back end installs its own, so both agree; without one, FixedMeasurer.
using TextMeasurerProvider = std::function<const TextMeasurer&(const std::shared_ptr<Font>& font)>;
void SetTextMeasurerProvider(TextMeasurerProvider provider);
const TextMeasurer& MeasurerForFont(const std::shared_ptr<Font>& font);

}  // namespace engine
