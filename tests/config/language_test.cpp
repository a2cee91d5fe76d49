/*
 * Checks how the language is chosen and how texts are looked up. InitLanguageConfig weighs the
 * network configuration, the stored preferences and the system language, and stores its decision
 * under "language". Lookups then use that number to pick the chinese, english or vietnamese member
 * of a table entry. The table comes from a language file in the data directory or else from the
 * built-in resource. The manager is a singleton that also remembers the last text found, so some
 * tests reset it or clear that text.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/cs_format.h"
#include "config/config_manager.h"
#include "config/language_manager.h"
#include "config_fixture.h"
#include "engine/prefs/player_prefs.h"

using GameLogic::ConfigManager;
using GameLogic::more_language;
using GameLogic::SLanguageMoreLanguageMgr;
using GameLogic::SystemLanguage;
using engine::LogType;
using engine::PlayerPrefs;

namespace {

const char* kSelectionOn = R"({"Setting":{"LanguagePackager":{"isActive":"1","versionCode":"999999"}}})";
const char* kSelectionOff = R"({"Setting":{"LanguagePackager":{"isActive":"0"}}})";

class LanguageTest : public configtest::ConfigTest {
protected:
    // The built-in table is read from the source tree's resources. A test that wants it missing
    // points the root elsewhere.
    LanguageTest() { engine::Resources::SetRoot(std::string(KVB_TEST_SOURCE_DIR) + "/resources"); }
    SLanguageMoreLanguageMgr& lang = SLanguageMoreLanguageMgr::Instance();
    static void Configure(const char* json) { ConfigManager::Instance().NetInfo = std::make_unique<GameLogic::MConfig>(std::string(json)); }
    // Absent and 0 must stay apart, since 0 is the stored number for Chinese.
    static std::optional<int> Pref(const char* key) {
        if (!PlayerPrefs::HasKey(key)) return std::nullopt;
        return PlayerPrefs::GetInt(key);
    }
};

TEST_F(LanguageTest, LanguageDecision) {
    struct Case {
        const char* name;
        const char* config;
        SystemLanguage system;
        std::optional<int> language, flag;        // stored before
        std::optional<int> wantLanguage, wantFlag;  // stored after
        const char* logLine;
    };
    // With the selection off, language becomes 0 whatever was stored, and the flag is left alone.
    // With it on, a stored flag wins over a stored language (language 1 and flag 2 give 2), a
    // stored language wins over the system language, and a system language that is neither Chinese
    // nor Vietnamese gives English. The unknown value 7 is kept, and the log line then ends
    // without a name.
    const Case cases[] = {
        {"selection off forces Chinese", kSelectionOff, SystemLanguage::English, 1, 1, 0, 1, "当前语言是：中文"},
        {"no configuration at all", "{}", SystemLanguage::Vietnamese, std::nullopt, std::nullopt, 0, std::nullopt, "当前语言是：中文"},
        {"on, Vietnamese system", kSelectionOn, SystemLanguage::Vietnamese, std::nullopt, std::nullopt, 2, 2, "当前语言是：越南语"},
        {"on, traditional Chinese system", kSelectionOn, SystemLanguage::ChineseTraditional, std::nullopt, std::nullopt, 0, 0,
         "当前语言是：中文"},
        {"on, other system language", kSelectionOn, SystemLanguage::Unknown, std::nullopt, std::nullopt, 1, 1, "当前语言是：英文"},
        {"on, the player's choice wins", kSelectionOn, SystemLanguage::Chinese, 1, 2, 2, 2, "当前语言是：越南语"},
        {"on, stored language without a choice", kSelectionOn, SystemLanguage::Vietnamese, 1, std::nullopt, 1, 1, "当前语言是：英文"},
        {"on, unknown stored value", kSelectionOn, SystemLanguage::Chinese, 7, 7, 7, 7, "当前语言是："},
    };
    GameLogic::AppConst::isSDK = true;  // the selection ignores the version code
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preferences outlive a round, so they are wiped before this case's values are stored.
        // Otherwise std::nullopt in a case would not mean absent.
        PlayerPrefs::DeleteAll();
        log->Clear();
        if (c.language) PlayerPrefs::SetInt("language", *c.language);
        if (c.flag) PlayerPrefs::SetInt("language_flag", *c.flag);
        GameLogic::SetSystemLanguageOverride(c.system);
        Configure(c.config);
        lang.InitLanguageConfig();
        EXPECT_EQ(Pref("language"), c.wantLanguage);
        EXPECT_EQ(Pref("language_flag"), c.wantFlag);
        EXPECT_TRUE(Logged(LogType::Log, c.logLine));
        EXPECT_EQ(lang.GetLanguageType(), c.wantLanguage.value_or(0));
    }
}

TEST_F(LanguageTest, BuiltInTableHasEveryKeyInEveryLanguageWithTheUpdateScreensArguments) {
    Configure(kSelectionOn);
    lang.InitData();
    ASSERT_TRUE(lang.data);
    // Highest argument index each key's texts take (-1: none), as the update screen formats them.
    std::map<int, int> arguments = {{14, 0}, {15, 0}, {18, 2}, {19, 2}};
    // Captures the index and skips a format part, so {0:F1} counts as index 0.
    std::regex placeholder("\\{(\\d+)[^}]*\\}");
    for (int key = 0; key <= static_cast<int>(more_language::TIPS); ++key) {
        for (int language : {0, 1, 2}) {
            SCOPED_TRACE("key " + std::to_string(key) + " language " + std::to_string(language));
            PlayerPrefs::SetInt("language", language);
            // A missing entry answers with the last text found. Clearing that text first makes a
            // gap in the table show up as an empty result.
            lang.languageThrans.clear();
            std::string text = lang.GetLanguageChValBykey(key);
            ASSERT_FALSE(text.empty());
            int highest = -1;
            for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
                highest = std::max(highest, std::stoi((*it)[1]));
            EXPECT_EQ(highest, arguments.count(key) ? arguments[key] : -1) << text;
        }
    }
    PlayerPrefs::SetInt("language", 1);
    EXPECT_EQ(util::CsFormat(lang.GetLanguageChValBykey(more_language::WIFI_CONFIRM), {1.5}),
              "1.5 MB of resources will be downloaded. Continue?");
    PlayerPrefs::SetInt("language", 0);
    EXPECT_EQ(lang.GetLanguageChValBykey(more_language::TIPS), "提示");
    PlayerPrefs::SetInt("language", 2);
    EXPECT_EQ(lang.GetLanguageChValBykey(more_language::RETRY), "Thử lại");
}

TEST_F(LanguageTest, MissingKeyAnswersThePreviousLookup) {
    // Entry 2 has no english member and entry 3 is no object, so with language 1 both count as
    // missing, like the absent keys 99 and -1.
    lang.ReadJson(R"({"1":{"chinese":"一","english":"one","vietnamese":"một"},"2":{"chinese":"二"},"3":"flat"})");
    PlayerPrefs::SetInt("language", 1);
    EXPECT_EQ(lang.GetLanguageChValBykey(99), "") << "nothing looked up yet";
    EXPECT_EQ(lang.GetLanguageChValBykey(1), "one");
    for (int missing : {99, 2, 3, -1}) EXPECT_EQ(lang.GetLanguageChValBykey(missing), "one") << missing;
    EXPECT_EQ(lang.languageThrans, "one");
}

TEST_F(LanguageTest, LanguageFileInTheDataDirectoryWinsUnlessItIsTooShort) {
    Configure(kSelectionOff);
    Write(SLanguageMoreLanguageMgr::LanguageFilePath(), R"({"22":{"chinese":"自带","english":"own","vietnamese":"v"}})");
    lang.InitData();
    EXPECT_EQ(lang.GetLanguageChValBykey(more_language::TIPS), "自带");
    EXPECT_TRUE(log->Contains(R"({"22":{"chinese":"自带")")) << "the table is logged whole";

    SLanguageMoreLanguageMgr::ResetForTesting();
    auto& fresh = SLanguageMoreLanguageMgr::Instance();
    // This text is valid JSON, so its length is the only ground for refusing it. A file that
    // exists also stops the fallback to the built-in table, which leaves no data at all.
    Write(SLanguageMoreLanguageMgr::LanguageFilePath(), "{\"a\":\"b\"} ");  // 10 characters
    fresh.InitLanguagedictionary();
    EXPECT_FALSE(fresh.data) << "neither the short file nor the built-in table is read";
    EXPECT_EQ(CountContaining("language.txt is no exist get the default"), 0);

    Write(SLanguageMoreLanguageMgr::LanguageFilePath(), "not json at all");
    fresh.InitLanguagedictionary();
    EXPECT_FALSE(fresh.data);
    fresh.ReadJson(R"({"0":{"chinese":"c","english":"e","vietnamese":"v"}})");
    fresh.ReadJson("[1,2,3]");
    EXPECT_EQ(fresh.GetLanguageChValBykey(0), "c") << "a bad table leaves the loaded one";
}

TEST_F(LanguageTest, WithoutAnyTableTheDefaultIsAnnouncedAndLookupsLoadOnDemand) {
    // A root without resources takes the built-in table away, so no source is left to load from.
    engine::Resources::SetRoot(root.str() + "/no-resources");
    Configure(kSelectionOff);
    lang.InitLanguagedictionary();
    EXPECT_FALSE(lang.data);
    EXPECT_TRUE(Logged(LogType::Log, "language.txt is no exist get the default"));

    engine::Resources::SetRoot(std::string(KVB_TEST_SOURCE_DIR) + "/resources");
    EXPECT_EQ(lang.GetLanguageChValBykey(more_language::CONFIRM), "确定") << "the first lookup loads the table";
}

}  // namespace
