// Texts come from bundles and servers: rich-text parsing, shaping through HarfBuzz with the CJK
// font and a fallback, line breaking and caret stops over any bytes. The first byte picks the
// rectangle's width and the layout options.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/assets/font.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/text_layout.h"

namespace {
std::shared_ptr<const engine::Font> Load(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::make_shared<engine::Font>("font", std::move(bytes));
}
const engine::TextMeasurer& Measurer() {
    static engine::FontMeasurer m(Load("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
                                  {Load("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")});
    static engine::FixedMeasurer fixed;
    if (m.usable()) return m;
    return fixed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    engine::TextSettings s;
    s.width = static_cast<float>(data[0] % 64) * 8;
    s.height = 400;
    s.fontSize = 10 + data[0] % 20;
    s.bestFit = (data[0] & 0x40) != 0;
    s.horizontalOverflow = (data[0] & 0x80) ? engine::HorizontalWrapMode::Overflow : engine::HorizontalWrapMode::Wrap;
    auto l = engine::LayoutText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), s, Measurer());
    // Every glyph names a character of the text and a line that was shown.
    for (auto& g : l.glyphs)
        if (g.index + 1 >= l.caretX.size() || g.line >= l.lineCount) __builtin_trap();
    return 0;
}
