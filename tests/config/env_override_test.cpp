/*
 * Checks the override file that replaces the resource and server addresses: how it is read,
 * applied to a Version, saved, cleared and described. EnvOverride keeps its results in static
 * members, so the order matters: Load reads the file, Apply puts the addresses into the record and
 * notes what it used, and Describe reports both. Save and Clear work on the file, and a saved
 * address comes into force when Load runs again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "config/env_override.h"
#include "config/version.h"
#include "config_fixture.h"

using GameLogic::AppConst;
using GameLogic::EnvOverride;
using GameLogic::Version;
using engine::LogType;

namespace {

class EnvOverrideTest : public configtest::ConfigTest {
protected:
    // Load reads this place, so a test steers it by writing the file or leaving it out.
    std::string path = Data("env_override.txt");
    // Receives the message when Save or Clear fails. It starts empty, so the successful cases can
    // check that nothing was put there.
    std::optional<std::string> error;
};

TEST_F(EnvOverrideTest, CleanAndIsHttp) {
    struct Case { std::optional<std::string> in; std::optional<std::string> clean; bool http; };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
        {" \t\n", std::nullopt, false},
        {"  http://a.b/x  ", "http://a.b/x/", true},
        {"HTTPS://a/", "HTTPS://a/", true},
        {"ftp://a", "ftp://a/", false},
        {"http:/a", "http:/a/", false},
        // Unicode white space (pasted from chats and documents) goes too; other characters stay.
        {"\u3000http://a/x\u00A0", "http://a/x/", true},
        {"\u2003\u2028 http://a/ \u0085\u202F\u205F\u1680\u2029", "http://a/", true},
        {"\u3000\u00A0", std::nullopt, false},
        {"http://a/\u00A0x", "http://a/\u00A0x/", true},
        {"\u200Bhttp://a/", "\u200Bhttp://a/", false},  // a zero-width space is no white space
        {"http://\u00E9.example", "http://\u00E9.example/", true},
        {"http://a/\xC2", "http://a/\xC2/", true},  // a cut-off sequence is no white space either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("(absent)"));
        EXPECT_EQ(EnvOverride::Clean(c.in), c.clean);
        // IsHttp is given the cleaned text, as leading blanks would hide the scheme. It has to
        // take an absent address as well and answer false.
        EXPECT_EQ(EnvOverride::IsHttp(EnvOverride::Clean(c.in)), c.http);
    }
}

TEST_F(EnvOverrideTest, OnlyTheAddressesTheFileNamesAreApplied) {
    // One usable address is enough for Active. serverUrl has the wrong type and is dropped without
    // costing the rest of the file.
    Write(path, R"({"resUrl": "  http://10.0.0.2:8000/res  ", "serverUrl": 5})");
    EnvOverride::Load();
    EXPECT_TRUE(EnvOverride::Loaded);
    EXPECT_TRUE(EnvOverride::Active);
    EXPECT_EQ(EnvOverride::ResUrl, "http://10.0.0.2:8000/res/");
    EXPECT_FALSE(EnvOverride::ServerUrl) << "a number reads as absent";
    Version v{std::string(R"({"resUrl":"http://r/","serverUrl":"http://s/"})")};
    EnvOverride::Apply(&v);
    EXPECT_EQ(v.GetInfo("resUrl"), "http://10.0.0.2:8000/res/");
    EXPECT_EQ(v.GetInfo("serverUrl"), "http://s/");
    EXPECT_EQ(EnvOverride::AppliedResUrl, "http://10.0.0.2:8000/res/");
    EXPECT_FALSE(EnvOverride::AppliedServerUrl);
    EXPECT_TRUE(Logged(LogType::Warning, "[EnvOverride] 已启用联调覆盖（删掉 " + path +
                                             " 即回线上）\n  resUrl    = http://10.0.0.2:8000/res/\n  serverUrl = (不覆盖)"));
}

TEST_F(EnvOverrideTest, BlankMembersLoadInactiveAndApplyNothing) {
    // A blank address cleans to none, so the file is valid but has nothing to apply. The note is
    // kept all the same.
    Write(path, R"({"resUrl": "", "serverUrl": "   ", "note": "n"})");
    EnvOverride::Load();
    EXPECT_FALSE(EnvOverride::Active);
    EXPECT_EQ(EnvOverride::Note, "n");
    Version v{std::string(R"({"resUrl":"http://r/"})")};
    EnvOverride::Apply(&v);
    EXPECT_EQ(v.GetInfo("resUrl"), "http://r/");
    EXPECT_FALSE(EnvOverride::AppliedResUrl);
    EXPECT_TRUE(Lines(LogType::Warning).empty());
}

TEST_F(EnvOverrideTest, FileThatIsNoJsonObjectIsIgnoredWithTheErrorText) {
    // JSON of the wrong kind, text that does not parse and an empty file lead to the same fixed
    // message.
    for (const char* text : {"[1,2]", "{broken", ""}) {
        SCOPED_TRACE(text);
        log->Clear();
        Write(path, text);
        EnvOverride::Load();
        EXPECT_FALSE(EnvOverride::Active);
        EXPECT_EQ(EnvOverride::LastError, "env_override.txt 不是合法 JSON，已忽略");
        EXPECT_TRUE(Logged(LogType::Error, "[EnvOverride] env_override.txt 不是合法 JSON，已忽略 path=" + path));
    }
    // A missing file is no error, so a LastError found after this Load could only be left over
    // from the loop.
    std::filesystem::remove(path);
    EnvOverride::Load();
    EXPECT_FALSE(EnvOverride::LastError) << "a later load starts clean";
}

TEST_F(EnvOverrideTest, SaveWritesTheExactLayoutWithoutByteOrderMark) {
    ASSERT_TRUE(EnvOverride::Save(" http://a/ ", "https://b", std::string("line1\nsaid \"hi\"\t\\"), error));
    EXPECT_FALSE(error);
    // A missing file becomes an empty text here and then fails the match below.
    auto text = Read(path).value_or("");
    // Backslashes are escaped for C++ and again for the expression. In the file itself the note's
    // line break is a backslash and an n, its quotes have a backslash before them and its
    // backslash is doubled. The time is left open, as it changes from run to run.
    std::regex layout(
        "\\{\n  \"resUrl\": \"http://a/\",\n  \"serverUrl\": \"https://b/\",\n"
        "  \"note\": \"line1\\\\nsaid \\\\\"hi\\\\\"\\\\t\\\\\\\\\",\n"
        "  \"updated\": \"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\"\n\\}\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    EXPECT_TRUE(Logged(LogType::Warning, "[EnvOverride] 已写入覆盖文件（重启 App 生效）\n  " + path +
                                             "\n  resUrl=http://a/  serverUrl=https://b/"));
    // Layout is called directly so that the time can be a fixed text. An absent member is written
    // as null, not left out.
    EXPECT_EQ(EnvOverride::Layout(std::nullopt, "x", std::string("bell\x07"), "t"),
              "{\n  \"resUrl\": null,\n  \"serverUrl\": \"x\",\n  \"note\": \"bell\\u0007\",\n  \"updated\": \"t\"\n}\n")
        << "other control characters are escaped so the file stays readable";
    EXPECT_EQ(EnvOverride::Layout(std::nullopt, "x", std::nullopt, "t"),
              "{\n  \"resUrl\": null,\n  \"serverUrl\": \"x\",\n  \"note\": null,\n  \"updated\": \"t\"\n}\n");
    // The written file loads back as written.
    EnvOverride::Load();
    EXPECT_EQ(EnvOverride::Note, "line1\nsaid \"hi\"\t\\");
    EXPECT_EQ(EnvOverride::ServerUrl, "https://b/");
}

TEST_F(EnvOverrideTest, SaveRefusesAddressesWithoutHttpAndKeepsTheFile) {
    Write(path, "previous");
    // One bad address refuses the whole call even when the other is fine, and the message names
    // the one at fault.
    EXPECT_FALSE(EnvOverride::Save("ftp://a", "http://b", std::nullopt, error));
    EXPECT_EQ(error, "资源地址必须是 http:// 或 https:// 开头");
    EXPECT_FALSE(EnvOverride::Save("http://a", "b.example", std::nullopt, error));
    EXPECT_EQ(error, "服务器地址必须是 http:// 或 https:// 开头");
    EXPECT_EQ(Read(path), "previous");
}

TEST_F(EnvOverrideTest, SaveWithoutAddressesClearsTheFile) {
    Write(path, "previous");
    // Both addresses clean to none, so Save removes the file. A note by itself does not keep it.
    EXPECT_TRUE(EnvOverride::Save("", "  ", std::string("n"), error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(Logged(LogType::Warning, "[EnvOverride] 已清除覆盖，下次启动回包内/线上地址"));
    EXPECT_TRUE(EnvOverride::Clear(error)) << "clearing a missing file succeeds";
}

TEST_F(EnvOverrideTest, ClearReportsAFileError) {
    std::filesystem::create_directories(path + "/inside");  // a non-empty directory cannot be removed as a file
    EXPECT_FALSE(EnvOverride::Clear(error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(path), std::string::npos);
}

TEST_F(EnvOverrideTest, DescribeAfterSaveStillShowsWhatThisStartLoaded) {
    EnvOverride::Load();
    EXPECT_EQ(EnvOverride::Describe(), "本次启动生效\n  resUrl    : 包内 / 线上\n  serverUrl : 包内 / 线上\n覆盖文件\n"
                                       "  (没有，走包内)\n资源目录\n  " + AppConst::PersistentDataPath);

    Write(path, R"({"resUrl":"http://old/","note":"qa","serverUrl":null})");
    EnvOverride::Load();
    Version v{std::string("{}")};
    EnvOverride::Apply(&v);
    ASSERT_TRUE(EnvOverride::Save("http://new/", "http://new-server/", std::string("GM 面板"), error));
    EXPECT_EQ(EnvOverride::Describe(), "本次启动生效\n  resUrl    : http://old/\n  serverUrl : 包内 / 线上\n覆盖文件\n  " + path +
                                           "\n  已保存（重启后生效）: resUrl=http://old/  serverUrl=-\n  备注: qa\n资源目录\n  " +
                                           AppConst::PersistentDataPath);

    // An array is JSON but no object, so this Load fails and Describe gains a line with the error.
    Write(path, "[]");
    EnvOverride::Load();
    auto text = EnvOverride::Describe();
    EXPECT_NE(text.find("\n  读取错误: env_override.txt 不是合法 JSON，已忽略\n"), std::string::npos) << text;
}

}  // namespace
