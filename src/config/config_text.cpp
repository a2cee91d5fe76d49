/*
 * Prepares configuration text for use: it strips byte-order marks, repairs and measures UTF-8,
 * parses JSON within size and depth limits, trims white space and reads integers. The functions
 * keep no state between calls and report bad input through their results. MConfig passes its text
 * through ReplaceInvalidUtf8 and then ParseJson, and StringMember reads the leaves of the
 * resulting table.
 */
#include "config/config_text.h"

#include <charconv>

#include "base/log/base_logger.h"
#include "engine/io/file_io.h"
#include "engine/io/json_limit.h"

namespace GameLogic::configtext {

bool HasBom(std::string_view bytes) { return bytes.substr(0, kBom.size()) == kBom; }

std::string StripBom(std::string_view bytes) {
    if (HasBom(bytes)) bytes.remove_prefix(kBom.size());
    return std::string(bytes);
}


// Size and depth are checked on the raw text before anything is built; the depth limit also bounds
// the recursion of a later dump. Malformed text gives no value and no warning, so the caller
// reports it. The text "null" does give a value, a JSON null, hence the is_object test in MConfig.
std::optional<nlohmann::json> ParseJson(std::string_view text, std::string_view tag) {
    if (text.size() > kMaxJsonFileBytes) {
        GameCore::BaseLogger::LogWarning(std::string(tag) + " JSON 过大 (" + std::to_string(text.size()) +
                                         " 字节, 上限 " + std::to_string(kMaxJsonFileBytes) + "), 已忽略");
        return std::nullopt;
    }
    if (engine::io::JsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        GameCore::BaseLogger::LogWarning(std::string(tag) + " JSON 嵌套超过 " + std::to_string(kMaxJsonDepth) +
                                         " 层, 已忽略");
        return std::nullopt;
    }
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<std::string> StringMember(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Continuation bytes have the form 10xxxxxx; the rest are counted. "a中" is four bytes and counts
// 2.
size_t CharCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string FirstChars(std::string_view text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Cuts at the first byte of character n + 1, so the last kept character stays whole: n
            // = 1 on "中a" returns three bytes.
            if (seen == n) return std::string(text.substr(0, i));
            ++seen;
        }
    }
    return std::string(text);
}

namespace {

// U+200B and U+FEFF are not in the set, so TrimWhiteSpace stops at them.
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that `bytes` (one whole UTF-8 sequence of up to three bytes) encodes, or none.
std::optional<char32_t> Decode(std::string_view bytes) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() == 1 && b(0) < 0x80) return b(0);
    for (size_t i = 1; i < bytes.size(); ++i)
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    char32_t c;
    if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0) c = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    else if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0) c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    else return std::nullopt;  // every white space character is three bytes or fewer
    // Overlong forms are refused: C0 A0 would otherwise read as a space, 0x20.
    const char32_t least = bytes.size() == 2 ? 0x80 : 0x800;
    if (c < least) return std::nullopt;
    return c;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
size_t WellFormedLength(std::string_view text) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Needs non-empty text, which the loop in ReplaceInvalidUtf8 ensures.
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off at the end is refused without reading past
    // it.
    if (text.size() < length || b(1) < low || b(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string ReplaceInvalidUtf8(std::string_view text, size_t& replaced) {
    replaced = 0;
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (size_t n = WellFormedLength(text)) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        } else {
            // Drops one byte at a time, so reading resumes at the next good character: E4 B8 41
            // gives two U+FFFD and "A", with replaced at 2.
            out += "\xEF\xBF\xBD";
            ++replaced;
            text.remove_prefix(1);
        }
    }
    return out;
}

// The result is a view into the caller's buffer. Decode accepts only a whole sequence, so a
// trailing U+3000 (E3 80 80) fails at lengths 1 and 2 and matches at 3.
std::string_view TrimWhiteSpace(std::string_view text) {
    auto leading = [&]() -> size_t {
        for (size_t n = 1; n <= 3 && n <= text.size(); ++n)
            if (auto c = Decode(text.substr(0, n)); c && IsWhiteSpace(*c)) return n;
        return 0;
    };
    auto trailing = [&]() -> size_t {
        for (size_t n = 1; n <= 3 && n <= text.size(); ++n)
            if (auto c = Decode(text.substr(text.size() - n)); c && IsWhiteSpace(*c)) return n;
        return 0;
    };
    while (size_t n = leading()) text.remove_prefix(n);
    while (size_t n = trailing()) text.remove_suffix(n);
    return text;
}

// Accepts ASCII white space around one optional sign and decimal digits; "--5", "+" and "1.0" give
// no value.
std::optional<int32_t> ParseInt32(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Stops before value can overflow, yet lets 2147483648 through so that "-2147483648" can
        // be negated; the range test below refuses the positive one.
        if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error) {
    // The size limit is the one ParseJson applies; error is written only on failure.
    auto read = engine::io::ReadFile(path, kMaxJsonFileBytes);
    if (!read) {
        error = read.error;
        return std::nullopt;
    }
    return StripBom(read.data);
}

}  // namespace GameLogic::configtext
