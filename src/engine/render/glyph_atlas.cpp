/*
 * Rasterises font glyphs into one shared pixel buffer and hands out their places in it, kept in a
 * map until the atlas is emptied. A request goes through Glyph to Make, which on a miss gets a
 * bitmap from the font's measurer, finds room with Place and copies the coverage into pixels_.
 * Callers ask for their glyphs before Flush, since one made later reaches the texture only at the
 * next Flush. When there is no room Reset empties everything, and coordinates handed out earlier
 * no longer match.
 */
#include "engine/render/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/assets/font.h"
#include "engine/log/logger.h"

namespace engine::render {

size_t GlyphAtlas::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<const void*>()(k.font);
    // The fields sit in separate bits: bold in bit 0, size (at most 256) from bit 1, the character
    // from bit 20 and the face from bit 52. Adding 1 turns face -1 into 0, as a negative value
    // would set all the high bits.
    h ^= std::hash<std::uint64_t>()((static_cast<std::uint64_t>(k.c) << 20) ^ (static_cast<std::uint64_t>(k.size) << 1) ^ (k.bold ? 1u : 0u) ^
                                    (static_cast<std::uint64_t>(k.face + 1) << 52)) +
         0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

GlyphAtlas::GlyphAtlas(Renderer& backend) : backend_(backend) {
    pixels_.assign(static_cast<size_t>(kSize) * kSize * 4, 0);
    // White rgb everywhere: the coverage goes in alpha, so a tinted quad draws the glyph.
    for (size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = 255;
}

GlyphAtlas::~GlyphAtlas() {
    if (texture_) backend_.DestroyTexture(texture_);
}

const TextMeasurer& GlyphAtlas::MeasurerFor(const std::shared_ptr<Font>& font) {
    if (!font) return fixed_;
    auto it = measurers_.find(font.get());
    // The map is keyed by address, so a new font may sit where a dead one was; the expired weak
    // pointer stops it from getting the old font's measurer. Unusable measurers are kept too, so
    // the warning is not repeated at each call.
    if (it == measurers_.end() || it->second.first.expired()) {
        auto m = std::make_unique<FontMeasurer>(font);
        if (!m->usable()) Debug::LogWarning("Font \"" + font->name() + "\" cannot be opened; its texts use the fixed measure");
        measurers_[font.get()] = {font, std::move(m)};
        it = measurers_.find(font.get());
    }
    if (!it->second.second->usable()) return fixed_;
    return *it->second.second;
}

bool GlyphAtlas::Place(int w, int h, int& x, int& y) {
    if (w + 2 > kSize || h + 2 > kSize) return false;
    // One empty pixel is left around each glyph. From (1, 1) a 10x12 glyph moves shelfX_ to 12,
    // and if it is the tallest of its shelf the next shelf starts at y = 14.
    if (shelfX_ + w + 1 > kSize) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > kSize) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

void GlyphAtlas::Reset() {
    glyphs_.clear();
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 0;
    shelfX_ = shelfY_ = 1;
    shelfH_ = 0;
    dirty_ = true;
    // Lets holders of older coordinates see that they are stale.
    ++resets_;
}

AtlasGlyph GlyphAtlas::Glyph(const std::shared_ptr<Font>& font, char32_t c, float size, bool bold) {
    return Make(font, c, -1, 0, size, bold);
}

AtlasGlyph GlyphAtlas::Glyph(const std::shared_ptr<Font>& font, const PlacedGlyph& g) {
    if (g.face < 0) return Make(font, g.character, -1, 0, g.size, g.bold);
    // The real face keeps glyph index 65 apart from character 65, whose key has face -1.
    return Make(font, g.glyph, g.face, g.glyph, g.size, g.bold);
}

AtlasGlyph GlyphAtlas::Make(const std::shared_ptr<Font>& font, char32_t c, int face, std::uint32_t glyph, float size, bool bold) {
    int px = std::clamp(static_cast<int>(std::lround(size)), 1, 256);
    Key key{font.get(), c, px, bold, face};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    // Stays invalid unless something is drawn; the other fields are then unset, so read valid
    // first.
    AtlasGlyph g;
    const TextMeasurer& m = MeasurerFor(font);
    auto* fm = dynamic_cast<const FontMeasurer*>(&m);
    GlyphBitmap bmp;
    bool drawn = fm && (face >= 0 ? fm->RasterizeGlyph(face, glyph, px, bold, bmp) : fm->Rasterize(c, px, bold, bmp));
    if (drawn && (bmp.width <= 0 || bmp.height <= 0)) {
        // A blank glyph (a space of another width, a zero-width mark): drawn as nothing.
        g.valid = true;
        g.u0 = g.v0 = g.u1 = g.v1 = g.left = g.top = g.width = g.height = 0;
    } else if (drawn) {
        int x = 0, y = 0;
        if (!Place(bmp.width, bmp.height, x, y)) {
            Reset();
            if (!Place(bmp.width, bmp.height, x, y)) return g;
        }
        for (int r = 0; r < bmp.height; ++r)
            for (int col = 0; col < bmp.width; ++col)
                pixels_[(static_cast<size_t>(y + r) * kSize + static_cast<size_t>(x + col)) * 4 + 3] =
                    bmp.coverage[static_cast<size_t>(r) * static_cast<size_t>(bmp.width) + static_cast<size_t>(col)];
        dirty_ = true;
        float scale = size / static_cast<float>(px);
        g.valid = true;
        g.u0 = static_cast<float>(x) / kSize;
        g.v0 = static_cast<float>(y) / kSize;
        g.u1 = static_cast<float>(x + bmp.width) / kSize;
        g.v1 = static_cast<float>(y + bmp.height) / kSize;
        g.left = static_cast<float>(bmp.left) * scale;
        g.top = static_cast<float>(bmp.top) * scale;
        g.width = static_cast<float>(bmp.width) * scale;
        g.height = static_cast<float>(bmp.height) * scale;
    }
    // Stored after any Reset, which would have wiped it. Failures are stored as well, so they are
    // not tried again until the atlas is emptied.
    glyphs_[key] = g;
    return g;
}

TextureId GlyphAtlas::Flush() {
    if (!texture_) {
        texture_ = backend_.CreateTexture(kSize, kSize, pixels_.data());
        dirty_ = false;
    } else if (dirty_) {
        backend_.UpdateTexture(texture_, 0, 0, kSize, kSize, pixels_.data());
        dirty_ = false;
    }
    return texture_;
}

}  // namespace engine::render
