#pragma once
// The length rule of the text input check: a text trimmed to a limit counted in a chosen width rule.
// Characters are whole code points: a cut never splits a multi-byte character (an emoji included).
#include <string>

enum class SplitType { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };

struct CheckInputLength {
    int CHARACTER_LIMIT = 12;
    SplitType m_SplitType = SplitType::ASCII;

    // 1. at most limit + 1 characters are kept; 2. characters are kept while the sum of their
    // widths stays within the limit. Widths (1 or 2): ASCII: 1 for ASCII characters except "?";
    // GB: served as UTF-8, 1 for a character of one byte; Unicode: 1 below U+0100; UTF8: 1 for a
    // character of one byte, each character's bytes and count logged. Any other type gives "".
    static std::string Trim(const std::string& text, int limit, int splitType);
    std::string Trim(const std::string& text) const { return Trim(text, CHARACTER_LIMIT, static_cast<int>(m_SplitType)); }
};
