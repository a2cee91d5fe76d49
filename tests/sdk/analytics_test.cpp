// The analytics managers' events as their JSON lines, consent gating, and the property text.
#include <cstdlib>
#include <ctime>

#include "config/version.h"
#include "config/version_manager.h"
#include "sdk/desktop_sdk.h"
#include "sdk/sdk_fixture.h"
#include "update/screen/update_panel.h"

namespace sdktest {
namespace {

using GameLogic::ThinkingAnalyticsManager;

// Drives the analytics managers through their static instances and compares what they hand to the
// sink, as JSON lines, with exact expected text. Most tests follow one order: initialise the SDK,
// set the consent, call Init, clear the sink, then make the call under test so that only its lines
// remain. Properties travel as text, entries separated by | and each entry holding key, value and
// type separated by #, which stringToDic turns into typed values. The managers outlive a single
// test, so tests reset or set the state they rely on. The fixture fixes the time zone to UTC
// because dates are written with their offset.
class AnalyticsTest : public SdkTest {
protected:
    AnalyticsTest() {
        // The last argument replaces a TZ that is already set, and tzset makes the C library read
        // it again; without both, an expected date such as 1970-01-01T00:00:00+00:00 would depend
        // on the machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~AnalyticsTest() override {
        // Without TZ the C library goes back to the system's default zone, and tzset is again what
        // makes the change take effect.
        unsetenv("TZ");
        tzset();
    }
    ThinkingAnalyticsManager& TA() { return *ThinkingAnalyticsManager::Instance(); }
};

TEST_F(AnalyticsTest, ThinkingAnalyticsWaitsForConsentThenInitialisesOnce) {
    InitialiseSdk();
    Consent(0);
    sink->Clear();
    // Forces the state before initialisation, whatever earlier calls left in the shared manager,
    // so the next check shows the consent gate and not a leftover flag.
    TA().initialized = false;
    TA().Init();
    EXPECT_FALSE(TA().initialized);
    TA().Track("level_up", "a#1#1");
    EXPECT_TRUE(sink->events.empty()) << "nothing before consent";
    EXPECT_EQ(TA().GetDeviceId(), "");
    EXPECT_EQ(TA().GetDistinctId(), "");

    // An Init refused for want of consent leaves nothing behind that blocks a later one: the same
    // call now goes through.
    Consent(1);
    TA().Init();
    EXPECT_TRUE(TA().initialized);
    // The device id is not known in advance, so it is read back and spliced into the expected line
    // below.
    std::string deviceId = TA().GetDeviceId();
    EXPECT_FALSE(deviceId.empty());
    auto lines = sink->Lines();
    // Stops the test here on a wrong count, because the next checks index the lines. The order
    // matters too: super properties come first, then the time calibration, then auto tracking.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"time\":1,\"service\":\"ThinkingAnalytics\",\"op\":\"set_super_properties\",\"properties\":{"
                        "\"bundle_id\":{\"string\":\"com.kvbgp.pass\"},\"platfrom\":{\"string\":\"ANDROID\"},"
                        "\"device_id\":{\"string\":\"" + deviceId + "\"},\"xx_id\":{\"string\":\"devchannel\"},"
                        "\"packId\":{\"string\":\"\"}}}");
    EXPECT_EQ(lines[1], R"({"time":1,"service":"ThinkingAnalytics","op":"calibrate_time_with_ntp","properties":{"host":{"string":"ntp.test.invalid"}}})");
    EXPECT_EQ(lines[2], R"({"time":1,"service":"ThinkingAnalytics","op":"enable_auto_track","properties":{"events":{"list":["app_start","app_end","app_install"]}}})");
    // The sink was not cleared, so a count that stays at three shows the second Init wrote
    // nothing.
    TA().Init();
    EXPECT_EQ(sink->Lines().size(), 3u) << "once";
}

TEST_F(AnalyticsTest, EachOperationWritesItsLine) {
    InitialiseSdk();
    Consent(1);
    TA().Init();
    // Drops the lines Init wrote.
    sink->Clear();
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // Each row pairs one action with the whole line it must write. In the first row type 1 gives
    // the number 1.5, type 2 splits x,y at the comma into a list, type 3 reads 0 as seconds since
    // 1970 and writes a date, and type 9 comes out as a plain string. The calibration timestamp
    // needs more than 32 bits. The first TapDB row makes two calls but expects one line, so Init
    // by itself writes nothing and its three values show up in the onStart line.
    const Case cases[] = {
        {[&] { TA().Track("battle", "a#1.5#1|b#x,y#2|c#0#3|d#v#9"); },
         R"({"time":1,"service":"ThinkingAnalytics","op":"track","event":"battle","properties":{"a":{"number":1.5},"b":{"list":["x","y"]},"c":{"date":"1970-01-01T00:00:00+00:00"},"d":{"string":"v"}}})"},
        {[&] { TA().Track("empty", ""); }, R"({"time":1,"service":"ThinkingAnalytics","op":"track","event":"empty","properties":{}})"},
        {[&] { TA().Login("acc-1"); }, R"({"time":1,"service":"ThinkingAnalytics","op":"login","properties":{"account_id":{"string":"acc-1"}}})"},
        {[&] { TA().Logout(); }, R"({"time":1,"service":"ThinkingAnalytics","op":"logout","properties":{}})"},
        {[&] { TA().SetDistinctId("d-9"); }, R"({"time":1,"service":"ThinkingAnalytics","op":"identify","properties":{"distinct_id":{"string":"d-9"}}})"},
        {[&] { TA().CalibrateTime(1700000000123); }, R"({"time":1,"service":"ThinkingAnalytics","op":"calibrate_time","properties":{"timestamp":{"int":1700000000123}}})"},
        {[&] { TA().SetSuperProperties("vip#0.1#1"); }, R"({"time":1,"service":"ThinkingAnalytics","op":"set_super_properties","properties":{"vip":{"number":0.1}}})"},
        {[&] { TA().ClearSuperProperties(); }, R"({"time":1,"service":"ThinkingAnalytics","op":"clear_super_properties","properties":{}})"},
        {[&] { GameLogic::TapDBManager::Instance()->Init("app-1", "ch", "1.0.2"); GameLogic::TapDBManager::Instance()->OnStart(); },
         R"({"time":1,"service":"TapDB","op":"onStart","properties":{"appId":{"string":"app-1"},"channel":{"string":"ch"},"version":{"string":"1.0.2"}}})"},
        {[&] { GameLogic::TapDBManager::Instance()->SetUser("u7"); }, R"({"time":1,"service":"TapDB","op":"setUser","properties":{"userId":{"string":"u7"}}})"},
        {[&] { GameLogic::TapDBManager::Instance()->SetServer("s2"); }, R"({"time":1,"service":"TapDB","op":"setServer","properties":{"serverId":{"string":"s2"}}})"},
        {[&] { GameLogic::TapDBManager::Instance()->SetLevel(30); }, R"({"time":1,"service":"TapDB","op":"setLevel","properties":{"level":{"int":30}}})"},
        {[&] { GameLogic::TapDBManager::Instance()->onChargeSuccess("o1", "g1", 600, "CNY", "alipay"); },
         R"({"time":1,"service":"TapDB","op":"onChargeSuccess","properties":{"orderId":{"string":"o1"},"goodsId":{"string":"g1"},"amount":{"int":600},"currencyType":{"string":"CNY"},"payment":{"string":"alipay"}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clearing for each row ties the count of one to this call alone; a call that wrote twice
        // or not at all would fail its own row.
        sink->Clear();
        c.call();
        auto lines = sink->Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
    // The log is not cleared between rows, so messages from any of the calls can be looked up
    // after the loop.
    EXPECT_TRUE(log->Contains("当前accountId = acc-1"));
    EXPECT_TRUE(log->Contains("TapDBManager:onChargeSuccess o1"));
    // The id set by the identify row is still there after the rows that follow it, clearing the
    // super properties included.
    EXPECT_EQ(TA().GetDistinctId(), "d-9");
}

TEST_F(AnalyticsTest, EveryThinkingAnalyticsOperationFollowsTheConsentOfTheMoment) {
    InitialiseSdk();
    Consent(1);
    TA().Init();
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"CalibrateTime", [&] { TA().CalibrateTime(5); }},
        {"SetDistinctId", [&] { TA().SetDistinctId("d"); }},
        {"Login", [&] { TA().Login("a"); }},
        {"Logout", [&] { TA().Logout(); }},
        {"SetSuperProperties", [&] { TA().SetSuperProperties("k#v#0"); }},
        {"ClearSuperProperties", [&] { TA().ClearSuperProperties(); }},
        {"Track", [&] { TA().Track("t", ""); }},
    };
    // Runs each operation without consent first and then with it. The manager is already
    // initialised, so the silent round shows that consent is looked at on each call, and the
    // second round that a refusal does not stick.
    for (int consent : {0, 1}) {
        for (const auto& [name, op] : ops) {
            SCOPED_TRACE(std::string(name) + " consent " + std::to_string(consent));
            Consent(consent);
            // Comes after the consent change, so anything that change might write is not counted
            // as the operation's line.
            sink->Clear();
            op();
            EXPECT_EQ(sink->Lines().size(), consent == 1 ? 1u : 0u);
        }
    }
    // Withdrawing consent hides the ids again, even though SetDistinctId went through in the round
    // with consent.
    Consent(0);
    EXPECT_EQ(TA().GetDeviceId(), "");
    EXPECT_EQ(TA().GetDistinctId(), "");
}

TEST(PropertyText, MalformedTextRaises) {
    // In turn: two parts only, a number that is not one, a repeated key, an empty number, a date
    // value past 32 bits, a date with a fraction, and 1e99, which is refused although a double
    // could hold it.
    for (const char* bad : {"a#1", "a#x#1", "a#1#1|a#2#1", "a##1", "c#99999999999#3", "c#1.5#3", "a#1e99#1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ThinkingAnalyticsManager::stringToDic(bad), std::invalid_argument);
    }
    // Empty text means no properties and is not an error, unlike an entry with too few parts.
    EXPECT_TRUE(ThinkingAnalyticsManager::stringToDic("").empty());
    // The results keep the order of the text. An empty list value gives a list holding one empty
    // string, not an empty list.
    auto props = ThinkingAnalyticsManager::stringToDic("n#-2.25#1|l##2|s#a#b#7");
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(std::get<double>(props[0].value), -2.25);
    EXPECT_EQ(std::get<std::vector<std::string>>(props[1].value), std::vector<std::string>{""});
    EXPECT_EQ(std::get<std::string>(props[2].value), "a") << "a fourth part is ignored";
}

TEST(AnalyticsLine, EveryLineIsValidJsonWhateverTheBytes) {
    struct Case {
        std::string text;
        const char* written;  // the JSON string as written
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"名字", "\"名字\""},
        {std::string("a\xff") + "b", "\"a\\ufffdb\""},
        {std::string("\xe5\x90"), "\"\\ufffd\\ufffd\""},      // a cut-off sequence
        {std::string("\xc0\xaf"), "\"\\ufffd\\ufffd\""},      // an overlong slash
        {std::string("\x01\x7f"), "\"\\u0001\\u007f\""},
        {std::string("\xf9\x84\x84"), "\"\\ufffd\\ufffd\\ufffd\""},  // no lead byte past 0xF4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        platform::analytics::Event e;
        e.service = "S";
        e.op = "op";
        e.properties = {{"p", c.text}};
        std::string line = platform::analytics::ToJsonLine(e);
        EXPECT_NE(line.find(std::string("{\"string\":") + c.written + "}"), std::string::npos) << line;
        // With exceptions turned off, parse returns a discarded value on bad input; the parser
        // also rejects invalid UTF-8, so this covers raw bytes that slipped through.
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    }
}

TEST_F(AnalyticsTest, TrackWithBadPropertiesRaisesToTheScript) {
    InitialiseSdk();
    Consent(1);
    TA().Init();
    Ok("ta = App.TAMgr");
    // The exception thrown while reading the properties reaches the script as an error that keeps
    // its message: a#1 splits into two parts where three are needed.
    EXPECT_NE(Fails("ta:Track('x', 'a#1')").find("fewer than three parts"), std::string::npos);
}

TEST_F(AnalyticsTest, BuglyTakesTheVersionFilesIdThenTheBuildsAndEnablesTheReporter) {
    GameLogic::BuglyManager::ResetForTesting();
    GameLogic::BuglyManager::Instance()->Init();
    EXPECT_TRUE(log->Contains("Bugly Init: build-bugly-id")) << "no version file entry: the build's";
    // Forgets the id taken by the first Init, so the next one has to choose again, now with a
    // version entry present.
    GameLogic::BuglyManager::ResetForTesting();
    GameLogic::VersionManager::Instance().VersionInfo =
        std::make_shared<GameLogic::Version>(std::string(R"({"version": "1.0.0", "buglyId": "from-version-file"})"));
    GameLogic::BuglyManager::Instance()->Init();
    EXPECT_TRUE(log->Contains("Bugly Init: from-version-file"));
    EXPECT_TRUE(log->Contains("[Bugly] the crash reporter is off: no crash report directory is configured"));
    // No reset here: an id set beforehand wins over the version entry, which is still in place.
    GameLogic::BuglyManager::SetAppId("from-config");
    log->Clear();
    GameLogic::BuglyManager::Instance()->Init();
    EXPECT_TRUE(log->Contains("Bugly Init: from-config"));
}

TEST_F(AnalyticsTest, ConfigComponentsHandTheirIdsOver) {
    auto go = engine::GameObject::Create("cfg");
    auto* tap = go->AddComponent<GameLogic::TapDBConfig>();
    tap->appid = "tap-app";
    tap->channel = "tap-ch";
    auto* bugly = go->AddComponent<GameLogic::BuglyConfig>();
    bugly->appid = "bug-app";
    // The ids are filled in after AddComponent, and this frame is when the components pass them on
    // to the managers' static fields. Setting them later would be too late for these checks.
    Frame();
    EXPECT_EQ(GameLogic::TapDBManager::appId, "tap-app");
    EXPECT_EQ(GameLogic::TapDBManager::channel, "tap-ch");
    EXPECT_EQ(GameLogic::BuglyManager::appId, "bug-app");
    sink->Clear();
    // Pausing must write onStop and resuming onResume, in that order and one line each.
    engine->SendApplicationPause(true);
    engine->SendApplicationPause(false);
    auto lines = sink->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"op\":\"onStop\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"op\":\"onResume\""), std::string::npos);
}

}  // namespace
}  // namespace sdktest

namespace sdktest {
namespace {

// The wiring `kvbshell run` uses: the update screen's events reach the SDK's custom events, and the
// analytics managers' events land in <data>/analytics/events.jsonl.
TEST_F(AnalyticsTest, TheDesktopWiringRoutesUpdateScreenEventsAndWritesAnalyticsLines) {
    InitialiseSdk();
    Consent(1);
    std::string error;
    ASSERT_TRUE(SDK::InstallDesktopSdk({dataDir(), "1.0.0 (1)", ""}, error)) << error;
    ASSERT_TRUE(GameLogic::UpdatePanel::customEvent);
    // Counted after the install, so calls made while setting up do not shift the indexes below.
    size_t before = Calls().size();
    GameLogic::UpdatePanel::customEvent("Load-updates");
    auto calls = Calls();
    // One update screen event turns into two SDK calls, the first carrying a readable text and the
    // second a code.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before]["args"][0]["value"], "加载更新包");
    EXPECT_EQ(calls[before + 1]["args"][0]["value"], "ejuf62");
    GameLogic::TapDBManager::Instance()->SetLevel(7);
    // Removes the update screen's hook, so later tests do not send events through this wiring. The
    // file stays behind and is read next.
    SDK::UninstallDesktopSdk();
    EXPECT_FALSE(GameLogic::UpdatePanel::customEvent);
    std::ifstream in(dataDir() + "/analytics/events.jsonl");
    std::string line;
    // The first line must already be the SetLevel event, so nothing sent earlier may end up in
    // this file.
    ASSERT_TRUE(std::getline(in, line));
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["service"], "TapDB");
    EXPECT_EQ(j["properties"]["level"]["int"], 7);
    // The crash reporter belongs to the whole process and is switched off so that it does not stay
    // on for later tests.
    platform::desktop::crash::Disable();
}

}  // namespace
}  // namespace sdktest
