// The package check on the screen: the offer of a newer package (forced or optional), its update
// log under the subset font's glyph rule, and an accepted offer through download and installer.
#include "screen_fixture.h"
#include "update/download/download_progress.h"

namespace screentest {
namespace {

using engine::LogType;
using GameLogic::more_language;

class PackageTest : public ScreenTest {
protected:
    // The release of ServeTenFiles, its version file offering package code 200 (the build is 100).
    // A `packageVersion` given replaces the release's (the installed package keeps its own).
    void OfferPackage(bool force, const std::string& updateLog, bool withUrl = true, const std::string& packageVersion = "") {
        nlohmann::json v = nlohmann::json::parse(VersionJson(release));
        if (!packageVersion.empty()) v["packageVersion"] = packageVersion;
        v["apkVersionCode"] = "200";
        v["forceUpdate"] = force ? "1" : "0";
        v["updateLog"] = updateLog;
        if (withUrl) v["apkUrl"] = server->url() + "kvb_new.apk";
        Write(serverRoot() + "version.txt", v.dump());
        Write(serverRoot() + "../kvb_new.apk", updatetest::Pattern(40'000, 9));
    }
    void SetUpServer() { server = &ServeTenFiles(); }
    // A built-in resources folder with the language table and, when given, the subset font.
    void UseResources(const std::string& fontFile) {
        fs::create_directories(resources.path() / "Fonts");
        fs::copy_file(SourceDir() + "/resources/Language.txt", resources.path() / "Language.txt");
        if (!fontFile.empty()) fs::copy_file(fontFile, resources.path() / "Fonts/UpdatePanelFont.ttf");
        engine::Resources::SetRoot(resources.str());
    }
    updatetest::DevServer* server = nullptr;
    testsupport::TempDir resources;
};

// This font draws Latin letters and the arrow but has no Chinese glyphs, which is what the glyph
// cases below rely on. The test that uses it is skipped where the file is absent.
constexpr const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct OfferCase {
    bool force;
    int answer;
    std::string left;
    bool updatesResources;  // the resource update runs afterwards
    int exitCode;
    std::string packageVersion;  // the server's, when it differs from the installed package's
    std::string name;
};

class OfferTest : public PackageTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferTest, OfferAndItsAnswer) {
    const OfferCase& c = GetParam();
    SetUpServer();
    OfferPackage(c.force, "Fixed the login screen.", true, c.packageVersion);
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::TwoButtons);
    const std::string shown = c.packageVersion.empty() ? "1.0" : c.packageVersion;
    EXPECT_EQ(box()->shownText(), "检测到新版本 " + shown + "，需要更新后才能继续游戏\nFixed the login screen.");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Left), c.left);
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Right), "更新");
    box()->Answer(c.answer);
    if (c.updatesResources) {
        // The resources' download offer: declining the optional package never stops the update
        // on the package versions it was free to leave different.
        const std::string offer = Answer(UpdateMsgBox::Centre);
        EXPECT_NE(offer, Lang(more_language::DOWNLOAD_NEWEST_APP));
        ASSERT_TRUE(RunToHandOver());
        EXPECT_EQ(DataBundles(), Prints(release.files));
    } else {
        engine->Step(1.0 / 60);
        EXPECT_TRUE(engine->hasQuit());
        EXPECT_EQ(lua->inits, 0);
        EXPECT_TRUE(DataBundles().empty());
    }
    EXPECT_EQ(engine::Application::exitCode(), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(PackageOffers, OfferTest,
                         ::testing::Values(OfferCase{true, UpdateMsgBox::Left, "退出游戏", false, UpdatePanel::kPlayerQuitExitCode, "", "ForcedExit"},
                                           OfferCase{false, UpdateMsgBox::Left, "取消", true, 0, "", "OptionalCancel"},
                                           OfferCase{false, UpdateMsgBox::Left, "取消", true, 0, "2.0",
                                                     "OptionalCancelWithANewPackageVersion"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PackageTest, AcceptedOfferDownloadsThePackageAndEndsAtTheInstallNotice) {
    SetUpServer();
    OfferPackage(true, "");
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(WaitForDialog());
    EXPECT_EQ(box()->shownText(), "检测到新版本 1.0，需要更新后才能继续游戏") << "an empty log adds nothing";
    box()->Answer(UpdateMsgBox::Right);
    // There is no engine step between the answer and these checks: the tip and the emptied bar
    // must be set while the answer is being handled.
    EXPECT_EQ(panel()->tip(), "正在下载安装包");
    EXPECT_EQ(panel()->barValue(), 0.0f);
    ASSERT_TRUE(WaitForDialog(std::chrono::seconds(30))) << panel()->tip();
    EXPECT_EQ(box()->shownText(), "请在安装完成后重新启动游戏");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), "退出游戏");
    EXPECT_EQ(server->CountOf("/kvb_new.apk"), 1);
    box()->Answer(UpdateMsgBox::Centre);
    engine->Step(1.0 / 60);
    EXPECT_TRUE(engine->hasQuit());
    EXPECT_EQ(engine::Application::exitCode(), 0);
    EXPECT_EQ(lua->inits, 0);
}

// The package manager reports nothing after a finishing state, so the retry runs the check again
// and takes its offer at once: the download is asked for again and its outcome reaches the screen.
TEST_F(PackageTest, FailedPackageDownloadOffersARetryThatDownloadsAgain) {
    SetUpServer();
    OfferPackage(true, "");
    // The file is deleted after the offer was written, so the version file still names a package
    // that the server can no longer deliver.
    fs::remove(serverRoot() + "../kvb_new.apk");
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(WaitForDialog());
    box()->Answer(UpdateMsgBox::Right);
    ASSERT_TRUE(WaitForDialog(std::chrono::seconds(30))) << panel()->tip();
    EXPECT_EQ(box()->shownText(), "安装包下载失败，请检查网络后重试");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), "重试");
    EXPECT_TRUE(box()->retryPrompt);
    // The number of requests made by the failed download is not fixed, so it is stored and the
    // retry is measured against it: exactly one more, as the file is back by then.
    const int asked = server->CountOf("/kvb_new.apk");
    EXPECT_GE(asked, 1);

    Write(serverRoot() + "../kvb_new.apk", updatetest::Pattern(40'000, 9));
    box()->Answer(UpdateMsgBox::Centre);
    ASSERT_TRUE(WaitForDialog(std::chrono::seconds(30))) << panel()->tip();
    EXPECT_EQ(box()->shownText(), "请在安装完成后重新启动游戏") << "no second offer: the retry downloads at once";
    EXPECT_EQ(server->CountOf("/kvb_new.apk"), asked + 1);
    EXPECT_EQ(lua->inits, 0);
}

// The package updater's states fed one by one to a screen held at the agreement dialog.
TEST_F(PackageTest, EachPackageStateBecomesATipOrADialog) {
    SetUpServer();
    WriteConfig(R"({"APP_START_USER_AGREE":{"value":"1","isActive":"1"}})");
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(WaitForDialog());
    using G = GameLogic::GameUpdateState;
    // The states go straight to the screen's handler, bypassing the package updater. The agreement
    // dialog keeps the screen's own flow waiting meanwhile, so the changes seen come from the fed
    // state.
    auto feed = [&](G state, GameLogic::GameUpdateParam param = {}) { panel()->OnGameUpdateState(false, state, param); };

    // A marker text shows that the tip was really replaced and had not been there already.
    panel()->tipsText->text = "(before)";
    feed(G::DownLoadGameConfigs);
    EXPECT_EQ(panel()->tip(), "正在检查版本信息...");

    auto progress = std::make_shared<ResUpdate::DownLoadProgress>();
    progress->Size = 524'288;
    progress->TotalSize = 2'097'152;
    // 300.125 is exact in a float, so the expected 300.13 pins down that halves are rounded up.
    // The sizes give 524,288 / 1,048,576 = 0.50 and 2.00 MB, and the bar 0.50 / 2.00 = 0.25.
    progress->LoadSpeed = 300.125f;
    feed(G::DownLoadAPKProgress, GameLogic::ApkProgress(progress));
    EXPECT_EQ(panel()->tip(), "正在下载安装包 0.50MB/2.00MB  300.13KB/s");
    EXPECT_FLOAT_EQ(panel()->barValue(), 0.25f);
    EXPECT_TRUE(panel()->downloadFigures().active);

    feed(G::NeedInstallPermission);
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::OneButton);
    EXPECT_EQ(box()->shownText(), "请设置安装权限后重试");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), "确定");
    // A dialog that interrupts the download must also take the download figures off the screen.
    EXPECT_FALSE(panel()->downloadFigures().active);

    feed(G::APKDownloaded);
    EXPECT_EQ(box()->shownText(), "请在安装完成后重新启动游戏");
    EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), "退出游戏");

    // Success, and the failed check that is no error for the player, both go on with the resources.
    seenDialogs_ = box()->shownCount();
    // The dialogs above were fed directly, without WaitForDialog, so the seen count was brought up
    // to date first; otherwise the wait below would accept the old install notice as new.
    for (G state : {G::Success, G::DownLoadGameConfigsFailed}) {
        SCOPED_TRACE(GameLogic::ToString(state));
        // The count is taken before feeding, so the wait below proves a fresh read of the version
        // file in both rounds.
        const int asked = server->CountOf("/Android/version.txt");
        feed(state);
        EXPECT_TRUE(StepUntil([&] { return server->CountOf("/Android/version.txt") > asked; }));
        ASSERT_TRUE(WaitForDialog()) << "the resources' download offer";
        EXPECT_EQ(box()->shownText().rfind("需要下载 ", 0), 0u) << box()->shownText();
    }
}

TEST_F(PackageTest, UpdateLogIsShownOnlyWhenTheSubsetFontCanDrawIt) {
    std::error_code ec;
    if (!fs::exists(kLatinFont, ec)) GTEST_SKIP() << "no test font at " << kLatinFont;
    struct Case {
        const char* name;
        int language;  // the stored "language"
        bool font;     // a subset font in the built-in resources
        std::string log;
        bool shown;
    };
    const Case cases[] = {
        {"Chinese, font draws it", 0, true, "Fixed\tthe login\r\nscreen.", true},
        {"Chinese, glyph missing", 0, true, "修复了登录界面", false},
        {"Chinese, one glyph missing among drawable ones", 0, true, "Fixed → the 登 screen", false},
        {"English: no subset font, always shown", 1, true, "修复了登录界面", true},
        {"Chinese without the font file", 0, false, "修复了登录界面", true},
    };
    SetUpServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(resources.path());
        UseResources(c.font ? kLatinFont : "");
        engine::PlayerPrefs::SetInt("language", c.language);
        seenDialogs_ = 0;
        log->Clear();
        OfferPackage(false, c.log);
        GameLogic::UpdateManager::Instance().StartUp();
        const bool subset = c.language == 0 && c.font;
        ASSERT_TRUE(panel()) << ::testing::PrintToString(log->texts(LogType::Error));
        EXPECT_EQ(static_cast<bool>(panel()->panelFont), subset);
        ASSERT_TRUE(WaitForDialog());
        const std::string head = c.language == 0 ? "检测到新版本 1.0，需要更新后才能继续游戏"
                                                 : "New version 1.0 found. Please update to continue.";
        EXPECT_EQ(box()->shownText(), c.shown ? head + "\n" + c.log : head);
        EXPECT_EQ(Logged(LogType::Warning, "[UpdatePanel] updateLog 含子集字体没有的字形，已跳过不显示: " + c.log), !c.shown);
        if (c.language == 0 && !c.font) {
            EXPECT_TRUE(Logged(LogType::Warning, "[UpdatePanel] Resources/Fonts/UpdatePanelFont 加载失败, 继续使用内置 Arial"));
        }
        if (subset) {
            // Every text of the template, the hidden dialog's included, draws with the font.
            std::vector<engine::Text*> texts;
            panel()->gameObject().GetComponentsInChildren(texts, true);
            EXPECT_EQ(texts.size(), 9u);
            for (auto* t : texts) EXPECT_EQ(t->font, panel()->panelFont) << t->gameObject().name();
            EXPECT_TRUE(Logged(LogType::Log, "[UpdatePanel] 已应用子集字体, Text 数量: 9"));
        }
        engine::DestroyImmediate(&panel()->gameObject());
        GameLogic::UpdateManager::Instance().UnLoadUpdateAsset();
    }
}

}  // namespace
}  // namespace screentest
