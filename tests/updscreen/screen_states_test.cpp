// Each state of the resource updater and what the screen makes of it; the progress diagnostics;
// and a real failure at each step of the update, whose retry starts the step again.
#include "base/cs_format.h"
#include "screen_fixture.h"
#include "support/local_servers.h"

namespace screentest {
namespace {

using engine::LogType;
using GameLogic::AppConst;
using GameLogic::more_language;

class StatesTest : public ScreenTest {
protected:
    // A screen held at the agreement dialog, so that nothing but the states a case feeds moves it.
    void OpenHeldScreen() {
        WriteConfig(R"({"APP_START_USER_AGREE":{"value":"1","isActive":"1"}})");
        GameLogic::UpdateManager::Instance().StartUp();
        ASSERT_TRUE(WaitForDialog());
        ASSERT_EQ(box()->layout(), UpdateMsgBox::Layout::Proto);
    }
    void Feed(State state, const ResUpdate::ResourcesUpdateParam& param = {}) {
        panel()->OnResourcesUpdateState(false, state, param);
    }
};

TEST_F(StatesTest, EachResourceStateBecomesATipOrADialog) {
    auto& server = ServeTenFiles();
    OpenHeldScreen();
    std::vector<std::string> events;
    UpdatePanel::customEvent = [&](const std::string& e) { events.push_back(e); };
    int started = 0;
    const ResUpdate::DownloadOffer offer{1'572'864, [&] { ++started; }};

    struct Row {
        const char* name;
        State state;
        ResUpdate::ResourcesUpdateParam param;
        std::string tip;           // the tip afterwards (unchanged when empty)
        std::string dialog;        // the dialog's text (none when empty)
        std::string button;        // its only button
        bool retry = false;        // answering it starts the resource update again
        int starts = 0;            // start-action calls after answering
        std::vector<std::string> events{};
    };
    const Row rows[] = {
        {"GetGameConfigs", State::GetGameConfigs, {}, "正在获取资源配置...", "", "", false, 0, {}},
        {"GetGameConfigsFailed", State::GetGameConfigsFailed, {}, "", "获取资源版本失败，请检查网络后重试", "重试", true, 0, {}},
        {"DownLoadVersionFiles", State::DownLoadVersionFiles, {}, "正在检查资源文件...", "", "", false, 0, {}},
        {"DownLoadVersionFilesFailed", State::DownLoadVersionFilesFailed, {}, "", "获取资源配置失败，请检查网络后重试", "重试", true, 0, {}},
        {"DownLoadFromNoWifi", State::DownLoadFromNoWifi, offer, "", "当前不是 Wi-Fi 网络，需要下载 1.5MB 资源，是否继续？", "确定", false, 1, {}},
        {"DownLoadWithWifi", State::DownLoadWithWifi, offer, "", "需要下载 1.5MB 资源，是否继续？", "确定", false, 1, {"Load-updates"}},
        {"UpdateResourcesProgress", State::UpdateResourcesProgress, Progress(786'432, 1'572'864, 300),
         "正在下载资源 0.75MB/1.50MB  50%", "", "", false, 0, {}},
        {"UpdateResourcesFailed", State::UpdateResourcesFailed, {}, "", "资源下载失败，请检查网络后重试", "重试", true, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        started = 0;
        panel()->tipsText->text = "(before)";
        panel()->slider->SetValue(0.7f);
        const int shown = box()->shownCount();
        Feed(row.state, row.param);
        EXPECT_EQ(panel()->tip(), row.tip.empty() ? "(before)" : row.tip);
        if (row.dialog.empty()) {
            EXPECT_EQ(box()->shownCount(), shown) << "no dialog";
            continue;
        }
        ASSERT_TRUE(box()->isShown());
        EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::OneButton);
        EXPECT_EQ(box()->shownText(), row.dialog);
        EXPECT_EQ(box()->LabelOf(UpdateMsgBox::Centre), row.button);
        EXPECT_EQ(box()->retryPrompt, row.retry);
        if (row.starts) {
            EXPECT_EQ(panel()->barValue(), 0.0f) << "an offer puts the bar back to 0";
        }
        const int versionAsks = server.CountOf("/Android/version.txt");
        box()->Answer(UpdateMsgBox::Centre);
        EXPECT_FALSE(box()->isShown());
        EXPECT_EQ(started, row.starts);
        EXPECT_EQ(events, row.events);
        if (row.retry) {
            EXPECT_TRUE(StepUntil([&] { return server.CountOf("/Android/version.txt") > versionAsks; }))
                << "the retry starts the resource update from its beginning";
            // Let that update reach its own offer, then leave it waiting there.
            ASSERT_TRUE(WaitForDialog());
        }
    }

    // The bar follows the progress; the package too old for the server ends at a message without buttons.
    Feed(State::UpdateResourcesProgress, Progress(393'216, 1'572'864, 10));
    EXPECT_FLOAT_EQ(panel()->barValue(), 0.25f);
    Feed(State::OldPackageNeedChange);
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::NoButton);
    EXPECT_EQ(box()->shownText(), "当前版本过旧，请下载最新安装包");
    for (int a : {UpdateMsgBox::Left, UpdateMsgBox::Right, UpdateMsgBox::Centre}) EXPECT_FALSE(box()->HasButton(a));

    // Success records the version it carries and goes on to the finish step.
    events.clear();
    Feed(State::Success, std::string("1.0.7"));
    EXPECT_EQ(GameLogic::VersionManager::Instance().GetLocalVersion(), "1.0.7");
    EXPECT_EQ(panel()->tip(), "正在加载资源...") << "the global preload started";
    EXPECT_EQ(events, std::vector<std::string>{"End-loading"});
}

TEST_F(StatesTest, OneDiagnosticLinePerFivePercentStep) {
    InitPackage("1.0.0");
    OpenHeldScreen();
    auto lines = [&] {
        int n = 0;
        for (const auto& l : log->texts(LogType::Log)) n += l.starts_with("[DIAG-Download]") ? 1 : 0;
        return n;
    };
    struct Step {
        int64_t size;
        int added;
    };
    // 1000 bytes in all: 0.24 is the first report (one line), 0.26 crosses 0.25, 0.29 does not
    // cross 0.30, 0.30 does.
    const Step steps[] = {{240, 1}, {260, 1}, {290, 0}, {300, 1}, {301, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.size);
        const int before = lines();
        Feed(State::UpdateResourcesProgress, Progress(s.size, 1000, 2.5f));
        EXPECT_EQ(lines() - before, s.added);
    }
    EXPECT_FLOAT_EQ(panel()->lastReportedProgress, 0.3f);
    EXPECT_TRUE(Logged(LogType::Log, util::CsFormat("[DIAG-Download] 进度: {0:P0}, {1}MB/{2}MB, 速度: {3}KB/s", 0.26f,
                                                    260 / 1024.0f / 1024.0f, 1000 / 1024.0f / 1024.0f, 2.5f)));
}

// A real failure at each step: the matching dialog, and its retry (with the fault gone) starts the
// update again and finishes it.
TEST_F(StatesTest, FailingStepOffersARetryThatRunsTheUpdateAgain) {
    struct Case {
        const char* name;
        kvbdev::FaultOptions faults;              // of the server the package first points at
        std::function<void()> damage;  // done to the release after publishing
        std::string dialog;
    };
    auto statusOf = [](const std::string& path, int status) {
        kvbdev::FaultOptions f;
        f.statusByPath[path] = status;
        return f;
    };
    const std::vector<Case> cases = {
        {"version.txt missing", statusOf("/Android/version.txt", 404), {}, "获取资源版本失败，请检查网络后重试"},
        {"version.txt garbage", {}, [this] { Write(serverRoot() + "version.txt", "<html>oops</html>"); },
         "获取资源版本失败，请检查网络后重试"},
        {"manifest missing", statusOf("/Android/files.resbk", 404), {}, "获取资源配置失败，请检查网络后重试"},
        {"manifest garbage", {}, [this] { Write(serverRoot() + "files.resbk", std::string(300, 'x')); },
         "获取资源配置失败，请检查网络后重试"},
        {"one file missing", statusOf("/Android/lz4/f3.resbk", 404), {}, "资源下载失败，请检查网络后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameLogic::VersionManager::ResetForTesting();
        GameLogic::UpdateManager::ResetForTesting();
        fs::remove_all(AppConst::PersistentDataPath);
        fs::create_directories(AppConst::PersistentDataPath);
        seenDialogs_ = 0;
        updatetest::Release r;
        r.files = TenFiles(7);
        Publish(r);
        if (c.damage) c.damage();
        auto& broken = Serve(c.faults);
        InitPackage("1.0.0");
        UseResUrl(broken.url());

        const int inits = lua->inits;
        GameLogic::UpdateManager::Instance().StartUp();
        // The download offer comes first when only a file fails.
        if (c.dialog == "资源下载失败，请检查网络后重试") Answer(UpdateMsgBox::Centre);
        ASSERT_TRUE(WaitForDialog());
        EXPECT_EQ(box()->shownText(), c.dialog);
        EXPECT_TRUE(box()->retryPrompt);
        EXPECT_EQ(lua->inits, inits) << "no hand-over while the step failed";

        // The fault goes away: a repaired release, a server without faults.
        Publish(r);
        auto& good = Serve();
        UseResUrl(good.url());
        box()->Answer(UpdateMsgBox::Centre);
        ASSERT_TRUE(WaitForDialog()) << "the offer of the restarted update";
        box()->Answer(UpdateMsgBox::Centre);
        ASSERT_TRUE(StepUntil([&] { return lua->inits > inits && !panel(); }));
        EXPECT_EQ(DataBundles(), Prints(r.files));
        EXPECT_EQ(good.CountOf("/Android/version.txt"), 1) << "the restarted update began with the version file";
        if (c.dialog == "资源下载失败，请检查网络后重试") {
            EXPECT_EQ(good.CountOf("/Android/lz4/f3.resbk"), 1);
            EXPECT_EQ(good.CountOf("/Android/lz4/f2.resbk"), 0) << "what arrived before the failure is kept";
        }
    }
}

// Nobody can answer a retry: the console's rule answers it --update-retries times, then the run
// ends with the update's exit code. A check of the package that cannot reach the server never
// blocks: the resource update runs and fails on its own.
TEST_F(StatesTest, ConsoleRuleAnswersRetriesThenEndsWithTheUpdatesExitCode) {
    InitPackage("1.0.0");
    UseResUrl("http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/");
    std::ostringstream out;
    GameLogic::ConsolePresenter::Options o;
    o.rule = GameLogic::ConsolePresenter::Rule::Right;
    o.retries = 2;
    o.out = &out;
    GameLogic::ConsolePresenter presenter(o);
    presenter.Install(*engine);
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(StepUntil([] { return engine::Application::exitCode() != 0; })) << out.str();
    EXPECT_EQ(engine::Application::exitCode(), GameLogic::UpdateManager::kUpdateFailedExitCode);
    EXPECT_EQ(presenter.retriesAnswered(), 2);
    EXPECT_TRUE(log->Contains("[GameUpdate] 读 version.txt 失败，跳过换包检查: "));
    EXPECT_EQ(GameLogic::UpdateManager::Instance().lastUpdateOutcome(), "GetGameConfigsFailed");
    EXPECT_NE(out.str().find("no retry is left (--update-retries 2)"), std::string::npos) << out.str();
    EXPECT_EQ(lua->inits, 0);
}

}  // namespace
}  // namespace screentest
