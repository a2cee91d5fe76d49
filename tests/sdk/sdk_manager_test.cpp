// The SDK manager as scripts meet it: results one per frame, the login-panel hold-back, consent,
// the operations' calls on the activity, and the faults it must survive.
#include <chrono>
#include <thread>

#include "engine/app/application.h"

#include "sdk/device/android_device_info.h"
#include "sdk/sdk_fixture.h"

namespace sdktest {
namespace {

using SDK::MessageDef;
using SDK::SDKManager;

// Pushes 8 x 250 = 2000 results from worker threads and then needs 2000 frames to see them. Order
// is promised per thread, not between threads, so each text carries its thread and index, such as
// 3:17.
TEST_F(SdkTest, ResultsFromEightThreadsReachTheScriptsOnePerFrameInEachThreadsOrder) {
    InitialiseSdk();
    Ok("seen = {}\nsdk.onPayCallback = function(d) seen[#seen + 1] = d end");
    constexpr int kThreads = 8, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) SDKManager::Deliver(MessageDef::MSG_PayCallback, std::to_string(t) + ":" + std::to_string(i));
        });
    // Joining first puts the whole load in the queue before a frame runs. After frame k the count
    // must then be exactly k: a lower count means a frame took nothing, a higher one that a frame
    // took two.
    for (auto& th : threads) th.join();
    for (int frame = 1; frame <= kThreads * kEach; ++frame) {
        Frame();
        ASSERT_EQ(Eval("#seen"), std::to_string(frame)) << "one result per frame";
    }
    // Extra frames on an empty queue: the count must stay at 2000, so no result is handed over
    // twice.
    Frame(3);
    EXPECT_EQ(Eval("#seen"), std::to_string(kThreads * kEach));
    // Per producer, the order it pushed in.
    Ok("last = {}\nfor _, d in ipairs(seen) do\n"
       "  local t, i = d:match('(%d+):(%d+)')\n  t, i = tonumber(t), tonumber(i)\n"
       "  assert((last[t] or -1) == i - 1, 'out of order: ' .. d)\n  last[t] = i\nend");
}

TEST_F(SdkTest, TwoResultsQueuedInOneFrameArriveOnTwoFramesOldestFirst) {
    InitialiseSdk();
    // Drops the init entry that InitialiseSdk left in got, so the comparisons below start from an
    // empty list.
    Ok("got = {}");
    Manager().LoginCallback(std::string("first"));
    Manager().PayCallback(std::string("second"));
    Frame();
    EXPECT_EQ(Got(), "login:first");
    Frame();
    EXPECT_EQ(Got(), "login:first,pay:second");
}

TEST_F(SdkTest, InitResultDecidesIsInitAndTheStartGameEvent) {
    struct Case {
        const char* result;
        bool isInit;
        bool startGameSent;
    };
    // Only the exact text 1 counts as success; the word true is refused like 0. Putting it after
    // the successful case also shows that nothing carries over from that one.
    for (const Case& c : {Case{"0", false, false}, Case{"1", true, true}, Case{"true", false, false}}) {
        SCOPED_TRACE(c.result);
        SDKManager::ResetForTesting();
        SDK::SdkCustomEvent::ResetForTesting();
        // The start-game event is a CustomEvent call, which reaches the activity only with
        // consent. Without this line the successful case would log no such call.
        Consent(1);
        // For the result 1 this builds {"answers": {"Init": {"result": "1"}}}.
        InstallProfile(std::string(R"({"answers": {"Init": {"result": ")") + c.result + "\"}}}");
        // Calls reads the whole file, so the start-game call logged by case 1 would otherwise be
        // found again in the case after it.
        std::remove(callLog.c_str());
        Manager().IsInit = false;
        Ok("sdk = SDK.SDKManager.Instance\ninitResult = nil\n"
           "sdk.onInitLaunchCallback = function(d) initResult = d end\nsdk:Initialize()");
        // The answer is handed over in a later frame, so straight after Initialize the manager
        // must still be waiting for it.
        EXPECT_TRUE(Manager().initializing);
        EXPECT_EQ(Eval("sdk.initializing"), "true");
        Frame(2);
        EXPECT_EQ(Eval("initResult"), c.result);
        EXPECT_FALSE(Manager().initializing);
        EXPECT_EQ(Manager().IsInit, c.isInit);
        EXPECT_EQ(Eval("sdk.IsInit"), c.isInit ? "true" : "false");
        // Run gives back an error text if the script failed. No error becomes the empty string
        // here, so the check passes only if the assignment was refused with a message.
        EXPECT_FALSE(Run("sdk.IsInit = true").value_or("").empty()) << "read-only for scripts";
        bool sent = false;
        for (auto& call : Calls())
            if (call["method"] == "CustomEvent" && call["args"][0]["value"] == "启动游戏") sent = true;
        EXPECT_EQ(sent, c.startGameSent);
        // Takes this case's manager object out of the scene, so that the next case does not work
        // on it.
        engine::DestroyImmediate(&Manager().gameObject());
    }
}

TEST_F(SdkTest, WithoutSdkLoginResultsStayQueued) {
    InitialiseSdk();
    Ok("got = {}");
    // The switch is looked at while frames run, not when a result arrives: the result below is
    // accepted into the queue, survives ten frames, and is handed over in the first frame after
    // the switch is on again.
    GameLogic::AppConst::isSDKLogin = false;
    Manager().LoginCallback(std::string("held"));
    Frame(10);
    EXPECT_EQ(Got(), "");
    EXPECT_TRUE(SDKManager::proxy.get()->HasMessage(MessageDef::MSG_LoginCallback));
    GameLogic::AppConst::isSDKLogin = true;
    Frame();
    EXPECT_EQ(Got(), "login:held");
    EXPECT_FALSE(SDKManager::proxy.get()->HasMessage(MessageDef::MSG_LoginCallback));
}

// While the scripts restart there is nobody to take a login result, so the manager holds it until
// the new scripts have set onLoginCallback and called Login. That Login is answered from the
// queue, and the one after it goes to the activity.
TEST_F(SdkTest, AfterALuaRestartALoginResultWaitsForTheNewScriptsAndDoesNotReopenTheLoginScreen) {
    InitialiseSdk();
    // The table has weak keys, so it does not keep f alive. Once f = nil has run, the manager's
    // callback is the last reference, and the entry can vanish from weak only if
    // PrepareForLuaRestart lets go of it.
    Ok("weak = setmetatable({}, {__mode = 'k'})\nlocal f = function() end\nweak[f] = true\nsdk.onPayCallback = f\nf = nil");
    Manager().PrepareForLuaRestart();
    // The old state's functions are released now, not when the state closes.
    Ok("collectgarbage()\ncollectgarbage()\nlocal n = 0\nfor _ in pairs(weak) do n = n + 1 end\nassert(n == 0, 'still held')");
    EXPECT_TRUE(Manager().waitingForLoginPanel);
    EXPECT_EQ(Eval("sdk.onLoginCallback"), "nil");

    Manager().LoginCallback(std::string("arrived-during-restart"));
    // Five frames would be ample to hand the result over, so its arrival further down shows that
    // the hold kept it queued.
    Frame(5);
    // Login without a callback keeps the hold.
    Ok("sdk:Login()");
    EXPECT_TRUE(Manager().waitingForLoginPanel);
    Frame(2);

    size_t loginsBefore = 0;
    // The comparison adds 1 for each Login entry. Counting here, after the Login without a
    // callback, means the later differences do not depend on whether that call reached the
    // activity.
    for (auto& n : CallNames()) loginsBefore += n == "Login";
    // The callback must be set before Login is called, since Login ends the hold only when there
    // is one. The queued result then arrives in the next frame.
    Ok("got = {}\nsdk.onLoginCallback = function(d) got[#got + 1] = d end\nsdk:Login()");
    EXPECT_FALSE(Manager().waitingForLoginPanel);
    Frame();
    EXPECT_EQ(Got(), "arrived-during-restart");
    size_t loginsAfter = 0;
    for (auto& n : CallNames()) loginsAfter += n == "Login";
    EXPECT_EQ(loginsAfter, loginsBefore) << "the queued result answers the login; the screen is not opened again";

    // With nothing queued, Login opens the login screen.
    Ok("sdk:Login()");
    loginsAfter = 0;
    for (auto& n : CallNames()) loginsAfter += n == "Login";
    EXPECT_EQ(loginsAfter, loginsBefore + 1);
}

// Runs one script line per operation and compares the call it causes. The activity's name can
// differ from the script's: ExitGame arrives as BackPressed, and NewRoleTutorial as
// NetRoleTutorial.
TEST_F(SdkTest, EachOperationCallsItsActivityMethodWithTypedArguments) {
    InitialiseSdk();
    // CustomEvent and OpenWeb call the activity only with consent, so their rows would fail
    // without it.
    Consent(1);
    struct Case {
        const char* script;
        const char* method;
        const char* args;  // the typed arguments as the call log writes them
    };
    const Case cases[] = {
        {"sdk:Logout()", "Logout", "[]"},
        {"sdk:ExitGame()", "BackPressed", "[]"},
        {"sdk:DoExit()", "doExit", "[]"},
        {"sdk:SwitchAccount()", "doAccountSwitch", "[]"},
        {"sdk:CloseAccount()", "doShowCloseAccount", "[]"},
        {"sdk:AutoReturn()", "AutoReturn", "[]"},
        {"sdk:SingleDayExchange()", "SingleDayExchange", "[]"},
        {"sdk:DoAntiAddictionQuery()", "doAntiAddictionQuery", "[]"},
        {"sdk:EnterPlatform()", "doEnterPlatform", "[]"},
        {"sdk:ShowScoreMall()", "doShowSuperStore", R"([{"type":"int","value":0}])"},
        {"sdk:ShowDiscountGift(42)", "doShowDiscountGift", R"([{"type":"int","value":42}])"},
        {"sdk:SetHoverButtonHidden(true)", "setHoverButtonHidden", R"([{"type":"boolean","value":true}])"},
        {"sdk:OpenWeb('https://example.test/p')", "OpenWeb", R"([{"type":"String","value":"https://example.test/p"}])"},
        {"assert(sdk:GetPayOrderID() == 'ORDER-7')", "GetOrderID", "[]"},
        {"assert(sdk:IsSupportExit() == true)", "IsSupportExit", "[]"},
        {"assert(sdk:GetChannel() == 'devchannel')", "GetChannel", "[]"},
        {"sdk:CustomEvent('e', 'd', 't')", "CustomEvent",
         R"([{"type":"String","value":"e"},{"type":"String","value":"d"},{"type":"String","value":"t"}])"},
        {"sdk:NewRoleTutorial('a', 'b', 'c', 'd', 'e', 'f', 'g')", "NetRoleTutorial",
         R"([{"type":"String","value":"a"},{"type":"String","value":"b"},{"type":"String","value":"c"},{"type":"String","value":"d"},{"type":"String","value":"e"},{"type":"String","value":"f"},{"type":"String","value":"g"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The old size is the index of the first new entry. That entry has to be the operation's
        // own call; further calls after it are allowed.
        size_t before = Calls().size();
        Ok(c.script);
        auto calls = Calls();
        ASSERT_GT(calls.size(), before);
        EXPECT_EQ(calls[before]["method"], c.method);
        // Parsing and dumping the expected text puts both sides in one form, so spacing and key
        // order in the table do not matter, while a number and a string with the same digits still
        // differ.
        EXPECT_EQ(calls[before]["args"].dump(), nlohmann::json::parse(c.args).dump());
    }
}

TEST_F(SdkTest, PayPassesEighteenValuesInOrderWithAbsentStringsAsNullAndKeepsTheReceiptOutOfTheLog) {
    InitialiseSdk();
    // Sets 14 of the 18 values. The other four, at indexes 2, 10, 15 and 16, are strings left
    // unset and must arrive as null so that the values after them keep their places.
    Ok("local p = SDK.SDKPayArgs.New()\n"
       "p.productId = 'gem60'; p.productName = '60 gems'; p.price = 6; p.ratio = 10; p.buyNum = 1; p.coinNum = 60\n"
       "p.zoneId = 'z1'; p.serverID = 's1'; p.serverName = 'One'; p.roleID = 'r9'; p.roleName = 'Ann'\n"
       "p.roleLevel = 12; p.vip = '3'; p.extension = 'ext'\n"
       "sdk:Pay(p)");
    auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    const auto& pay = calls.back();
    ASSERT_EQ(pay["method"], "Pay");
    ASSERT_EQ(pay["args"].size(), 18u);
    // The type is part of the contract: roleLevel 12 travels as an int, but vip, which is set as a
    // string, stays the String 3.
    const char* expected[18][2] = {{"String", "gem60"}, {"String", "60 gems"}, {"null", nullptr}, {"int", "6"},
                                   {"int", "10"},       {"int", "1"},          {"int", "60"},     {"String", "z1"},
                                   {"String", "s1"},    {"String", "One"},     {"null", nullptr}, {"String", "r9"},
                                   {"String", "Ann"},   {"int", "12"},         {"String", "3"},   {"null", nullptr},
                                   {"null", nullptr},   {"String", "ext"}};
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pay["args"][i]["type"], expected[i][0]);
        // A null argument has a type to compare but no expected value.
        if (!expected[i][1]) continue;
        if (std::string(expected[i][0]) == "int") {
            // An int 6 dumps as a bare 6, whereas a string would dump with its quotes, so a number
            // sent as text does not match.
            EXPECT_EQ(pay["args"][i]["value"].dump(), expected[i][1]);
        } else {
            EXPECT_EQ(pay["args"][i]["value"], expected[i][1]);
        }
    }
    EXPECT_EQ(pay["answer"]["callback"], "PayCallback");
    Frame(2);
    EXPECT_NE(Got().find("pay:{\"order\":\"ORDER-7\",\"receipt\":\"SECRET-RECEIPT-9\"}"), std::string::npos);
    Ok("sdk:Login()");
    Frame(2);
    EXPECT_NE(Got().find("SECRET-TOKEN-123"), std::string::npos) << "the scripts get the text unchanged";
    // Both texts have passed through the manager by now, so the search covers the receipt and the
    // token together. The callbacks got them in full; the log must not show either.
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.text.find("SECRET-RECEIPT-9"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("SECRET-TOKEN-123"), std::string::npos) << line.text;
    }
    // Searches the raw file instead of parsed entries, so the text would be found in whatever
    // field it had been written to. SECRET begins both the token and the receipt values.
    std::ifstream in(callLog);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("SECRET"), std::string::npos) << "the call log names answers, never their text";
}

// Two groups of operations before Initialize: those that pass straight on to the activity raise an
// error saying so, and those that check first return false or empty text, or simply do nothing
// that raises.
TEST_F(SdkTest, ForwardingOperationsBeforeInitializeRaiseAndCheckingOnesAnswerNeutrally) {
    Ok("sdk = SDK.SDKManager.Instance");
    for (const char* op : {"sdk:Logout()", "sdk:ExitGame()", "sdk:DoExit()", "sdk:SwitchAccount()", "sdk:GetPayOrderID()",
                           "sdk:CaptureShot()", "sdk:ShowScoreMall()", "sdk:Pay(SDK.SDKPayArgs.New())",
                           "sdk:SubmitExtraData(SDK.SDKSubmitExtraDataArgs.New())"}) {
        SCOPED_TRACE(op);
        EXPECT_NE(Fails(op).find("not initialised"), std::string::npos);
    }
    Ok("assert(sdk:IsSupportExit() == false)\nassert(sdk:GetChannel() == '')\nassert(sdk:GetSubChannel() == '')\n"
       "sdk:Login()\nsdk:Init()\nsdk:ClearSDKMessages()");
}

TEST_F(SdkTest, ResultsWithoutAProxyAreLoggedAndDropped) {
    // Nothing has been initialised yet, so there is no proxy to queue the result. It is logged and
    // lost, and the later InitialiseSdk does not bring it back.
    SDKManager::Deliver(MessageDef::MSG_LoginCallback, std::string("early"));
    EXPECT_TRUE(log->Contains("[SDKManager] LoginCallback #"));
    EXPECT_TRUE(log->Contains("arrived with no SDK proxy: dropped"));
    InitialiseSdk();
    SDK::Proxy* proxy = SDKManager::proxy.get();
    ASSERT_NE(proxy, nullptr);
    engine::DestroyImmediate(proxy);
    // The early result logged the same words, which would satisfy the check below by themselves.
    log->Clear();
    // Runs Deliver off the main thread after the proxy is destroyed, the case of an SDK thread
    // that answers late. The join makes sure the log line is written before it is looked for.
    std::thread([] { SDKManager::Deliver(MessageDef::MSG_PayCallback, std::string("late")); }).join();
    EXPECT_TRUE(log->Contains("arrived with no SDK proxy: dropped"));
    Frame(2);
}

// A missing activity must not leave the scripts waiting: Initialize still produces an init result,
// 0, in the next frame. Both flags are then false, which leaves room for a second Initialize.
TEST_F(SdkTest, InitializeWithoutAnActivityEndsWithInitZeroAndCanBeRetried) {
    platform::desktop::SetCurrentActivity(nullptr);
    Ok("sdk = SDK.SDKManager.Instance\ninitResult = nil\nsdk.onInitLaunchCallback = function(d) initResult = d end\n"
       "sdk:Initialize()");
    EXPECT_TRUE(log->Contains("[AndroidProxy] currentActivity 为 null，SDK Init 未执行"));
    EXPECT_TRUE(log->Contains("AndroidProxy Init, currentActivity = False"));
    Frame();
    EXPECT_EQ(Eval("initResult"), "0");
    EXPECT_FALSE(Manager().initializing);
    EXPECT_FALSE(Manager().IsInit);
    // With the activity back, a fresh proxy finds it.
    platform::desktop::DesktopAppInfo info = GameLogic::DesktopAppInfoFromBuildSettings();
    info.packageName = "com.kvbgp.pass";
    platform::desktop::RegisterDesktopClasses(info);
    InstallProfile(kDefaultProfile);
    // The old proxy was made while there was no activity. Removing it lets the next Initialize
    // build one that looks the activity up again.
    engine::DestroyImmediate(SDKManager::proxy.get());
    Ok("sdk:Initialize()");
    Frame(2);
    EXPECT_EQ(Eval("initResult"), "1");
    EXPECT_TRUE(Manager().IsInit);
}

// Each case breaks a different step inside Initialize. The exception must not reach the script: it
// becomes an error in the log and an init result of 0, which clears initializing.
TEST_F(SdkTest, AnInitializeStepThatThrowsEndsWithInitZero) {
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        const char* error;
    };
    const Case cases[] = {
        {"the device utility class is missing",
         [] {
             platform::java::Registry::Unregister(platform::desktop::kDeviceInfoClass);
             AndroidDeviceInfo::ResetForTesting();
         },
         "com.tidefin.androidutils.AndroidDeviceInfo"},
        {"the activity has no Init", [] { platform::desktop::devsdk::Uninstall(); platform::desktop::RegisterDesktopClasses(); },
         "Init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDKManager::ResetForTesting();
        c.breakIt();
        log->Clear();
        Manager().IsInit = false;
        Ok("sdk = SDK.SDKManager.Instance\ninitResult = nil\n"
           "sdk.onInitLaunchCallback = function(d) initResult = d end\nsdk:Initialize()");
        bool named = false;
        // rfind with position 0 can match only at the start of the text, so this is a prefix test.
        for (auto& e : log->texts(engine::LogType::Error))
            named |= e.rfind("[SDKManager] Initialize failed: ", 0) == 0 && e.find(c.error) != std::string::npos;
        EXPECT_TRUE(named);
        Frame();
        EXPECT_EQ(Eval("initResult"), "0");
        EXPECT_FALSE(Manager().initializing);
        engine::DestroyImmediate(&Manager().gameObject());
    }
}

TEST_F(SdkTest, AResultWhoseCallbackIsUnsetGivesOneWarningNamingIt) {
    InitialiseSdk();
    Ok("sdk.onSwitchAccountCallback = nil");
    // Cleared just before the result is queued, so that a warning from initialisation cannot spoil
    // the count of one.
    log->Clear();
    Manager().SwitchAccountCallback(std::string("x"));
    Frame();
    auto warnings = log->texts(engine::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("onSwitchAccountCallback"), std::string::npos);
    // A result without a callback is used up. If it stayed queued, it would warn again in every
    // later frame.
    EXPECT_FALSE(SDKManager::proxy.get()->HasMessage(MessageDef::MSG_SwitchAccountCallback));
}

// A result leaves the queue before its callback can fail. After frame one y is still queued, and
// after frame two nothing is. If a failing callback kept its message, x would be tried again and y
// would never get its turn.
TEST_F(SdkTest, CallbackErrorsReachTheFrameAndTheMessageIsGone) {
    InitialiseSdk();
    Ok("sdk.onLogoutCallback = function(d) error('boom in logout') end");
    Manager().LogoutCallback(std::string("x"));
    Manager().LogoutCallback(std::string("y"));
    log->Clear();
    Frame();
    EXPECT_TRUE(log->Contains("boom in logout"));
    EXPECT_TRUE(SDKManager::proxy.get()->HasMessage(MessageDef::MSG_LogoutCallback)) << "only the first was taken";
    Frame();
    EXPECT_FALSE(SDKManager::proxy.get()->HasMessage(MessageDef::MSG_LogoutCallback));
}

TEST_F(SdkTest, ConsentIsReadAtEveryCheck) {
    InitialiseSdk();
    struct Case {
        const char* name;
        const char* script;
        const char* method;  // the activity method that carries it with consent
    };
    const Case cases[] = {
        {"CustomEvent", "sdk:CustomEvent('ev', 'desc', '1')", "CustomEvent"},
        {"OpenWeb", "sdk:OpenWeb('https://example.test/w')", "OpenWeb"},
        {"SdkCustomEvent", "SDK.SdkCustomEvent.CustomEvent('Endzip')", "CustomEvent"},
    };
    for (const Case& c : cases) {
        // The second 0 is the point of the sequence: a consent remembered from the middle step
        // would let the last call through.
        for (int consent : {0, 1, 0}) {
            SCOPED_TRACE(std::string(c.name) + " consent " + std::to_string(consent));
            Consent(consent);
            size_t before = Calls().size();
            Ok(c.script);
            auto calls = Calls();
            bool sent = false;
            for (size_t i = before; i < calls.size(); ++i) sent |= calls[i]["method"] == c.method;
            EXPECT_EQ(sent, consent == 1);
        }
    }
    // Without consent the page opens in the system browser instead.
    Consent(0);
    std::vector<std::string> opened;
    engine::Application::setUrlOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    size_t before = Calls().size();
    Ok("sdk:OpenWeb('https://example.test/browser')");
    // The opener refers to the local list, so it is removed before that list goes out of scope.
    engine::Application::setUrlOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/browser"});
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(SdkTest, CustomEventWithAnEmptyEventLogsTheLineAndCallsNothing) {
    InitialiseSdk();
    // With consent given, the empty event name is what stops the call.
    Consent(1);
    size_t before = Calls().size();
    Ok("sdk:CustomEvent('', 'desc', '2')");
    EXPECT_TRUE(log->Contains("sdk打点事件：|desc|2"));
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(SdkTest, SdkCustomEventPicksTheSecondFieldByPackage) {
    struct Case {
        const char* package;
        std::vector<std::string> expected;  // "events|desc|type" per CustomEvent call
    };
    // Start-game has the fields 2916wd and ht7ymc in the test settings. The four known packages
    // send the first call, with 2916wd as description and type 1. Two of them send a second call
    // of type 2, whose event is ht7ymc for com.kvbgp.pass and 2916wd for com.kvbgpcsb.pass. An
    // unknown package sends nothing.
    const Case cases[] = {
        {"com.kvbgp.pass", {"启动游戏|2916wd|1", "ht7ymc|2916wd|2"}},
        {"com.kvbgpcsb.pass", {"启动游戏|2916wd|1", "2916wd|2916wd|2"}},
        {"com.kvbhw.project", {"启动游戏|2916wd|1"}},
        {"com.zqtest.www", {"启动游戏|2916wd|1"}},
        {"com.other.app", {}},
    };
    InitialiseSdk();
    Consent(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        platform::desktop::DesktopAppInfo info = GameLogic::DesktopAppInfoFromBuildSettings();
        info.packageName = c.package;
        // A new registration is needed for the package name to change, and the profile is
        // installed again on top of it, in the same order as in the fixture's constructor.
        platform::desktop::RegisterDesktopClasses(info);
        InstallProfile(kDefaultProfile);
        AndroidDeviceInfo::ResetForTesting();
        // The proxy still refers to the activity found at initialisation, so it is pointed at the
        // new one by hand.
        SDK::AndroidProxy::currentActivity = platform::desktop::CurrentActivity();
        size_t before = Calls().size();
        SDK::SdkCustomEvent::CustomEvent("Start-game");
        auto calls = Calls();
        std::vector<std::string> got;
        for (size_t i = before; i < calls.size(); ++i)
            if (calls[i]["method"] == "CustomEvent")
                got.push_back(calls[i]["args"][0]["value"].get<std::string>() + "|" +
                              calls[i]["args"][1]["value"].get<std::string>() + "|" +
                              calls[i]["args"][2]["value"].get<std::string>());
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(SdkTest, InitializeReadsThePackageConfigurationFromThePackage) {
    // Has to exist before InitialiseSdk, because Initialize is what starts reading it.
    root.Write("package/Res/PackConfig.txt", "{\"PackID\": \"77\"}");
    InitialiseSdk();
    // The file may arrive some frames after Initialize, and stepping frames takes almost no real
    // time. The loop therefore sleeps 1 ms per try and gives up after 500.
    for (int i = 0; i < 500 && !Manager().packConfig; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Manager().packConfig.has_value());
    EXPECT_EQ(Eval("sdk:GetSubChannel()"), "77") << "the SDK's sub-channel is empty";
}

TEST_F(SdkTest, SubChannelFallsBackToThePackageConfiguration) {
    InitialiseSdk();
    EXPECT_EQ(Manager().GetSubChannel(), "") << "no package configuration";
    // The text starts with a UTF-8 byte order mark, which the parser has to skip before the JSON.
    Manager().packConfig = SDKManager::ParsePackConfig("\xEF\xBB\xBF{\"PackID\": \"77\"}");
    EXPECT_EQ(Manager().GetSubChannel(), "77");
    Manager().packConfig = SDKManager::ParsePackConfig("{\"PackID\": 77}");
    EXPECT_EQ(Manager().GetSubChannel(), "") << "a number is not a pack id";
    // Valid JSON, but an array and not an object, so there is no configuration to return.
    EXPECT_FALSE(SDKManager::ParsePackConfig("[1, 2]").has_value());
    EXPECT_FALSE(SDKManager::ParsePackConfig(std::string(SDKManager::kMaxJsonText + 1, ' ')).has_value());
}

}  // namespace
}  // namespace sdktest
