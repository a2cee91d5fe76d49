#include "engine/ui/font_measurer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "engine/assets/font.h"

namespace engine {

namespace {
constexpr int kMeasureSize = 64;
}

FontMeasurer::FontMeasurer(std::shared_ptr<const Font> font) : font_(std::move(font)) {
    if (!font_ || font_->bytes().empty()) return;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, font_->bytes().data(), static_cast<FT_Long>(font_->bytes().size()), 0, &face) != 0 ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face, 0, kMeasureSize) != 0) {
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return;
    }
    library_ = lib;
    face_ = face;
    if (face->units_per_EM > 0) {
        ascender_ = static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
        height_ = static_cast<float>(face->height) / static_cast<float>(face->units_per_EM);
        if (!(ascender_ > 0) || !(height_ > 0)) ascender_ = 0.8f, height_ = 1.2f;
    }
}

FontMeasurer::~FontMeasurer() {
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool FontMeasurer::HasGlyph(char32_t c) const {
    if (!face_) return fallback_.HasGlyph(c);
    return FT_Get_Char_Index(static_cast<FT_Face>(face_), c) != 0;
}

float FontMeasurer::Advance(char32_t c, float size, bool bold) const {
    if (!face_) return fallback_.Advance(c, size, bold);
    if (c == '\n') return 0;
    auto it = advance_.find(c);
    if (it == advance_.end()) {
        auto face = static_cast<FT_Face>(face_);
        float a = 0.5f;
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (glyph == 0) glyph = FT_Get_Char_Index(face, 0xFFFD);
        FT_Set_Pixel_Sizes(face, 0, kMeasureSize);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            a = static_cast<float>(face->glyph->advance.x) / 64.0f / kMeasureSize;
        it = advance_.emplace(c, a).first;
    }
    // Synthetic bold widens each glyph by a sixteenth of the size (as the drawing does).
    return it->second * size + (bold ? size / 16.0f : 0.0f);
}

bool FontMeasurer::Rasterize(char32_t c, int pixelSize, bool bold, GlyphBitmap& out) const {
    if (!face_ || pixelSize <= 0) return false;
    auto face = static_cast<FT_Face>(face_);
    FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0) glyph = FT_Get_Char_Index(face, 0xFFFD);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (bold) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.coverage.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.coverage[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
                bm.buffer[y * bm.pitch + x];
    return true;
}

float FontMeasurer::Ascent(float size) const { return face_ ? ascender_ * size : fallback_.Ascent(size); }
float FontMeasurer::LineHeight(float size) const { return face_ ? height_ * size : fallback_.LineHeight(size); }

}  // namespace engine
