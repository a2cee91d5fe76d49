/*
 * Turns a UTF-8 string into positioned glyphs inside a rectangle. LayoutText parses the text into
 * one styled run per character, then LayoutAt shapes the runs, breaks them into lines, drops lines
 * that do not fit when truncating, and places glyphs and caret stops. Every stage addresses
 * characters by their index in the run vector, so lines, shaped advances, glyph ranges and carets
 * all refer to the same positions. With best fit the runs are parsed once, and shaping, breaking
 * and placing are repeated for each size tried. Nothing is kept between calls.
 */
#include "engine/ui/text_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace engine {

// Ranges of code points that take a full em in FixedMeasurer. BreakableBefore uses the same test,
// so widening a range changes where lines may break as well as the fixed widths.
bool IsWideCharacter(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

float FixedMeasurer::Advance(char32_t c, float size, bool bold) const {
    // A line feed has no width; without this it would count as a narrow character of half the
    // size.
    if (c == '\n') return 0;
    return IsWideCharacter(c) ? size : size * 0.5f;
}

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    // Each code point uses at least one byte, so the byte count is an upper bound and the string
    // does not reallocate.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length. 0 marks a byte that cannot
        // start a sequence, such as a stray continuation byte.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the input gives one U+FFFD and moves on by a single
        // byte, so its remaining bytes are judged on their own. A final E4 B8 therefore yields two
        // U+FFFD.
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; each continuation byte then adds six. For E4 B8
        // AD this runs 0x4, 0x138, 0x4E2D.
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        // Surrogate values and anything above 0x10FFFF are not valid code points, so they are
        // replaced like a broken sequence. Only the lead byte is skipped, which lets decoding pick
        // up again at the next valid lead.
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

namespace {
// Accepts an exact lower-case name or # followed by 6 or 8 hex digits, in either case. It returns
// false for anything else and leaves out untouched, which ParseRichText relies on to keep a
// malformed tag as text.
bool ParseColour(std::string_view v, Color& out) {
    struct Named { const char* name; Color c; };
    static const Named kNames[] = {{"white", {1, 1, 1, 1}}, {"black", {0, 0, 0, 1}}, {"red", {1, 0, 0, 1}},
                                   {"green", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}}, {"yellow", {1, 0.92f, 0.016f, 1}},
                                   {"grey", {0.5f, 0.5f, 0.5f, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}}};
    for (auto& n : kNames)
        if (v == n.name) { out = n.c; return true; }
    if (v.size() != 7 && v.size() != 9) return false;
    if (v[0] != '#') return false;
    // Alpha starts at 255, so a six-digit colour is opaque. "#FF8000" gives 255, 128, 0, 255,
    // which becomes about 1, 0.5, 0, 1.
    unsigned vals[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < (v.size() - 1) / 2; ++i) {
        unsigned x = 0;
        for (int k = 0; k < 2; ++k) {
            char ch = v[1 + i * 2 + k];
            if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
            x = x * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10);
        }
        vals[i] = x;
    }
    out = {vals[0] / 255.0f, vals[1] / 255.0f, vals[2] / 255.0f, vals[3] / 255.0f};
    return true;
}
}  // namespace

// Walks the characters once, keeping the current style and copying it into each run it emits. Bold
// and italic are depth counters, while colour and size each have their own stack, so tags of
// different kinds may overlap without closing in strict order. A tag left open applies to the end
// of the text.
std::vector<TextRun> ParseRichText(std::string_view text, bool richText, const Color& base, bool bold, bool italic) {
    std::u32string cps = DecodeUtf8(text);
    std::vector<TextRun> out;
    out.reserve(cps.size());
    struct Style { Color color; bool bold, italic; float absSize; };
    // Each stack holds the value to go back to, not the one in force. Only color is read back from
    // colours and only absSize from sizes; the other fields are filler.
    std::vector<Style> colours, sizes;
    int boldDepth = 0, italicDepth = 0;
    Color colour = base;
    float absSize = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (richText && cps[i] == '<') {
            size_t close = cps.find('>', i + 1);
            // A tag may hold at most 62 characters between its brackets. A '<' whose '>' is
            // farther away is ordinary text.
            if (close != std::u32string::npos && close - i < 64) {
                std::string tag;
                bool ascii = true;
                for (size_t k = i + 1; k < close; ++k) {
                    if (cps[k] > 0x7F) { ascii = false; break; }
                    tag.push_back(static_cast<char>(cps[k]));
                }
                // Stays false for an unknown tag, a bad value or a closing tag with nothing open.
                // The '<' is then emitted as a character and the rest of the tag follows in later
                // passes.
                bool taken = false;
                if (ascii) {
                    Color c;
                    if (tag == "b") { ++boldDepth; taken = true; }
                    else if (tag == "/b" && boldDepth > 0) { --boldDepth; taken = true; }
                    else if (tag == "i") { ++italicDepth; taken = true; }
                    else if (tag == "/i" && italicDepth > 0) { --italicDepth; taken = true; }
                    else if (tag.rfind("color=", 0) == 0 && ParseColour(std::string_view(tag).substr(6), c)) {
                        colours.push_back({colour, false, false, 0});
                        colour = c;
                        taken = true;
                    } else if (tag == "/color" && !colours.empty()) {
                        colour = colours.back().color;
                        colours.pop_back();
                        taken = true;
                    } else if (tag.rfind("size=", 0) == 0 && tag.size() > 5 && tag.size() < 10 &&
                               std::all_of(tag.begin() + 5, tag.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
                        // The length test above allows one to four digits, so atoi cannot
                        // overflow. Sizes outside 1 to 512 are refused and the tag stays visible.
                        int n = std::atoi(tag.c_str() + 5);
                        if (n > 0 && n <= 512) {
                            sizes.push_back({colour, false, false, absSize});
                            absSize = static_cast<float>(n);
                            taken = true;
                        }
                    } else if (tag == "/size" && !sizes.empty()) {
                        absSize = sizes.back().absSize;
                        sizes.pop_back();
                        taken = true;
                    }
                }
                if (taken) {
                    // Moves to the '>', and the loop's own increment then steps past it.
                    i = close;
                    continue;
                }
            }
        }
        // Dropping carriage returns makes CRLF act as a single line feed. They get no run, so they
        // do not count in character indexes either.
        if (cps[i] == '\r') continue;
        TextRun r;
        r.character = cps[i];
        r.color = colour;
        r.bold = bold || boldDepth > 0;
        r.italic = italic || italicDepth > 0;
        r.absoluteSize = absSize;
        out.push_back(r);
    }
    return out;
}

// Appends to out without clearing it, so the caller must empty the vector first if it wants only
// this stretch. Each character is its own cluster, so there are no ligatures here.
void TextMeasurer::Shape(const char32_t* text, size_t count, float size, bool bold, std::vector<ShapedGlyph>& out) const {
    for (size_t i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.cluster = static_cast<std::uint32_t>(i);
        g.advance = Advance(text[i], size, bold);
        out.push_back(g);
    }
}

namespace {
// A half-open range [begin, end) of run indexes. The line feed or the spaces dropped at a wrap lie
// outside it, between this end and the next line's begin.
struct Line { size_t begin, end; float width; float maxSize; };

// An absoluteSize of 0 means no size tag applies and the text's own size is used.
float SizeOf(const TextRun& r, float size) { return r.absoluteSize > 0 ? r.absoluteSize : size; }

// Punctuation that never starts a line, and that never ends one.
bool NoLineStart(char32_t c) {
    static const std::u32string kClosing = U"\u3001\u3002\uff0c\uff0e\uff1a\uff1b\uff01\uff1f\uff09\u300b\u300d\u300f\u3011\u201d\u2019"
                                           U"\u30fb\uff5e\u2026,.;:!?)]}";
    return kClosing.find(c) != std::u32string::npos;
}
bool NoLineEnd(char32_t c) {
    static const std::u32string kOpening = U"\uff08\u300a\u300c\u300e\u3010\u201c\u2018([{";
    return kOpening.find(c) != std::u32string::npos;
}

// Says whether a line may start at character i. The punctuation rules come first and win over both
// spaces and wide characters. A break goes after a space, not before it, so in "a b" the only
// place is before b.
bool BreakableBefore(const std::vector<TextRun>& runs, size_t i) {
    if (i == 0) return false;
    char32_t c = runs[i].character, p = runs[i - 1].character;
    if (NoLineStart(c) || NoLineEnd(p)) return false;
    return p == ' ' || IsWideCharacter(c) || IsWideCharacter(p);
}

// The shaped text: per character its advance, whether a cluster starts there, and its glyphs
// (glyphs[first[i] .. first[i + 1]) belong to character i).
struct Shaped {
    std::vector<float> advance;
    std::vector<char> clusterStart;
    std::vector<ShapedGlyph> glyphs;
    std::vector<size_t> first;
};

// Shapes each stretch of one size and boldness between line feeds.
Shaped ShapeRuns(const std::vector<TextRun>& runs, float size, const TextMeasurer& m) {
    Shaped out;
    const size_t n = runs.size();
    out.advance.assign(n, 0);
    out.clusterStart.assign(n, 0);
    // Glyphs are collected per character first because a measurer may return them out of character
    // order; the flattened list needs each character's glyphs side by side.
    std::vector<std::vector<ShapedGlyph>> per(n);
    std::u32string chars;
    std::vector<ShapedGlyph> shaped;
    for (size_t i = 0; i < n;) {
        if (runs[i].character == '\n') {
            out.clusterStart[i] = 1;
            ++i;
            continue;
        }
        // Only size and boldness split a stretch. A change of colour or italics does not, so
        // kerning and ligatures can span it.
        float s = SizeOf(runs[i], size);
        bool bold = runs[i].bold;
        size_t j = i;
        while (j < n && runs[j].character != '\n' && SizeOf(runs[j], size) == s && runs[j].bold == bold) ++j;
        chars.clear();
        for (size_t k = i; k < j; ++k) chars.push_back(runs[k].character);
        shaped.clear();
        m.Shape(chars.data(), chars.size(), s, bold, shaped);
        for (const ShapedGlyph& g : shaped) {
            // Clusters count from the start of the stretch, so i is added. The min keeps a cluster
            // index that is too large on the stretch's last character.
            size_t at = i + std::min<size_t>(g.cluster, j - i - 1);
            out.advance[at] += g.advance;
            out.clusterStart[at] = 1;
            per[at].push_back(g);
        }
        i = j;
    }
    // The extra entry closes the last range, so first[k + 1] is valid for every character,
    // including those without glyphs.
    out.first.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        out.first[i] = out.glyphs.size();
        out.glyphs.insert(out.glyphs.end(), per[i].begin(), per[i].end());
    }
    out.first[n] = out.glyphs.size();
    return out;
}

// Greedy breaking: characters are added until one would pass the width, then the line is cut at
// the last allowed place. With fixed advances of 5 and a width of 30, "ab cd ef" overflows at e
// (30 + 5), is cut there and drops the space, giving "ab cd" of width 25 and then "ef".
std::vector<Line> BreakLines(const std::vector<TextRun>& runs, const Shaped& sh, float size, float width, bool wrap) {
    std::vector<Line> lines;
    size_t begin = 0;
    float w = 0, maxSize = 0;
    size_t lastBreak = 0;  // index where a break may go (0 = none in this line)
    for (size_t i = 0; i < runs.size(); ++i) {
        const TextRun& r = runs[i];
        float s = SizeOf(r, size);
        if (r.character == '\n') {
            // Taking at least the text's size gives an empty line a normal height, and keeps a
            // line of small tagged text from becoming shorter than the rest.
            lines.push_back({begin, i, w, std::max(maxSize, size)});
            begin = i + 1;
            w = 0;
            maxSize = 0;
            lastBreak = 0;
            continue;
        }
        float adv = sh.advance[i];
        if (i > begin && BreakableBefore(runs, i)) lastBreak = i;
        // A forced break inside a word goes before a cluster, never into a ligature.
        if (wrap && i > begin && w + adv > width + 0.001f && r.character != ' ' && (lastBreak > begin || sh.clusterStart[i])) {
            size_t cut = lastBreak > begin ? lastBreak : i;
            // Width of [begin, cut) without trailing spaces.
            float lw = 0, ls = 0;
            size_t end = cut;
            while (end > begin && runs[end - 1].character == ' ') --end;
            for (size_t k = begin; k < end; ++k) {
                lw += sh.advance[k];
                ls = std::max(ls, SizeOf(runs[k], size));
            }
            lines.push_back({begin, end, lw, std::max(ls, size)});
            // Spaces at the cut belong to neither line, so the new line starts at its first
            // visible character. The scan stops at i, which has not been added yet.
            begin = cut;
            while (begin < runs.size() && runs[begin].character == ' ' && begin < i) ++begin;
            w = 0;
            maxSize = 0;
            // Characters between the cut and i were already counted on the old line, so their
            // width and largest size are summed again for the new one.
            for (size_t k = begin; k < i; ++k) {
                w += sh.advance[k];
                maxSize = std::max(maxSize, SizeOf(runs[k], size));
            }
            // No later break needs remembering: the cut was at the most recent one, or at i
            // itself.
            lastBreak = 0;
        }
        w += adv;
        maxSize = std::max(maxSize, s);
    }
    // The last line is added even when it is empty, so empty text has one line and text ending in
    // a line feed gets a blank one after it.
    lines.push_back({begin, runs.size(), w, std::max(maxSize, size)});
    return lines;
}

// Lays the runs out at one given size. The order is fixed: shaping gives the advances that
// breaking needs, and the number of shown lines sets the total height that vertical alignment
// needs.
TextLayout LayoutAt(const std::vector<TextRun>& runs, const TextSettings& st, int size, const TextMeasurer& m) {
    TextLayout out;
    out.fontSize = size;
    float fs = static_cast<float>(size);
    bool wrap = st.horizontalOverflow == HorizontalWrapMode::Wrap;
    Shaped sh = ShapeRuns(runs, fs, m);
    auto lines = BreakLines(runs, sh, fs, std::max(st.width, 0.0f), wrap);
    // A lineSpacing that is infinite or NaN would spread into every height and baseline, so 1 is
    // used instead.
    float spacing = std::isfinite(st.lineSpacing) ? st.lineSpacing : 1.0f;
    // Heights: each line's height from its largest character.
    std::vector<float> heights;
    float total = 0;
    for (auto& l : lines) {
        heights.push_back(m.LineHeight(l.maxSize) * spacing);
        total += heights.back();
    }
    size_t shown = lines.size();
    if (st.verticalOverflow == VerticalWrapMode::Truncate) {
        float acc = 0;
        shown = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Stops at the first line that does not fit, even if a later one is shorter. A
            // rectangle lower than the first line shows nothing.
            if (acc + heights[i] > st.height + 0.001f) break;
            acc += heights[i];
            ++shown;
        }
        total = acc;
    }
    out.truncatedLines = static_cast<int>(lines.size() - shown);
    out.lineCount = static_cast<int>(shown);
    int a = static_cast<int>(st.alignment);
    // Reads the alignment as row * 3 + column, so the order of TextAnchor's values matters:
    // columns run left, centre, right and rows upper, middle, lower.
    int col = a % 3, row = a / 3;
    // y grows upwards, so this is the top edge of the block. With a height of 100 and two lines of
    // 12, the middle row starts at 62 and ends at 38, centred on 50.
    float top = row == 0 ? st.height : row == 1 ? (st.height + total) / 2 : total;
    float y = top;
    float maxW = 0;
    // One stop more than there are characters, for the caret after the last one. If no line is
    // shown, all stops remain 0.
    out.caretX.assign(runs.size() + 1, 0);
    out.caretLine.assign(runs.size() + 1, 0);
    for (size_t li = 0; li < shown; ++li) {
        const Line& l = lines[li];
        float baseline = y - m.Ascent(l.maxSize);
        out.lineBaseline.push_back(baseline);
        out.lineHeight.push_back(heights[li]);
        float x = col == 0 ? 0 : col == 1 ? (st.width - l.width) / 2 : st.width - l.width;
        for (size_t k = l.begin; k < l.end; ++k) {
            const TextRun& r = runs[k];
            float s = SizeOf(r, fs);
            // Recorded before the glyphs move the pen, so the stop is at the character's leading
            // edge. Later characters of a ligature have no glyphs and share the stop after it.
            out.caretX[k] = x;
            out.caretLine[k] = static_cast<int>(li);
            for (size_t gi = sh.first[k]; gi < sh.first[k + 1]; ++gi) {
                const ShapedGlyph& g = sh.glyphs[gi];
                PlacedGlyph p{r.character, x + g.xOffset, baseline + g.yOffset, s, g.advance, r.color, r.bold, r.italic, static_cast<int>(li)};
                p.glyph = g.glyph;
                p.face = g.face;
                p.index = k;
                out.glyphs.push_back(p);
                x += g.advance;
            }
        }
        // The spaces a wrap dropped and a line feed stop on this line, after its end; the last shown
        // line takes every stop after it.
        size_t next = li + 1 < shown ? lines[li + 1].begin : runs.size() + 1;
        for (size_t k = l.end; k < next; ++k) {
            out.caretX[k] = x;
            out.caretLine[k] = static_cast<int>(li);
            // The first test guards the final stop, which has no run. Line feeds do not move the
            // pen.
            if (k < runs.size() && runs[k].character == ' ') x += sh.advance[k];
        }
        maxW = std::max(maxW, l.width);
        y -= heights[li];
    }
    out.width = maxW;
    out.height = total;
    return out;
}

// When wrapping, the width is already handled by the breaking, so only the height decides;
// otherwise the widest line must fit too.
bool Fits(const TextLayout& l, const TextSettings& st) {
    return l.truncatedLines == 0 && l.height <= st.height + 0.001f &&
           (st.horizontalOverflow == HorizontalWrapMode::Wrap || l.width <= st.width + 0.001f);
}
}  // namespace

TextLayout LayoutText(std::string_view text, const TextSettings& st, const TextMeasurer& m) {
    bool bold = st.style == FontStyle::Bold || st.style == FontStyle::BoldAndItalic;
    bool italic = st.style == FontStyle::Italic || st.style == FontStyle::BoldAndItalic;
    auto runs = ParseRichText(text, st.richText, st.color, bold, italic);
    int size = std::clamp(st.fontSize, 1, 512);
    if (!st.bestFit) return LayoutAt(runs, st, size, m);
    // The limits may be given in either order. fontSize plays no part once best fit is on.
    int lo = std::clamp(std::min(st.minSize, st.maxSize), 1, 512), hi = std::clamp(std::max(st.minSize, st.maxSize), 1, 512);
    // The largest size in [lo, hi] that fits (checked with overflow so the measure is whole).
    TextSettings probe = st;
    probe.verticalOverflow = VerticalWrapMode::Overflow;
    // If no size fits, the smallest is used and the real settings decide whether lines are cut.
    int best = lo;
    // Binary search, which relies on smaller sizes fitting whenever a larger one does. In 10 to 40
    // with 27 the largest that fits, it tries 25, 33, 29, 27 and 28. Size tags are absolute, so
    // those characters do not shrink with the probe.
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (Fits(LayoutAt(runs, probe, mid, m), st)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return LayoutAt(runs, st, best, m);
}

// Copies every layout setting from the component; a field added to TextSettings keeps its default
// until it is copied here too.
TextSettings SettingsOf(const Text& t, float width, float height) {
    TextSettings s;
    s.width = width;
    s.height = height;
    s.fontSize = t.fontSize;
    s.alignment = t.alignment;
    s.richText = t.richText;
    s.horizontalOverflow = t.horizontalOverflow;
    s.verticalOverflow = t.verticalOverflow;
    s.lineSpacing = t.lineSpacing;
    s.bestFit = t.resizeTextForBestFit;
    s.minSize = t.resizeTextMinSize;
    s.maxSize = t.resizeTextMaxSize;
    s.color = t.color;
    s.style = t.fontStyle;
    return s;
}

}  // namespace engine
