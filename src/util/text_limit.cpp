// The text input length rule.
#include "util/text_limit.h"

#include <vector>

#include "base/log/base_logger.h"

namespace {

// One character as a byte range of the text plus its decoded value; a stray byte has size 1 and
// the value U+FFFD.
struct Char {
    size_t start = 0, size = 0;
    char32_t code = 0;
};

// The text's code points; a stray byte counts as one character of its own.
std::vector<Char> CodePoints(const std::string& s) {
    std::vector<Char> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (!ok) n = 1;
        // The mask strips the length bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. E4 BD A0 gives 4, then 0x13D, then U+4F60.
        char32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; ok && k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back({i, n, ok ? code : 0xFFFD});
        i += n;
    }
    return out;
}

std::string Bits(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        for (int k = 7; k >= 0; --k) out += ((b >> k) & 1) ? '1' : '0';
    }
    return out;
}

}  // namespace

std::string CheckInputLength::Trim(const std::string& text, int limit, int splitType) {
    if (splitType < 1 || splitType > 4) return "";
    std::vector<Char> chars = CodePoints(text);
    if (limit < 0) limit = 0;
    // Each width is at least 1, so limit + 1 characters already exceed the limit: the cut never
    // changes the result, but bounds the loop and its logging.
    if (chars.size() > static_cast<size_t>(limit) + 1) chars.resize(static_cast<size_t>(limit) + 1);
    int sum = 0;
    size_t keep = 0;
    for (const Char& c : chars) {
        int width = 1;
        switch (static_cast<SplitType>(splitType)) {
            // A stray byte, held as U+FFFD, is 2 wide here and under Unicode, but 1 wide under GB
            // and UTF8, which go by size.
            case SplitType::ASCII: width = c.code < 0x80 && c.code != U'?' ? 1 : 2; break;
            case SplitType::GB: width = c.size == 1 ? 1 : 2; break;
            case SplitType::Unicode: width = c.code < 0x100 ? 1 : 2; break;
            case SplitType::UTF8: {
                width = c.size == 1 ? 1 : 2;
                GameCore::BaseLogger::Log(Bits(text.substr(c.start, c.size)));
                GameCore::BaseLogger::Log("字节数=" + std::to_string(c.size));
                break;
            }
        }
        sum += width;
        // Ends at the first character that does not fit, even if a narrower one follows: "ab你c"
        // with limit 3 under ASCII gives "ab".
        if (sum > limit) break;
        keep = c.start + c.size;
    }
    return text.substr(0, keep);
}
