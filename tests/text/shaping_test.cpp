// Shaping through the real fonts: kerning and ligatures, fallback for characters the font lacks,
// line breaking on shaped advances, and the caret stops layouts give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/font.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/text_layout.h"

using namespace engine;

namespace {

// Both fonts are read from fixed system paths. When one is missing the fixture fails with the name
// of the package to install; the tests are not skipped.
const char* kCjkPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* kLatinPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened reads as no bytes and gives null, which SetUp turns into a failure.
// The font is named after the file without its extension, so DejaVuSans.ttf becomes "DejaVuSans".
std::shared_ptr<Font> LoadFont(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    return std::make_shared<Font>(std::filesystem::path(path).stem().string(), std::move(bytes));
}

class Shaping : public ::testing::Test {
protected:
    void SetUp() override {
        cjk = LoadFont(kCjkPath);
        latin = LoadFont(kLatinPath);
        ASSERT_TRUE(cjk) << "fonts-noto-cjk is needed";
        ASSERT_TRUE(latin) << "fonts-dejavu-core is needed";
    }
    // The width of the text shaped as a whole, so kerning and ligatures are included. There may be
    // fewer glyphs than characters.
    static float Width(const TextMeasurer& m, std::u32string_view s, float size) {
        std::vector<ShapedGlyph> out;
        m.Shape(s.data(), s.size(), size, false, out);
        float w = 0;
        for (auto& g : out) w += g.advance;
        return w;
    }
    // The width with each character measured alone. The difference from Width is what shaping
    // changed.
    static float Sum(const TextMeasurer& m, std::u32string_view s, float size) {
        float w = 0;
        for (char32_t c : s) w += m.Advance(c, size, false);
        return w;
    }
    std::shared_ptr<Font> cjk, latin;
};

std::vector<std::u32string> Lines(const TextLayout& l, std::u32string_view chars) {
    // By the caret stops, as a ligature's glyph stands for several characters.
    std::vector<std::u32string> byStops(static_cast<size_t>(l.lineCount));
    // Characters are sorted into lines by the caret stop in front of them. Spaces and line feeds
    // are left out, so the expected lines in the tests have none either.
    for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i] != ' ' && chars[i] != '\n') byStops[static_cast<size_t>(l.caretLine[i])].push_back(chars[i]);
    return byStops;
}

TEST_F(Shaping, KerningAndLigaturesChangeLatinAdvances) {
    FontMeasurer m(latin, {});
    ASSERT_TRUE(m.usable());
    // "AV" and "To" kern closer than their letters' own advances; "fi" becomes one glyph.
    EXPECT_LT(Width(m, U"AV", 40), Sum(m, U"AV", 40) - 1);
    EXPECT_LT(Width(m, U"To", 40), Sum(m, U"To", 40) - 1);
    std::vector<ShapedGlyph> fi;
    m.Shape(U"fi", 2, 40, false, fi);
    ASSERT_EQ(fi.size(), 1u) << "the fi ligature";
    EXPECT_EQ(fi[0].cluster, 0u);
    EXPECT_GE(fi[0].face, 0);
    // Bold widens every glyph by a sixteenth of the size.
    std::vector<ShapedGlyph> bold;
    m.Shape(U"ab", 2, 32, true, bold);
    ASSERT_EQ(bold.size(), 2u);
    // At size 32 a sixteenth is 2, so two bold glyphs come out 4 wider than the regular ones.
    EXPECT_NEAR(bold[0].advance + bold[1].advance, Width(m, U"ab", 32) + 4, 1e-3);
    // CJK ideographs are one em wide in the CJK font.
    FontMeasurer c(cjk, {});
    EXPECT_NEAR(Width(c, U"\u66f4\u65b0", 32), 64, 0.5);
}

TEST_F(Shaping, MissingCharactersComeFromTheFallbackOrAreMarked) {
    // `faces` holds 0 for the font itself and 1 for the first fallback; -2 means that the face is
    // not checked.
    struct Case { const char* name; bool withFallback; std::u32string text; std::vector<int> faces; std::vector<bool> missing; };
    const Case cases[] = {
        {"latin font, CJK from the fallback", true, U"A\u66f4B", {0, 1, 0}, {false, false, false}},
        {"no fallback: CJK is missing", false, U"A\u66f4", {0, 0}, {false, true}},
        {"in no font at all", true, U"\U0010FFFD", {-2}, {true}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<const Font>> fb;
        if (c.withFallback) fb.push_back(cjk);
        FontMeasurer m(latin, fb);
        std::vector<ShapedGlyph> out;
        m.Shape(c.text.data(), c.text.size(), 20, false, out);
        ASSERT_EQ(out.size(), c.text.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) {
            if (c.faces[i] != -2) {
                EXPECT_EQ(out[i].face, c.faces[i]) << c.name << " #" << i;
            }
            EXPECT_EQ(out[i].missing, c.missing[i]) << c.name << " #" << i;
            // None of these texts forms a ligature, so glyph i belongs to character i.
            EXPECT_EQ(out[i].cluster, i) << c.name;
            EXPECT_GT(out[i].advance, 0) << c.name << ": a missing character still takes room";
            EXPECT_EQ(m.HasGlyph(c.text[i]), !c.missing[i]) << c.name;
        }
    }
    // The process-wide fallbacks serve measurers made with the font alone.
    FontMeasurer::SetDefaultFallbacks({cjk});
    FontMeasurer m(latin);
    EXPECT_TRUE(m.HasGlyph(U'\u66f4'));
    EXPECT_EQ(m.faceCount(), 2u);
    FontMeasurer::SetDefaultFallbacks({});
}

TEST_F(Shaping, LinesBreakOnShapedAdvancesBetweenIdeographsAndAtLatinSpaces) {
    FontMeasurer m(cjk, {});
    const float size = 20;
    // The line widths below are built from measured widths, so the cases hold for whatever
    // advances the installed font has.
    float word = Width(m, U"update", size);
    float space = Width(m, U" ", size);
    struct Case { const char* name; std::u32string text; float width; std::vector<std::u32string> lines; };
    // An ideograph is 20 wide here. A width of 3 * 20 + 1 = 61 takes three of them, and a fourth
    // would need 80. In the punctuation case 41 has room for two, but the full stop may not begin
    // a line, so the second ideograph moves down with it.
    const Case cases[] = {
        {"ideographs break anywhere", U"\u66f4\u65b0\u8d44\u6e90\u6587\u4ef6", 3 * size + 1, {U"\u66f4\u65b0\u8d44", U"\u6e90\u6587\u4ef6"}},
        {"latin breaks at the space", U"update update", word + space + 1, {U"update", U"update"}},
        {"mixed: latin word after ideographs moves whole", U"\u66f4\u65b0 update", 2 * size + space + word / 2, {U"\u66f4\u65b0", U"update"}},
        {"mixed: ideograph after a latin word breaks before it", U"update\u66f4\u65b0", word + size + 1, {U"update\u66f4", U"\u65b0"}},
        {"closing punctuation stays on the line before", U"\u66f4\u65b0\u3002", 2 * size + 1, {U"\u66f4", U"\u65b0\u3002"}},
        {"a word longer than the line breaks inside", U"updateupdate", word + 1, {U"update", U"update"}},
    };
    for (const Case& c : cases) {
        TextSettings s;
        s.width = c.width;
        s.height = 1000;
        s.fontSize = static_cast<int>(size);
        s.richText = false;
        std::string utf8;
        // Encodes the text as UTF-8 in up to three bytes, which is enough for the characters in
        // the table: U+66F4 becomes E6 9B B4.
        for (char32_t ch : c.text) {
            if (ch < 0x80) utf8.push_back(static_cast<char>(ch));
            else if (ch < 0x800) { utf8.push_back(static_cast<char>(0xC0 | (ch >> 6))); utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F))); }
            else { utf8.push_back(static_cast<char>(0xE0 | (ch >> 12))); utf8.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F))); utf8.push_back(static_cast<char>(0x80 | (ch & 0x3F))); }
        }
        auto l = LayoutText(utf8, s, m);
        EXPECT_EQ(Lines(l, c.text), c.lines) << c.name;
        EXPECT_LE(l.width, c.width + 0.01f) << c.name;
        // Glyphs sit where the shaped advances put them: each line's glyphs are contiguous.
        for (size_t i = 1; i < l.glyphs.size(); ++i)
            if (l.glyphs[i].line == l.glyphs[i - 1].line && l.glyphs[i].index == l.glyphs[i - 1].index + 1) {
                // Only neighbours on the same line with consecutive indexes are compared, since a
                // line break or a skipped character leaves no common edge to check.
                EXPECT_NEAR(l.glyphs[i].x, l.glyphs[i - 1].x + l.glyphs[i - 1].advance, 0.01f) << c.name;
            }
    }
}

TEST(CaretStops, FollowTheCharactersAcrossLinesAndAlignment) {
    FixedMeasurer m;  // size 20: letters 10 wide, lines 24 high
    // There is one caret stop more than there are characters, the last one behind the text: "abc"
    // has four and the empty text has one.
    struct Case { const char* name; const char* text; float width; TextAnchor align; std::vector<float> x; std::vector<int> line; };
    // Centred "ab" is 20 wide in a box of 100 and so starts at (100 - 20) / 2 = 40. In the wrap
    // case "ab" and its space fill the 30 exactly, so the stop before "c" is already at 0 on the
    // second line.
    const Case cases[] = {
        {"one line", "abc", 100, TextAnchor::UpperLeft, {0, 10, 20, 30}, {0, 0, 0, 0}},
        {"centred", "ab", 100, TextAnchor::UpperCenter, {40, 50, 60}, {0, 0, 0}},
        {"line feed", "a\nb", 100, TextAnchor::UpperLeft, {0, 10, 0, 10}, {0, 0, 1, 1}},
        {"wrap keeps the space on the first line", "ab cd", 30, TextAnchor::UpperLeft, {0, 10, 20, 0, 10, 20}, {0, 0, 0, 1, 1, 1}},
        {"empty", "", 100, TextAnchor::UpperLeft, {0}, {0}},
    };
    for (const Case& c : cases) {
        TextSettings s;
        s.width = c.width;
        s.height = 100;
        s.fontSize = 20;
        s.alignment = c.align;
        auto l = LayoutText(c.text, s, m);
        EXPECT_EQ(l.caretX, c.x) << c.name;
        EXPECT_EQ(l.caretLine, c.line) << c.name;
        ASSERT_FALSE(l.lineBaseline.empty()) << c.name;
        // Heights count upwards from the bottom of the box: the first baseline lies 16 below the
        // top of a box 100 high, at 84.
        EXPECT_FLOAT_EQ(l.lineBaseline[0], 100 - 16) << c.name;
    }
}

}  // namespace
