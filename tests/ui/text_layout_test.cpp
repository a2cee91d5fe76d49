/*
 * Checks text layout from UTF-8 bytes to placed glyphs: decoding, rich text tags, line breaking,
 * alignment, truncation and the search for a fitting size. Most tests run a table of cases and
 * measure with FixedMeasurer, whose widths are simple fractions of the font size, so the expected
 * numbers can be worked out by hand and need no font file. The last test measures with a real
 * font, is skipped where that font is absent, and checks that unreadable font bytes still give
 * usable widths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/font.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/text_layout.h"

using namespace engine;

namespace {

// Collects the characters of one line in glyph order. A space inside a line has a glyph and shows
// up, as in "ab cd", while the space at which a line was broken does not.
std::u32string Line(const TextLayout& l, int line) {
    std::u32string s;
    for (auto& g : l.glyphs)
        if (g.line == line) s.push_back(g.character);
    return s;
}

// FixedMeasurer: narrow characters are half the size wide, CJK the whole size; lines 1.2 x size.
TEST(TextLayout, WrapsAtSpacesBetweenCjkAndInsideLongWords) {
    FixedMeasurer m;
    struct Case { const char* name; const char* text; float width; std::vector<std::u32string> lines; };
    // Every row uses size 20, so a Latin letter takes 10 and a CJK character 20. Width 45 holds
    // two CJK characters (40) but not three (60). Where the third is closing punctuation, the
    // character before it moves down with it; where the second is an opening bracket, the bracket
    // moves down to join what it opens.
    const Case cases[] = {
        {"fits on one line", "ab cd", 100, {U"ab cd"}},
        {"breaks at the space", "abcd efgh", 50, {U"abcd", U"efgh"}},       // 10 px per letter at size 20
        {"long word breaks by letter", "abcdefghij", 40, {U"abcd", U"efgh", U"ij"}},
        {"newline always breaks", "ab\ncd", 500, {U"ab", U"cd"}},
        {"CJK breaks between characters", "\xe6\x9b\xb4\xe6\x96\xb0\xe8\xb5\x84\xe6\xba\x90", 45, {U"\u66f4\u65b0", U"\u8d44\u6e90"}},
        {"closing punctuation never starts a line", "\xe6\x9b\xb4\xe6\x96\xb0\xe3\x80\x82", 45, {U"\u66f4", U"\u65b0\u3002"}},
        {"opening bracket never ends a line", "\xe6\x9b\xb4\xe3\x80\x8a\xe6\x96\xb0", 45, {U"\u66f4", U"\u300a\u65b0"}},
        {"mixed: latin word stays whole", "\xe6\x9b\xb4 abc", 45, {U"\u66f4", U"abc"}},
    };
    for (const Case& c : cases) {
        TextSettings s;
        s.width = c.width;
        // Far more than the three lines of 24 that the longest row needs, so only the width
        // decides the result.
        s.height = 1000;
        s.fontSize = 20;
        auto l = LayoutText(c.text, s, m);
        // Checked first, since the loop below visits only the expected lines and would not notice
        // an extra one.
        ASSERT_EQ(l.lineCount, static_cast<int>(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Line(l, static_cast<int>(i)), c.lines[i]) << c.name << " line " << i;
    }
}

TEST(TextLayout, AlignmentPlacesLinesInTheRectangle) {
    FixedMeasurer m;
    // The expected y is measured upwards from the bottom of the rectangle. Upper: 100 - 16 = 84.
    // Middle: 76 is left over, 38 of it above the line, so 100 - 38 - 16 = 46. Lower: 24 - 16 = 8.
    // Across, 80 is left over, which gives x 0, 40 or 80.
    struct Case { TextAnchor a; float x; float baseline; };
    // "ab" at size 20 is 20 wide; the rectangle is 100 x 100; one line is 24 high with ascent 16.
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 84},     {TextAnchor::UpperCenter, 40, 84}, {TextAnchor::UpperRight, 80, 84},
        {TextAnchor::MiddleLeft, 0, 46},    {TextAnchor::MiddleCenter, 40, 46}, {TextAnchor::LowerRight, 80, 8},
    };
    for (const Case& c : cases) {
        TextSettings s;
        s.width = s.height = 100;
        s.fontSize = 20;
        s.alignment = c.a;
        auto l = LayoutText("ab", s, m);
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_NEAR(l.glyphs[0].x, c.x, 1e-3) << static_cast<int>(c.a);
        EXPECT_NEAR(l.glyphs[0].y, c.baseline, 1e-3) << static_cast<int>(c.a);
    }
}

TEST(TextLayout, RichTextTagsColourAndBoldAndBadTagsStayText) {
    // Both counts are of characters, not tags: the unclosed bold tag runs to the end of the text
    // and covers 8 letters.
    struct Case { const char* text; std::u32string shown; int boldCount; int redCount; };
    const Case cases[] = {
        {"<b>ab</b>c", U"abc", 2, 0},
        {"a<color=#FF0000>b</color>c", U"abc", 0, 1},
        {"<color=red><b>x</b></color>", U"x", 1, 1},
        {"<color=#FF000080>x</color>", U"x", 0, 1},
        {"<color=#ZZ0000>x</color>", U"<color=#ZZ0000>x</color>", 0, 0},  // bad colour: all text
        {"a</b>b", U"a</b>b", 0, 0},                                      // close without open
        {"<b>unclosed", U"unclosed", 8, 0},
        {"1 < 2 > 0", U"1 < 2 > 0", 0, 0},
        {"<size=40>A</size>a", U"Aa", 0, 0},
    };
    for (const Case& c : cases) {
        auto runs = ParseRichText(c.text, true, Color{1, 1, 1, 1}, false, false);
        std::u32string shown;
        int bold = 0, red = 0;
        for (auto& r : runs) {
            shown.push_back(r.character);
            bold += r.bold;
            // Alpha is left out, so #FF000080 counts as red. The base colour is white, so untagged
            // characters do not.
            red += (r.color.r == 1 && r.color.g == 0 && r.color.b == 0);
        }
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(bold, c.boldCount) << c.text;
        EXPECT_EQ(red, c.redCount) << c.text;
    }
    // Off: tags are text.
    EXPECT_EQ(ParseRichText("<b>x</b>", false, {}, false, false).size(), 8u);
    // A size tag changes the glyph's size.
    TextSettings s;
    s.width = s.height = 500;
    s.fontSize = 20;
    auto l = LayoutText("<size=40>A</size>a", s, FixedMeasurer{});
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[0].size, 40);
    EXPECT_EQ(l.glyphs[1].size, 20);
}

TEST(TextLayout, TruncationAndBestFit) {
    FixedMeasurer m;
    TextSettings s;
    s.width = 40;
    s.height = 50;  // two lines of 24 at size 20
    s.fontSize = 20;
    // Each word is 40 wide and fills a line, so three lines are needed and only two (48) fit into
    // 50. The dropped line is counted apart from lineCount.
    auto cut = LayoutText("abcd efgh ijkl", s, m);
    EXPECT_EQ(cut.lineCount, 2);
    EXPECT_EQ(cut.truncatedLines, 1);
    s.verticalOverflow = VerticalWrapMode::Overflow;
    EXPECT_EQ(LayoutText("abcd efgh ijkl", s, m).lineCount, 3);

    // The wanted size is the largest one in the range at which the text fits.
    struct Case { const char* text; float w, h; int min, max; int want; };
    const Case cases[] = {
        {"abcd", 40, 100, 5, 40, 20},      // width-bound: 4 letters x size/2 <= 40
        {"ab", 1000, 24, 5, 40, 20},       // height-bound: 1.2 x size <= 24
        {"abcdefgh", 1, 1, 5, 40, 5},      // nothing fits: the minimum
        {"a", 1000, 1000, 40, 10, 40},     // min and max swapped are read as a range
    };
    for (const Case& c : cases) {
        TextSettings b;
        b.width = c.w;
        b.height = c.h;
        b.bestFit = true;
        b.minSize = c.min;
        b.maxSize = c.max;
        // Keeps the text on one line. With wrapping, "abcd" at size 40 could break into two lines
        // of two letters, 96 high, and fit into 40 x 100, so the width would no longer set the
        // limit.
        b.horizontalOverflow = HorizontalWrapMode::Overflow;
        EXPECT_EQ(LayoutText(c.text, b, m).fontSize, c.want) << c.text;
    }
}

TEST(TextLayout, BadUtf8BecomesReplacementCharacters) {
    // The byte ff never occurs in UTF-8, and e6 9b begins a three-byte character that the end of
    // the string cuts off. Each bad byte gives its own replacement, so four bytes become four
    // characters.
    auto cps = DecodeUtf8(std::string("a\xff\xe6\x9b", 4));
    EXPECT_EQ(cps, (std::u32string{U'a', 0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(FontMeasurer, MeasuresTheCjkFontAndFallsBackWithoutOne) {
    const std::filesystem::path path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = std::make_shared<Font>("NotoSansCJK", std::move(bytes));
    FontMeasurer m(font);
    // Has to stop the test: fixed widths also make a CJK character 32 wide at size 32, so the
    // width check alone does not prove that the font was read.
    ASSERT_TRUE(m.usable());
    EXPECT_TRUE(m.HasGlyph(U'\u66f4'));
    // CJK ideographs are one em wide; Latin letters narrower; bold adds a sixteenth.
    EXPECT_NEAR(m.Advance(U'\u66f4', 32, false), 32, 0.5);
    EXPECT_LT(m.Advance(U'i', 32, false), 16);
    EXPECT_NEAR(m.Advance(U'\u66f4', 32, true) - m.Advance(U'\u66f4', 32, false), 2, 1e-3);
    EXPECT_GT(m.LineHeight(20), 20);

    // Three bytes cannot hold a font. The measurer reports that it is not usable but still answers
    // with the fixed width, here 10 for a letter at size 20.
    FontMeasurer broken(std::make_shared<Font>("junk", std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(broken.usable());
    EXPECT_EQ(broken.Advance(U'a', 20, false), FixedMeasurer{}.Advance(U'a', 20, false));
}

}  // namespace
