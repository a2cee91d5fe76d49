#pragma once
// Text layout: rich-text runs, line breaking, alignment and best fit, measured through a
// TextMeasurer (the font layer). Positions are in the text's local space with the origin at the
// bottom-left of its rectangle; y is each glyph's baseline.
//
// Rich text (when on): <b>...</b>, <i>...</i>, <color=#RRGGBB> or <color=#RRGGBBAA> or a colour
// name (white, black, red, green, blue, yellow, grey) ... </color>, <size=N>...</size>. A tag that
// does not parse is text. Breaking: at spaces, before and after CJK characters, and inside a word
// longer than the line; "\n" always breaks.
//
// Each stretch of one style is shaped by the measurer (kerning, ligatures and fallback fonts with a
// real font); lines break and align on the shaped advances. A character's advance is the sum of
// its cluster's glyphs; the later characters of a ligature advance by nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace engine {

// One shaped glyph: `glyph` is the glyph index in face `face` (0 = the font itself, 1.. = its
// fallbacks); glyph 0 with face -1 means "draw the character" (measurers without glyph indexes).
// `cluster` is the index of the first character it stands for, within the shaped stretch.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    int face = -1;
    std::uint32_t cluster = 0;
    float advance = 0, xOffset = 0, yOffset = 0;  // pixels at the shaped size
    bool missing = false;                         // no face has the character (drawn as the font's box)
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Horizontal advance of a character at a pixel size.
    virtual float Advance(char32_t c, float size, bool bold) const = 0;
    // Distance from the top of a line to its baseline, and between baselines, at a pixel size.
    virtual float Ascent(float size) const { return size * 0.8f; }
    virtual float LineHeight(float size) const { return size * 1.2f; }
    virtual bool HasGlyph(char32_t c) const { return true; }
    // Shapes `count` characters of one style at a pixel size, appending to `out` in visual order.
    // The default is one glyph per character with Advance() (no glyph indexes).
    virtual void Shape(const char32_t* text, size_t count, float size, bool bold, std::vector<ShapedGlyph>& out) const;
};

// A measurer with fixed proportions and no font: half the size for narrow characters, the whole size
// for wide (CJK) ones. Used when a text has no usable font, and by tests for exact figures.
class FixedMeasurer : public TextMeasurer {
public:
    float Advance(char32_t c, float size, bool bold) const override;
};

bool IsWideCharacter(char32_t c);
// UTF-8 to code points; a bad sequence becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view s);

struct TextRun {
    char32_t character;
    Color color;
    bool bold = false;
    bool italic = false;
    float sizeScale = 1;   // <size> relative to the text's size (0 = use the text size)
    float absoluteSize = 0;
};
// The characters with their styles (tags removed when rich text is on).
std::vector<TextRun> ParseRichText(std::string_view text, bool richText, const Color& base, bool bold, bool italic);

struct PlacedGlyph {
    char32_t character;
    float x, y;   // pen position on the baseline
    float size;   // pixel size
    float advance;
    Color color;
    bool bold, italic;
    int line;
    std::uint32_t glyph = 0;  // as ShapedGlyph: glyph index and face (-1: draw `character`)
    int face = -1;
    std::size_t index = 0;    // the character's place in the text's characters (tags removed)
};

struct TextSettings {
    float width = 0, height = 0;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool richText = true;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1;
    bool bestFit = false;
    int minSize = 10, maxSize = 40;
    Color color;
    FontStyle style = FontStyle::Normal;
    bool operator==(const TextSettings&) const = default;
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    int fontSize = 0;         // the size used (best fit may choose another)
    int lineCount = 0;
    int truncatedLines = 0;   // lines cut off by a truncating rectangle
    float width = 0, height = 0;  // extent of the laid-out lines
    // Caret stops: for each character index 0..n (n = characters after tags), the pen x before it
    // and its line, in the same space as the glyphs (shown lines only; later ones keep the last).
    std::vector<float> caretX;
    std::vector<int> caretLine;
    std::vector<float> lineBaseline;  // baseline y of each shown line
    std::vector<float> lineHeight;    // height of each shown line
};

TextLayout LayoutText(std::string_view text, const TextSettings& settings, const TextMeasurer& measurer);
TextSettings SettingsOf(const Text& text, float width, float height);

}  // namespace engine
