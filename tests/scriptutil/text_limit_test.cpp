// The text input length rule from Lua, on multi-byte texts.
#include <gtest/gtest.h>

#include "luabind/lua_fixture.h"
#include "util/text_limit.h"

namespace {

class TextLimitTest : public luatest::LuaTest {};

TEST_F(TextLimitTest, TextsAreCutByWidthAtCharacterBoundaries) {
    struct Case {
        const char* text;
        int limit;
        int type;
        const char* want;
    };
    const Case cases[] = {
        {"abcdefghijklm", 12, 1, "abcdefghijkl"},      // 13 letters leave 12
        {"中文中文中文", 12, 1, "中文中文中文"},        // six CJK characters are width 12
        {"中文中文中文中", 12, 1, "中文中文中文"},      // a seventh is cut
        {"a?b", 3, 1, "a?"},                            // "?" is width 2: 1 + 2 = 3
        {"a?b", 4, 1, "a?b"},
        {"ab😀", 3, 1, "ab"},                           // never half an emoji
        {"ab😀", 4, 1, "ab😀"},
        {"😀😀😀", 5, 3, "😀😀"},
        {"éé中", 3, 3, "éé"},                           // below U+0100 is width 1 in the Unicode rule
        {"éé中", 3, 4, "é"},                            // two bytes each in the UTF-8 rule
        {"ab中", 3, 2, "ab"},                           // "GB" is served as UTF-8
        {"abc", 0, 1, ""},
        {"abc", 12, 5, ""},                             // unknown rule empties the field
        {"abc", 12, 0, ""},
        {"", 12, 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckInputLength::Trim(c.text, c.limit, c.type), c.want) << c.text << " " << c.limit << " " << c.type;
        EXPECT_EQ(Eval("CheckInputLength.Trim('" + std::string(c.text) + "', " + std::to_string(c.limit) + ", " +
                       std::to_string(c.type) + ")"),
                  c.want);
    }
    EXPECT_EQ(Eval("SplitType.UTF8"), "4");
}

TEST_F(TextLimitTest, Utf8RuleLogsEachCharactersBytes) {
    CheckInputLength check;
    check.m_SplitType = SplitType::UTF8;
    EXPECT_EQ(check.Trim("a中"), "a中");
    EXPECT_TRUE(log->Contains("01100001"));
    EXPECT_TRUE(log->Contains("11100100 10111000 10101101"));
    EXPECT_TRUE(log->Contains("字节数=3"));
}

}  // namespace
