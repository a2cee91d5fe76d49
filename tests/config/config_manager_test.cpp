/*
 * Checks how the downloaded configuration, its stored copy and the copy shipped in the package
 * combine into the settings that are in force. MConfig is first tried by itself, as a dotted-path
 * reader over parsed JSON. The later cases drive the ConfigManager singleton, either through Init,
 * which picks a starting copy from disk, or through SetNetInfo, which takes a downloaded text and
 * stores it. The files, the log and the singleton are shared state, so a case that plays a restart
 * calls ResetForTesting first and fetches Instance again before it runs Init.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_manager.h"
#include "config_fixture.h"
#include "platform/desktop/desktop_classes.h"
#include "sdk/device/android_device_info.h"

using GameLogic::AppConst;
using GameLogic::ConfigManager;
using GameLogic::MConfig;
using engine::LogType;

namespace {

class ConfigManagerTest : public configtest::ConfigTest {
protected:
    // Taken when the fixture is built. Cases that call ResetForTesting go through a new Instance()
    // call afterwards instead of this member.
    ConfigManager& config = ConfigManager::Instance();

    // Starts from the current app info so that nothing but the version code differs. The reset
    // comes last, so that the next reading is made against the info just registered.
    static void SetInstalledVersionCode(int code) {
        auto info = platform::desktop::CurrentAppInfo();
        info.versionCode = code;
        platform::desktop::RegisterDesktopClasses(info);
        AndroidDeviceInfo::ResetForTesting();
    }
    // A copy of exactly `bytes` bytes: the JSON padded with spaces.
    static std::string Padded(const std::string& json, size_t bytes) {
        // bytes must be at least json.size(): the subtraction is unsigned, and a smaller number
        // would wrap to a huge count. Trailing spaces are legal in JSON, so the size changes but
        // the parsed table does not.
        return json + std::string(bytes - json.size(), ' ');
    }
};

TEST_F(ConfigManagerTest, DottedLookupReadsOnlyStringLeavesAndNeverCreatesMembers) {
    // isActive is a number, list an array and obj an object, so one table offers several kinds of
    // leaf that the lookup has to turn down. B is a string where a table would be needed to go on.
    MConfig c{std::string(R"({"Setting":{"A":{"value":"x","isActive":1,"list":["a"],"obj":{}},"B":"leaf"},"top":"t"})")};
    struct Case { const char* key; std::optional<std::string> expected; };
    const Case cases[] = {
        {"Setting.A.value", "x"},   {"top", "t"},
        {"Setting.A.isActive", {}}, {"Setting.A.list", {}},
        {"Setting.A.obj", {}},      {"Setting.B.value", {}},  // through a string, not a table
        {"Setting.C.value", {}},    {"Setting", {}},
        {"", {}},                   {"Setting..value", {}},
    };
    for (const auto& c2 : cases) EXPECT_EQ(c.GetInfo(c2.key), c2.expected) << c2.key;

    // Of these three calls the first alone changes anything: A.value exists, while A.missing lacks
    // its last member and Z.value lacks its table.
    c.SetInfo("Setting.A.value", "y");
    c.SetInfo("Setting.A.missing", "z");
    c.SetInfo("Setting.Z.value", "z");
    EXPECT_EQ(c.GetInfo("Setting.A.value"), "y");
    EXPECT_FALSE(c.GetInfo("Setting.A.missing"));
    // Looks into the table itself, since GetInfo would also report nothing if an empty Z had been
    // created.
    EXPECT_FALSE(c.info["Setting"].contains("Z"));
    c.RemoveInfo("Setting.A.value");
    c.RemoveInfo("Setting.Q.value");
    EXPECT_FALSE(c.GetInfo("Setting.A.value"));
    // Compares parsed values, so ToJson is free in its spacing while its content has to match the
    // table after the edits.
    EXPECT_EQ(nlohmann::json::parse(c.ToJson()), c.info);
}

TEST_F(ConfigManagerTest, BadTextGivesAnEmptyTableWithTheWarning) {
    MConfig empty{std::string()};
    MConfig absent{std::nullopt};
    EXPECT_TRUE(empty.info.is_object() && empty.info.empty());
    EXPECT_TRUE(absent.info.is_object() && absent.info.empty());
    // One warning for the empty string and one for the absent text. Text that is there but does
    // not give an object is warned of in other words, below.
    EXPECT_EQ(CountContaining("[MConfig] 构造时 json 为空, info 初始化为空表 (可能 config.txt 下载失败)"), 2);

    MConfig list{std::string("[1]")};
    EXPECT_TRUE(list.info.empty());
    EXPECT_TRUE(Logged(LogType::Warning, "[MConfig] jsonDecode 失败或不是 Hashtable, 内容: [1]"));
    // One brace and 250 letters make 251 characters, so the warning quotes the first 200 and adds
    // three dots. The short [1] above is quoted whole.
    std::string longText = "{" + std::string(250, 'x');
    MConfig cut{longText};
    EXPECT_TRUE(Logged(LogType::Warning, "[MConfig] jsonDecode 失败或不是 Hashtable, 内容: " + longText.substr(0, 200) + "..."));
    // 201 characters of three bytes each are 603 bytes. A cut at 200 bytes would fall inside the
    // 67th character, since 66 of them take 198.
    std::string chinese;
    for (int i = 0; i < 201; ++i) chinese += "中";
    MConfig cutChars{chinese};
    std::string first200;
    for (int i = 0; i < 200; ++i) first200 += "中";
    EXPECT_TRUE(Logged(LogType::Warning, "[MConfig] jsonDecode 失败或不是 Hashtable, 内容: " + first200 + "..."))
        << "cut at characters, not bytes";
}

TEST_F(ConfigManagerTest, SettingIsOnByActiveFlagAndInstalledVersionCode) {
    struct Case { const char* name; const char* setting; bool isSDK; int installed; bool on; };
    // The flag has to be the string "1". The version code counts only while isSDK is on, and
    // reaching it is enough: 30 installed meets 30, 29 does not. A code that does not parse keeps
    // the setting off even at 99.
    const Case cases[] = {
        {"code below", R"({"isActive":"1","versionCode":"30","value":"x"})", true, 29, false},
        {"code reached", R"({"isActive":"1","versionCode":"30","value":"x"})", true, 30, true},
        {"SDK off ignores the code", R"({"isActive":"1","versionCode":"30","value":"x"})", false, 1, true},
        {"missing code counts as 0", R"({"isActive":"1","value":"x"})", true, 0, true},
        {"number flag reads as absent", R"({"isActive":1,"value":"x"})", false, 99, false},
        {"other flag text", R"({"isActive":"true","value":"x"})", false, 99, false},
        {"code that is no integer", R"({"isActive":"1","versionCode":"3x","value":"x"})", true, 99, false},
        {"code with spaces and sign", R"({"isActive":"1","versionCode":" +30 ","value":"x"})", true, 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // isSDK and the installed code are process-wide, so each row sets both before it loads its
        // setting and asks.
        AppConst::isSDK = c.isSDK;
        SetInstalledVersionCode(c.installed);
        config.SetNetInfo(std::string(R"({"Setting":{"A":)") + c.setting + "}}");
        EXPECT_EQ(config.IsSettingActive("A"), c.on);
        // The value x is present in every row, yet it comes back only for a setting that is on.
        EXPECT_EQ(config.GetSettingValue("A"), c.on ? std::optional<std::string>("x") : std::nullopt);
    }
}

TEST_F(ConfigManagerTest, IdentitySettingsComeFromThePackage) {
    // Other is the control: the package has it too, but it is no identity setting, so the download
    // wins for it.
    Write(Package("config.txt"),
          R"({"Setting":{"ServerVersion":{"value":"5","isActive":"1"},"Other":{"value":"p"}}})");
    Run(config.Init());
    EXPECT_TRUE(Logged(LogType::Log, "[ConfigLoader] 无 persistent 缓存，用包内 config.txt 起步"));
    // Clearing here leaves just the lines that SetNetInfo and the lookups write, so the warnings
    // below can be compared as a whole list.
    log->Clear();
    config.SetNetInfo(R"({"Setting":{"ServerVersion":{"value":"6"},"NOTICE_CHANNEL":{"value":"n"},"Other":{"value":"d"}}})");
    EXPECT_EQ(config.GetConfigInfo("Setting.ServerVersion.value"), "5");
    EXPECT_EQ(config.GetConfigNetInfo("Setting.ServerVersion.value"), "6");
    EXPECT_EQ(config.GetConfigInfo("Setting.ServerVersion.isActive"), "1") << "the package's member, absent downloaded";
    EXPECT_EQ(config.GetConfigInfo("Setting.NOTICE_CHANNEL.value"), "n") << "the package lacks it";
    EXPECT_EQ(config.GetConfigInfo("Setting.Other.value"), "d");
    // Exactly one warning: NOTICE_CHANNEL is absent from the package, and that does not count as a
    // mismatch.
    EXPECT_EQ(Lines(LogType::Warning),
              std::vector<std::string>{"[ConfigLoader] 远程 config 的 ServerVersion=6 与包内 5 不一致 → 以包内为准（包身份不跟热更走）"});
}

TEST_F(ConfigManagerTest, IdentityKeyNeedsTheNameToEndOrBeFollowedByADot) {
    struct Case { const char* key; bool identity; };
    // ServerVersion.value lacks the leading "Setting." and fails, and the match is case-sensitive.
    // ServerVersionX would pass under a plain prefix test.
    const Case cases[] = {
        {"Setting.ServerVersion", true},         {"Setting.ServerVersion.value", true},
        {"Setting.NOTICE_CHANNEL.isActive", true}, {"Setting.ServerVersionX.value", false},
        {"ServerVersion.value", false},          {"", false},
        {"Setting.serverversion.value", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConfigManager::IsPackageIdentityKey(c.key), c.identity) << c.key;
    // The order is compared too, so adding or moving an identity key means changing this line.
    EXPECT_EQ(ConfigManager::PackageIdentityKeys, (std::vector<std::string>{"ServerVersion", "NOTICE_CHANNEL"}));
}

TEST_F(ConfigManagerTest, StoredCopyUnder100BytesIsDeletedAndThePackageCopyServes) {
    const std::string package = R"({"Setting":{"A":{"value":"package"}}})";
    const std::string cached = R"({"Setting":{"A":{"value":"cached"}}})";
    struct Case { size_t bytes; bool used; };
    // The sizes sit on either side of the limit with the same cached content, so size alone
    // decides.
    for (const Case c : {Case{99, false}, Case{100, true}}) {
        SCOPED_TRACE(c.bytes);
        ConfigManager::ResetForTesting();
        log->Clear();
        // Both files are written again in each round, because Init deletes the stored one in the
        // 99-byte round.
        Write(Package("config.txt"), package);
        Write(Data("config.txt"), Padded(cached, c.bytes));
        auto& manager = ConfigManager::Instance();
        Run(manager.Init());
        EXPECT_EQ(manager.GetConfigInfo("Setting.A.value"), c.used ? "cached" : "package");
        EXPECT_EQ(std::filesystem::exists(Data("config.txt")), c.used);
        EXPECT_EQ(Logged(LogType::Warning, "[ConfigLoader] PersistentDataPath/config.txt 太小 (99 字节), 视为下载失败残留, 删掉重下"),
                  !c.used);
        if (c.used) {
            EXPECT_TRUE(Logged(LogType::Log, "[ConfigLoader] 读 PersistentDataPath/config.txt, 100 字节"));
        }
        // The package copy is read even when the stored copy serves, since identity settings are
        // looked up in it.
        EXPECT_TRUE(Logged(LogType::Log, "[ConfigLoader] 包内 config.txt 已读取, " + std::to_string(package.size()) + " 字节"));
    }
}

// One bad byte costs one character, not the file; a stored copy that does not parse at all gives
// way to the package copy instead of switching every setting off.
TEST_F(ConfigManagerTest, StoredCopyWithBadBytesIsReadAndOneThatDoesNotParseGivesWayToThePackage) {
    const std::string package = R"({"Setting":{"A":{"value":"package","isActive":"1"},"P":{"value":"p","isActive":"1"}}})";
    struct Case {
        const char* name;
        std::string stored;
        std::string valueOfA;  // in force after Init
        bool packageSettingOn;  // "P", which only the package copy has
        std::string warning;
    };
    const std::string note = std::string(100, 'n');  // over the 100-byte rule
    // Each bad byte gives one U+FFFD. In the second row a three-byte sequence is cut off by x
    // after two bytes, and the lone \x80 adds a third, hence the 3 in the warning. The last two
    // rows yield no object, so the package copy serves and P becomes visible.
    const Case cases[] = {
        {"one stray byte in a value", "{\"Setting\":{\"A\":{\"value\":\"caf\xE9\",\"isActive\":\"1\"}},\"note\":\"" + note + "\"}",
         "caf\xEF\xBF\xBD", false, "[MConfig] config.txt 含 1 个无效 UTF-8 字节, 已按 U+FFFD 读取"},
        {"a cut-off sequence and a stray continuation", "{\"Setting\":{\"A\":{\"value\":\"\xE4\xB8x\x80\",\"isActive\":\"1\"}},\"note\":\"" +
                                                          note + "\"}",
         "\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD", false, "[MConfig] config.txt 含 3 个无效 UTF-8 字节, 已按 U+FFFD 读取"},
        {"cut off mid-way", "{\"Setting\":{\"A\":{\"value\":\"cached\",\"isActive\":\"1\"}},\"note\":\"" + note, "package", true,
         "[ConfigLoader] PersistentDataPath/config.txt 解析失败, 改用包内 config.txt"},
        {"not an object", "[\"" + note + "\"]", "package", true,
         "[ConfigLoader] PersistentDataPath/config.txt 解析失败, 改用包内 config.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigManager::ResetForTesting();
        log->Clear();
        Write(Package("config.txt"), package);
        Write(Data("config.txt"), c.stored);
        auto& manager = ConfigManager::Instance();
        Run(manager.Init());
        EXPECT_EQ(manager.GetSettingValue("A"), c.valueOfA);
        EXPECT_EQ(manager.IsSettingActive("P"), c.packageSettingOn);
        EXPECT_TRUE(Logged(LogType::Warning, c.warning)) << c.warning;
        EXPECT_EQ(Read(Data("config.txt")), c.stored) << "the stored copy stays until an update replaces it";
    }
}

TEST_F(ConfigManagerTest, NoCopyAnywhereGivesAnEmptyConfigurationAndStartContinues) {
    int frames = Run(config.Init());
    EXPECT_GE(frames, 2) << "two requests, then one more frame";
    // NetInfo is set although nothing was read, so later lookups meet an empty table.
    // packageConfig stays unset, as there was no package copy to load.
    ASSERT_TRUE(config.NetInfo);
    EXPECT_TRUE(config.NetInfo->info.empty());
    EXPECT_FALSE(config.packageConfig);
    EXPECT_FALSE(config.IsSettingActive("APP_START_USER_AGREE"));
    EXPECT_TRUE(Logged(LogType::Log, "[ConfigLoader Start ]@" + Package("config.txt")));
    // Two errors in this order: the failed request, then the fallback to an empty table. The
    // failed package read is logged as a warning instead.
    auto errors = Lines(LogType::Error);
    ASSERT_EQ(errors.size(), 2u);
    // The text after the prefix depends on the request. With position 0, rfind can match at the
    // very start alone.
    EXPECT_EQ(errors[0].rfind("[ConfigLoader ERR ]=", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "[ConfigLoader] ⚠️ NetInfo 加载失败, 用空 MConfig 兜底");
    auto warnings = Lines(LogType::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].rfind("[ConfigLoader] 包内 config.txt 读取失败（编辑器 Play 属正常）: ", 0), 0u) << warnings[0];
}

TEST_F(ConfigManagerTest, MalformedDownloadIsSavedAsAnEmptyTableAndDroppedAtTheNextStart) {
    const std::string good = R"({"Setting":{"A":{"value":"v","isActive":"1"}},"Free":{"x":"y"}})";
    config.SetNetInfo(good);
    auto saved = Read(Data("config.txt"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->substr(0, 3), configtest::kBom) << "the stored copy keeps a byte-order mark";
    // Skips the three bytes of the mark and compares parsed values, so key order and spacing in
    // the stored text do not count.
    EXPECT_EQ(nlohmann::json::parse(saved->substr(3)), nlohmann::json::parse(good));

    // The bad text replaces the good table at once and is stored as {}. Three mark bytes and two
    // braces make the 5 bytes that the next start finds below the limit of 100.
    config.SetNetInfo("{oops");
    EXPECT_EQ(Read(Data("config.txt")), configtest::kBom + "{}");
    EXPECT_FALSE(config.GetConfigInfo("Setting.A.value"));

    // Plays the next start: a new manager, the file left on disk by the steps above, and now a
    // package copy to fall back on.
    ConfigManager::ResetForTesting();
    log->Clear();
    Write(Package("config.txt"), good);
    auto& next = ConfigManager::Instance();
    Run(next.Init());
    EXPECT_TRUE(Logged(LogType::Warning, "[ConfigLoader] PersistentDataPath/config.txt 太小 (5 字节), 视为下载失败残留, 删掉重下"));
    EXPECT_EQ(next.GetConfigInfo("Setting.A.value"), "v");
}

TEST_F(ConfigManagerTest, PackageCopyIsReadOnceAndAByteOrderMarkIsNotPartOfTheText) {
    Write(Package("config.txt"), configtest::kBom + R"({"Setting":{"A":{"value":"1"}}})");
    Run(config.LoadPackageConfig());
    ASSERT_TRUE(config.packageConfig);
    EXPECT_EQ(config.packageConfigRaw, R"({"Setting":{"A":{"value":"1"}}})");
    // Changing the file shows that the second call keeps the loaded table, as a new read would
    // give 2.
    Write(Package("config.txt"), R"({"Setting":{"A":{"value":"2"}}})");
    Run(config.LoadPackageConfig());
    EXPECT_EQ(config.packageConfig->GetInfo("Setting.A.value"), "1");
}

TEST_F(ConfigManagerTest, HugeOrDeepCopiesAreRefusedNotFatal) {
    // The brackets balance, so this is valid JSON of about 20,000 bytes, and its depth is the
    // reason to refuse it. No package copy exists to fall back on, which is why the result is an
    // empty table.
    std::string deep = "{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
    Write(Data("config.txt"), deep);
    Run(config.Init());
    ASSERT_TRUE(config.NetInfo);
    EXPECT_TRUE(config.NetInfo->info.empty());
    EXPECT_EQ(CountContaining("嵌套超过"), 1);

    ConfigManager::ResetForTesting();
    // 6 MiB of letters in a well-formed object, so here the size is the ground for refusal.
    Write(Data("config.txt"), "{\"a\":\"" + std::string(6u << 20, 'x') + "\"}");
    auto& next = ConfigManager::Instance();
    Run(next.Init());
    ASSERT_TRUE(next.NetInfo);
    EXPECT_TRUE(next.NetInfo->info.empty());
}

}  // namespace
