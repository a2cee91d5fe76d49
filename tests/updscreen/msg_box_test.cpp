// The dialog's five layouts and its answers, the built-in update texts by language, the string
// CRC and the signed server-information body, and the span arithmetic it relies on.
#include <ctime>

#include "screen_fixture.h"
#include "update/file_to_crc32.h"
#include "update/screen/update_text.h"
#include "util/date_utils.h"

namespace screentest {
namespace {

using GameLogic::SystemLanguage;
using GameLogic::UpdateText;

// The screen's template instantiated on its own (no update flow runs: the screen component is
// taken out), so the dialog is seen as a player sees it.
class MsgBoxTest : public ScreenTest {
protected:
    // Only the root's own component list is emptied, so the children keep theirs and the dialog
    // can still be found by its path. If that path or the component is missing, msg stays null,
    // which is why the tests on this fixture begin with ASSERT_TRUE(msg).
    MsgBoxTest() {
        nlohmann::json description = nlohmann::json::parse(testsupport::ReadFile(TemplatePath()));
        description["components"] = nlohmann::json::array();
        auto prefab = engine::GameObject::FromJson(description);
        root = engine::Instantiate(*prefab);
        engine::Transform* t = root->transform().Find("Canvas/HighLayer/msgBox");
        msg = t ? t->gameObject().GetComponent<UpdateMsgBox>() : nullptr;
    }
    // Asks for the state in the hierarchy, so a part that is switched on under a hidden parent
    // counts as hidden. A path that does not exist also gives false and looks the same as a hidden
    // part.
    bool Visible(const std::string& path) const {
        engine::Transform* t = msg->transform().Find(path);
        return t && t->gameObject().activeInHierarchy();
    }
    // Joins the visible parts with spaces after cutting the six characters of "frame/", so
    // "frame/buttonL" becomes "buttonL". The order is that of the list below, not the order of
    // showing, and expected strings must follow it: "msg buttonL buttonR".
    std::string Visibles() const {
        std::string out;
        for (const char* p : {"frame/msg", "frame/proto", "frame/grant", "frame/buttonL", "frame/buttonR", "frame/buttonC"})
            if (Visible(p)) out += std::string(out.empty() ? "" : " ") + (std::string(p).substr(6));
        return out;
    }
    std::shared_ptr<engine::GameObject> root;
    // Points into the tree held by root and does not own the dialog, so it must not be used once
    // root is gone.
    UpdateMsgBox* msg = nullptr;
};

TEST_F(MsgBoxTest, FiveLayoutsShowTheirPartsAndLabels) {
    ASSERT_TRUE(msg);
    std::vector<int> answers;
    auto receiver = [&](int a) { answers.push_back(a); };
    // show is a function rather than a finished call, because the loop has to hide the dialog
    // before each layout is opened.
    struct Row {
        const char* name;
        std::function<void()> show;
        UpdateMsgBox::Layout layout;
        std::string visible;
        std::string text;
    };
    const Row rows[] = {
        {"two buttons", [&] { msg->Show("L", "R", "two", receiver); }, UpdateMsgBox::Layout::TwoButtons, "msg buttonL buttonR", "two"},
        {"one button", [&] { msg->Show("C", "one", receiver); }, UpdateMsgBox::Layout::OneButton, "msg buttonC", "one"},
        {"no button", [&] { msg->Show("none"); }, UpdateMsgBox::Layout::NoButton, "msg", "none"},
        {"agreement", [&] { msg->ShowProto("L", "R", "proto text", receiver); }, UpdateMsgBox::Layout::Proto,
         "proto buttonL buttonR", "proto text"},
        {"notice", [&] { msg->ShowGrant("C", "grant text", receiver); }, UpdateMsgBox::Layout::Grant, "grant buttonC",
         "grant text"},
    };
    // All rows share one dialog, so each also checks that the layout before it was cleared away:
    // "no button" follows "one button" and must leave just "msg" visible.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Hidden first, so that finding it active afterwards proves that the show call itself
        // switched it on.
        msg->gameObject().SetActive(false);
        row.show();
        EXPECT_TRUE(msg->gameObject().activeSelf());
        EXPECT_EQ(msg->layout(), row.layout);
        EXPECT_EQ(Visibles(), row.visible);
        EXPECT_EQ(msg->shownText(), row.text);
        for (int a : {UpdateMsgBox::Left, UpdateMsgBox::Right, UpdateMsgBox::Centre})
            if (msg->HasButton(a)) {
                EXPECT_EQ(msg->LabelOf(a), a == UpdateMsgBox::Left ? "L" : a == UpdateMsgBox::Right ? "R" : "C");
            }
    }
    // The layouts' texts land where the template keeps them.
    EXPECT_EQ(msg->transform().Find("frame/grant/Scroll View/Viewport/Text")->gameObject().GetComponent<engine::Text>()->text,
              "grant text");
    // The agreement's text sits on frame/proto itself, while the notice's is deep inside a scroll
    // view. It was written by the fourth row and is still there after the fifth, since hiding a
    // part does not empty it.
    EXPECT_EQ(msg->transform().Find("frame/proto")->gameObject().GetComponent<engine::Text>()->text, "proto text");
    EXPECT_EQ(msg->title->text, "提示") << "the title is the language text TIPS";
    // Showing a layout, even over one that was never answered, must not call the receiver.
    EXPECT_TRUE(answers.empty());
}

TEST_F(MsgBoxTest, ButtonsAnswerAfterTheDialogIsHidden) {
    ASSERT_TRUE(msg);
    std::vector<std::pair<int, bool>> answers;  // answer, dialog still shown when it arrived
    // Reads the dialog's state at the moment of the call, so false in a pair means it was hidden
    // before the receiver ran.
    auto receiver = [&](int a) { answers.push_back({a, msg->gameObject().activeSelf()}); };
    msg->Show("L", "R", "x", receiver);
    msg->buttonL->Click();
    msg->Show("L", "R", "x", receiver);
    msg->buttonR->Click();
    msg->Show("C", "x", receiver);
    msg->buttonC->Click();
    msg->Show("C", "x", receiver);
    msg->ClosePanel();
    // The left, right and centre buttons answer 0, 1 and 2, and ClosePanel answers -1. A receiver
    // therefore has to expect a value that belongs to no button.
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, false}, {-1, false}}));

    // A message without buttons keeps the previous receiver: only ClosePanel answers it.
    answers.clear();
    msg->Show("C", "x", receiver);
    msg->Show("stuck");
    EXPECT_FALSE(msg->buttonC->gameObject().activeSelf());
    msg->ClosePanel();
    EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{-1, false}}));
}

TEST_F(MsgBoxTest, AReceiverThatOpensTheNextLayoutLeavesItVisible) {
    ASSERT_TRUE(msg);
    // Starts at -2, which is neither a button's answer nor ClosePanel's -1, so a receiver that
    // never ran cannot pass for one that did.
    int second = -2;
    // The inner Show installs a new receiver while the outer one is still running. Hiding has to
    // come before the call: done afterwards, it would close the second dialog that the receiver
    // has just opened.
    msg->Show("L", "R", "first", [&](int) { msg->Show("C", "second", [&](int a) { second = a; }); });
    msg->buttonR->Click();
    EXPECT_TRUE(msg->isShown());
    EXPECT_EQ(msg->shownText(), "second");
    msg->buttonC->Click();
    EXPECT_EQ(second, UpdateMsgBox::Centre);
    EXPECT_FALSE(msg->isShown());
}

TEST_F(MsgBoxTest, LinksOpenThePublishersPagesInTheBrowserOnlyOverHttp) {
    ASSERT_TRUE(msg);
    // Exactly one link of each kind is required here because the clicks below use index 0.
    ASSERT_EQ(msg->protoButton.size(), 1u);
    ASSERT_EQ(msg->privateButton.size(), 1u);
    auto& build = GameLogic::BuildSettings::Current();
    build.UserAgreementUrl = "https://pub.example/agreement";
    build.PrivacyPolicyUrl = "file:///etc/passwd";
    // The list of opened addresses may already hold entries from earlier in the process, so the
    // check counts from here instead of expecting a list of one.
    const size_t before = engine::Application::openedUrls().size();
    msg->ShowProto("L", "R", "text", nullptr);
    msg->protoButton[0]->Click();
    msg->privateButton[0]->Click();
    const auto& opened = engine::Application::openedUrls();
    ASSERT_EQ(opened.size(), before + 1) << "a non-http(s) address is never handed to the system";
    EXPECT_EQ(opened.back(), "https://pub.example/agreement");
    EXPECT_TRUE(log->Contains("[Util] OpenUrl refused (not an http(s) address): file:///etc/passwd"));
    EXPECT_TRUE(msg->isShown()) << "a link does not answer the dialog";
}

TEST_F(ScreenTest, UpdateTextsFollowTheStoredLanguageElseTheSystems) {
    struct Case {
        const char* name;
        std::optional<int> stored;
        SystemLanguage system;
        std::string update, exitGame;
    };
    // A stored code wins over the system language even when it is unknown: 7 on a Chinese system
    // gives English, not Chinese. The system is asked just when nothing is stored.
    const Case cases[] = {
        {"stored Vietnamese on a Chinese system", 2, SystemLanguage::ChineseSimplified, "Cập nhật", "Thoát game"},
        {"stored English", 1, SystemLanguage::Vietnamese, "Update", "Exit"},
        {"stored Chinese", 0, SystemLanguage::English, "更新", "退出游戏"},
        {"traditional-Chinese system", std::nullopt, SystemLanguage::ChineseTraditional, "更新", "退出游戏"},
        {"Vietnamese system", std::nullopt, SystemLanguage::Vietnamese, "Cập nhật", "Thoát game"},
        {"other system", std::nullopt, SystemLanguage::Unknown, "Update", "Exit"},
        {"stored unknown code", 7, SystemLanguage::ChineseSimplified, "Update", "Exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the code stored by an earlier row would stay and decide the rows that store
        // nothing.
        engine::PlayerPrefs::DeleteKey("language");
        if (c.stored) engine::PlayerPrefs::SetInt("language", *c.stored);
        GameLogic::SetSystemLanguageOverride(c.system);
        EXPECT_EQ(UpdateText::Update(), c.update);
        EXPECT_EQ(UpdateText::ExitGame(), c.exitGame);
    }
    engine::PlayerPrefs::SetInt("language", 1);
    EXPECT_EQ(UpdateText::NewVersionFound("2.0.1"), "New version 2.0.1 found. Please update to continue.");
    // A version that looks like the placeholder is inserted as it is, so the inserted text is not
    // searched for placeholders again.
    EXPECT_EQ(UpdateText::NewVersionFound("{0}"), "New version {0} found. Please update to continue.");
    engine::PlayerPrefs::SetInt("language", 0);
    EXPECT_EQ(UpdateText::NewVersionFound("2.0.1"), "检测到新版本 2.0.1，需要更新后才能继续游戏");
    EXPECT_EQ(UpdateText::NeedInstallPermission(), "请设置安装权限后重试");
}

TEST(UpdateManagerCrc, StringCrcIsTheStandardCrc32OfAsciiText) {
    auto& m = GameLogic::UpdateManager::Instance();
    // 3421780262 is 0xCBF43926, the usual check value of CRC-32 for these nine digits. The two
    // table entries below belong to the same reflected polynomial, 0xEDB88320.
    EXPECT_EQ(m.GetCRC32Str("123456789"), 3421780262u);
    EXPECT_EQ(m.Crc32Table[1], 0x77073096u);
    EXPECT_EQ(m.Crc32Table[255], 0x2D02EF8Du);
    EXPECT_EQ(m.GetCRC32Str(""), 0u);
    EXPECT_EQ(m.GetCRC32Str("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    // A character outside ASCII counts as one "?", however many bytes it takes.
    EXPECT_EQ(m.GetCRC32Str("a\xC3\xA9z"), m.GetCRC32Str("a?z"));
    // Three bytes here and four on the next line each count as a single "?", so the checksum
    // depends on characters and not on their byte length.
    EXPECT_EQ(m.GetCRC32Str("\xE4\xB8\xAD"), m.GetCRC32Str("?"));
    EXPECT_EQ(m.GetCRC32Str("\xF0\x9F\x98\x80!"), m.GetCRC32Str("?!"));
}

TEST_F(ScreenTest, ServerInfoIsSignedWithTheBuildsSalt) {
    auto& build = GameLogic::BuildSettings::Current();
    ASSERT_EQ(build.ServerInfoSalt.size(), 23u) << "the build settings file carries the salt";
    // The braced list holds copies, so overwriting the setting inside the loop does not change the
    // salts still to come. The second salt shows that the signature follows the setting and is not
    // tied to the loaded value.
    for (const std::string& salt : {build.ServerInfoSalt, std::string("another-salt-of-23-chrs")}) {
        SCOPED_TRACE(salt);
        build.ServerInfoSalt = salt;
        // Cleared each round, so that messages of the first salt cannot satisfy the checks for the
        // second.
        log->Clear();
        const auto before = static_cast<long long>(std::time(nullptr));
        const std::string body = GameLogic::UpdateManager::Instance().PostServerInfo();
        const auto after = static_cast<long long>(std::time(nullptr));
        auto j = nlohmann::json::parse(body);
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j.size(), 2u);
        ASSERT_TRUE(j["time"].is_number_integer());
        const long long t = j["time"].get<long long>();
        EXPECT_GE(t, before);
        // The clock read here drops the fraction while the body rounds it: at 100.7 seconds
        // std::time gives 100 and the body may say 101, hence the extra second.
        EXPECT_LE(t, after + 1) << "whole seconds, rounded to the nearest";
        // Recomputed from the time found in the body, since the exact second cannot be known
        // beforehand. The signed text is "time=", the number, "&" and the salt, in that order.
        const std::string sign = ResUpdate::FileToCRC32::GetStrCRC32("time=" + std::to_string(t) + "&" + salt);
        EXPECT_EQ(j["sign"], sign);
        EXPECT_TRUE(Logged(engine::LogType::Log, "sign===" + sign));
        EXPECT_TRUE(Logged(engine::LogType::Log, "url===" + body));
        EXPECT_TRUE(log->texts(engine::LogType::Error).empty());
    }
    build.ServerInfoSalt.clear();
    GameLogic::UpdateManager::Instance().PostServerInfo();
    EXPECT_TRUE(log->Contains("[UpdateManager] build settings have no \"ServerInfoSalt\""));
}

TEST(DateUtilsSpan, SpansBetweenDatesInEachUnit) {
    using D = DateUtils;
    const auto now = static_cast<long long>(std::time(nullptr));
    // With both dates left out the result is the current Unix time. One second of difference is
    // allowed for rounding and for the clock moving on between the two reads.
    const long long unix = D::GetTimeIntInfo(std::nullopt, std::nullopt, std::string("TotalSeconds"), true);
    EXPECT_LE(std::llabs(unix - now), 1);
    struct Case {
        std::string begin, end, unit;
        double value;
    };
    // 2024 is a leap year, so the first span is 2 days, 2 hours, 30 minutes and 45 seconds. A
    // plain unit takes one part of it (Hours is 2), while a Total unit converts the whole: 50 +
    // 30/60 + 45/3600 = 50.5125 hours. A tick is 100 nanoseconds, so one day has 864,000,000,000.
    const Case cases[] = {
        {"2024-03-01 12:30:45", "2024-02-28 10:00:00", "Days", 2},
        {"2024-03-01 12:30:45", "2024-02-28 10:00:00", "Hours", 2},
        {"2024-03-01 12:30:45", "2024-02-28 10:00:00", "Minutes", 30},
        {"2024-03-01 12:30:45", "2024-02-28 10:00:00", "Seconds", 45},
        {"2024-03-01 12:30:45", "2024-02-28 10:00:00", "TotalHours", 50.5125},
        {"2024-02-28 10:00:00", "2024-03-01 12:30:45", "TotalMinutes", 3030.75},  // order does not matter
        {"2024-01-01 00:00:00.250", "2024-01-01", "Milliseconds", 250},
        {"2024-01-01 00:00:00.250", "2024-01-01", "unknown unit", 250},
        {"1970-01-02", "1970-01-01", "Ticks", 864'000'000'000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin + " / " + c.end + " / " + c.unit);
        EXPECT_DOUBLE_EQ(D::GetTimeDoubleInfo(c.begin, c.end, c.unit, true), c.value);
    }
    // Whole units round to the nearest integer, a half to the even one.
    EXPECT_EQ(D::GetTimeIntInfo("2024-01-01 00:00:00.500", "2024-01-01", std::string("TotalSeconds"), true), 0);
    EXPECT_EQ(D::GetTimeIntInfo("2024-01-01 00:00:01.500", "2024-01-01", std::string("TotalSeconds"), true), 2);
    // This value tells the rules apart: rounding halves up would give 3, rounding them to even
    // gives 2. The 1.5 above gives 2 under both.
    EXPECT_EQ(D::GetTimeIntInfo("2024-01-01 00:00:02.500", "2024-01-01", std::string("TotalSeconds"), true), 2);
    EXPECT_EQ(D::GetTimeIntInfo("2024-01-01 00:00:02.600", "2024-01-01", std::string("TotalSeconds"), true), 3);
    // The Unix epoch's ticks, and dates that do not exist.
    EXPECT_EQ(D::ParseTicks("1970-01-01"), D::UnixEpochTicks);
    // Ticks count from the start of year 1, so 0 is the proper result for this date and not a sign
    // of failure.
    EXPECT_EQ(D::ParseTicks("0001-01-01 00:00:00"), 0);
    // In order: no 29 February in 2023, month 13, hour 24, a stray character after a good date, a
    // word, and an empty string. The whole text has to be a date, not just its beginning.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-01-01 24:00", "2024-01-01x", "yesterday", ""})
        EXPECT_FALSE(D::ParseTicks(bad)) << bad;
    // An unreadable date makes the span 0 instead of raising an error. Two equal dates give 0 as
    // well, so a caller that must tell them apart has to parse the date first.
    EXPECT_EQ(D::GetTimeIntInfo(std::string("yesterday"), std::nullopt, std::string("TotalSeconds"), true), 0);
}

}  // namespace
}  // namespace screentest
