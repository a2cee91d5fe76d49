// The developer overlay: its lines and texts on fixed inputs, the fitting of values, the log
// counting, the report, its stored state and dragging with replayed input on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include "app/console_presenter.h"
#include "base/app_const.h"
#include "devhud/dev_info_hud.h"
#include "lua/lua_manager.h"
#include "lua/state/lua_state.h"
#include "support/log_capture.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "engine/ui/text_layout.h"

using GameLogic::DevInfoHud;
using GameLogic::HudSnapshot;
using Line = DevInfoHud::Line;

namespace {

// Returns the first line with the key, or null when there is none. The pointer leads into the
// given vector, so it is good only as long as that vector is alive and unchanged. Callers that
// dereference it at once rely on the key being present.
const Line* Find(const std::vector<Line>& lines, const std::string& key) {
    for (const Line& l : lines)
        if (l.Key == key) return &l;
    return nullptr;
}

// Builds the lines anew from the snapshot and folds the outcome into one string, so a table can
// expect a missing line just as it expects a value. For a missing key the function returns early
// and leaves kind as the caller set it.
std::string ValueOf(const HudSnapshot& s, const std::string& key, int* kind = nullptr, bool showAll = false) {
    auto lines = DevInfoHud::BuildLines(s, showAll);
    const Line* l = Find(lines, key);
    if (!l) return "<missing>";
    if (kind) *kind = l->Kind;
    return l->Value.value_or("<header>");
}

// Length in characters, not bytes: "错" counts as 1 although UTF-8 stores it in three bytes.
size_t CodePoints(const std::string& s) { return engine::DecodeUtf8(s).size(); }

}  // namespace

TEST(DevHudMetrics, SizesFollowTheScreenWidth) {
    // The expected pill widths are 10.5 font sizes: 23 gives 241.5, 16 gives 168 and 40 gives 420.
    // Between its limits the panel takes 72% of the screen, as in 1080 x 0.72 = 777.6; a 320
    // screen leaves it 312, and at 3000 it stops at 1200.
    struct Case { float width; float font, line, padding, panel, pillW, pillH; };
    const Case cases[] = {
        {1080, 23, 33, 14, 777.6f, 242, 44},  // 241.5 rounds to the even 242
        {320, 16, 23, 10, 312, 168, 30},      // font size clamped up; panel limited by the screen
        {3000, 40, 58, 25, 1200, 420, 76},    // font and panel clamped down
        {1280, 28, 41, 17, 921.6f, 294, 53},
    };
    for (const Case& c : cases) {
        auto m = DevInfoHud::ComputeMetrics(c.width);
        EXPECT_EQ(m.fontSize, c.font) << c.width;
        EXPECT_EQ(m.lineH, c.line) << c.width;
        EXPECT_EQ(m.padding, c.padding) << c.width;
        // The panel width is not rounded to a whole pixel as the other sizes are, so it needs a
        // comparison that allows for float error.
        EXPECT_FLOAT_EQ(m.width, c.panel) << c.width;
        EXPECT_EQ(m.pillW, c.pillW) << c.width;
        EXPECT_EQ(m.pillH, c.pillH) << c.width;
    }
}

TEST(DevHudLines, ValuesAndKindsOnFixedInputs) {
    struct Case {
        const char* name;
        // Changes just the fields the case is about; the rest keep the defaults of a fresh
        // HudSnapshot.
        std::function<void(HudSnapshot&)> set;
        std::string key, value;
        // The expected class of the line: 1 is plain, 2 good, 3 a warning and 4 bad. Group headers
        // have 0 and do not occur in this table.
        int kind;
    };
    // Several rows sit on an edge. Eight recent collections warn and nine are bad. A build id is
    // cut to its first eight characters. A run time of 7.9 seconds shows as 07, so seconds are
    // cut, while a battery level of 0.456 is rounded to 46%. With several sockets the last
    // connected one is shown, b out of a, b and c, and when none is connected the last in the
    // list.
    const std::vector<Case> cases = {
        {"fast frames are good", [](HudSnapshot& s) { s.fps = 60; s.frameMs = 16.67f; s.frameMsWorst = 20.04f; }, "FPS",
         "60.0 · 16.7ms · 最差 20.0ms", 2},
        {"30 fps warns", [](HudSnapshot& s) { s.fps = 30; s.frameMs = 33.3f; }, "FPS", "30.0 · 33.3ms · 最差 0.0ms", 3},
        {"slow frames are bad", [](HudSnapshot& s) { s.fps = 12.5f; s.frameMs = 80; }, "FPS", "12.5 · 80.0ms · 最差 0.0ms", 4},
        {"few collections", [](HudSnapshot& s) { s.gcCount = 12; s.gcWindowSeconds = 7; s.gcRecent = 2; }, "GC", "0代累计 12 次 · 近7s 2 次", 1},
        {"many collections warn", [](HudSnapshot& s) { s.gcRecent = 8; }, "GC", "0代累计 0 次 · 近1s 8 次", 3},
        {"too many are bad", [](HudSnapshot& s) { s.gcRecent = 9; }, "GC", "0代累计 0 次 · 近1s 9 次", 4},
        {"release build with an id", [](HudSnapshot& s) { s.development = false; s.buildId = "0123456789abcdef"; }, "构建",
         "Release · 01234567", 1},
        {"development build", [](HudSnapshot&) {}, "构建", "Development", 1},
        {"no versions", [](HudSnapshot&) {}, "资源状态", "-", 1},
        {"hot-updated", [](HudSnapshot& s) { s.streamVersion = "1.0.0"; s.localVersion = "1.0.5"; }, "资源状态", "已热更（与包内不同）", 3},
        {"same as the package", [](HudSnapshot& s) { s.streamVersion = s.localVersion = "1.0.0"; }, "资源状态", "与包内一致", 1},
        {"channel alone", [](HudSnapshot& s) { s.channel = "tap"; }, "渠道", "tap", 1},
        {"channel and sub-channel", [](HudSnapshot& s) { s.channel = "tap"; s.subChannel = "cn"; }, "渠道", "tap / cn", 1},
        {"switches", [](HudSnapshot& s) { s.bundleMode = true; s.isUpdate = true; }, "AB", "AB 开 · LuaAB 关 · 热更 开", 1},
        {"unlimited frame rate", [](HudSnapshot& s) { s.vSyncCount = 1; }, "帧率", "上限 不限 · 画质 - · vSync 1", 1},
        {"frame rate cap", [](HudSnapshot& s) { s.targetFrameRate = 60; s.qualityName = "High"; }, "帧率", "上限 60 · 画质 High · vSync 0", 1},
        {"override active", [](HudSnapshot& s) { s.envOverrideActive = true; }, "环境覆盖", "已启用联调覆盖（删 env_override.txt 即回线上）", 3},
        {"no override", [](HudSnapshot&) {}, "环境覆盖", "无", 1},
        {"no sockets", [](HudSnapshot&) {}, "游戏服", "-", 1},
        {"one connected", [](HudSnapshot& s) { s.sockets = {{"10.0.0.2", 7001, true}}; }, "游戏服", "10.0.0.2:7001 · 已连接", 1},
        {"the last connected of several",
         [](HudSnapshot& s) { s.sockets = {{"a", 1, true}, {"b", 2, true}, {"c", 3, false}}; }, "游戏服", "b:2 · 已连接（共 3 个）", 1},
        {"none connected", [](HudSnapshot& s) { s.sockets = {{"a", 1, false}, {"b", 2, false}}; }, "游戏服", "b:2 · 未连接", 1},
        {"no zone", [](HudSnapshot&) {}, "区服", "-", 1},
        {"zone id only", [](HudSnapshot& s) { s.zoneId = "12"; }, "区服", "12", 1},
        {"zone name and id", [](HudSnapshot& s) { s.zoneName = "晨曦"; s.zoneId = "12"; }, "区服", "晨曦 (12)", 1},
        {"no role", [](HudSnapshot& s) { s.roleLevel = "3"; }, "角色", "-", 1},
        {"role in full", [](HudSnapshot& s) { s.roleName = "阿飞"; s.roleLevel = "30"; s.roleUid = "99"; }, "角色", "阿飞 Lv.30 · uid 99", 1},
        {"role uid only", [](HudSnapshot& s) { s.roleUid = "99"; }, "角色", "- · uid 99", 1},
        {"screen with dpi", [](HudSnapshot& s) { s.screenWidth = 1080; s.screenHeight = 1920; s.dpi = 440.5f; }, "屏幕", "1080x1920 @440dpi", 1},
        {"screen without dpi", [](HudSnapshot& s) { s.screenWidth = 800; s.screenHeight = 600; }, "屏幕", "800x600", 1},
        {"battery charging", [](HudSnapshot& s) { s.reachability = 2; s.batteryLevel = 0.456f; s.charging = true; }, "网络",
         "WiFi · 电量 46% 充电中", 1},
        {"carrier", [](HudSnapshot& s) { s.reachability = 1; }, "网络", "移动网络", 1},
        {"offline", [](HudSnapshot&) {}, "网络", "离线", 1},
        {"run time", [](HudSnapshot& s) { s.secondsSinceStart = 3 * 3600 + 25 * 60 + 7.9; s.frameCount = 1234; }, "运行",
         "03:25:07 · 帧 1234", 1},
        {"no errors", [](HudSnapshot&) {}, "错误", "无", 1},
        {"errors", [](HudSnapshot& s) { s.logErrors = 3; }, "错误", "3 次", 4},
        {"no warnings", [](HudSnapshot&) {}, "警告", "无", 1},
        {"warnings", [](HudSnapshot& s) { s.logWarnings = 5; }, "警告", "5 次", 3},
        {"last error", [](HudSnapshot& s) { s.lastError = "boom"; }, "最近", "boom", 4},
        {"no last error", [](HudSnapshot&) {}, "最近", "<missing>", 1},
    };
    for (const Case& c : cases) {
        HudSnapshot s;
        c.set(s);
        // No line has the kind -1, so a kind that was never filled in cannot pass for a real one.
        int kind = -1;
        EXPECT_EQ(ValueOf(s, c.key, &kind), c.value) << c.name;
        // A missing line has no kind to compare: the variable would still hold -1 and fail against
        // the table's 1.
        if (c.value != "<missing>") {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
}

TEST(DevHudLines, GroupsInOrderAndDeviceDetailsOnlyWhenShowingAll) {
    HudSnapshot s;
    s.processorType = "EPYC";
    s.processorCount = 8;
    // Picks out the group titles in the order they were built, so one vector comparison checks
    // both which groups exist and how they are sorted.
    auto headers = [](const std::vector<Line>& lines) {
        std::vector<std::string> out;
        for (const Line& l : lines)
            if (l.Kind == 0) out.push_back(l.Key);
        return out;
    };
    EXPECT_EQ(headers(DevInfoHud::BuildLines(s, false)), (std::vector<std::string>{"性能", "版本", "配置", "连接", "环境", "日志"}));
    auto all = DevInfoHud::BuildLines(s, true);
    // The details group comes after the regular ones, so showing all does not move the lines above
    // it.
    EXPECT_EQ(headers(all).back(), "设备详情");
    EXPECT_EQ(Find(all, "CPU")->Value, "EPYC · 8 核");
    // The first check ran with the frequency unset and expected no clock part; a value above zero
    // adds the "@2400MHz" ending.
    s.processorFrequency = 2400;
    EXPECT_EQ(ValueOf(s, "CPU", nullptr, true), "EPYC · 8 核 @2400MHz");
    EXPECT_EQ(ValueOf(s, "前后台", nullptr, true), "前台 · 后台运行 关");
    EXPECT_TRUE(Find(all, "资源地址")->Wrap);
    EXPECT_TRUE(Find(all, "数据目录")->Wrap);
    // Counts the lines before wrapping, with the details group included, which is the longest list
    // this test builds.
    EXPECT_LE(all.size(), DevInfoHud::kFittedCapacity);
}

TEST(DevHudLog, MessagesAreShortenedAtCodePointBoundaries) {
    std::string ascii;
    // Puts line breaks at positions 29, 59, 89 and 119. Three of them fall within the 90
    // characters that are kept, the last right at the cut, so the search below really tests their
    // replacement.
    for (int i = 0; i < 120; ++i) ascii += (i % 30 == 29) ? '\n' : static_cast<char>('a' + i % 26);
    std::string shortAscii = DevInfoHud::ShortenLogMessage(ascii);
    EXPECT_EQ(shortAscii.find('\n'), std::string::npos);
    // 90 characters are kept and the ellipsis is the 91st.
    EXPECT_EQ(CodePoints(shortAscii), 91u);
    // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes are
    // compared.
    EXPECT_EQ(shortAscii.substr(shortAscii.size() - 3), "…");

    std::string cjk;
    // 120 characters here are 360 bytes. A limit counted in bytes would keep far fewer than 90 of
    // them and could cut through the middle of one.
    for (int i = 0; i < 120; ++i) cjk += "错";
    std::string shortCjk = DevInfoHud::ShortenLogMessage(cjk);
    EXPECT_EQ(CodePoints(shortCjk), 91u);
    // U+FFFD is the replacement character that stands for broken UTF-8, so finding none shows that
    // the cut fell between two characters.
    EXPECT_EQ(engine::DecodeUtf8(shortCjk).find(U'\uFFFD'), std::u32string::npos) << "no character cut in half";

    // Each control character becomes its own space, so a Windows line break turns into two.
    EXPECT_EQ(DevInfoHud::ShortenLogMessage("a\r\nb"), "a  b");
    // Exactly 90 characters is still within the limit: nothing is cut and no ellipsis is added.
    EXPECT_EQ(DevInfoHud::ShortenLogMessage(std::string(90, 'x')), std::string(90, 'x'));
}

TEST(DevHudLog, CountersAreExactUnderConcurrentLogging) {
    // Shared ownership lets the listener hold the counters by itself, whatever the order in which
    // the test's locals end.
    auto counters = std::make_shared<GameLogic::HudLogCounters>();
    auto connection = engine::Debug::logger().AddListener(
        [counters](const std::string& c, const std::string&, engine::LogType t) { counters->OnLog(c, t); }, false);
    engine::ConsoleLogSink::SetQuiet(true);
    std::vector<std::thread> threads;
    // Four threads with 250 rounds each log 1000 errors and 1000 warnings, interleaved at random;
    // a lost update would show as a smaller total.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) {
                engine::Debug::LogError("error " + std::to_string(t));
                engine::Debug::LogWarning("warning");
                engine::Debug::Log("plain");
            }
        });
    // All threads must have ended before the two messages below are logged, or one of theirs could
    // become the last error.
    for (auto& th : threads) th.join();
    engine::Debug::LogException("last one\nwith a second line");
    engine::Debug::LogAssertion("assert");
    connection.Disconnect();
    engine::ConsoleLogSink::SetQuiet(false);
    // The 1000 errors from the threads plus one exception and one assertion, both of which count
    // as errors. The plain messages appear in neither total.
    EXPECT_EQ(counters->errors(), 1002);
    EXPECT_EQ(counters->warnings(), 1000);
    // The assertion was logged after the exception and replaced its text, so the latest error wins
    // whatever its type.
    EXPECT_EQ(counters->lastError(), "assert");
}

TEST(DevHudFitting, CutsAndWrapsByMeasuredWidth) {
    // Ten pixels a code point, so the widths are exact.
    int measured = 0;
    // Stands in for the font and counts its own calls, which lets the test see whether a split was
    // computed again or taken from the cache.
    auto measure = [&](const std::string& t) {
        ++measured;
        return 10.0f * static_cast<float>(CodePoints(t));
    };
    // Belongs to the caller and is keyed by the line's key. It is passed to each call below, so a
    // later call can find an earlier split.
    std::unordered_map<std::string, DevInfoHud::WrapCache> cache;
    std::vector<Line> lines = {
        {"性能", std::nullopt, 0, false},
        {"短", "fits", 1, false},
        {"长", "一二三四五六七八九十", 1, false},
        {"空", "", 1, false},
        {"资源地址", "http://example.com/a/b", 1, true},
    };
    auto fitted = DevInfoHud::FitLines(lines, 60, measure, cache);
    // One header, three single rows and four rows for the address, whose 22 characters split into
    // 6, 6, 6 and 4 at 60 pixels.
    ASSERT_EQ(fitted.size(), 8u);
    EXPECT_EQ(fitted[0].Key, "性能");
    EXPECT_EQ(fitted[1].Value, "fits");
    // Ten characters need 100 pixels. Five of them and the ellipsis take exactly 60, so a width
    // equal to the limit still fits.
    EXPECT_EQ(fitted[2].Value, "一二三四五…");  // the longest prefix that fits with the ellipsis
    EXPECT_EQ(fitted[3].Value, "");
    EXPECT_EQ(fitted[4].Key, "资源地址");
    EXPECT_EQ(fitted[4].Value, "http:/");
    // Rows that continue a wrapped value carry an empty key, so the name stands beside the first
    // row only.
    EXPECT_EQ(fitted[5].Key, "");
    EXPECT_EQ(fitted[5].Value, "/examp");
    EXPECT_EQ(fitted[6].Value, "le.com");
    EXPECT_EQ(fitted[7].Value, "/a/b");
    EXPECT_EQ(cache.at("资源地址").Chunks.size(), 4u);

    // The same value at a width less than 0.5 away reuses the split; a real change splits again.
    int before = measured;
    auto again = DevInfoHud::FitLines({lines[4]}, 60.4f, measure, cache);
    // 60.4 is 0.4 away from the cached 60, so the four stored pieces are returned without a single
    // measurement.
    EXPECT_EQ(measured, before);
    EXPECT_EQ(again.size(), 4u);
    auto wider = DevInfoHud::FitLines({lines[4]}, 110, measure, cache);
    EXPECT_GT(measured, before);
    // At 110 pixels 11 characters fit, and the 22 of the address fill two rows exactly, with no
    // empty third row.
    EXPECT_EQ(wider.size(), 2u);
    EXPECT_EQ(wider[0].Value, "http://exam");  // 11 characters in 110 pixels

    // A column narrower than one character still makes progress.
    auto narrow = DevInfoHud::FitLines({{"k", "ab", 1, true}}, 5, measure, cache);
    // One character needs 10 pixels and only 5 are there. Each row takes one character all the
    // same, giving "a" and "b"; a row that took none would leave the split without an end.
    EXPECT_EQ(narrow.size(), 2u);
}

TEST(DevHudReport, TextIsComposedLineByLine) {
    // A line without a value becomes a "-- title --" row and one with a value becomes "key:
    // value". Kinds do not show in the text.
    std::vector<Line> lines = {{"性能", std::nullopt, 0, false}, {"FPS", "60.0 · 16.7ms · 最差 20.0ms", 2, false},
                               {"日志", std::nullopt, 0, false}, {"错误", "无", 1, false}};
    // The time and the override description are handed in as arguments, so the whole report can be
    // compared as one string.
    EXPECT_EQ(DevInfoHud::ComposeReport(lines, "2027-01-02 03:04:05", true, std::string("无覆盖")),
              "[DEV 信息] 2027-01-02 03:04:05\n"
              "构建: Development\n"
              "-- 性能 --\n"
              "FPS: 60.0 · 16.7ms · 最差 20.0ms\n"
              "-- 日志 --\n"
              "错误: 无\n"
              "\n-- 联调覆盖 --\n"
              "无覆盖\n");
    // A description that failed leaves the tail out.
    EXPECT_EQ(DevInfoHud::ComposeReport({}, "t", false, std::nullopt), "[DEV 信息] t\n构建: DebugMode\n");
}

// The component on a stepped engine, its pointer from replayed Input events.
class DevHudComponentTest : public ::testing::Test {
protected:
    // The pointer helpers below flip y with this H. A test that gives the screen another height
    // must queue its events itself.
    static constexpr int W = 1080, H = 1920;
    // As a member it exists before SetUp and until after TearDown, so the overlay is created and
    // destroyed while its engine is alive.
    engine::Engine engine{true};
    // Input, screen size, build flag and stored preferences are shared by the whole process. They
    // are set here, before a test creates the overlay, because the overlay takes its first state
    // from them.
    void SetUp() override {
        engine::Input::Reset();
        engine::Screen::setSize(W, H);
        engine::Screen::setSafeArea({});
        engine::Application::setDevelopmentBuild(true);
        engine::PlayerPrefs::DeleteAll();
        engine::gui::GuiPass::Instance().Install(engine);
        engine::ConsoleLogSink::SetQuiet(true);
    }
    void TearDown() override {
        // The flag is static and would otherwise hide the overlay of the next test.
        DevInfoHud::SetOutOfSight(false);
        // Some tests never create an overlay, or check that none appears, so the instance may be
        // null here.
        if (auto* hud = DevInfoHud::Instance()) engine::DestroyImmediate(&hud->gameObject());
        engine::gui::GuiPass::Instance().Uninstall();
        engine::Input::Reset();
        engine::PlayerPrefs::DeleteAll();
        engine::ConsoleLogSink::SetQuiet(false);
    }
    // Runs one frame after creation so that the overlay has started and laid itself out before a
    // test reads its rectangles.
    DevInfoHud* Create() {
        DevInfoHud* hud = DevInfoHud::Create();
        Frame();
        return hud;
    }
    // Plays the part of the next program run: the component is new while the stored preferences
    // stay. Pointers to the old overlay are dead afterwards, so tests must fetch Instance again.
    void Recreate() {
        engine::DestroyImmediate(&DevInfoHud::Instance()->gameObject());
        Create();
    }
    // A fixed step makes waiting exact: 20 frames are a third of a second and 150 are two and a
    // half.
    void Frame() { engine.Step(1.0 / 60); }
    // GUI coordinates (y down) to the pointer's (y up).
    void Down(engine::Vector2 p) { engine::Input::QueueMouseDown(0, p.x, H - p.y); Frame(); }
    // Like its neighbours it queues one event and steps one frame, so a press, a move and a
    // release are seen one after another and not merged into a single frame.
    void Move(engine::Vector2 p) { engine::Input::QueueMouseMove(p.x, H - p.y); Frame(); }
    void Up(engine::Vector2 p) { engine::Input::QueueMouseUp(0, p.x, H - p.y); Frame(); }
    static engine::Vector2 Centre(const engine::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
};

TEST_F(DevHudComponentTest, FirstRunIsCollapsedAtTheDefaultCornerAndStoresTheLayoutVersion) {
    DevInfoHud* hud = Create();
    EXPECT_TRUE(hud->collapsed());
    EXPECT_FALSE(hud->showAll());
    EXPECT_FALSE(hud->cornerLoaded());
    const float pad = hud->metrics().padding;
    // The corner is the pill's bottom right point. With a padding of 14 at this width it lies 8.4
    // pixels in from both edges, at (1071.6, 1911.6).
    EXPECT_FLOAT_EQ(hud->corner().x, W - 0.6f * pad);
    EXPECT_FLOAT_EQ(hud->corner().y, H - 0.6f * pad);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefLayoutVer), 4);
    // The fallback of -1 is neither state, so a key that was never written fails here and does not
    // read as a valid answer.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefCollapsed, -1), 1);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefShowAll, -1), 0);
    EXPECT_EQ(hud->pillRect().x + hud->pillRect().width, hud->corner().x);
}

TEST_F(DevHudComponentTest, AnOlderLayoutVersionResetsTheStoredState) {
    using engine::PlayerPrefs;
    // One below the current version 4. All four values stored below differ from the defaults, so
    // each check can tell a reset from a value that was kept.
    PlayerPrefs::SetInt(DevInfoHud::PrefLayoutVer, 3);
    PlayerPrefs::SetInt(DevInfoHud::PrefCollapsed, 0);
    PlayerPrefs::SetInt(DevInfoHud::PrefShowAll, 1);
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerX, 300);
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerY, 400);
    DevInfoHud* hud = Create();
    EXPECT_TRUE(hud->collapsed());
    EXPECT_FALSE(hud->showAll());
    EXPECT_FALSE(hud->cornerLoaded());
    // The stored corner was at 300 and the default is near 1071.6, so this bound separates the
    // two.
    EXPECT_GT(hud->corner().x, 1000);
    EXPECT_EQ(PlayerPrefs::GetInt(DevInfoHud::PrefLayoutVer), 4);

    // The current version keeps what was stored.
    PlayerPrefs::SetInt(DevInfoHud::PrefCollapsed, 0);
    PlayerPrefs::SetInt(DevInfoHud::PrefShowAll, 1);
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerX, 900);
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerY, 1500);
    // Creating the overlay has already raised the stored version to 4, so this time the changed
    // values are read and not reset.
    Recreate();
    hud = DevInfoHud::Instance();
    EXPECT_FALSE(hud->collapsed());
    EXPECT_TRUE(hud->showAll());
    EXPECT_TRUE(hud->cornerLoaded());
    EXPECT_FLOAT_EQ(hud->corner().x, 900);
    EXPECT_TRUE(Find(hud->lines(), "设备详情"));
}

TEST_F(DevHudComponentTest, ANaNCornerCountsAsNotStored) {
    using engine::PlayerPrefs;
    // The version is current, so the overlay cannot drop the corner as outdated; it has to notice
    // the NaN itself.
    PlayerPrefs::SetInt(DevInfoHud::PrefLayoutVer, 4);
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerX, std::numeric_limits<float>::quiet_NaN());
    // This half is valid. The corner counts as stored only when both coordinates are usable, so
    // one bad value discards the pair.
    PlayerPrefs::SetFloat(DevInfoHud::PrefCornerY, 500);
    DevInfoHud* hud = Create();
    EXPECT_FALSE(hud->cornerLoaded());
    EXPECT_TRUE(std::isfinite(hud->corner().x));
    EXPECT_FLOAT_EQ(hud->corner().x, W - 0.6f * hud->metrics().padding);
}

TEST_F(DevHudComponentTest, AZeroScreenUsesTheDefaultSize) {
    // Sizes derived from a zero width would put the corner at or beyond the origin, so the overlay
    // has to fall back to its default size.
    engine::Screen::setSize(0, 0);
    DevInfoHud* hud = Create();
    EXPECT_EQ(hud->metrics().fontSize, DevInfoHud::ComputeMetrics(DevInfoHud::kDefaultScreenWidth).fontSize);
    EXPECT_GT(hud->corner().x, 0);
    EXPECT_GT(hud->corner().y, 0);
    EXPECT_TRUE(std::isfinite(hud->corner().x));
}

TEST_F(DevHudComponentTest, APressMovedLessThanTheThresholdExpandsThePill) {
    DevInfoHud* hud = Create();
    auto at = Centre(hud->pillRect());
    Down(at);
    // The pointer moves about 3.6 pixels. With a font size of 23 the threshold is max(6, 9.2) =
    // 9.2, so the press still counts as a click.
    Move({at.x - 3, at.y + 2});  // under max(6, 23 x 0.4)
    Up({at.x - 3, at.y + 2});
    EXPECT_FALSE(hud->collapsed());
    EXPECT_FALSE(hud->cornerLoaded()) << "a click moves nothing";
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefCollapsed), 0);
    // The corner is written by a drag only, so a click must not leave a position that later runs
    // would take as the user's choice.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(DevInfoHud::PrefCornerX));
}

TEST_F(DevHudComponentTest, ADragMovesThePillAndStoresTheCornerForTheNextRun) {
    DevInfoHud* hud = Create();
    const auto start = hud->corner();
    auto at = Centre(hud->pillRect());
    Down(at);
    // This step of about 22 pixels passes the 9.2 threshold and turns the press into a drag; the
    // next one carries it on.
    Move({at.x - 20, at.y - 10});
    Move({at.x - 200, at.y - 300});
    Up({at.x - 200, at.y - 300});
    EXPECT_TRUE(hud->collapsed()) << "a drag is not a click";
    EXPECT_TRUE(hud->cornerLoaded());
    // The corner follows the full way from the press. The distance used up by the threshold is not
    // subtracted.
    EXPECT_FLOAT_EQ(hud->corner().x, start.x - 200);
    EXPECT_FLOAT_EQ(hud->corner().y, start.y - 300);
    EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat(DevInfoHud::PrefCornerX), start.x - 200);
    EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat(DevInfoHud::PrefCornerY), start.y - 300);

    // The position has to come back from the stored preferences, because the component that was
    // dragged is gone.
    Recreate();
    EXPECT_TRUE(DevInfoHud::Instance()->cornerLoaded());
    EXPECT_FLOAT_EQ(DevInfoHud::Instance()->corner().x, start.x - 200);
}

TEST_F(DevHudComponentTest, ADragStaysInsideTheSafeArea) {
    DevInfoHud* hud = Create();
    auto at = Centre(hud->pillRect());
    Down(at);
    Move({-5000, -5000});
    Up({-5000, -5000});
    // The corner is the bottom right point, so the pill touches the screen's top left when its
    // corner equals its own size, here (242, 44).
    EXPECT_FLOAT_EQ(hud->corner().x, hud->metrics().pillW);
    EXPECT_FLOAT_EQ(hud->corner().y, hud->metrics().pillH);
}

TEST_F(DevHudComponentTest, ButtonsCollapseToggleAndCopyTheReport) {
    DevInfoHud* hud = Create();
    auto pill = Centre(hud->pillRect());
    Down(pill);
    Up(pill);
    ASSERT_FALSE(hud->collapsed());
    const auto& m = hud->metrics();
    const engine::Rect panel = hud->panelRect();
    // Repeats the overlay's button geometry to find where to click; at font size 23 a button is 67
    // by 36. If the layout of the title bar changes, these factors must change with it.
    const float bw = std::nearbyint(m.fontSize * 2.9f), bh = std::nearbyint(m.fontSize * 1.55f);
    // The buttons are centred in the title bar, and this is their middle measured from the top of
    // the screen.
    const float by = panel.y + (m.titleH - bh) / 2 + bh / 2;
    const float collapseX = panel.x + panel.width - 0.3f * m.padding - bw / 2;
    // Buttons are placed from the right edge inwards, so each next centre lies one button width
    // and a gap of a quarter padding further left.
    const float moreX = collapseX - bw - 0.25f * m.padding;
    const float copyX = moreX - bw - 0.25f * m.padding;

    // Cleared first, so text left in the copy buffer by something else cannot satisfy the checks.
    engine::GUIUtility::setSystemCopyBuffer("");
    Down({copyX, by});
    Up({copyX, by});
    const std::string copied = engine::GUIUtility::systemCopyBuffer();
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for the prefix.
    EXPECT_EQ(copied.rfind("[DEV 信息] ", 0), 0u) << copied;
    EXPECT_NE(copied.find("\n构建: Development\n"), std::string::npos);
    // The panel is not showing all at this point, so the report does not depend on what is on
    // screen.
    EXPECT_NE(copied.find("-- 设备详情 --"), std::string::npos) << "the report has every group";
    EXPECT_NE(copied.find("\n-- 联调覆盖 --\n"), std::string::npos);

    Down({moreX, by});
    Up({moreX, by});
    EXPECT_TRUE(hud->showAll());
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefShowAll), 1);
    EXPECT_TRUE(Find(hud->lines(), "设备详情"));

    // More lines make the panel taller: it grows upwards from its corner.
    const engine::Rect taller = hud->panelRect();
    EXPECT_GT(taller.height, panel.height);
    EXPECT_FLOAT_EQ(taller.y + taller.height, panel.y + panel.height);
    // The top edge has moved up with the growth, so the button's y is worked out again. The width
    // is unchanged and collapseX still holds.
    const float by2 = taller.y + (m.titleH - bh) / 2 + bh / 2;
    Down({collapseX, by2});
    Up({collapseX, by2});
    EXPECT_TRUE(hud->collapsed());
    EXPECT_EQ(engine::PlayerPrefs::GetInt(DevInfoHud::PrefCollapsed), 1);
}

TEST_F(DevHudComponentTest, LogLinesAreCountedAndTheLastErrorShown) {
    DevInfoHud* hud = Create();
    // Lets the overlay refresh first, so the warning baseline includes whatever it logged itself
    // while starting.
    for (int i = 0; i < 20; ++i) Frame();
    const long long warningsBefore = hud->snapshot().logWarnings;  // the overlay's own font notes
    ASSERT_EQ(hud->snapshot().logErrors, 0);
    engine::Debug::LogWarning("careful");
    std::string longError;
    // Twelve rows make 158 characters with a line break in each, enough to need both the cut at 90
    // and the replacement of breaks.
    for (int i = 0; i < 12; ++i) longError += "line " + std::to_string(i) + " of it\n";
    engine::Debug::LogError(longError);
    for (int i = 0; i < 20; ++i) Frame();  // past one refresh interval
    EXPECT_EQ(Find(hud->lines(), "错误")->Value, "1 次");
    // Compared with the baseline because the number of warnings from start-up is not fixed; errors
    // can be compared with 1 directly.
    EXPECT_EQ(Find(hud->lines(), "警告")->Value, std::to_string(warningsBefore + 1) + " 次");
    const Line* last = Find(hud->lines(), "最近");
    ASSERT_TRUE(last);
    EXPECT_EQ(CodePoints(*last->Value), 91u);
    EXPECT_EQ(last->Value->find('\n'), std::string::npos);
}

// Out of sight (a headless run) the overlay records no GUI and leaves its lines as they were, yet its
// report, built when asked, is as current as a visible overlay's and its frame rate keeps counting.
TEST_F(DevHudComponentTest, OutOfSightTheReportStaysCurrentWithoutPerFrameWork) {
    // Set before creation, so the overlay is hidden from its very first frame.
    DevInfoHud::SetOutOfSight(true);
    DevInfoHud* hud = Create();
    auto& gui = engine::gui::GuiPass::Instance();
    // A copy, so it still holds the old texts if the overlay rebuilds its lines later.
    const auto linesBefore = hud->lines();
    engine::Debug::LogError("out of sight");
    // 40 frames are two thirds of a second, twice the wait that is enough for a visible overlay to
    // refresh.
    for (int i = 0; i < 40; ++i) {
        Frame();
        ASSERT_EQ(gui.recordedCount(), 0u) << "frame " << i;
    }
    EXPECT_EQ(Find(hud->lines(), "错误")->Value, Find(linesBefore, "错误")->Value) << "no refresh rebuilt the lines";
    EXPECT_NEAR(hud->snapshot().fps, 60, 0.5);
    // Gathers its data at the moment of the call, which is why it knows the error that the
    // overlay's own lines still lack.
    const std::string report = hud->BuildFullReport();
    EXPECT_NE(report.find("1 次"), std::string::npos) << report;
    EXPECT_NE(report.find("out of sight"), std::string::npos) << report;
    // In sight again: the next refresh rebuilds the lines and the GUI is recorded.
    DevInfoHud::SetOutOfSight(false);
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(Find(hud->lines(), "错误")->Value, "1 次");
    EXPECT_GT(gui.recordedCount(), 0u);
}

TEST_F(DevHudComponentTest, ARepeatedFrameMeasuresNoText) {
    DevInfoHud* hud = Create();
    auto pill = Centre(hud->pillRect());
    Down(pill);
    Up(pill);
    // Gives the freshly expanded panel time to measure its texts, so the count is taken from a
    // settled state.
    for (int i = 0; i < 3; ++i) Frame();
    auto& gui = engine::gui::GuiPass::Instance();
    const auto before = gui.measuredCount();
    Frame();  // no refresh falls in this frame: the same texts as the last one
    EXPECT_EQ(gui.measuredCount(), before);
    // Without this the equal counts above would also hold for a panel that drew nothing.
    EXPECT_GT(gui.recordedCount(), 40u) << "the panel's boxes and labels were recorded";
}

TEST(DevHudConsole, ATypedDPrintsTheReportAndOtherLinesAreIgnored) {
    // " D " shows that spaces around the letter and its case do not matter.
    std::vector<std::string> typed = {"x", " D ", "d"};
    std::ostringstream out;
    GameLogic::ConsolePresenter::Options o;
    o.inputIsTerminal = true;
    o.out = &out;
    // Hands out one line per call and an empty optional when none is left, so reading never
    // blocks. Each Poll below uses up one line, which ties every check to one input.
    o.readLine = [&]() -> std::optional<std::string> {
        if (typed.empty()) return std::nullopt;
        auto l = typed.front();
        typed.erase(typed.begin());
        return l;
    };
    int reports = 0;
    o.devReport = [&] {
        ++reports;
        return std::string("[DEV 信息] report\n");
    };
    GameLogic::ConsolePresenter presenter(o);
    presenter.Poll();  // "x": nothing
    EXPECT_EQ(out.str(), "");
    presenter.Poll();  // " D ": the report
    EXPECT_EQ(out.str(), "[DEV 信息] report\n");
    presenter.Poll();  // "d": again
    EXPECT_EQ(reports, 2);

    // Without a report function, typed lines are left for the dialogs.
    std::vector<std::string> more = {"d"};
    GameLogic::ConsolePresenter::Options plain;
    plain.inputIsTerminal = true;
    plain.out = &out;
    plain.readLine = [&]() -> std::optional<std::string> {
        if (more.empty()) return std::nullopt;
        auto l = more.front();
        more.erase(more.begin());
        return l;
    };
    GameLogic::ConsolePresenter quiet(plain);
    quiet.Poll();
    // The line is still waiting, so the presenter did not even read it. Swallowing it would take
    // an answer away from a dialog.
    EXPECT_EQ(more.size(), 1u);
}

TEST_F(DevHudComponentTest, OnlyDevelopmentBuildsOrDebugModeGetTheOverlay) {
    // DebugMode is static and shared with the other tests, so its value is put back at the end.
    const bool debugMode = GameLogic::AppConst::DebugMode;
    // With both conditions off Bootstrap must create nothing. DebugMode is then switched on alone,
    // to show that either one is enough.
    engine::Application::setDevelopmentBuild(false);
    GameLogic::AppConst::DebugMode = false;
    DevInfoHud::Bootstrap();
    Frame();
    EXPECT_EQ(DevInfoHud::Instance(), nullptr) << "a release build has none";

    testsupport::LogCapture log;
    GameLogic::AppConst::DebugMode = true;
    DevInfoHud::Bootstrap();
    Frame();
    ASSERT_NE(DevInfoHud::Instance(), nullptr);
    EXPECT_EQ(DevInfoHud::Instance()->gameObject().name(), "[DevInfoHud]");
    DevInfoHud::Bootstrap();  // one per process
    // Compares addresses: the object found by name is the one the overlay already lives on, not a
    // second one from the repeated call.
    EXPECT_EQ(engine::GameObject::Find("[DevInfoHud]"), &DevInfoHud::Instance()->gameObject());
    EXPECT_TRUE(log.Contains("[DevInfoHud] 开发包信息浮层已启用（DebugMode），版本 "));
    GameLogic::AppConst::DebugMode = debugMode;
}

TEST_F(DevHudComponentTest, AScreenChangeResizesAndReturnsToTheDefaultCornerUnlessOneWasStored) {
    DevInfoHud* hud = Create();
    engine::Screen::setSize(1920, 1080);
    Frame();
    // A width of 1920 reaches the upper limit for the font, the same 40 that a width of 3000
    // gives.
    EXPECT_EQ(hud->metrics().fontSize, 40);
    EXPECT_FLOAT_EQ(hud->corner().x, 1920 - 0.6f * hud->metrics().padding);
    EXPECT_FLOAT_EQ(hud->corner().y, 1080 - 0.6f * hud->metrics().padding);

    auto at = Centre(hud->pillRect());
    // Down and Up would flip y with the fixture's height of 1920, while the screen is now 1080
    // high, so the events are queued by hand.
    engine::Input::QueueMouseDown(0, at.x, 1080 - at.y);
    Frame();
    engine::Input::QueueMouseMove(at.x - 100, 1080 - at.y);
    Frame();
    engine::Input::QueueMouseUp(0, at.x - 100, 1080 - at.y);
    Frame();
    ASSERT_TRUE(hud->cornerLoaded());
    const auto stored = hud->corner();
    // The new size still has room for the stored corner, so it has to stay exactly where it was
    // and not return to the default.
    engine::Screen::setSize(2000, 1200);
    Frame();
    EXPECT_FLOAT_EQ(hud->corner().x, stored.x);
}

namespace {
// A Lua manager with a real LuaJIT state and nothing else started.
class BareLuaManager : public GameLogic::LuaManager {
public:
    // A state is all that is asked for here, so the overlay can query scripts without the rest of
    // the manager being started.
    bool CanUseLua() const override { return luaState != nullptr; }
};
}  // namespace

TEST_F(DevHudComponentTest, ZoneAndRoleAreReadFromTheScriptsWhileExpanded) {
    auto go = engine::GameObject::Create("GameLogic.LuaManager");
    auto* lua = go->AddComponent<BareLuaManager>();
    // Made by hand before the first DoString, since nothing else in this test creates a state.
    lua->luaState = std::make_unique<luahost::LuaState>();
    lua->DoString(R"lua(PlayerManager = { serverInfo = { name = "晨曦", server_id = 12 }, nickName = "阿飞", level = 30, uid = 99 })lua");
    DevInfoHud* hud = Create();
    // Two and a half seconds collapsed, so a periodic read of the scripts would have had time to
    // happen.
    for (int i = 0; i < 150; ++i) Frame();
    EXPECT_EQ(Find(hud->lines(), "区服")->Value, "-") << "collapsed: the scripts are not asked";

    auto pill = Centre(hud->pillRect());
    Down(pill);
    Up(pill);  // expanding reads at once
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(Find(hud->lines(), "区服")->Value, "晨曦 (12)");
    EXPECT_EQ(Find(hud->lines(), "角色")->Value, "阿飞 Lv.30 · uid 99");

    // A game without the global leaves the fields as they were; a throwing read too.
    lua->DoString("PlayerManager = nil");
    for (int i = 0; i < 150; ++i) Frame();
    EXPECT_EQ(Find(hud->lines(), "角色")->Value, "阿飞 Lv.30 · uid 99");
    // Any field looked up in this table raises a Lua error, so the read fails halfway and not at
    // the missing global.
    lua->DoString("PlayerManager = setmetatable({}, { __index = function() error('broken') end })");
    for (int i = 0; i < 150; ++i) Frame();
    // The values from the last good read stay on screen; a failure neither clears them nor stops
    // the overlay.
    EXPECT_EQ(Find(hud->lines(), "区服")->Value, "晨曦 (12)");
    // The Lua state is released ahead of the manager that owns it, while the overlay itself lives
    // on until TearDown.
    lua->luaState.reset();
    engine::DestroyImmediate(go.get());
}
