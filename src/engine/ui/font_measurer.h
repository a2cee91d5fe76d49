#pragma once
// Text measurement from a font file through FreeType: advances at a pixel size, the font's ascent
// and line height. Opened from the font's bytes (the first face of a collection); a font FreeType
// cannot open measures as FixedMeasurer does, and says so with usable() == false.
// Thread rule: main thread only (the advance cache is not locked).
#include <memory>
#include <unordered_map>

#include "engine/ui/text_layout.h"

namespace engine {

class Font;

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

private:
    std::shared_ptr<const Font> font_;
    void* library_ = nullptr;
    void* face_ = nullptr;
    float ascender_ = 0.8f, height_ = 1.2f;  // per unit of size
    mutable std::unordered_map<char32_t, float> advance_;  // per unit of size (at 64 px)
    FixedMeasurer fallback_;
};

}  // namespace engine
