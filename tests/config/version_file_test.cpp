/*
 * Checks the version file's record, which is read through parsed JSON but written back through the
 * raw text it came from. SetInfo changes the record, and WriteBackIfChanged then splices the
 * changed members into the raw text, so order, spacing and unknown members survive. WriteBackForce
 * puts out the raw text as it is, even when it did not parse. The splice follows a rule on text
 * and not on JSON, which is why the last case holds it against a regular expression on random
 * input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "config/version.h"
#include "config_fixture.h"

using GameLogic::Version;
using engine::LogType;

namespace {

class VersionFileTest : public configtest::ConfigTest {
protected:
    // Not there when a case starts, so its existence tells a write from no write.
    std::string path = Data("version.txt");
};

TEST_F(VersionFileTest, WriteBackSplicesChangedMembersIntoTheTextItWasReadFrom) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<std::string, std::string>> set;
        const char* expected;  // nullptr: nothing written
    };
    // Values are compared with the raw text. That is why the first row rewrites resUrl although
    // nobody set it: it parses to a/b while the text holds a\/b. A member is written only if it
    // belongs to the write-back set and the text already has it, so subChannel and buglyId lead to
    // no write.
    const Case cases[] = {
        {"escaped slash counts as changed and is written plain", R"({"version":"1.0.3","resUrl":"a\/b"})",
         {{"version", "1.0.4"}}, R"({"version":"1.0.4","resUrl":"a/b"})"},
        {"order, spacing and unknown members survive",
         "{\n  \"buglyId\" : \"x\",\n  \"serverUrl\"\t:  \"http://old/\",\n  \"version\": \"1.0.0\"\n}",
         {{"serverUrl", "http://new/"}},
         "{\n  \"buglyId\" : \"x\",\n  \"serverUrl\"\t:  \"http://new/\",\n  \"version\": \"1.0.0\"\n}"},
        {"backslash in a value is doubled", R"({"channel":"a"})", {{"channel", R"(c:\d)"}}, R"({"channel":"c:\\d"})"},
        {"only the first occurrence is replaced", R"({"version":"1","x":{"version":"1"}})", {{"version", "2"}},
         R"({"version":"2","x":{"version":"1"}})"},
        {"a member only in the record is not written", R"({"version":"1.0.0"})", {{"subChannel", "s"}}, nullptr},
        {"a member outside the write-back set is never written", R"({"version":"1.0.0","buglyId":"a"})",
         {{"buglyId", "b"}}, nullptr},
        {"unchanged values write nothing", R"({"version":"1.0.0","resUrl":"http://r/"})", {{"version", "1.0.0"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the row before would spoil the check that nothing was written.
        std::filesystem::remove(path);
        Version v{std::string(c.text)};
        for (auto& [k, val] : c.set) v.SetInfo(k, val);
        bool wrote = v.WriteBackIfChanged(path, false);
        EXPECT_EQ(wrote, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(Read(path), std::string(c.expected));
            EXPECT_EQ(v.RawJson, std::string(c.expected)) << "the written text becomes the new base";
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << "nothing may be written";
            EXPECT_EQ(v.RawJson, std::string(c.text));
        }
    }
}

TEST_F(VersionFileTest, SingleQuotedMembersAreRewrittenInPlace) {
    // Not JSON, so the record starts empty; a member set afterwards is still spliced into the text.
    Version v{std::string("{'version' : '1.0.3', \"resUrl\": 'http://r/'}")};
    EXPECT_FALSE(v.info.has_value());
    EXPECT_FALSE(v.WriteBackIfChanged(path, false)) << "a text that is no JSON object is never rewritten";
    EXPECT_FALSE(std::filesystem::exists(path));
    v.SetInfo("version", "1.0.4");
    v.SetInfo("resUrl", "http://s/");
    ASSERT_TRUE(v.WriteBackIfChanged(path, false));
    // Quotes are kept as found: resUrl stays in double quotes while its value stays in single
    // ones.
    EXPECT_EQ(Read(path), "{'version' : '1.0.4', \"resUrl\": 'http://s/'}");
}

TEST_F(VersionFileTest, ValueWithAQuoteIsRefusedAndTheOtherMembersAreStillWritten) {
    Version v{std::string(R"({"version":"1.0.0","channel":"c1","subChannel":"s1"})")};
    // The splice takes the next quote of either kind as the end of a value, so one that holds a
    // quote could not be matched whole the next time. It is refused, and the file keeps c1.
    v.SetInfo("channel", "it's");
    v.SetInfo("subChannel", "s2");
    ASSERT_TRUE(v.WriteBackIfChanged(path, false));
    EXPECT_EQ(Read(path), R"({"version":"1.0.0","channel":"c1","subChannel":"s2"})");
    auto warnings = Lines(LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("channel"), std::string::npos) << warnings[0];

    log->Clear();
    Version only{std::string(R"({"version":"1.0.0"})")};
    only.SetInfo("version", "1\"0");
    // The file from the step above still exists, so the return value is what tells that nothing
    // was written.
    EXPECT_FALSE(only.WriteBackIfChanged(path, false)) << "nothing else changed";
    EXPECT_EQ(CountContaining("version"), 1);
}

TEST_F(VersionFileTest, ByteOrderMarkFollowsKeepBomAndForceWritesTheTextAsRead) {
    Version v{std::string(R"({"version":"1"})")};
    v.SetInfo("version", "2");
    ASSERT_TRUE(v.WriteBackIfChanged(path, true));
    EXPECT_EQ(Read(path), configtest::kBom + R"({"version":"2"})");

    // The text does not parse, so the record is empty and ToJson gives {}. The forced write still
    // puts out the text as read and not that {}.
    Version broken{std::string("not json {")};
    EXPECT_EQ(broken.ToJson(), "{}");
    EXPECT_FALSE(broken.GetInfo("version"));
    ASSERT_TRUE(broken.WriteBackForce(path, false));
    EXPECT_EQ(Read(path), "not json {");
    ASSERT_TRUE(broken.WriteBackForce(path, true));
    EXPECT_EQ(Read(path), configtest::kBom + "not json {");
    // Without a text there is nothing to write, so even the forced write reports false.
    EXPECT_FALSE(Version(std::nullopt).WriteBackForce(path, false));
}

TEST_F(VersionFileTest, InvalidUtf8ReadsWithReplacementAndAWarning) {
    // read is what GetInfo has to give for channel, and bad is the number of bytes replaced.
    struct Case { const char* name; std::string channel; std::string read; int bad; };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Each bad byte becomes one U+FFFD, so the three bytes of the surrogate give three. Overlong
    // forms, surrogates and values past U+10FFFF have the shape of a sequence but are not valid
    // UTF-8. The literal with \x80 is split before the b, because \x takes in any hex digits that
    // follow and b is one.
    const Case cases[] = {
        {"valid text", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", 0},
        {"a Latin-1 byte", "caf\xE9", "caf" + r, 1},
        {"a stray continuation byte", "a\x80" "b", "a" + r + "b", 1},
        {"a sequence cut off", "\xE4\xB8", r + r, 2},
        {"an overlong slash", "\xC0\xAF", r + r, 2},
        {"a surrogate", "\xED\xA0\x80", r + r + r, 3},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, 4},
        {"0xFF", "\xFF", r, 1},
        {"a four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        const std::string text = "{\"version\":\"1.0.3\",\"channel\":\"" + c.channel + "\"}";
        Version v{text};
        EXPECT_EQ(v.GetInfo("version"), "1.0.3") << "one bad byte does not cost the file";
        EXPECT_EQ(v.GetInfo("channel"), c.read);
        EXPECT_EQ(v.RawJson, text) << "the text as read is kept";
        EXPECT_EQ(Logged(LogType::Warning, "[VersionManager] version.txt 含 " + std::to_string(c.bad) + " 个无效 UTF-8 字节, 已按 U+FFFD 读取"),
                  c.bad > 0);
        // One line for the whole text, however many of its bytes were bad, and none when it was
        // valid.
        EXPECT_EQ(log->lines().size(), c.bad > 0 ? 1u : 0u);
    }
}

TEST_F(VersionFileTest, MembersOfOtherTypesReadAsAbsent) {
    // A number, a null and an array stand where strings are expected. The text still parses, so
    // serverUrl can be read.
    Version v{std::string(R"({"version":1,"resUrl":null,"channel":["a"],"serverUrl":"s"})")};
    EXPECT_FALSE(v.GetInfo("version"));
    EXPECT_FALSE(v.GetInfo("resUrl"));
    EXPECT_FALSE(v.GetInfo("channel"));
    EXPECT_EQ(v.GetInfo("serverUrl"), "s");
    v.RemoveInfo("serverUrl");
    EXPECT_FALSE(v.GetInfo("serverUrl"));
}

TEST_F(VersionFileTest, FailedWriteIsLoggedAndKeepsTheOldText) {
    std::filesystem::create_directories(path);  // a directory where the file should be
    Version v{std::string(R"({"version":"1"})")};
    v.SetInfo("version", "2");
    EXPECT_FALSE(v.WriteBackIfChanged(path, false));
    // RawJson moves on only once the write has succeeded. Here the text still says 1 and the
    // record 2, so a later attempt would see the change again.
    EXPECT_EQ(v.RawJson, std::string(R"({"version":"1"})"));
    auto warnings = Lines(LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("[VersionManager] 回写 version.txt 失败: ", 0), 0u) << warnings[0];
    EXPECT_FALSE(v.WriteBackForce(path, false));
}

TEST_F(VersionFileTest, HugeOrDeeplyNestedTextIsRefusedWithoutCrashing) {
    std::string deep(10000, '[');
    deep += std::string(10000, ']');
    // Balanced and valid, so the depth alone leads to the refusal. The record is given up as a
    // whole, including the version that stands before the deep part.
    Version nested{"{\"version\":\"1\",\"x\":" + deep + "}"};
    EXPECT_FALSE(nested.info.has_value());
    EXPECT_EQ(CountContaining("嵌套"), 1);

    // 5 MiB of letters in a well-formed object, which is refused for its size.
    std::string big = "{\"version\":\"1\",\"pad\":\"" + std::string(5u << 20, 'a') + "\"}";
    Version huge{big};
    EXPECT_FALSE(huge.info.has_value());
    EXPECT_EQ(CountContaining("过大"), 1);
}

TEST_F(VersionFileTest, RedactedTextHidesEveryBundleKey) {
    struct Case { const char* in; const char* out; };
    // A key's value in plain quotes becomes three stars, in nested objects too, and the rest of
    // the text survives. Where its end is unclear, as with an escaped quote or a number, the text
    // is cut off instead: se\"cret would otherwise leave cret in view.
    const Case cases[] = {
        {R"({"version":"1","EncyptKey":"secret"})", R"({"version":"1","EncyptKey":"***"})"},
        {R"({"EncyptKey" : 'a', "x":{"EncyptKey":"b"}})", R"({"EncyptKey" : '***', "x":{"EncyptKey":"***"}})"},
        {R"({"EncyptKey":"se\"cret"})", R"({"EncyptKey":"***...(已隐藏))"},
        {R"({"EncyptKey":123})", R"({"EncyptKey...(已隐藏))"},
        {R"({"version":"1"})", R"({"version":"1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Version::Redacted(c.in), c.out) << c.in;
}

TEST_F(VersionFileTest, SpliceGivesExactlyTheRegularExpressionsResult) {
    // The rule is written as a regular expression; the matcher must agree with it on any text.
    const std::regex pattern("([\"']key[\"']\\s*:\\s*[\"'])([^\"']*)([\"'])");
    // Made of the pieces the pattern looks at: both quotes, the colon, white space and the letters
    // of key. V is also the new value, and the backslash has to count as an ordinary character.
    const std::string alphabet = "\"' :\t\nkeyaV\\";
    // The fixed seed gives the same texts in each run, so a mismatch can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        // Random letters seldom spell a quoted key, so one text in three gets the start of a
        // member put in. The + 1 allows the very end as a place, where the value is never closed.
        if (round % 3 == 0) text.insert(random() % (text.size() + 1), "\"key\" : '");
        std::string expected = text;
        std::smatch m;
        // A value that is already V stays as it is and counts as no change, so expected remains
        // equal to text.
        if (std::regex_search(text, m, pattern) && m[2].str() != "V")
            expected = m.prefix().str() + m[1].str() + "V" + m[3].str() + m.suffix().str();
        std::string actual = text;
        const bool changed = Version::Splice(actual, "key", "V");
        ASSERT_EQ(actual, expected) << "text: " << text;
        ASSERT_EQ(changed, expected != text) << "text: " << text;
    }
}

}  // namespace
