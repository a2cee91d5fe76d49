/*
 * Drives PhoneManager against emulated Java classes that take the place of the Android activity
 * and the payment SDK. The device tests choose what the activity answers, then compare return
 * values, fields and log lines, where a bad answer leaves the last good level in place. The
 * payment tests go through the static AppPay, which stores three handlers, asks the SDK to accept
 * the activity and then sends the request; the result returns as a string to PayCallBack, which
 * picks one handler. Handlers, the accepted flag and the payment's activity are static in
 * PhoneManager, so a later call in a test sees what an earlier one left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "device_fixture.h"

namespace java = platform::java;
namespace desktop = platform::desktop;
using GameLogic::PhoneManager;
using java::Args;
using java::EmulatedClass;
using java::Value;

namespace {

class PhoneManagerTest : public devicetest::DeviceTest {
protected:
    // Puts an activity in place whose Wi-Fi and battery answers the test sets.
    void UseTestActivity() {
        auto cls = std::make_shared<EmulatedClass>("com.test.Activity", desktop::ActivitySupertypes());
        auto self = this;
        // The lambdas read the fixture's fields when they are called, so a test can change wifi or
        // battery between two calls without registering the class again.
        cls->Method("ObtainWifiInfo", "()Ljava/lang/String;", [self](java::EmulatedObject&, const Args&) { return Value(self->wifi); });
        cls->Method("MonitorBatteryState", "()Ljava/lang/String;", [self](java::EmulatedObject&, const Args&) { return Value(self->battery); });
        java::Registry::Register(cls);
        desktop::SetCurrentActivity(std::make_shared<java::EmulatedObject>(cls));
    }
    // The signal level comes first, and '|' separates it from the rest. Being optional, the field
    // can also hold nullopt for a null answer.
    std::optional<std::string> wifi = "4|office|wlan0";
    std::optional<std::string> battery = "0.5";
};

TEST_F(PhoneManagerTest, NetTypeAndReachabilityFollowTheEngine) {
    auto* phone = PhoneManager::Instance();
    ASSERT_TRUE(phone);
    // Payment results are addressed to an object by this name, so renaming the object would cut
    // off their delivery.
    EXPECT_EQ(phone->gameObject().name(), "GameLogic.PhoneManager");
    struct Case {
        engine::NetworkReachability reachability;
        int type;
        int net;
    };
    // No network is 3 for GetNetType, not 0.
    for (auto c : {Case{engine::NetworkReachability::NotReachable, 0, 3},
                   Case{engine::NetworkReachability::ReachableViaCarrierDataNetwork, 1, 1},
                   Case{engine::NetworkReachability::ReachableViaLocalAreaNetwork, 2, 2}}) {
        SCOPED_TRACE(c.type);
        // The override changes while the same instance stays in use, so neither call may remember
        // an earlier answer.
        desktop::SetReachabilityOverride(c.reachability);
        EXPECT_EQ(PhoneManager::GetNetworkReachabilityType(), c.type);
        EXPECT_EQ(phone->GetNetType(), c.net);
    }
}

TEST_F(PhoneManagerTest, WifiAnswersClassifyTheSignalAndKeepTheLastLevel) {
    auto* phone = PhoneManager::Instance();
    struct Case {
        const char* answer;
        int result;
        // The level held after the call. An answer whose first field is no integer leaves it
        // alone: after "-1|x" stores -1, both "4.5|x" and the overflowing "99999999999|x" keep -1.
        int xinhao;
        // The parsed level is logged only when parsing succeeded; the text for the class follows
        // in either case. Level 4 gives result 3, level 3 gives 2, and the levels 2, 0 and -1 give
        // 1.
        std::vector<std::string> lines;
    };
    // In order: each row starts from the level the previous one left.
    const std::vector<Case> cases = {
        {"4|office|wlan0", 3, 4, {"4", "信号很好"}},
        {"abc|office", 3, 4, {"信号很好"}},  // not a number: the previous level is classified
        {"3", 2, 3, {"3", "信号一般"}},
        {" 2 |x|y", 1, 2, {"2", "信号很弱"}},
        {"", 1, 2, {"信号很弱"}},
        {"|4", 1, 2, {"信号很弱"}},
        {"0|", 1, 0, {"0", "信号很弱"}},
        {"-1|x", 1, -1, {"-1", "信号很弱"}},
        {"4.5|x", 1, -1, {"信号很弱"}},
        {"99999999999|x", 1, -1, {"信号很弱"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The comparison below is on the exact list of lines, so those of the previous row have to
        // go.
        log->Clear();
        EXPECT_EQ(phone->OnWifiDataBack(c.answer), c.result);
        EXPECT_EQ(phone->xinhao, c.xinhao);
        EXPECT_EQ(Lines(engine::LogType::Log), c.lines);
    }
}

TEST_F(PhoneManagerTest, BatteryValueParsesTheAnswerAndKeepsTheLastOnGarbage) {
    UseTestActivity();
    auto* phone = PhoneManager::Instance();
    battery = "abc";
    EXPECT_EQ(phone->GetBatteryValue(), 1.0f);  // the first answer is not a number
    // The first two lines come from the Wi-Fi answer: GetBatteryValue asks for that and classifies
    // it before it turns to the battery. The last line reports that "abc" did not parse.
    EXPECT_EQ(Lines(engine::LogType::Log),
              (std::vector<std::string>{"4", "信号很好", "----------更新电量-----------abc", "错误参数！"}));
    // The raw answer is kept whole, not just its level.
    EXPECT_EQ(phone->wifiData, "4|office|wlan0");
    EXPECT_EQ(phone->jo, desktop::CurrentActivity());
    EXPECT_EQ(phone->jc, java::FindClass(desktop::kPlayerClass));

    struct Case {
        std::optional<std::string> answer;
        float value;
    };
    // The rows share one instance and depend on their order. 0.5 is stored and survives NaN; "
    // 0.75 " is accepted despite its spaces and survives the empty and the null answer; "1e-1"
    // gives 0.1, which survives trailing text and infinity.
    for (const auto& c : {Case{"0.5", 0.5f}, Case{"NaN", 0.5f}, Case{" 0.75 ", 0.75f}, Case{"", 0.75f},
                          Case{std::nullopt, 0.75f}, Case{"1e-1", 0.1f}, Case{"0.3x", 0.1f}, Case{"inf", 0.1f}}) {
        SCOPED_TRACE(c.answer.value_or("<null>"));
        battery = c.answer;
        EXPECT_FLOAT_EQ(phone->GetBatteryValue(), c.value);
    }
}

TEST_F(PhoneManagerTest, DesktopActivityGivesABatteryLevel) {
    // Without UseTestActivity the desktop's own activity answers. Its level is not fixed here, so
    // only the range from 0 to 1 is checked.
    float value = PhoneManager::Instance()->GetBatteryValue();
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 1.0f);
    // Shows that asking for the battery fetched the Wi-Fi answer as well.
    EXPECT_FALSE(PhoneManager::Instance()->wifiData.empty());
}

TEST_F(PhoneManagerTest, BatteryWithoutAnActivityMethodRaises) {
    // The class has the supertypes of an activity but neither of the two methods. A missing method
    // raises, unlike an unreadable answer, which keeps the last value.
    auto cls = std::make_shared<EmulatedClass>("com.test.Activity", desktop::ActivitySupertypes());
    java::Registry::Register(cls);
    desktop::SetCurrentActivity(std::make_shared<java::EmulatedObject>(cls));
    EXPECT_THROW(PhoneManager::Instance()->GetBatteryValue(), java::JavaException);
    // Having no current activity at all must raise too, here through BatteryValue.
    desktop::SetCurrentActivity(nullptr);
    EXPECT_THROW(PhoneManager::Instance()->BatteryValue(), java::JavaException);
}

TEST_F(PhoneManagerTest, TimePartsAreLocalDecimalsWithoutLeadingZeros) {
    const char* oldTz = std::getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv may not stay valid after the
    // environment changes.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; localtime_r, for one, is not required to do so by itself.
    tzset();
    // A fixed clock makes the parts exact. The C calendar struct holds this month as 2 and the
    // year as 124, so the expected "3" and "2024" also cover both offsets.
    PhoneManager::clockForTesting = [] { return std::time_t{1709622540}; };  // 2024-03-05 07:09:00 UTC
    auto* phone = PhoneManager::Instance();
    EXPECT_EQ(phone->TimeYear(), "2024");
    EXPECT_EQ(phone->TimeMonth(), "3");
    EXPECT_EQ(phone->TimeDay(), "5");
    EXPECT_EQ(phone->TimeHour(), "7");
    EXPECT_EQ(phone->TimeMinute(), "9");
    // An unset TZ is removed again rather than set to the empty string, which the C library treats
    // differently.
    if (oldTz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// --- payment ---

// The payment SDK as the game's Android project ships it, faked: it records its calls and
// answers through the player's message delivery, as the real one does.
struct FakePay {
    // What InitStageActivity returns. Like answer, it is read at call time, so a test can change
    // it after Register.
    bool accept = true;
    int initCalls = 0;
    std::vector<std::string> calls;
    std::string answer;  // sent to the callback object after PayReq when not empty

    void Register() {
        // The class is unknown to the bridge until this runs, which lets a test leave it out to
        // cover a missing SDK. The lambdas capture this, so the fake must outlive the calls made
        // to it.
        auto cls = std::make_shared<EmulatedClass>(PhoneManager::kPayClass);
        cls->Static("InitStageActivity", "(Landroid/app/Activity;Ljava/lang/String;)Z", [this](const Args& a) {
            ++initCalls;
            calls.push_back("InitStageActivity(" + a[0].AsObject()->className() + "," + a[1].AsString() + ")");
            return Value(accept);
        });
        cls->Static("PayReq", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", [this](const Args& a) {
            calls.push_back("PayReq(" + std::to_string(a[0].AsInt()) + "," + a[1].AsString() + "," + a[2].AsString() + "," +
                            a[3].AsString() + "," + a[4].AsString() + ")");
            // The object and method names are the ones PhoneManager passed in, so the answer
            // reaches PayCallBack only if both were right.
            if (!answer.empty())
                java::CallStatic<void>(java::RequireClass(desktop::kPlayerClass), "SendMessageToObject", a[3].AsString(),
                                       a[4].AsString(), answer);
            return Value();
        });
        cls->Static("LocationPayReq",
                    "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                    "Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;)V",
                    [this](const Args& a) {
                        std::string line = "LocationPayReq(" + std::to_string(a[0].AsInt());
                        // Arguments 1 to 6 are strings, 7 is the integer flag, and 8 and 9 name
                        // the callback object and method.
                        for (int i = 1; i <= 6; ++i) line += "," + a[i].AsString();
                        line += "," + std::to_string(a[7].AsInt()) + "," + a[8].AsString() + "," + a[9].AsString() + ")";
                        calls.push_back(line);
                        return Value();
                    });
        java::Registry::Register(cls);
    }
};

struct Outcomes {
    std::vector<std::string> seen;
    PhoneManager::LuaFunction Record(std::string tag) {
        // The function holds a pointer to this object, and PhoneManager keeps the function after
        // AppPay returns. The Outcomes must therefore be alive whenever a result is delivered.
        return [this, tag] { seen.push_back(tag); };
    }
};

class PaymentTest : public PhoneManagerTest {
protected:
    // Payments do nothing off mobile, so the tests have to claim a mobile platform. A test can
    // still switch the flag back in its body.
    PaymentTest() { PhoneManager::pretendMobileForTesting = true; }
    void Pay(Outcomes& o, const std::string& tag, const std::string& token = "tok-1") {
        // The tag tells payments apart and the suffix tells which of the three handlers ran, as in
        // "second:cancel".
        PhoneManager::AppPay(2, "wx-app", token, "GameLogic.PhoneManager", o.Record(tag + ":ok"), o.Record(tag + ":fail"),
                             o.Record(tag + ":cancel"));
    }
    // Not registered by the fixture; each test decides whether the SDK class exists.
    FakePay pay;
};

TEST_F(PaymentTest, OffMobileNothingHappens) {
    PhoneManager::pretendMobileForTesting = false;
    // Registered on purpose: the empty call list then shows that PhoneManager stopped by itself,
    // not that the class was missing.
    pay.Register();
    Outcomes o;
    Pay(o, "a");
    PhoneManager::LocalTestAppPay(1, "wx", "p", "k", "100", "body", "https://n", false, "GameLogic.PhoneManager", "Cb");
    EXPECT_TRUE(pay.calls.empty());
    EXPECT_FALSE(PhoneManager::onScuessPayHandle);
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());
}

TEST_F(PaymentTest, MissingPaymentClassIsLoggedAfterStoringTheHandlers) {
    Outcomes o;
    Pay(o, "a");
    EXPECT_EQ(Lines(engine::LogType::Error), std::vector<std::string>{"[PhoneManager] 支付类不存在: com.pemmo.qrx.AppPaySDK , "});
    EXPECT_TRUE(PhoneManager::onScuessPayHandle);
    // The handlers were stored before the class lookup failed, so a result that arrives now still
    // finds them, and "-1" runs the failure handler.
    PhoneManager::Instance()->PayCallBack("-1");
    EXPECT_EQ(o.seen, std::vector<std::string>{"a:fail"});
    // The local test payment stops without the line.
    log->Clear();
    PhoneManager::LocalTestAppPay(1, "wx", "p", "k", "100", "body", "https://n", false, "GameLogic.PhoneManager", "Cb");
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());
}

TEST_F(PaymentTest, RefusedActivityStopsSilentlyAndTheNextPaymentAsksAgain) {
    pay.accept = false;
    pay.Register();
    Outcomes o;
    Pay(o, "a");
    EXPECT_FALSE(PhoneManager::initWXPay);
    // A refusal ends the payment before PayReq, without an error line.
    EXPECT_EQ(pay.calls, std::vector<std::string>{"InitStageActivity(com.kvbshell.engine.PlayerActivity,wx-app)"});
    pay.accept = true;
    Pay(o, "b");
    EXPECT_TRUE(PhoneManager::initWXPay);
    // Only an accepted activity is remembered, so the second payment had to ask again.
    EXPECT_EQ(pay.initCalls, 2);
    EXPECT_EQ(pay.calls.back(), "PayReq(2,wx-app,tok-1,GameLogic.PhoneManager,PayCallBack)");
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());
}

TEST_F(PaymentTest, ResultArrivesThroughMessageDeliveryAndCallsTheLatestPaymentsHandler) {
    pay.Register();
    PhoneManager::Instance();  // the callback object exists before the payment starts
    Outcomes o;
    Pay(o, "first", "tok-1");
    // The first payment got no answer because this was still empty. The second payment replaces
    // the stored handlers, so "-2" runs its cancel handler and nothing from the first.
    pay.answer = "-2";
    Pay(o, "second", "tok-2");
    EXPECT_EQ(pay.initCalls, 1);  // accepted once, remembered
    EXPECT_EQ(pay.calls, (std::vector<std::string>{"InitStageActivity(com.kvbshell.engine.PlayerActivity,wx-app)",
                                                   "PayReq(2,wx-app,tok-1,GameLogic.PhoneManager,PayCallBack)",
                                                   "PayReq(2,wx-app,tok-2,GameLogic.PhoneManager,PayCallBack)"}));
    EXPECT_TRUE(o.seen.empty());  // delivered on the next frame, not inside the call
    engine->Step(1.0 / 60);
    EXPECT_EQ(o.seen, std::vector<std::string>{"second:cancel"});
    EXPECT_TRUE(Lines(engine::LogType::Warning).empty());
}

TEST_F(PaymentTest, PayCallBackTable) {
    struct Case {
        std::optional<std::string> msg;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {"0", {"p:ok"}},  {"-1", {"p:fail"}}, {"-2", {"p:cancel"}}, {"1", {}},
        {"", {}},         {" 0", {}},         {"-3", {}},           {std::nullopt, {}},
    };
    auto* phone = PhoneManager::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg.value_or("<none>"));
        Outcomes o;
        // The SDK class is not registered here, but AppPay stores the handlers before it looks the
        // class up. That is enough to drive PayCallBack directly.
        Pay(o, "p");
        // The match is on the exact text: " 0" with its space runs no handler, and neither do
        // unknown codes, an empty message or none.
        phone->PayCallBack(c.msg);
        EXPECT_EQ(o.seen, c.seen);
    }
    // Unset handlers are skipped.
    PhoneManager::AppPay(1, "wx", "t", "GameLogic.PhoneManager", nullptr, nullptr, nullptr);
    EXPECT_NO_THROW(phone->PayCallBack("0"));
    // Other messages are not the phone manager's.
    EXPECT_FALSE(phone->ReceiveMessage("WXPayCallBack", "0"));
}

TEST_F(PaymentTest, LocalTestPaymentPassesItsArgumentsAndStoresNoHandlers) {
    pay.Register();
    // The flag reaches the SDK inverted: false arrives as 1 and true as 0. Both rounds share one
    // InitStageActivity, since the first was accepted.
    for (bool credit : {false, true})
        PhoneManager::LocalTestAppPay(3, "wx-test", "partner", "api-key", "600", "钻石", "https://notify.example/pay", credit,
                                      "GameLogic.PhoneManager", "IgnoredName");
    // The method name given by the caller is not passed on; the SDK receives WXPayCallBack in its
    // place.
    EXPECT_EQ(pay.calls,
              (std::vector<std::string>{
                  "InitStageActivity(com.kvbshell.engine.PlayerActivity,wx-test)",
                  "LocationPayReq(3,wx-test,partner,api-key,600,钻石,https://notify.example/pay,1,GameLogic.PhoneManager,WXPayCallBack)",
                  "LocationPayReq(3,wx-test,partner,api-key,600,钻石,https://notify.example/pay,0,GameLogic.PhoneManager,WXPayCallBack)"}));
    EXPECT_FALSE(PhoneManager::onScuessPayHandle);
    EXPECT_FALSE(PhoneManager::onUserCancelHandle);
}

TEST_F(PaymentTest, MainActivityIsFetchedOnce) {
    pay.Register();
    Outcomes o;
    Pay(o, "a");
    // The payment itself filled this static, and MainActivity returns the stored object from then
    // on.
    auto first = PhoneManager::mainActivity;
    ASSERT_TRUE(first);
    UseTestActivity();  // a later activity change does not move the payment's activity
    EXPECT_EQ(PhoneManager::MainActivity(), first);
}

}  // namespace
