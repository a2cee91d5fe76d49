/*
 * Measures, shapes and rasterizes text over an ordered list of font faces. The constructor opens
 * the font as face 0 and the fallbacks after it; FaceFor picks the first face that has a
 * character, and shaping and drawing then refer to the face by that index. Advances and shaped
 * glyphs are cached per unit of size and scaled on the way out, so one entry serves all sizes.
 * With no face open, measuring goes to fallback_ and rasterizing returns false. MeasurerForFont is
 * separate: it asks an installed provider which measurer to use.
 */
#include "engine/ui/font_measurer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb.h>

#include "engine/assets/font.h"

namespace engine {

namespace {
// Pixel size at which Advance loads a glyph; it is divided out again before caching.
constexpr int kMeasureSize = 64;
constexpr size_t kShapeCacheLimit = 8192;         // stretches
constexpr size_t kShapeCacheCharacters = 262144;  // and characters held, whichever comes first
std::vector<std::shared_ptr<const Font>>& Fallbacks() {
    static std::vector<std::shared_ptr<const Font>> list;
    return list;
}
}  // namespace

struct FontMeasurer::Face {
    std::shared_ptr<const Font> font;  // keeps the bytes FreeType and HarfBuzz read
    FT_Face ft = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hb = nullptr;
    float unitsPerEm = 1000;
    // Runs before the font member is released, so the bytes outlive the objects that read them.
    // The null checks matter for a face that Open gave up halfway.
    ~Face() {
        if (hb) hb_font_destroy(hb);
        if (hbFace) hb_face_destroy(hbFace);
        if (blob) hb_blob_destroy(blob);
        if (ft) FT_Done_Face(ft);
    }
};

void FontMeasurer::SetDefaultFallbacks(std::vector<std::shared_ptr<const Font>> fonts) { Fallbacks() = std::move(fonts); }
const std::vector<std::shared_ptr<const Font>>& FontMeasurer::DefaultFallbacks() { return Fallbacks(); }

// Copies the process-wide list as it stands now; a later SetDefaultFallbacks does not change
// measurers already made.
FontMeasurer::FontMeasurer(std::shared_ptr<const Font> font) : FontMeasurer(std::move(font), Fallbacks()) {}

FontMeasurer::FontMeasurer(std::shared_ptr<const Font> font, std::vector<std::shared_ptr<const Font>> fallbacks) {
    if (!font || font->bytes().empty()) return;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    library_ = lib;
    Open(font);
    if (faces_.empty()) return;  // the font itself must open; fallbacks only add characters
    FT_Face face = faces_[0]->ft;
    // Stored as a fraction of the em: ascender 1900 and height 2400 at 2000 units give 0.95 and
    // 1.2. Without an em size the defaults in the header stay.
    if (face->units_per_EM > 0) {
        ascender_ = static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
        height_ = static_cast<float>(face->height) / static_cast<float>(face->units_per_EM);
        // If either value is unusable both are replaced, so ascent and line height stay in
        // proportion.
        if (!(ascender_ > 0) || !(height_ > 0)) ascender_ = 0.8f, height_ = 1.2f;
    }
    // A fallback that fails to open adds no entry, so indexes in faces_ need not match positions
    // in this list.
    for (auto& f : fallbacks)
        if (f && f.get() != font.get()) Open(f);
}

// Adds a face only at the last line. A return before that drops f, whose destructor frees whatever
// was created so far.
void FontMeasurer::Open(const std::shared_ptr<const Font>& font) {
    if (!font || font->bytes().empty()) return;
    auto f = std::make_unique<Face>();
    f->font = font;
    const auto& bytes = font->bytes();
    if (FT_New_Memory_Face(static_cast<FT_Library>(library_), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &f->ft) != 0) {
        f->ft = nullptr;
        return;
    }
    // The Unicode charmap is required because FaceFor looks glyphs up by code point.
    if (FT_Select_Charmap(f->ft, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(f->ft, 0, kMeasureSize) != 0) return;
    f->blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                             nullptr, nullptr);
    f->hbFace = hb_face_create(f->blob, 0);
    f->hb = hb_font_create(f->hbFace);
    unsigned upem = hb_face_get_upem(f->hbFace);
    if (upem == 0) return;
    f->unitsPerEm = static_cast<float>(upem);
    // With the scale equal to the units per em, HarfBuzz gives positions in font units, which
    // ShapeStretch divides by unitsPerEm: 1024 of 2048 becomes 0.5.
    hb_font_set_scale(f->hb, static_cast<int>(upem), static_cast<int>(upem));
    faces_.push_back(std::move(f));
}

FontMeasurer::~FontMeasurer() {
    // Faces must go before the library: FT_Done_FreeType also frees faces still open, and ~Face
    // would then release them a second time.
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int FontMeasurer::FaceFor(char32_t c) const {
    auto it = faceOf_.find(c);
    if (it != faceOf_.end()) return it->second;
    int found = -1;
    for (size_t i = 0; i < faces_.size(); ++i)
        if (FT_Get_Char_Index(faces_[i]->ft, c) != 0) {
            found = static_cast<int>(i);
            break;
        }
    // Misses are cached too, as -1. Entries never go stale, since faces_ changes only during
    // construction and destruction.
    faceOf_.emplace(c, found);
    return found;
}

bool FontMeasurer::HasGlyph(char32_t c) const {
    if (faces_.empty()) return fallback_.HasGlyph(c);
    return FaceFor(c) >= 0;
}

float FontMeasurer::Advance(char32_t c, float size, bool bold) const {
    if (faces_.empty()) return fallback_.Advance(c, size, bold);
    if (c == '\n') return 0;
    auto it = advance_.find(c);
    if (it == advance_.end()) {
        int fi = FaceFor(c);
        char32_t drawn = c;
        // Stand in U+FFFD; if no face has that either, face 0 draws its glyph 0. The advance is
        // still cached under the original character.
        if (fi < 0) {
            drawn = 0xFFFD;
            fi = std::max(FaceFor(drawn), 0);
        }
        FT_Face face = faces_[static_cast<size_t>(fi)]->ft;
        float a = 0.5f;
        FT_UInt glyph = FT_Get_Char_Index(face, drawn);
        // The face is shared with RasterizeGlyph, which leaves it at another pixel size, so the
        // size is set before each load.
        FT_Set_Pixel_Sizes(face, 0, kMeasureSize);
        // Unhinted, so the advance scales evenly with size. FreeType gives 64ths of a pixel: 2048
        // is 32 pixels, or 0.5 per unit of size; at size 20 in bold that returns 10 + 1.25 =
        // 11.25. A glyph that fails to load counts as 0.5.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            a = static_cast<float>(face->glyph->advance.x) / 64.0f / kMeasureSize;
        it = advance_.emplace(c, a).first;
    }
    // Synthetic bold widens each glyph by a sixteenth of the size (as the drawing does).
    return it->second * size + (bold ? size / 16.0f : 0.0f);
}

void FontMeasurer::ShapeStretch(int fi, const char32_t* text, size_t count, std::uint32_t clusterBase, bool missing, float size, bool bold,
                                std::vector<ShapedGlyph>& out) const {
    std::u32string key;
    key.reserve(count + 1);
    // The face index leads the key, so the same text in two faces gets two entries. Size and bold
    // are left out because they are applied after the lookup.
    key.push_back(static_cast<char32_t>(fi));
    key.append(text, count);
    auto it = shapeCache_.find(key);
    if (it == shapeCache_.end()) {
        const Face& f = *faces_[static_cast<size_t>(fi)];
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text), static_cast<int>(count), 0, static_cast<int>(count));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(f.hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        std::vector<CachedGlyph> glyphs;
        glyphs.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            glyphs.push_back({info[i].codepoint, info[i].cluster, static_cast<float>(pos[i].x_advance) / f.unitsPerEm,
                              static_cast<float>(pos[i].x_offset) / f.unitsPerEm, static_cast<float>(pos[i].y_offset) / f.unitsPerEm});
        hb_buffer_destroy(buf);
        // The whole cache is dropped when full, with no eviction of single entries. A stretch
        // longer than the character limit is still stored, and goes at the next miss.
        if (shapeCache_.size() >= kShapeCacheLimit || shapeCacheChars_ + key.size() > kShapeCacheCharacters) {
            shapeCache_.clear();
            shapeCacheChars_ = 0;
        }
        shapeCacheChars_ += key.size();
        it = shapeCache_.emplace(std::move(key), std::move(glyphs)).first;
    }
    for (const CachedGlyph& g : it->second) {
        ShapedGlyph s;
        s.glyph = g.glyph;
        s.face = fi;
        // Cached clusters count from the start of the stretch; adding the base turns them into
        // indexes into the caller's text.
        s.cluster = clusterBase + g.cluster;
        // Glyphs without advance, such as combining marks, get no bold widening, so they do not
        // push the following text along.
        s.advance = g.advance * size + (bold && g.advance > 0 ? size / 16.0f : 0.0f);
        s.xOffset = g.xOffset * size;
        s.yOffset = g.yOffset * size;
        s.missing = missing;
        out.push_back(s);
    }
}

void FontMeasurer::Shape(const char32_t* text, size_t count, float size, bool bold, std::vector<ShapedGlyph>& out) const {
    if (faces_.empty()) {
        TextMeasurer::Shape(text, count, size, bold, out);
        return;
    }
    // Stretches of one face and one kind (CJK or not), so each shapes with its own script's rules.
    std::u32string chars;
    size_t i = 0;
    while (i < count) {
        // Same replacement rule as Advance, so a missing character gets the same face in both.
        auto pick = [&](char32_t c, bool& missing) {
            int f = FaceFor(c);
            missing = f < 0;
            return missing ? std::max(FaceFor(0xFFFD), 0) : f;
        };
        bool missing = false;
        int face = pick(text[i], missing);
        bool wide = IsWideCharacter(text[i]);
        size_t j = i + 1;
        for (; j < count; ++j) {
            bool m2 = false;
            // A change of face, of missing or of width class ends the stretch. Two Latin letters
            // followed by three CJK characters give stretches starting at 0 and 2.
            if (pick(text[j], m2) != face || m2 != missing || IsWideCharacter(text[j]) != wide) break;
        }
        chars.assign(text + i, text + j);
        // Replaced one for one, so the length and the cluster indexes still match the source text.
        if (missing) chars.assign(j - i, 0xFFFD);
        ShapeStretch(face, chars.data(), chars.size(), static_cast<std::uint32_t>(i), missing, size, bold, out);
        i = j;
    }
}

// Takes a glyph index of the given face, as ShapedGlyph carries it, not a character. On failure
// out is left untouched.
bool FontMeasurer::RasterizeGlyph(int fi, std::uint32_t glyph, int pixelSize, bool bold, GlyphBitmap& out) const {
    if (faces_.empty() || pixelSize <= 0 || fi < 0 || static_cast<size_t>(fi) >= faces_.size()) return false;
    FT_Face face = faces_[static_cast<size_t>(fi)]->ft;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    if (bold) FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    // Packed without padding between rows, while FreeType's rows are pitch bytes apart. A blank
    // glyph such as a space gives an empty bitmap and still returns true.
    out.coverage.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.coverage[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
                bm.buffer[y * bm.pitch + x];
    return true;
}

// Maps one character straight to its glyph without shaping, so ligatures and kerning play no part.
bool FontMeasurer::Rasterize(char32_t c, int pixelSize, bool bold, GlyphBitmap& out) const {
    if (faces_.empty()) return false;
    int fi = FaceFor(c);
    if (fi < 0) {
        c = 0xFFFD;
        fi = std::max(FaceFor(c), 0);
    }
    FT_UInt glyph = FT_Get_Char_Index(faces_[static_cast<size_t>(fi)]->ft, c);
    return RasterizeGlyph(fi, glyph, pixelSize, bold, out);
}

namespace {
TextMeasurerProvider& Provider() {
    static TextMeasurerProvider p;
    return p;
}
}  // namespace

// Passing an empty provider brings FixedMeasurer back.
void SetTextMeasurerProvider(TextMeasurerProvider provider) { Provider() = std::move(provider); }

const TextMeasurer& MeasurerForFont(const std::shared_ptr<Font>& font) {
    // Static, because the function returns a reference that must outlive the call.
    static const FixedMeasurer fixed;
    if (Provider()) return Provider()(font);
    return fixed;
}

// ascender_ and height_ are per unit of size, so scaling is one multiplication.
float FontMeasurer::Ascent(float size) const { return !faces_.empty() ? ascender_ * size : fallback_.Ascent(size); }
float FontMeasurer::LineHeight(float size) const { return !faces_.empty() ? height_ * size : fallback_.LineHeight(size); }

}  // namespace engine
