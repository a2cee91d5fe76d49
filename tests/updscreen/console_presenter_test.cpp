// The console presenter on a live screen: the tip and bar lines (one line redrawn on a terminal,
// otherwise at most one per 5 % step or per second), dialogs with numbered buttons, keyboard
// answers and quitting.
#include <algorithm>

#include "screen_fixture.h"

namespace screentest {
namespace {

using GameLogic::ConsolePresenter;

class PresenterTest : public ScreenTest {
protected:
    void Open(ConsolePresenter::Options o) {
        o.out = &out;
        o.now = [this] { return clock; };
        presenter = std::make_unique<ConsolePresenter>(std::move(o));
        WriteConfig(R"({"APP_START_USER_AGREE":{"value":"1","isActive":"1"}})");
        InitPackage("1.0.0");
        GameLogic::UpdateManager::Instance().StartUp();
    }
    void Feed(int64_t size, int64_t total = 1'048'576, float speed = 512) {
        panel()->OnResourcesUpdateState(false, State::UpdateResourcesProgress, Progress(size, total, speed));
        presenter->Poll();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : Lines()) n += l.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // Options of a presenter on a terminal whose typed lines are taken from `typed`, first first.
    ConsolePresenter::Options Keyboard() {
        ConsolePresenter::Options o;
        o.inputIsTerminal = true;
        o.readLine = [this]() -> std::optional<std::string> {
            if (typed.empty()) return std::nullopt;
            auto l = typed.front();
            typed.erase(typed.begin());
            return l;
        };
        return o;
    }
    std::ostringstream out;
    double clock = 100;
    std::vector<std::string> typed;
    std::unique_ptr<ConsolePresenter> presenter;
};

TEST_F(PresenterTest, DialogIsPrintedWithTitleTextAndNumberedButtonsAndTheKeyboardAnswersIt) {
    Open(Keyboard());
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    const std::string text = out.str();
    EXPECT_NE(text.find("+-- 提示\n"), std::string::npos) << text;
    EXPECT_NE(text.find("|  [1] 不同意  [2] 同意\n"), std::string::npos) << text;
    EXPECT_NE(text.find("answer 1-2 (q to quit): "), std::string::npos) << text;
    // Nothing typed: the dialog waits; a wrong answer asks again; "2" is the right button.
    presenter->Poll();
    EXPECT_TRUE(box()->isShown());
    typed = {"7", " 2 "};
    presenter->Poll();
    EXPECT_TRUE(box()->isShown());
    presenter->Poll();
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::Grant) << out.str();
    EXPECT_NE(out.str().find("> [2] 同意 (keyboard)"), std::string::npos) << out.str();
    presenter->Poll();
    typed = {"q"};
    presenter->Poll();
    EXPECT_EQ(engine::Application::exitCode(), ConsolePresenter::kQuitExitCode);
}

TEST_F(PresenterTest, ATypedDAtAPromptPrintsTheDeveloperReportAndAsksAgain) {
    ConsolePresenter::Options o = Keyboard();
    o.devReport = [] { return std::string("[DEV 信息] test report\n"); };
    Open(o);
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    typed = {"d"};
    presenter->Poll();
    EXPECT_TRUE(box()->isShown()) << "the report answers nothing";
    const std::string text = out.str();
    const auto report = text.find("[DEV 信息] test report\n");
    ASSERT_NE(report, std::string::npos) << text;
    EXPECT_NE(text.find("answer 1-2 (q to quit): ", report), std::string::npos) << "asked again: " << text;
    typed = {"2"};
    presenter->Poll();
    EXPECT_NE(out.str().find("> [2] 同意 (keyboard)"), std::string::npos) << out.str();
}

TEST_F(PresenterTest, RulesPickTheirButtonOnEveryLayout) {
    struct Case {
        ConsolePresenter::Rule rule;
        UpdateMsgBox::Layout after;  // the agreement's answer leads here
    };
    // right agrees (notice next), left and centre... left refuses (the refusal dialog next),
    // centre on a two-button dialog takes the right one.
    const Case cases[] = {{ConsolePresenter::Rule::Right, UpdateMsgBox::Layout::Grant},
                          {ConsolePresenter::Rule::Left, UpdateMsgBox::Layout::TwoButtons},
                          {ConsolePresenter::Rule::Centre, UpdateMsgBox::Layout::Grant}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(ConsolePresenter::RuleName(c.rule));
        if (!first) {
            engine::DestroyImmediate(&panel()->gameObject());
            GameLogic::UpdateManager::Instance().UnLoadUpdateAsset();
        }
        first = false;
        seenDialogs_ = 0;
        ConsolePresenter::Options o;
        o.rule = c.rule;
        o.inputIsTerminal = true;  // a rule wins over the keyboard
        Open(o);
        ASSERT_TRUE(WaitForDialog());
        presenter->Poll();
        ASSERT_TRUE(box()->isShown());
        EXPECT_EQ(box()->layout(), c.after);
    }
    // A one-button dialog's only button, whatever the rule.
    box()->Show("OK", "one", nullptr);
    presenter->Poll();
    EXPECT_FALSE(box()->isShown());
}

TEST_F(PresenterTest, QuitRuleLeavesAtTheFirstDialogAndAMessageWithoutButtonsEndsTheRun) {
    ConsolePresenter::Options o;
    o.rule = ConsolePresenter::Rule::Quit;
    Open(o);
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    EXPECT_EQ(engine::Application::exitCode(), ConsolePresenter::kQuitExitCode);
    EXPECT_TRUE(box()->isShown()) << "quitting answers nothing";

    engine::Application::ClearExitCode();
    panel()->OnResourcesUpdateState(true, State::OldPackageNeedChange, {});
    presenter->Poll();
    EXPECT_EQ(engine::Application::exitCode(), GameLogic::UpdateManager::kUpdateFailedExitCode);
    EXPECT_NE(out.str().find("| 当前版本过旧，请下载最新安装包\n"), std::string::npos) << out.str();
}

// The dialog is left waiting for a keyboard answer that never comes, so only the fed progress moves
// the screen.
ConsolePresenter::Options HeldByTheKeyboard() {
    ConsolePresenter::Options o;
    o.inputIsTerminal = true;
    o.readLine = [] { return std::optional<std::string>(); };
    return o;
}

TEST_F(PresenterTest, OffATerminalTheBarPrintsOncePerFivePercentOrPerSecond) {
    Open(HeldByTheKeyboard());
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    auto barLines = [&] { return Count("[#") + Count("[-"); };
    int lines = barLines();
    // 1 MiB: 2 %, 3 %, 4 % stay in the 0 % line's step; 5 % starts the next; 6 % waits for a
    // second to pass since the last line.
    const struct {
        int64_t kb;
        double advance;
        int printed;
    } steps[] = {{20, 0, 0}, {31, 0, 0}, {41, 0.5, 0}, {52, 0, 1}, {62, 0.9, 0}, {70, 0.2, 1}, {71, 0.1, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.kb);
        clock += s.advance;
        Feed(s.kb * 1024);
        EXPECT_EQ(barLines() - lines, s.printed) << out.str();
        lines = barLines();
    }
    EXPECT_NE(out.str().find("\n[##----------------------------] 6%  70 KB/1.00 MB  512 KB/s  2s left\n"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("answer 1-2 (q to quit): \n[#-----"), std::string::npos) << "a bar line after the prompt starts a fresh line";
    EXPECT_EQ(out.str().find('\r'), std::string::npos) << "no redraws off a terminal";
    EXPECT_EQ(out.str().find('\033'), std::string::npos) << "no escape codes off a terminal";
    EXPECT_NE(out.str().find("请您仔细阅读《用户协议》和"), std::string::npos) << "rich-text tags are stripped";
    EXPECT_EQ(out.str().find("[update] 正在下载资源"), std::string::npos) << "the download's tip is the bar line";
}

TEST_F(PresenterTest, OnATerminalTheBarIsRedrawnOnOneLine) {
    auto o = HeldByTheKeyboard();
    o.outputIsTerminal = true;
    o.columns = [] { return 120; };
    Open(o);
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    EXPECT_NE(out.str().find("仔细阅读\033[38;2;0;167;255m《用户协议》\033[0m和"), std::string::npos) << "colour on a terminal";
    EXPECT_NE(out.str().find("\033[1m\033[38;2;255;250;212m请您特别留意"), std::string::npos) << "bold on a terminal";
    // The agreement is answered elsewhere (a click): its prompt's line ends, the bar goes on below.
    box()->gameObject().SetActive(false);
    presenter->Poll();
    EXPECT_TRUE(out.str().ends_with("answer 1-2 (q to quit): \n")) << out.str();
    for (int64_t kb : {100, 200, 300}) Feed(kb * 1024);
    const std::string text = out.str();
    const std::string last = "\r\033[K[########----------------------] 29%  300 KB/1.00 MB  512 KB/s  2s left";
    EXPECT_NE(text.find("\r\033[K[##------"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the line stays open for the next redraw";
    // A dialog starts on a fresh line.
    box()->Show("OK", "next", nullptr);
    presenter->Poll();
    EXPECT_NE(out.str().find(last + "\n+-- "), std::string::npos) << out.str();
}

// Sizes, speeds and times in units a player reads at a glance.
TEST(PresenterFormatTest, SizesSpeedsAndTimesUseSensibleUnits) {
    const struct {
        double bytes;
        const char* size;
        const char* speed;
    } units[] = {
        {0, "0 KB", "0 KB/s"},
        {512 * 1024.0, "512 KB", "512 KB/s"},
        {1023 * 1024.0, "1023 KB", "1023 KB/s"},
        {2.86 * 1024 * 1024, "2.86 MB", "2.9 MB/s"},
        {1.25 * 1024 * 1024 * 1024, "1.25 GB", "1280.0 MB/s"},
        {-5, "0 KB", "0 KB/s"},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(u.bytes);
        EXPECT_EQ(ConsolePresenter::FormatSize(u.bytes), u.size);
        EXPECT_EQ(ConsolePresenter::FormatSpeed(u.bytes), u.speed);
    }
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0s"}, {0.2, "1s"}, {42, "42s"}, {59.5, "1m 00s"}, {185, "3m 05s"}, {3720, "1h 02m"}, {1e12, "99h 59m"}};
    for (const auto& t : times) EXPECT_EQ(ConsolePresenter::FormatDuration(t.seconds), t.text) << t.seconds;
}

// The bar fits the terminal: it narrows first, then gives up the time left, the speed and the
// sizes, in that order; off a terminal (0) it keeps everything.
TEST(PresenterFormatTest, BarLineFitsTheWidth) {
    const double mb = 1024.0 * 1024.0;
    const struct {
        int columns;
        const char* line;
    } cases[] = {
        {0, "[#########---------------------] 30%  3.00 MB/10.00 MB  1.0 MB/s  7s left"},
        {120, "[#########---------------------] 30%  3.00 MB/10.00 MB  1.0 MB/s  7s left"},
        {70, "[#######-------------------] 30%  3.00 MB/10.00 MB  1.0 MB/s  7s left"},
        {60, "[####------------] 30%  3.00 MB/10.00 MB  1.0 MB/s  7s left"},
        {50, "[####-----------] 30%  3.00 MB/10.00 MB  1.0 MB/s"},
        {40, "[####-----------] 30%  3.00 MB/10.00 MB"},
        {30, "[######-----------------] 30%"},
        {17, "[###-------] 30%"},
        {16, "30%"},
        {8, "30%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = ConsolePresenter::BarLine(0.3f, true, 3 * mb, 10 * mb, 1 * mb, c.columns);
        EXPECT_EQ(line, c.line);
        if (c.columns > 0) {
            EXPECT_LT(static_cast<int>(line.size()), c.columns);
        }
    }
    EXPECT_EQ(ConsolePresenter::BarLine(1.0f, false, 0, 0, 0, 40), "[##############################] 100%") << "no figures";
    EXPECT_EQ(ConsolePresenter::BarLine(1.0f, true, 10 * mb, 10 * mb, -1, 0), "[##############################] 100%  10.00 MB/10.00 MB")
        << "a finished download: no speed, no time left";
}

TEST(PresenterFormatTest, RichTextBecomesTerminalCodesOrPlainText) {
    const struct {
        const char* text;
        const char* plain;
        const char* ansi;
    } cases[] = {
        {"<color=#00A7FF>《用户协议》</color>", "《用户协议》", "\033[38;2;0;167;255m《用户协议》\033[0m"},
        {"<b>储存权限</b> 说明", "储存权限 说明", "\033[1m储存权限\033[0m 说明"},
        {"<b><color=#FFFAD4>x</color></b>y", "xy", "\033[1m\033[38;2;255;250;212mx\033[0m\033[1m\033[0my"},
        {"<color=#00a7ffcc>a</color>", "a", "\033[38;2;0;167;255ma\033[0m"},
        {"<size=30>big</size> <i>it</i>", "big it", "big\033[0m \033[3mit\033[0m"},
        {"<color=red>r</color>", "r", "r\033[0m"},
        // Not tags: left as they are.
        {"a <3 b", "a <3 b", "a <3 b"},
        {"<unknown>x", "<unknown>x", "<unknown>x"},
        {"cut <b", "cut <b", "cut <b"},
        // An unclosed tag does not let the rest of the text past the control-character filter.
        {"cut <b\x1e\033[2Jx", "cut <b[2Jx", "cut <b[2Jx"},
        {"<b>never closed", "never closed", "\033[1mnever closed\033[0m"},
        // Server text never drives the terminal: escape, bell, carriage return, C1 controls go.
        {"log\033]0;title\a\033[2J\rkvbshell: fake", "log]0;title[2Jkvbshell: fake", "log]0;title[2Jkvbshell: fake"},
        {"a\xc2\x9b" "31mb\x7f\tc\nd", "a31mb\tc\nd", "a31mb\tc\nd"},
        {"\xc2\xa0kept", "\xc2\xa0kept", "\xc2\xa0kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ConsolePresenter::RenderRichText(c.text, false), c.plain);
        EXPECT_EQ(ConsolePresenter::RenderRichText(c.text, true), c.ansi);
    }
}

// Keys typed before a dialog appeared are dropped when it appears; a one-button dialog asks for
// "1"; an upper-case Q quits.
TEST_F(PresenterTest, EarlyKeysAreDroppedAndTheKeyboardTakesOneButtonAndQ) {
    typed = {"2"};  // typed during start-up
    int discarded = 0;
    ConsolePresenter::Options o = Keyboard();
    o.discardInput = [&] {
        ++discarded;
        typed.clear();
    };
    Open(o);
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    EXPECT_EQ(discarded, 1);
    EXPECT_TRUE(box()->isShown());
    EXPECT_EQ(box()->layout(), UpdateMsgBox::Layout::Proto) << "the early key did not answer the agreement";
    EXPECT_EQ(out.str().find("> ["), std::string::npos) << out.str();

    box()->Show("OK", "one", nullptr);
    presenter->Poll();
    EXPECT_NE(out.str().find("answer 1 (q to quit): "), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("answer 1-1"), std::string::npos) << out.str();
    typed = {"Q"};
    presenter->Poll();
    EXPECT_EQ(engine::Application::exitCode(), ConsolePresenter::kQuitExitCode);
    EXPECT_NE(out.str().find("> quit (keyboard)"), std::string::npos) << out.str();
}

// Without --answer and off a terminal the default rule answers, and the line says so.
TEST_F(PresenterTest, TheDefaultRuleIsNamedAsTheDefault) {
    Open({});
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    EXPECT_NE(out.str().find("> [2] 同意 (default)"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("--answer"), std::string::npos) << out.str();
}

// The install-permission dialog checks again when answered; a rule answers it as often as a
// retry dialog, then the run ends with the update's code instead of asking forever.
TEST_F(PresenterTest, InstallPermissionDialogIsAnsweredAsOftenAsARetry) {
    ConsolePresenter::Options o;
    o.rule = ConsolePresenter::Rule::Right;
    o.retries = 2;
    Open(o);
    ASSERT_TRUE(WaitForDialog());
    int answered = 0;
    for (int round = 0; round < 5 && engine::Application::exitCode() == 0; ++round) {
        panel()->OnGameUpdateState(true, GameLogic::GameUpdateState::NeedInstallPermission, {});
        ASSERT_TRUE(box()->permissionPrompt);
        const int shown = box()->shownCount();
        presenter->Poll();
        if (box()->shownCount() != shown || !box()->isShown()) ++answered;
    }
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(engine::Application::exitCode(), GameLogic::UpdateManager::kUpdateFailedExitCode);
    EXPECT_NE(out.str().find("kvbshell: installs are still not allowed and no retry is left (--update-retries 2)"),
              std::string::npos)
        << out.str();
}

// A log line while the bar is open starts on a fresh line.
TEST_F(PresenterTest, ALogLineClosesTheOpenBarFirst) {
    auto o = HeldByTheKeyboard();
    o.outputIsTerminal = true;
    o.columns = [] { return 80; };
    Open(o);
    presenter->Install(*engine);
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    box()->gameObject().SetActive(false);
    presenter->Poll();
    Feed(300 * 1024);
    ASSERT_NE(out.str().back(), '\n') << "the bar line is open";
    engine::ConsoleLogSink::SetQuiet(false);
    engine::Debug::Log("[test] a line from the game");
    EXPECT_EQ(out.str().back(), '\n') << out.str();
    Feed(400 * 1024);
    EXPECT_EQ(out.str().find("\n\n"), std::string::npos) << "one newline, not an empty line:\n" << out.str();
    presenter.reset();  // its frame hook goes before the fixture's engine
}

// The package download's tip repeats the bar's figures: neither while it runs nor after it ended
// is it printed as a tip line (it used to linger as "downloading 2.00/2.00 MB" under the notice).
TEST_F(PresenterTest, PackageDownloadTipIsNotPrintedAfterTheDownloadEnded) {
    Open(HeldByTheKeyboard());
    ASSERT_TRUE(WaitForDialog());
    presenter->Poll();
    auto progress = std::make_shared<ResUpdate::DownLoadProgress>();
    progress->Size = 2'097'152;
    progress->TotalSize = 2'097'152;
    progress->LoadSpeed = 300;
    panel()->OnGameUpdateState(false, GameLogic::GameUpdateState::DownLoadAPKProgress, GameLogic::ApkProgress(progress));
    presenter->Poll();
    const std::string tip = panel()->tip();
    ASSERT_NE(tip.find("2.00MB/2.00MB"), std::string::npos) << tip;
    panel()->OnGameUpdateState(true, GameLogic::GameUpdateState::NeedInstallPermission, {});
    presenter->Poll();
    EXPECT_NE(out.str().find("请设置安装权限后重试"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("[update] " + tip), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("2.00 MB/2.00 MB"), std::string::npos) << "the bar showed the figures:\n" << out.str();
}

}  // namespace
}  // namespace screentest
