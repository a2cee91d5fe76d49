/*
 * Runs the package check from start to end against a local server and looks at the states the
 * callback receives, the resulting Info and the log. A test sets up the installed package, then
 * the server's version file, then calls Begin and steps the engine until a state arrives. A check
 * ends either in NeedUpdateApp, which keeps the callback for the player's answer, or in Success,
 * which drops it. A version file that is missing or unusable also leads to Success, so the log is
 * what tells these cases apart.
 */
#include "pkgupdate/pkgupdate_fixture.h"

#include "platform/java/registry.h"

namespace pkgtest {
namespace {

using engine::LogType;

TEST_F(PkgUpdateTest, NewerVersionCodeWithAnAddressIsOfferedAndForcedByDefault) {
    InitPackage("1.0");
    UseServer();
    ServePackage("1.0", 120, "/pkg/game.apk");  // same text: the codes decide
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    // Half a second more is run after the offer, so that a state wrongly sent behind it would show
    // up in the exact list below.
    engine->StepSeconds(0.5);
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::NeedUpdateApp}));
    EXPECT_FALSE(seen[0].isFinish);
    EXPECT_FALSE(seen[1].isFinish);
    const auto& info = manager()->Info();
    EXPECT_TRUE(info.NeedUpdate);
    EXPECT_TRUE(info.ForceUpdate);
    // The installed code is 119 and the served one 120, so the codes alone make this an update
    // although both texts are 1.0.
    EXPECT_EQ(info.LocalVersionCode, 119);
    EXPECT_EQ(info.RemoteVersionCode, 120);
    EXPECT_EQ(info.LocalPackageVersion, "1.0");
    EXPECT_EQ(info.UpdateLog, "fixes");
    EXPECT_EQ(info.ApkUrl, server.url("/pkg/game.apk"));
    EXPECT_TRUE(manager()->hasCallback());  // the offer is not the end: the controller answers it
    EXPECT_TRUE(Logged(LogType::Log, "[GameUpdate] 本地 packageVersion=1.0 versionCode=119 | 线上 packageVersion=1.0 "
                                     "apkVersionCode=120 | 需要换包=True force=True url=" + server.url("/pkg/game.apk")));
}

TEST_F(PkgUpdateTest, ForceUpdateValuesMakeTheOfferForcedOrOptional) {
    InitPackage("1.0");
    UseServer();
    struct Case { const char* member; bool force; };
    // Each member is a piece of JSON with its own leading comma, added to the served file; the
    // empty one leaves forceUpdate out. Absent and empty values force the update, while 0 and
    // false, written without quotes, make it optional.
    const Case cases[] = {{"", true}, {",\"forceUpdate\":0", false}, {",\"forceUpdate\":false", false},
                          {",\"forceUpdate\":\"1\"", true}, {",\"forceUpdate\":\"TRUE\"", true}, {",\"forceUpdate\":\"\"", true}};
    for (const Case& c : cases) {
        ServePackage("1.1", 120, "/pkg/game.apk", c.member);
        // The offer of the previous row was left unanswered; a new check simply takes its place.
        Begin();
        ASSERT_TRUE(RunToState(State::NeedUpdateApp)) << c.member;
        EXPECT_EQ(manager()->Info().ForceUpdate, c.force) << c.member;
    }
}

TEST_F(PkgUpdateTest, NoChangeEndsAsSuccess) {
    InitPackage("1.0");
    UseServer();
    struct Case { const char* name; std::string text; };
    // Each row fails the need for a different reason. The quoted "100" is read as 100, which is
    // below 119. "12x" is read as 0, so the texts decide, and 1.0 equals 1.0. Without a code and
    // an address, a differing text is not enough.
    const Case cases[] = {
        {"same code, other text", "{\"packageVersion\":\"2.0\",\"apkVersionCode\":119,\"apkUrl\":\"http://cdn.example/a.apk\"}"},
        {"older code", "{\"packageVersion\":\"2.0\",\"apkVersionCode\":\"100\",\"apkUrl\":\"http://cdn.example/a.apk\"}"},
        {"no code, other text, no address", "{\"packageVersion\":\"1.1\"}"},
        {"code not an integer, same text", "{\"packageVersion\":\"1.0\",\"apkVersionCode\":\"12x\",\"apkUrl\":\"http://cdn.example/a.apk\"}"},
        {"nothing about packages", "{\"version\":\"1.0.3\"}"},
    };
    for (const Case& c : cases) {
        ServeVersion(c.text);
        // The log is emptied for each row, so an error from an earlier row cannot fail a later
        // one.
        log->Clear();
        Begin();
        ASSERT_TRUE(RunToFinish()) << c.name;
        // The exact list works in a loop because Begin starts each check with an empty record of
        // states.
        EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::Success})) << c.name;
        EXPECT_FALSE(manager()->Info().NeedUpdate) << c.name;
        // Success alone would not prove the case, because a needed change without an address ends
        // in the same state but logs an error.
        EXPECT_TRUE(log->texts(LogType::Error).empty()) << c.name;
        EXPECT_FALSE(manager()->hasCallback()) << c.name;  // dropped with the finishing state
    }
}

TEST_F(PkgUpdateTest, NeededChangeWithoutAnAddressGoesOnAsNoChange) {
    InitPackage("1.0");
    UseServer();
    // 120 is newer than 119, so the change is needed, yet there is nowhere to fetch it from.
    ServePackage("1.0", 120, "");
    Begin();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::Success}));
    // NeedUpdate stays true although the check ended as Success, so Info must not be read as "an
    // offer was made".
    EXPECT_TRUE(manager()->Info().NeedUpdate);
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] 需要换包但没有配下载地址（apkUrl/iosUrl），按「不换包」继续"));
}

TEST_F(PkgUpdateTest, AVersionFileThatCannotBeUsedSkipsTheCheck) {
    InitPackage("1.0");
    UseServer();
    // The common start of two expected warnings. Logged accepts a part of a message, so the text
    // that follows " err=" need not be known here.
    const std::string unreadable = "[GameUpdate] 读 version.txt 失败，跳过换包检查: " + server.url("/Android/version.txt");
    struct Case { const char* name; std::string text; int status; std::string warning; };
    const Case cases[] = {
        {"error status", "{\"packageVersion\":\"9\"}", 500, unreadable + " err="},
        {"empty", "", 200, unreadable},
        {"not json", "packageVersion=9", 200, "[GameUpdate] version.txt 解析失败，跳过换包检查: packageVersion=9"},
        {"not an object", "[1,2]", 200, "[GameUpdate] version.txt 解析失败，跳过换包检查: [1,2]"},
    };
    for (const Case& c : cases) {
        ServeVersion(c.text, c.status);
        log->Clear();
        Begin();
        ASSERT_TRUE(RunToFinish()) << c.name;
        EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::Success})) << c.name;
        EXPECT_TRUE(Logged(LogType::Warning, c.warning)) << c.name;
    }
}

TEST_F(PkgUpdateTest, AnUnreachableServerSkipsTheCheckNamingTheError) {
    InitPackage("1.0");
    // Takes the place of UseServer: the address points to a loopback port where nothing listens,
    // so the connection itself fails and no HTTP status exists.
    GameLogic::VersionManager::Instance().SetInfo("resUrl", "http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/");
    Begin();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::Success}));
    auto warnings = log->texts(LogType::Warning);
    bool found = false;
    // Both parts must be found in the same warning, with the port and path between them, so the
    // warnings are searched one by one. The comparison with 0 ties the first part to the start of
    // the message.
    for (auto& w : warnings) found |= w.find("[GameUpdate] 读 version.txt 失败，跳过换包检查: http://127.0.0.1:") == 0 && w.find(" err=") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(PkgUpdateTest, NoResourceAddressSkipsTheCheck) {
    InitPackage("1.0");
    // Set after InitPackage, so that the emptied address is the one the check reads.
    GameLogic::VersionManager::Instance().SetInfo("resUrl", "");
    Begin();
    ASSERT_TRUE(RunToFinish());
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::Success}));
    EXPECT_TRUE(Logged(LogType::Error, "[GameUpdate] resUrl 为空，跳过整包检查"));
}

TEST_F(PkgUpdateTest, TheBundleKeyOfAnUnreadableVersionFileNeverReachesTheLog) {
    InitPackage("1.0");
    UseServer();
    // The text breaks off after the colon, so it cannot be parsed. Other unparsable files are
    // quoted in this warning, which is how the key could get into the log.
    ServeVersion("{\"EncyptKey\":\"s3cr3t-key\",\"packageVersion\":");
    Begin();
    ASSERT_TRUE(RunToFinish());
    EXPECT_TRUE(Logged(LogType::Warning, "[GameUpdate] version.txt 解析失败，跳过换包检查: "));
    // Counts over the whole log, so the key must be absent from every message and not just from
    // the warning above.
    EXPECT_EQ(CountLogged("s3cr3t-key"), 0);
}

TEST_F(PkgUpdateTest, ADevelopmentPackageDecidesItsOwnPackageUpdate) {
    // A private resource address in the package makes it a development package.
    InitPackage("1.0", server.url("/"), ",\"apkVersionCode\":130,\"apkUrl\":\"" + server.url("/pkg/game.apk") + "\"");
    ServePackage("1.0", 125, "/pkg/missing.apk");  // no forceUpdate on the server either
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    const auto& info = manager()->Info();
    // The package's own address and code 130 win over the server's missing.apk and 125.
    EXPECT_EQ(info.ApkUrl, server.url("/pkg/game.apk"));
    EXPECT_EQ(info.RemoteVersionCode, 130);
    // With an ordinary package a missing forceUpdate forces the update; here the same absence
    // makes it optional.
    EXPECT_FALSE(info.ForceUpdate);
    EXPECT_TRUE(Logged(LogType::Warning, "[GameUpdate] 本地联调包：整包更新字段以包内为准 [包内 apkUrl=" + server.url("/pkg/game.apk") +
                                             " versionCode=130 | 服务器 apkUrl=" + server.url("/pkg/missing.apk") + " versionCode=125]"));
}

TEST_F(PkgUpdateTest, ADevelopmentPackageWithoutItsOwnFieldsKeepsTheServersButIsNeverForced) {
    InitPackage("1.0", server.url("/"));
    ServePackage("1.0", 125, "/pkg/game.apk");
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    EXPECT_EQ(manager()->Info().RemoteVersionCode, 125);
    EXPECT_FALSE(manager()->Info().ForceUpdate);
    // The package has no code of its own, so the 125 on its side of the message is the server's
    // value carried over, while its missing address is shown as empty.
    EXPECT_TRUE(Logged(LogType::Warning, "[包内 apkUrl=(空) versionCode=125 | 服务器 apkUrl=" + server.url("/pkg/game.apk") + " versionCode=125]"));
}

TEST_F(PkgUpdateTest, AnUnreadableInstalledVersionCodeFallsBackToTheTexts) {
    InitPackage("1.0");
    UseServer();
    // Without the Java class the installed code cannot be read and stays 0. The codes then no
    // longer decide, and 1.1 against 1.0 makes the update; the served 120 has no part in that.
    platform::java::Registry::Unregister(AndroidDeviceInfo::kClassName);
    AndroidDeviceInfo::ResetForTesting();
    ServePackage("1.1", 120, "/pkg/game.apk");
    Begin();
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    EXPECT_EQ(manager()->Info().LocalVersionCode, 0);
    EXPECT_TRUE(Logged(LogType::Warning, "[GameUpdate] 取 versionCode 失败: "));
}

TEST_F(PkgUpdateTest, AStateOfAnEarlierCheckNeverReachesALaterOne) {
    InitPackage("1.0");
    UseServer();
    ServePackage("1.0", 120, "/pkg/game.apk");
    std::vector<State> first;
    // Registers a callback of its own instead of using Begin, so that states of the first check
    // would land in a separate list.
    manager()->BeginUpdate([&](bool, State s, const GameLogic::GameUpdateParam&) { first.push_back(s); });
    Begin();  // at once, before anything was delivered
    ASSERT_TRUE(RunToState(State::NeedUpdateApp));
    // The first check had already been started, so even its opening state must be discarded when
    // the second one replaces it.
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(States(), (std::vector<State>{State::DownLoadGameConfigs, State::NeedUpdateApp}));
}

}  // namespace
}  // namespace pkgtest
