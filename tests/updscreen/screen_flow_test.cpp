// The update screen's whole sequence against a real server: a full update answered by the console
// presenter, the agreement, the hand-over timings, and each failing step's retry dialog.
#include <cmath>

#include "app/console_presenter.h"
#include "base/cs_format.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

using engine::LogType;
using GameLogic::AppConst;
using GameLogic::ConsolePresenter;
using GameLogic::more_language;

// The options keep the address of the stream, not a copy, so `out` has to live as long as the
// presenter built from them. Two retries apply unless the caller passes another number.
GameLogic::ConsolePresenter::Options RuleOptions(std::ostringstream& out, ConsolePresenter::Rule rule, int retries = 2) {
    ConsolePresenter::Options o;
    o.rule = rule;
    o.retries = retries;
    o.out = &out;
    return o;
}

TEST_F(ScreenTest, FullUpdateAnsweredByTheConsoleRunsToTheHandOver) {
    auto& server = ServeTenFiles();
    std::ostringstream out;
    ConsolePresenter presenter(RuleOptions(out, ConsolePresenter::Rule::Right));
    // Installed before StartUp so that the presenter is in place when the first dialog opens. This
    // test calls no Answer itself, so without the presenter the download confirmation would stay
    // open and the hand-over would not be reached.
    presenter.Install(*engine);

    GameLogic::UpdateManager::Instance().StartUp();
    // No frame is stepped between StartUp and this check, so the panel has to be created inside
    // the StartUp call.
    ASSERT_TRUE(panel()) << "the screen opens at once";
    ASSERT_TRUE(RunToHandOver()) << out.str();
    engine->Step(1.0 / 60);  // the console looks once more

    EXPECT_EQ(GameLogic::UpdateManager::Instance().lastUpdateOutcome(), "Success");
    // Whole collections are compared, so a bundle left out, damaged or left over fails here.
    EXPECT_EQ(DataBundles(), Prints(release.files));
    EXPECT_EQ(GameLogic::VersionManager::Instance().GetLocalVersion(), "1.0.1");
    auto cache = Read(GameLogic::VersionManager::VersionsFilePath());
    ASSERT_TRUE(cache);
    // The version is checked in the file as well as in memory, since the next start depends on
    // what was written. The search text has no space after the colon, so it also relies on compact
    // JSON.
    EXPECT_NE(cache->find("\"version\":\"1.0.1\""), std::string::npos) << *cache;
    EXPECT_EQ(lua->inits, 1);
    EXPECT_FALSE(GameLogic::UpdateManager::Instance().bundle) << "the screen's bundle goes with the screen";
    // The package check and the resource update both read version.txt.
    EXPECT_EQ(server.CountOf("/Android/version.txt"), 2);

    const std::string text = out.str();
    // The confirmation names the download's size; the console shows the bar and the numbered button.
    EXPECT_NE(text.find("+-- " + Lang(more_language::TIPS)), std::string::npos) << text;
    EXPECT_NE(text.find("|  [1] " + Lang(more_language::CONFIRM)), std::string::npos) << text;
    EXPECT_NE(text.find("> [1] " + Lang(more_language::CONFIRM) + " (--answer right)"), std::string::npos) << text;
    EXPECT_NE(text.find("[update] " + Lang(more_language::RELOAD_RESOURCES)), std::string::npos) << text;
    EXPECT_NE(text.find("] 100%"), std::string::npos) << text;
    // The closing line must be the last output, which means the presenter may print nothing after
    // it.
    EXPECT_TRUE(text.ends_with("\n[update] done: the update screen closed after App.StartUp\n")) << text;
    EXPECT_TRUE(log->Contains("[UpdatePanel] CustomEvent Load-updates"));
    EXPECT_TRUE(log->Contains("[UpdatePanel] CustomEvent End-loading"));
}

TEST_F(ScreenTest, AnalyticsEventsGoToTheSeamAfterTheirSteps) {
    ServeTenFiles();
    std::vector<std::string> events;
    UpdatePanel::customEvent = [&](const std::string& name) {
        // "Load-updates" is sent once the downloads have been started, "End-loading" after the
        // version was recorded.
        if (name == "Load-updates") {
            EXPECT_GT(manager()->pendingDownloads(), 0u);
        }
        if (name == "End-loading") {
            EXPECT_EQ(GameLogic::VersionManager::Instance().GetLocalVersion(), "1.0.1");
        }
        events.push_back(name);
    };
    GameLogic::UpdateManager::Instance().StartUp();
    // One answer is enough on this path: the download offer is the only dialog before the
    // hand-over.
    Answer(UpdateMsgBox::Centre);
    ASSERT_TRUE(RunToHandOver());
    // Comparing the whole list also proves that each event was sent once and in this order.
    EXPECT_EQ(events, (std::vector<std::string>{"Load-updates", "End-loading"}));
}

// From the last frame of the global preload: 0.1 s hold, 0.2 s, App.StartUp, 1 s, screen destroyed.
TEST_F(ScreenTest, HandOverStartsTheGameAt0_3sAndDestroysTheScreenAt1_3s) {
    // With updating switched off, the test needs no server and no answer to reach the preload.
    AppConst::isUpdate = false;
    InitPackage("1.0.0");
    GameLogic::UpdateManager::Instance().StartUp();
    // This wait must succeed before the next one, whose condition uses panel() and
    // globalResLoader() without checking them for null.
    ASSERT_TRUE(StepUntil([&] { return panel() && panel()->globalResLoader(); })) << "the preload starts after Success";
    ASSERT_TRUE(StepUntil([&] { return panel()->globalResLoader()->IsLoadFinish(); }));
    const double finished = engine::Time::time();
    double destroyedAt = -1;
    while (engine::Time::time() < finished + 2) {
        engine->Step(0.01);
        // The value -1 means not yet seen, so only the first frame without a panel is recorded and
        // later frames leave it alone.
        if (!panel() && destroyedAt < 0) destroyedAt = engine::Time::time();
    }
    ASSERT_EQ(lua->inits, 1);
    EXPECT_GE(lua->at, finished + 0.3 - 1e-6);
    // A wait ends on the first frame at or after its due time, so each one can add up to a 0.01 s
    // frame. Two waits come before App.StartUp, giving at most about 0.02 s of lateness, and 0.025
    // leaves a margin. With `finished` at 5.00, the start must fall between 5.30 and 5.325.
    EXPECT_LE(lua->at, finished + 0.3 + 0.025);
    ASSERT_GT(destroyedAt, 0);
    EXPECT_GE(destroyedAt, finished + 1.3 - 1e-6);
    // The third wait adds one more frame of possible lateness, hence 0.035 here.
    EXPECT_LE(destroyedAt, finished + 1.3 + 0.035);
    EXPECT_TRUE(log->Contains("[DIAG-GlobalRes] 加载完成, 总耗时: "));
    EXPECT_FALSE(GameLogic::UpdateManager::Instance().bundle);
}

TEST_F(ScreenTest, AgreementRefusedViewedAgainThenAcceptedIsStoredAndNotAskedAgain) {
    ServeTenFiles();
    WriteConfig(R"({"APP_START_USER_AGREE":{"value":"1","isActive":"1"}})");
    GameLogic::UpdateManager::Instance().StartUp();

    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::Proto);
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Left), "不同意");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Right), "同意");
    EXPECT_NE(box()->shownText().find("<color=#00A7FF>"), std::string::npos);
    EXPECT_NE(box()->shownText().find("<color=#FFFAD4>"), std::string::npos);
    box()->Answer(UpdateMsgBox::Left);

    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::TwoButtons);
    EXPECT_EQ(box()->shownText(), "需要同意本隐私权政策才能继续游戏，若仍不同意本隐私权政策，很遗憾我们将无法为您提供服务。");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Left), "退出游戏");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Right), "查看协议");
    // Right leads back to the agreement here, while Left would quit the game.
    box()->Answer(UpdateMsgBox::Right);

    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::Proto) << "viewing the agreement asks again";
    box()->Answer(UpdateMsgBox::Right);

    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::Grant);
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), "确定");
    EXPECT_TRUE(box()->shownText().starts_with("为确保您的游戏体验")) << box()->shownText();
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("APP_IsAgreeUser")) << "stored only when the notice is closed";
    box()->Answer(UpdateMsgBox::Centre);
    // No frame runs between the answer and this read, so the button's handler has to store the
    // consent before it returns.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("APP_IsAgreeUser", 0), 1);

    // The next dialog is the download confirmation: the update went on.
    int64_t total = 0;
    for (const auto& [name, bytes] : release.files) total += static_cast<int64_t>(bytes.size());
    // The offer states the size in units of 1024 * 1024 bytes, so 1'572'864 bytes would be passed
    // as 1.5. The value is narrowed to float so that it formats to the same digits as the
    // screen's.
    EXPECT_EQ(Answer(UpdateMsgBox::Centre),
              util::CsFormat(Lang(more_language::WIFI_CONFIRM), static_cast<float>(total / 1024.0 / 1024.0)));
    ASSERT_TRUE(RunToHandOver());

    // A restart's fresh screen skips the agreement.
    lua->inits = 0;
    GameLogic::UpdateManager::Instance().StartUp();
    // Nothing answers a dialog in this second run, so either an agreement or a download offer
    // would hold it up. It passes only if the stored consent and the files already downloaded are
    // both recognised.
    ASSERT_TRUE(RunToHandOver());
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(lua->inits, 1);
}

TEST_F(ScreenTest, AgreementRefusedTwiceQuitsWithThePlayersExitCode) {
    InitPackage("1.0.0");
    WriteConfig(R"({"APP_START_USER_AGREE":{"value":"1","isActive":"1"}})");
    GameLogic::UpdateManager::Instance().StartUp();
    Answer(UpdateMsgBox::Left);
    // The first Left refuses the agreement, and this one presses the exit button of the follow-up
    // dialog.
    Answer(UpdateMsgBox::Left);
    EXPECT_EQ(engine::Application::exitCode(), UpdatePanel::kPlayerQuitExitCode);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("APP_IsAgreeUser"));
    EXPECT_EQ(lua->inits, 0);
}

TEST_F(ScreenTest, MissingScreenBundleLogsThePathAndStopsTheStart) {
    fs::remove(Package("lz4/updatepanel.resbk"));
    InitPackage("1.0.0");
    GameLogic::UpdateManager::Instance().StartUp();
    // With no copy in the data folder either, the lookup falls back to the package path, and that
    // is the path the error names.
    EXPECT_TRUE(Logged(LogType::Error, Package("lz4/updatepanel.resbk") + " 不存在，请检查"));
    EXPECT_EQ(engine::Application::exitCode(), GameLogic::UpdateManager::kNoUpdateScreenExitCode);
    EXPECT_FALSE(panel());
    // A start that wrongly went on gets time to reach App.StartUp before the count is checked.
    engine->StepSeconds(1);
    EXPECT_EQ(lua->inits, 0);
}

TEST_F(ScreenTest, DownloadedScreenBundleWinsOverThePackageCopy) {
    InitPackage("1.0.0");
    fs::create_directories(Data("lz4"));
    fs::copy_file(Package("lz4/updatepanel.resbk"), Data("lz4/updatepanel.resbk"));
    // The path is worked out from the files present at each call. Copying the bundle in switches
    // the result, and deleting it below switches it back.
    EXPECT_EQ(GameLogic::UpdateManager::UpdatePanelBundlePath(), Data("lz4/updatepanel.resbk"));
    fs::remove(Data("lz4/updatepanel.resbk"));
    EXPECT_EQ(GameLogic::UpdateManager::UpdatePanelBundlePath(), Package("lz4/updatepanel.resbk"));
}

}  // namespace
}  // namespace screentest
