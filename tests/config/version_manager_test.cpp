/*
 * Checks how the version record in force is picked from the package's version.txt and the cached
 * copy, and what follows on disk and in the log. The fixture's helpers write the two copies and
 * some bundles, Run(Initialize()) makes the decision, and the tests then read the record, the
 * files and the captured log lines. The decision, the probe result and the override live in
 * process-wide state, so a test that plays several starts calls Restart() between them and fetches
 * Instance() again. Files outlive Restart(), which is how one start hands its result to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/env_override.h"
#include "base/game_settings.h"
#include "config/version_manager.h"
#include "config_fixture.h"
#include "engine/app/application.h"
#include "engine/bundle/bundle_writer.h"
#include "update/manifest_builder.h"
#include "res/path/path_helper.h"

using GameLogic::AppConst;
using GameLogic::EnvOverride;
using GameLogic::VersionManager;
using engine::LogType;

namespace {

// A version file with a marker telling which copy is in force.
std::string VersionText(const std::string& mark, const std::string& version, const std::string& resUrl = "http://res.example/",
                        const std::string& serverUrl = "http://login.example/", const std::string& packageVersion = "1.0") {
    // Joined as plain text, not through a JSON library, so the exact bytes are known: tests
    // compare files and log lines with this text, and an invalid UTF-8 byte in the mark gets
    // through unchanged. The mark is placed in the key as well, so AppConst::EncyptKey also shows
    // which copy won.
    return "{\"mark\":\"" + mark + "\",\"version\":\"" + version + "\",\"resUrl\":\"" + resUrl + "\",\"serverUrl\":\"" +
           serverUrl + "\",\"packageVersion\":\"" + packageVersion + "\",\"channel\":\"c\",\"EncyptKey\":\"key-" + mark + "\"}";
}

// Adds bundle files on both sides and a simulated restart to the shared config fixture. The
// package side lies under AppConst::StreamPath and is written through Package(), the downloaded
// side under AppConst::PersistentDataPath through Data().
class VersionManagerTest : public configtest::ConfigTest {
protected:
    // Bound once, when the fixture is constructed. A test that calls Restart() therefore takes a
    // new reference from Instance() instead of going on with this one.
    VersionManager& vm = VersionManager::Instance();

    // The package manifest as the release tools write it.
    void WritePackageBundles() {
        std::string error;
        std::filesystem::create_directories(AppConst::StreamPath);
        // The resource list is empty on purpose: the probe looks for files.resbk itself, so a
        // manifest without entries is enough to make the package's bundles count as readable.
        ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(ResUpdate::ResourceFiles{}, Package("files.resbk"), error)) << error;
    }
    // Two bundles and two other files. The second bundle sits a directory deeper and has an
    // upper-case extension, so a purge that reports 2 files must descend into subdirectories and
    // ignore case. The text files must survive it.
    void WriteDownloadedBundles() {
        Write(Data("lz4/ui.resbk"), "x");
        Write(Data("lzma/deep/Big.RESBK"), "x");
        Write(Data("config.txt"), "c");
        Write(Data("env_override.txt"), "{}");
    }
    // Turns false as soon as one bundle is missing. That both are gone after a purge is shown by
    // the count of 2 in the log line, or by separate checks on the two paths.
    bool DownloadedBundlesPresent() const {
        return std::filesystem::exists(Data("lz4/ui.resbk")) && std::filesystem::exists(Data("lzma/deep/Big.RESBK"));
    }
    // Plays the end of the process: what the manager holds in memory goes, including the
    // remembered probe result, while the files on disk stay for the next Initialize().
    static void Restart() { VersionManager::ResetForTesting(); }
};

// Runs one complete start per row and checks all its effects together: the record, the key, the
// bundles, the cache file and the log. A purge comes only with a reload, in the two rows where the
// package version is higher.
TEST_F(VersionManagerTest, DecisionTable) {
    struct Case {
        const char* name;
        std::string package;
        std::string cache;
        bool reload;
        bool purge;
        std::string reasonOrLog;  // the reload reason, or the log line of a kept cache
    };
    // An address in a private range. A package that carries one counts as a local test package and
    // wins over the cache even with a lower version.
    const std::string kLocal = "http://192.168.1.20:8080/";
    // The order of the checks shows in the rows. Empty versions come first, then a higher package
    // version, then the local package: 2.0 against 1.9 with a local address gives the
    // package-newer reason and a purge, while 1.0.1 against 1.0.5 gives the local reason and none.
    // Parts compare as numbers, so 1.0.10 beats 1.0.9, which a text comparison would reverse. For
    // equal versions resUrl is compared before serverUrl, and an empty package resUrl is not a
    // difference. Rows with an empty last field leave the reason unchecked.
    const Case cases[] = {
        {"cache version empty", VersionText("pkg", "1.0.1"), VersionText("cache", ""), true, false, "cacheVer 为空"},
        {"package version empty", VersionText("pkg", ""), VersionText("cache", "1.0.2"), false, false,
         "[DIAG-VersionMgr] APK 内 streamVer 为空, 保留 PersistentDataPath 缓存 version=1.0.2"},
        {"package newer, numerically", VersionText("pkg", "1.0.10"), VersionText("cache", "1.0.9"), true, true,
         "APK 内版本高于缓存 (1.0.10 > 1.0.9)"},
        {"local package not newer", VersionText("pkg", "1.0.1", "http://res.example/", kLocal),
         VersionText("cache", "1.0.5", "http://res.example/", "http://cache-login/"), true, false,
         "本地联调包（包内地址为本机/内网）→ 强制使用包内地址 [包内 version=1.0.1, 缓存 version=1.0.5, 包内 serverUrl=" + kLocal +
             ", 缓存 serverUrl=http://cache-login/]"},
        {"local by resUrl alone", VersionText("pkg", "1.0.5", "http://127.0.0.1/res/"), VersionText("cache", "1.0.5"), true,
         false, ""},
        {"local package newer takes the package-newer row", VersionText("pkg", "2.0", "http://res.example/", kLocal),
         VersionText("cache", "1.9"), true, true, "APK 内版本高于缓存 (2.0 > 1.9)"},
        {"cache newer, numerically", VersionText("pkg", "1.0.9"), VersionText("cache", "1.0.10"), false, false,
         "[DIAG-VersionMgr] 保留热更缓存 version=1.0.10, APK 内 version=1.0.9"},
        {"same version, other resUrl", VersionText("pkg", "1.0.3", "http://new-res/"), VersionText("cache", "1.0.3", "http://old-res/"),
         true, false, "version 一样但 resUrl 不一致 (http://new-res/ vs http://old-res/)"},
        {"same version, package resUrl empty, serverUrl equal", VersionText("pkg", "1.0.3", ""),
         VersionText("cache", "1.0.3", "http://old-res/"), false, false, ""},
        {"same version, other serverUrl", VersionText("pkg", "1.0.3", "", "http://s2/"),
         VersionText("cache", "1.0.3", "http://old-res/", "http://s1/"), true, false,
         "version 一样但 serverUrl 不一致 (http://s2/ vs http://s1/)"},
        {"everything equal", VersionText("pkg", "1.0.3"), VersionText("cache", "1.0.3"), false, false, ""},
        {"equal by value, other text", VersionText("pkg", "1.0"), VersionText("cache", "1.0.0"), false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the probe result of the previous row would still be remembered and the
        // bundles written below would not be looked at.
        Restart();
        log->Clear();
        // Both trees are emptied so that no bundle or version file of the previous row takes part
        // in this one.
        std::filesystem::remove_all(AppConst::StreamPath);
        std::filesystem::remove_all(AppConst::PersistentDataPath);
        // The package's bundles must be readable here, because an upgrade skips the purge when the
        // probe fails and the two purge rows would then keep their downloaded files.
        WritePackageBundles();
        WriteDownloadedBundles();
        Write(Package("version.txt"), c.package);
        Write(Data("version.txt"), c.cache);
        auto& vm = VersionManager::Instance();
        Run(vm.Initialize());

        EXPECT_EQ(vm.GetVersionInfo("mark"), c.reload ? "pkg" : "cache");
        // The key is a global that has to follow the record in force. A key from the other copy
        // would mean the two had come apart.
        EXPECT_EQ(AppConst::EncyptKey, c.reload ? "key-pkg" : "key-cache");
        EXPECT_EQ(DownloadedBundlesPresent(), !c.purge);
        EXPECT_TRUE(std::filesystem::exists(Data("config.txt")) && std::filesystem::exists(Data("env_override.txt")))
            << "only bundles are purged";
        // A reload for a newer package stores the package copy, or the same reload (and purge) would
        // come back at every start; any other reload leaves the cache file as it was.
        EXPECT_EQ(Read(Data("version.txt")), c.purge ? c.package : c.cache);
        // Exactly one line counts as forced, so a reload that logged its reason twice would fail
        // the row just like one that logged nothing.
        bool forced = CountContaining("[DIAG-VersionMgr] ⚠️ 强制覆盖缓存! 原因: ") == 1;
        EXPECT_EQ(forced, c.reload);
        if (c.reload && !c.reasonOrLog.empty()) {
            EXPECT_TRUE(Logged(LogType::Warning, "[DIAG-VersionMgr] ⚠️ 强制覆盖缓存! 原因: " + c.reasonOrLog));
        }
        if (c.reload) {
            EXPECT_TRUE(Logged(LogType::Log, "[VersionLoader 强制重读 Stream ]@" + Package("version.txt")));
        }
        if (!c.reload && !c.reasonOrLog.empty()) {
            EXPECT_EQ(CountContaining(c.reasonOrLog), 1);
        }
        if (c.purge) {
            EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 已清空热更缓存 2 个文件, 回落到包内资源。原因: " + c.reasonOrLog));
        }
        // Checked for kept and reloaded rows alike: the version handed to PathHelper has to be the
        // one that came out of the decision, not the one that was read first.
        EXPECT_EQ(ResMgr::PathHelper::lastValidatedVersion(), vm.GetLocalVersion());
    }
}

// With no cached copy there is nothing to compare, so the package copy becomes both the record in
// force and the stream record. The byte order mark in front of it must not disturb parsing, and no
// version.txt may appear in the data directory.
TEST_F(VersionManagerTest, FirstStartLoadsThePackageCopyAndWritesNoCache) {
    Write(Package("version.txt"), configtest::kBom + VersionText("pkg", "1.2.3"));
    Run(vm.Initialize());
    EXPECT_EQ(vm.GetLocalVersion(), "1.2.3");
    EXPECT_EQ(vm.GetStreamInfo("mark"), "pkg");
    EXPECT_EQ(vm.StreamVersion(), "1.2.3");
    EXPECT_EQ(vm.StreamServerUrl(), "http://login.example/");
    EXPECT_EQ(vm.StreamResUrl(), "http://res.example/");
    EXPECT_FALSE(vm.IsLocalPack());
    EXPECT_EQ(AppConst::EncyptKey, "key-pkg");
    EXPECT_FALSE(std::filesystem::exists(Data("version.txt")));
    EXPECT_TRUE(Logged(LogType::Log, "[VersionLoader Start ]@" + Package("version.txt")));
    std::string logged = VersionText("pkg", "1.2.3");
    // Replaces the 7 characters of the key value only, so the expected log line is the file text
    // with *** in place of the key and without the byte order mark.
    logged.replace(logged.find("key-pkg"), 7, "***");
    EXPECT_TRUE(Logged(LogType::Log, "[VersionLoader OK ]=" + logged)) << "the bundle key never reaches the log";
    EXPECT_EQ(CountContaining("key-pkg"), 0);
    EXPECT_TRUE(log->Contains("  来源       包内 StreamingAssets（无缓存，首次加载）  " + Package("version.txt")));
}

// With neither copy readable, Initialize() still finishes and leaves the record empty. Three
// errors come in a fixed order: the failed read, the loader's error, and the connection report,
// which is raised to an error because no address is known.
TEST_F(VersionManagerTest, NoVersionFileAnywhereLeavesNoRecordAndSaysSo) {
    Run(vm.Initialize());
    EXPECT_FALSE(vm.VersionInfo);
    EXPECT_FALSE(vm.GetLocalVersion());
    EXPECT_FALSE(vm.StreamVersion());
    auto errors = Lines(LogType::Error);
    ASSERT_EQ(errors.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix is left open and printed if the check fails.
    EXPECT_EQ(errors[0].rfind("[DIAG-VersionMgr] ❌ WWW 读 StreamPath 失败: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("[VersionLoader ERR ]=", 0), 0u) << errors[1];
    EXPECT_NE(errors[2].find("  来源       读取失败：既没有 PersistentDataPath 缓存，包内也读不到  " + Package("version.txt")),
              std::string::npos);
    // Without a record the package version is absent. Absent equals absent, and a given version
    // differs from it.
    EXPECT_TRUE(VersionManager::CheckPackageVersionSame(std::nullopt));
    EXPECT_FALSE(VersionManager::CheckPackageVersionSame("1.0"));
}

// Equal versions and addresses keep the cache in force, and a kept cache is rewritten without its
// mark. The second start finds the rewritten file, so it must neither warn nor change it again.
TEST_F(VersionManagerTest, ByteOrderMarkOfTheCacheIsWrittenAwayOnce) {
    Write(Package("version.txt"), VersionText("pkg", "1.0.3"));
    Write(Data("version.txt"), configtest::kBom + VersionText("cache", "1.0.3"));
    Run(vm.Initialize());
    EXPECT_EQ(vm.GetVersionInfo("mark"), "cache");
    EXPECT_TRUE(Logged(LogType::Warning, "[DIAG-VersionMgr] PersistentDataPath 缓存含 UTF-8 BOM, 重写为无 BOM"));
    EXPECT_EQ(Read(Data("version.txt")), VersionText("cache", "1.0.3"));

    Restart();
    log->Clear();
    auto& again = VersionManager::Instance();
    Run(again.Initialize());
    EXPECT_EQ(CountContaining("BOM"), 0);
    EXPECT_EQ(Read(Data("version.txt")), VersionText("cache", "1.0.3"));
}

// The package is newer but its bundles cannot be read, so purging would leave nothing to load. The
// result is mixed: the record comes from the package, while its version stays at the cache's
// 1.0.9, because the bundles on disk still belong to that version.
TEST_F(VersionManagerTest, UnreadablePackageBundlesKeepTheDownloadedOnesAndTheirVersion) {
    // No package manifest bundle: the probe says the package's own bundles are unusable.
    WriteDownloadedBundles();
    Write(Package("version.txt"), VersionText("pkg", "1.0.10"));
    Write(Data("version.txt"), configtest::kBom + VersionText("cache", "1.0.9"));
    Run(vm.Initialize());
    const std::string reason = "APK 内版本高于缓存 (1.0.10 > 1.0.9)";
    EXPECT_TRUE(DownloadedBundlesPresent());
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 包内资源探测: 读不到 " + Package("files.resbk") + " → 按「包内不可用」处理"));
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 包内 AB 读不到, 跳过清空热更缓存 (" + reason +
                                             ") —— 保留旧缓存, 由热更按 CRC 覆盖"));
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 包内资源不可读，保留已更新缓存版本 1.0.9，包内版本 1.0.10，避免重复更新"));
    EXPECT_EQ(vm.GetLocalVersion(), "1.0.9");
    EXPECT_EQ(vm.GetVersionInfo("mark"), "pkg");
    // The stream record keeps the package's true version. Only the record in force is set back to
    // 1.0.9.
    EXPECT_EQ(vm.GetStreamInfo("version"), "1.0.10");
    std::string expected = VersionText("pkg", "1.0.10");
    // The first match is the version field, so its 6 characters become 1.0.9 and packageVersion is
    // left alone. The byte order mark stays here, unlike in a kept cache, which is rewritten
    // without it.
    expected.replace(expected.find("1.0.10"), 6, "1.0.9");
    EXPECT_EQ(Read(Data("version.txt")), configtest::kBom + expected) << "the package text with the cache's version, mark kept";
}

// A package made the way releases are made: the probe must find its bundles readable, the upgrade
// must purge what was downloaded for the older version, and the next start must not do it again.
TEST_F(VersionManagerTest, UpgradeToAReleasedPackagePurgesOnceAndStoresTheNewVersion) {
    const std::string tool = configtest::BuiltTool("kvbpack");
    if (tool.empty()) GTEST_SKIP() << "kvbpack is not built";
    const std::string out = (root.path() / "kvbpack.txt").string();
    // The tool's output goes to a file so that a failed run can show it in the assertion message.
    // The assertion ends the test at once, since the later checks need a complete package.
    ASSERT_EQ(configtest::RunTool(tool, "release --out " + packageDir() + " --version 1.0.1 --package-version 1.0.0 "
                                  "--res-url http://res.example/ --server-url http://login.example/ "
                                  "--setting APP_START_USER_AGREE=0 " + configtest::SourceDir() + "/examples/demo", out), 0)
        << testsupport::ReadFile(out);
    ASSERT_TRUE(std::filesystem::exists(Package("files.resbk")));
    // Addresses and packageVersion equal those given to the tool, so the version alone, 1.0.1
    // against 1.0.0, can cause the reload.
    const std::string cache = VersionText("cache", "1.0.0", "http://res.example/", "http://login.example/", "1.0.0");
    Write(Data("version.txt"), cache);
    WriteDownloadedBundles();

    Run(vm.Initialize());
    const std::string reason = "APK 内版本高于缓存 (1.0.1 > 1.0.0)";
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 包内资源探测: 可读 " + Package("files.resbk") + " → 「包内版本更高就不更新」可用"));
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 已清空热更缓存 2 个文件, 回落到包内资源。原因: " + reason));
    EXPECT_FALSE(std::filesystem::exists(Data("lz4/ui.resbk")));
    EXPECT_FALSE(std::filesystem::exists(Data("lzma/deep/Big.RESBK")));
    EXPECT_TRUE(std::filesystem::exists(Data("config.txt"))) << "only bundles go";
    EXPECT_EQ(vm.GetLocalVersion(), "1.0.1");
    EXPECT_EQ(Read(Data("version.txt")), Read(Package("version.txt"))) << "the package copy is the cache now";

    // Bundles downloaded for 1.0.1 after the upgrade must survive the next start.
    Write(Data("lz4/ui.resbk"), "downloaded for 1.0.1");
    Restart();
    log->Clear();
    auto& next = VersionManager::Instance();
    Run(next.Initialize());
    EXPECT_EQ(CountContaining("强制覆盖缓存"), 0);
    EXPECT_EQ(CountContaining("已清空热更缓存"), 0);
    EXPECT_TRUE(std::filesystem::exists(Data("lz4/ui.resbk")));
    EXPECT_EQ(next.GetLocalVersion(), "1.0.1");
}

// A stray byte in either copy must not hand the decision to the other copy.
TEST_F(VersionManagerTest, ABadByteInEitherCopyDoesNotChangeWhichCopyWins) {
    struct Case { const char* name; std::string package, cache, mark; };
    // The byte E9 followed by a quote is not valid UTF-8 and is read as U+FFFD, which is EF BF BD
    // in the expected mark. If such a copy were rejected, the other mark would win. There is no
    // package manifest here, so the first row still keeps version 1.0.9, and the mark is what
    // identifies the winner.
    const Case cases[] = {
        {"in the newer package", VersionText("pkg\xE9", "1.0.10"), VersionText("cache", "1.0.9"), "pkg\xEF\xBF\xBD"},
        {"in the newer cache", VersionText("pkg", "1.0.9"), VersionText("cache\xE9", "1.0.10"), "cache\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        log->Clear();
        std::filesystem::remove_all(AppConst::PersistentDataPath);
        Write(Package("version.txt"), c.package);
        Write(Data("version.txt"), c.cache);
        auto& manager = VersionManager::Instance();
        Run(manager.Initialize());
        EXPECT_EQ(manager.GetVersionInfo("mark"), c.mark);
        // The mark is in the bundle key too: two bad bytes.
        EXPECT_GE(CountContaining("[VersionManager] version.txt 含 2 个无效 UTF-8 字节, 已按 U+FFFD 读取"), 1);
    }
}

// CanUseBuiltinRes() probes on its first call and then repeats that answer, so one process cannot
// change its mind halfway through a start. ProbeBuiltinRes() looks at the disk again whenever it
// is called.
TEST_F(VersionManagerTest, ProbeRunsOncePerProcess) {
    WritePackageBundles();
    EXPECT_TRUE(vm.CanUseBuiltinRes());
    EXPECT_TRUE(Logged(LogType::Warning, "[VersionManager] 包内资源探测: 可读 " + Package("files.resbk") + " → 「包内版本更高就不更新」可用"));
    std::filesystem::remove(Package("files.resbk"));
    EXPECT_TRUE(vm.CanUseBuiltinRes());
    EXPECT_EQ(CountContaining("包内资源探测"), 1);
    EXPECT_TRUE(vm.ProbeBuiltinRes() == false) << "a fresh probe sees the file gone";
}

// The versions are equal, but the package's addresses are private, so its record replaces the
// cache. The override then covers serverUrl only and gains a closing slash, while resUrl still
// comes from the package. The pack goes on counting as local, whatever the override says.
TEST_F(VersionManagerTest, OverrideIsAppliedAndTheEndpointsAreLogged) {
    Write(Package("version.txt"), VersionText("pkg", "1.0.3", "http://10.1.2.3/res/", "http://10.1.2.3:9000/"));
    Write(Data("version.txt"), VersionText("cache", "1.0.3"));
    Write(Data("env_override.txt"), R"({"serverUrl":"http://qa.example/login"})");
    Run(vm.Initialize());
    EXPECT_EQ(vm.GetVersionInfo("serverUrl"), "http://qa.example/login/");
    EXPECT_EQ(vm.GetVersionInfo("resUrl"), "http://10.1.2.3/res/");
    EXPECT_TRUE(vm.IsLocalPack());
    // The report prints the data directory as an absolute path, so the expected text has to be
    // built the same way.
    std::string persistent = std::filesystem::absolute(AppConst::PersistentDataPath).string();
    const std::string expected =
        "[Version] ===== 本次启动连接 =====\n"
        "  serverUrl  http://qa.example/login/   ← env_override 覆盖\n"
        "  resUrl     http://10.1.2.3/res/\n"
        "  资源根     http://10.1.2.3/res/Android/\n"
        "  version 1.0.3   packageVersion 1.0   channel c\n"
        "  来源       包内 StreamingAssets（版本更高 / resUrl 不同，覆盖了缓存）  " + Package("version.txt") + "\n"
        "  类型       本地联调包（强制用包内地址，服务器只影响资源版本号）\n"
        "  注意       env_override.txt 优先级最高，已覆盖本地联调地址；不需要时请在 GM 面板清除\n"
        "  platform Android   persistent " + persistent;
    EXPECT_TRUE(Logged(LogType::Log, expected));

    // SaveVersion stores the version, and the record's own address rather than the override's.
    vm.SaveVersion("1.0.4");
    // A missing file is parsed as an empty object, so the checks below fail with a plain mismatch
    // instead of an exception. The mark was still "cache" on disk before the save: SaveVersion
    // writes the whole record in force, not just a new version into the old text.
    auto saved = nlohmann::json::parse(Read(Data("version.txt")).value_or("{}"));
    EXPECT_EQ(saved["version"], "1.0.4");
    EXPECT_EQ(saved["serverUrl"], "http://10.1.2.3:9000/");
    EXPECT_EQ(saved["mark"], "pkg");
    EXPECT_EQ(vm.GetVersionInfo("serverUrl"), "http://qa.example/login/") << "still in force for this run";
}

// The override has the highest priority while its file exists and leaves nothing behind: not in
// the cached version.txt after updates, not when the resource update announces its own address.
TEST_F(VersionManagerTest, TheOverrideLeavesNoTraceOnceItsFileIsGone) {
    struct Case {
        const char* name;
        std::string override;
        std::optional<std::string> announcedServerUrl;  // what the resource update sets, if anything
        std::string serverUrlAfter;                     // in force at the start after the file is gone
        std::string resUrlAfter;
    };
    // The announced address goes into the record under the override. It stays hidden while the
    // override file exists and shows at the start after that file is gone. With nothing announced
    // the cache's own address returns, and resUrl returns to the cache's value in all three rows.
    const Case cases[] = {
        {"both addresses, nothing announced", R"({"resUrl":"http://qa-res/","serverUrl":"http://qa-login/"})", std::nullopt,
         "http://cache-login/", "http://cache-res/"},
        {"both addresses, the server announces one", R"({"resUrl":"http://qa-res/","serverUrl":"http://qa-login/"})",
         "http://announced-login/", "http://announced-login/", "http://cache-res/"},
        {"only serverUrl", R"({"serverUrl":"http://qa-login/"})", "http://announced-login/", "http://announced-login/",
         "http://cache-res/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        log->Clear();
        std::filesystem::remove_all(AppConst::StreamPath);
        std::filesystem::remove_all(AppConst::PersistentDataPath);
        // The cache is newer than the package, so it stays in force at every start.
        Write(Package("version.txt"), VersionText("pkg", "1.0.3", "http://pkg-res/", "http://pkg-login/"));
        Write(Data("version.txt"), VersionText("cache", "1.0.5", "http://cache-res/", "http://cache-login/"));
        Write(Data("env_override.txt"), c.override);
        auto& first = VersionManager::Instance();
        Run(first.Initialize());
        // Parsed only to learn whether the row overrides resUrl. In the last row it does not, and
        // the cache's resUrl stays visible beside the overridden serverUrl.
        const auto overrideJson = nlohmann::json::parse(c.override);
        EXPECT_EQ(first.GetVersionInfo("serverUrl"), "http://qa-login/");
        EXPECT_EQ(first.GetVersionInfo("resUrl"), overrideJson.contains("resUrl") ? "http://qa-res/" : "http://cache-res/");

        // What the resource update does on success: the announced address, then the new version.
        if (c.announcedServerUrl) first.SetInfo("serverUrl", *c.announcedServerUrl);
        EXPECT_EQ(first.GetVersionInfo("serverUrl"), "http://qa-login/") << "the override keeps the highest priority";
        first.SaveVersion("1.0.6");
        const std::string stored = Read(Data("version.txt")).value_or("");
        // Both override addresses contain "qa-" and no other address does, so one search covers
        // them both.
        EXPECT_EQ(stored.find("qa-"), std::string::npos) << stored;
        EXPECT_EQ(GameLogic::Version(stored).GetInfo("version"), "1.0.6");

        // Removed before the next Initialize(), which is when the override is read. Version 1.0.6
        // still beats the package's 1.0.3, so the addresses checked below come from the saved
        // cache.
        std::filesystem::remove(Data("env_override.txt"));
        Restart();
        auto& next = VersionManager::Instance();
        Run(next.Initialize());
        EXPECT_EQ(next.GetLocalVersion(), "1.0.6");
        EXPECT_EQ(next.GetVersionInfo("serverUrl"), c.serverUrlAfter);
        EXPECT_EQ(next.GetVersionInfo("resUrl"), c.resUrlAfter);
        // This is static state outside the manager, so it could outlive the file. A start without
        // an override has to leave it empty.
        EXPECT_FALSE(EnvOverride::AppliedServerUrl);
    }
}

// Both copies lack resUrl. A development build raises its full report to an error, and a release
// build logs one line without addresses. The copies are identical, so no reload reason mixes with
// the one expected error.
TEST_F(VersionManagerTest, MissingAddressIsAnErrorInEveryBuild) {
    for (bool dev : {true, false}) {
        SCOPED_TRACE(dev);
        Restart();
        log->Clear();
        // Set before Initialize(), since the build type decides which form of the message is
        // logged. The loop ends with the release setting, and its log switches stay on for the
        // check after the loop.
        engine::Application::setDevelopmentBuild(dev);
        GameLogic::GameSettings::ApplyBuildTypeSwitches(dev);  // a release build logs errors only, and no shell lines
        Write(Data("version.txt"), R"({"version":"1.0","serverUrl":"http://s/"})");
        Write(Package("version.txt"), R"({"version":"1.0","serverUrl":"http://s/"})");
        Run(VersionManager::Instance().Initialize());
        auto errors = Lines(LogType::Error);
        ASSERT_EQ(errors.size(), 1u);
        if (dev) {
            EXPECT_EQ(errors[0].rfind("[Version] ===== 本次启动连接 =====\n  serverUrl  http://s/\n  resUrl     (空)\n  资源根     (空)\n", 0), 0u)
                << errors[0];
            EXPECT_NE(errors[0].find("\n  类型       正式包\n"), std::string::npos);
        } else {
            EXPECT_EQ(errors[0], "[Version] version.txt 缺 serverUrl 或 resUrl，登录/更新会失败（非开发版包，不打印地址）");
        }
    }
    log->Clear();
    engine::Application::setDevelopmentBuild(false);
    Write(Data("version.txt"), VersionText("cache", "1.0"));
    Write(Package("version.txt"), VersionText("cache", "1.0"));
    Restart();
    Run(VersionManager::Instance().Initialize());
    EXPECT_EQ(CountContaining("[Version]"), 0) << "a release build with both addresses prints none";
}

TEST_F(VersionManagerTest, SaveVersionKeepsTheByteOrderMarkExactlyWhenTheFileHadOne) {
    for (bool bom : {true, false}) {
        SCOPED_TRACE(bom);
        Restart();
        auto& manager = VersionManager::Instance();
        Write(Package("version.txt"), VersionText("pkg", "1.0"));
        Write(Data("version.txt"), (bom ? configtest::kBom : "") + VersionText("pkg", "1.0"));
        Run(manager.Initialize());  // a marked cache is rewritten without the mark here
        // The start above has just removed the mark, so the file is written again with it.
        // SaveVersion therefore has to look at the file as it is when saving, not at what
        // Initialize() found.
        Write(Data("version.txt"), (bom ? configtest::kBom : "") + VersionText("pkg", "1.0"));
        manager.SaveVersion("1.1");
        // The comparison is byte for byte: the version changes from 1.0 to 1.1 and the order and
        // spacing of the other fields stay as they were.
        std::string expected = VersionText("pkg", "1.1");
        EXPECT_EQ(Read(Data("version.txt")), (bom ? configtest::kBom : "") + expected);
    }
}

TEST_F(VersionManagerTest, IsPrivateHost) {
    struct Case { std::optional<std::string> url; bool priv; };
    // Rows sit on both sides of the range limits: 172.15 is outside and 172.16 and 172.31 are
    // inside, 192.168 is inside and 192.169 is not. User info before the host is skipped and
    // localhost matches in upper case, but only as the whole host name. A missing http scheme, a
    // part above 255, three parts instead of four, a port that is no number and an IPv6 loopback
    // address all give false.
    const Case cases[] = {
        {"http://172.15.0.1/", false},       {"http://172.31.255.1/x", true}, {"http://172.16.0.1", true},
        {"http://10.1.2.3:80/", true},       {"https://LOCALHOST:8443/a", true}, {"http://127.0.0.1/", true},
        {"http://192.168.0.1/", true},       {"http://192.169.0.1/", false},  {"http://8.8.8.8/", false},
        {"http://user:pw@10.0.0.1/", true},  {"http://[::1]/", false},        {"http://example.com/", false},
        {"10.1.2.3", false},                 {"/local/path", false},          {"", false},
        {std::nullopt, false},               {"http://10.0.0.256/", false},   {"http://10.0.0/", false},
        {"http://10.0.0.1:port/", false},    {"mailto:a@10.0.0.1", false},    {"http://localhost.example/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionManager::IsPrivateHost(c.url), c.priv) << c.url.value_or("(absent)");
}

TEST_F(VersionManagerTest, VersionComparisons) {
    struct Case { std::optional<std::string> a, b; int where, order; };
    // The first number is the 1-based position of the first differing part: 1.2.10 against 1.2.9
    // gives 3. It is 0 for full equality and -1 when no common part decides, because a part is
    // unreadable or one version is shorter. The second is the sign of the comparison, where
    // missing parts count as 0, so 1.2 equals 1.2.0 but is below 1.2.1. An unreadable part stops
    // the comparison at 0 unless an earlier part has decided, as in 2.x against 1.5. 2147483648 no
    // longer fits a 32-bit int and counts as unreadable.
    const Case cases[] = {
        {"1.2.3", "1.2.3", 0, 0},   {"1.2.3", "1.3.0", 2, -1},  {"1.2.3", "2.2.3", 1, -1},
        {"1.2", "1.2.0", -1, 0},    {"1.a.3", "1.2.3", -1, 0},  {"1.2.a", "1.3.b", 2, -1},
        {"1.2.10", "1.2.9", 3, 1},  {"1.10", "1.9", 2, 1},      {"1.2", "1.2.1", -1, -1},
        {"1.x.5", "1.2.3", -1, 0},  {"2.x", "1.5", 1, 1},      {std::nullopt, "1", -1, 0},
        {"", "1", -1, 0},           {" 1 . +2", "1.2", 0, 0},   {"1.2147483648", "1.0", -1, 0},
        {"1..2", "1.0.2", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.value_or("(absent)") + " vs " + c.b.value_or("(absent)"));
        EXPECT_EQ(VersionManager::VersionCompare(c.a, c.b), c.where);
        EXPECT_EQ(VersionManager::CompareVersionValue(c.a, c.b), c.order);
    }
}

TEST_F(VersionManagerTest, CheckPackageVersionSameAndTheOverrideCalls) {
    // The record is set by hand, without Initialize(), and has no packageVersion, so the first
    // comparison is against an absent value.
    vm.VersionInfo = std::make_shared<GameLogic::Version>(std::string(R"({"version":"1"})"));
    EXPECT_TRUE(VersionManager::CheckPackageVersionSame(std::nullopt));
    EXPECT_FALSE(VersionManager::CheckPackageVersionSame("1.0"));
    vm.SetInfo("packageVersion", "1.0");
    EXPECT_TRUE(VersionManager::CheckPackageVersionSame("1.0"));
    // Package versions are compared as text, not by value, so 1.0.0 is a different package
    // although it ranks equal to 1.0 in the version comparison.
    EXPECT_FALSE(VersionManager::CheckPackageVersionSame("1.0.0"));
    EXPECT_FALSE(VersionManager::CheckPackageVersionSame(std::nullopt));

    // A rejected address is reported through the return value and an error line. An absent second
    // address is accepted, as the next call shows, so one address can be overridden alone.
    EXPECT_FALSE(vm.SetEnvOverride("ftp://x", std::nullopt));
    EXPECT_TRUE(Logged(LogType::Error, "[EnvOverride] 写入失败: 资源地址必须是 http:// 或 https:// 开头"));
    EXPECT_TRUE(vm.SetEnvOverride("http://a", std::nullopt));
    EXPECT_NE(Read(Data("env_override.txt")).value_or("").find("\"note\": \"GM 面板\""), std::string::npos);
    EXPECT_EQ(vm.GetEnvOverride(), EnvOverride::Describe());
    EXPECT_TRUE(vm.ClearEnvOverride());
    EXPECT_FALSE(std::filesystem::exists(Data("env_override.txt")));
}

}  // namespace
