#pragma once
// Glyphs rasterised with FreeType into one RGBA atlas texture (white, coverage in alpha), packed in
// shelves. Keyed by font, character (or shaped glyph index and face), pixel size and boldness. When the atlas is full it starts over
// (every glyph is placed again as it is next asked for) and the texture is re-uploaded whole.
// Texts also measure through here, so layout and drawing use the same font.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/renderer.h"
#include "engine/ui/font_measurer.h"

namespace engine { class Font; }

namespace engine::render {

struct AtlasGlyph {
    bool valid = false;
    float u0, v0, u1, v1;     // in the atlas
    float left, top;          // bitmap offset from the pen position (pixels, top above the baseline)
    float width, height;      // bitmap size (0 for a blank glyph, which draws nothing)
};

class GlyphAtlas {
public:
    static constexpr int kSize = 1024;
    explicit GlyphAtlas(Renderer& backend);
    ~GlyphAtlas();

    // Measurement for a font (the fixed measurer for none or an unusable font).
    const TextMeasurer& MeasurerFor(const std::shared_ptr<Font>& font);
    // The glyph, rasterised on first use. Sizes above 256 pixels are drawn at 256 and scaled.
    AtlasGlyph Glyph(const std::shared_ptr<Font>& font, char32_t c, float size, bool bold);
    // A laid-out glyph: by its shaped glyph index and face when it has one, else by character.
    AtlasGlyph Glyph(const std::shared_ptr<Font>& font, const PlacedGlyph& g);
    // Uploads what changed since the last call; returns the atlas texture id.
    TextureId Flush();
    TextureId texture() const { return texture_; }
    int resets() const { return resets_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    struct Key {
        const Font* font; char32_t c; int size; bool bold; int face;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash { size_t operator()(const Key& k) const; };
    AtlasGlyph Make(const std::shared_ptr<Font>& font, char32_t c, int face, std::uint32_t glyph, float size, bool bold);
    bool Place(int w, int h, int& x, int& y);
    void Reset();

    Renderer& backend_;
    TextureId texture_ = 0;
    std::vector<std::uint8_t> pixels_;
    bool dirty_ = true;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    int resets_ = 0;
    std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
    std::unordered_map<const Font*, std::pair<std::weak_ptr<Font>, std::unique_ptr<FontMeasurer>>> measurers_;
    FixedMeasurer fixed_;
};

}  // namespace engine::render
