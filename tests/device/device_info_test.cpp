/*
 * Checks the device wrappers against emulated Java classes, which are looked up by name in a
 * registry. A test registers the classes it wants, then calls a wrapper's Instance(), which builds
 * its Java object on first use and keeps it; later queries run through that object. Swapping a
 * class therefore has to happen before the first Instance(), or be followed by ResetForTesting.
 * The fixture resets the wrappers, fixes the clock and supplies the log that the tests compare
 * line by line.
 */
#include <gtest/gtest.h>

#include "base/build_settings.h"
#include "device_fixture.h"

namespace java = platform::java;
using java::Args;
using java::EmulatedClass;
using java::JavaException;
using java::Value;

namespace {

class DeviceInfoTest : public devicetest::DeviceTest {};

// A utility class whose queries all fail the way a device without a permission fails.
std::shared_ptr<EmulatedClass> RefusingUtilityClass(const std::string& name, const std::string& self) {
    auto cls = std::make_shared<EmulatedClass>(name);
    std::weak_ptr<EmulatedClass> weak = cls;
    // The class stores this lambda, so capturing the shared pointer would make the class own
    // itself and never be freed. The weak pointer is locked at call time, while the registry still
    // holds the class.
    cls->Static("instance", "()" + self, [weak](const Args&) { return Value(std::make_shared<java::EmulatedObject>(weak.lock())); });
    // Creation and Init succeed on purpose: the wrapper gets built, and the refusals show up in
    // the individual queries.
    cls->Method("Init", "(Landroid/content/Context;)V", [](java::EmulatedObject&, const Args&) { return Value(); });
    auto refuse = [](const Args&) -> Value { throw JavaException("java.lang.SecurityException", "permission denied"); };
    const std::string S = "Ljava/lang/String;", C = "Landroid/content/Context;";
    // Methods are grouped by signature, which is part of what a call is matched on: these take
    // nothing and return a string, the next group takes a Context as well.
    for (const char* m : {"GetDeviceBrand", "GetDeviceModel", "GetSystemVersion", "GetDeviceID", "GetIMEICode", "getAppName",
                          "getVersionName", "getPackageName"})
        cls->Static(m, "()" + S, refuse);
    for (const char* m : {"GetScreenRatio", "GetOperatorName", "GetNetworkType", "GetLocalIpAddress", "PasteFromClipBoard"})
        cls->Static(m, "(" + C + ")" + S, refuse);
    cls->Static("getVersionCode", "()I", refuse);
    cls->Static("CopyToClipBoard", "(" + S + ")V", refuse);
    // The notch queries sit in the same class so that one helper can stand in for both utility
    // classes; name and self decide which one it is.
    cls->Static("getNotchHeight", "()I", refuse);
    cls->Static("getNotchBottomHeight", "()I", refuse);
    return cls;
}

TEST_F(DeviceInfoTest, AnswersComeFromTheDesktopAndTheBuildSettings) {
    auto& info = AndroidDeviceInfo::Instance();
    // Repeated calls must return the same object, not an equal copy.
    EXPECT_EQ(&AndroidDeviceInfo::Instance(), &info);
    EXPECT_TRUE(info.jo);
    EXPECT_EQ(info.context, platform::desktop::CurrentActivity());
    const auto& build = GameLogic::BuildSettings::Current();
    EXPECT_EQ(info.GetVersionCode(), build.versionCode);
    EXPECT_EQ(info.GetVersionName(), build.versionName);
    EXPECT_EQ(info.GetPackageName(), build.packageName);
    EXPECT_EQ(info.GetAppName(), build.appName);
    EXPECT_FALSE(info.GetDeviceBrand().empty());
    EXPECT_FALSE(info.GetDeviceModel().empty());
    EXPECT_FALSE(info.GetSystemVersion().empty());
    EXPECT_FALSE(info.GetScreenRatio().empty());
    EXPECT_FALSE(info.GetNetworkType().empty());
    // The desktop has no IMEI, and that is an ordinary empty answer: the check at the end finds no
    // error logged for it.
    EXPECT_EQ(info.GetIMEICode(), "");
    info.SetCopyValue("复制的文字");
    // Copying must reach the engine's clipboard and pasting must read it back, with the UTF-8 text
    // unchanged.
    EXPECT_EQ(engine::GUIUtility::systemCopyBuffer(), "复制的文字");
    EXPECT_EQ(info.GetPastValue(), "复制的文字");
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());
}

TEST_F(DeviceInfoTest, GuardedQueriesLogAndAnswerEmptyOthersRaise) {
    // Registered before the first Instance() of this test, so the wrapper is built on the refusing
    // class and not on the desktop one.
    java::Registry::Register(RefusingUtilityClass(AndroidDeviceInfo::kClassName, "Lcom/tidefin/androidutils/AndroidDeviceInfo;"));
    auto& info = AndroidDeviceInfo::Instance();
    struct Guarded {
        const char* name;
        std::string (AndroidDeviceInfo::*op)();
        const char* signature;
    };
    // These seven catch the Java exception themselves. The signature is listed because it appears
    // in the logged text.
    const std::vector<Guarded> guarded = {
        {"GetDeviceBrand", &AndroidDeviceInfo::GetDeviceBrand, "()Ljava/lang/String;"},
        {"GetDeviceModel", &AndroidDeviceInfo::GetDeviceModel, "()Ljava/lang/String;"},
        {"GetSystemVersion", &AndroidDeviceInfo::GetSystemVersion, "()Ljava/lang/String;"},
        {"GetScreenRatio", &AndroidDeviceInfo::GetScreenRatio, "(Landroid/content/Context;)Ljava/lang/String;"},
        {"GetOperatorName", &AndroidDeviceInfo::GetOperatorName, "(Landroid/content/Context;)Ljava/lang/String;"},
        {"GetNetworkType", &AndroidDeviceInfo::GetNetworkType, "(Landroid/content/Context;)Ljava/lang/String;"},
        {"GetLocalIpAddress", &AndroidDeviceInfo::GetLocalIpAddress, "(Landroid/content/Context;)Ljava/lang/String;"},
    };
    for (const auto& g : guarded) {
        SCOPED_TRACE(g.name);
        // Clearing in each round lets the comparison below demand exactly one line, from this
        // query alone.
        log->Clear();
        EXPECT_EQ((info.*g.op)(), "");
        // The stub throws just a type and a message; the "(at class.method and signature)" part is
        // added on the way out. The trailing " , " belongs to the expected text, so changing the
        // log format breaks this check.
        EXPECT_EQ(Lines(engine::LogType::Error),
                  std::vector<std::string>{std::string("[AndroidDeviceInfo] ") + g.name +
                                           ": java.lang.SecurityException: permission denied (at "
                                           "com.tidefin.androidutils.AndroidDeviceInfo." + g.name + g.signature + ") , "});
    }
    log->Clear();
    // The names are those of the Java methods, not of the C++ wrappers, because they are compared
    // with the member recorded in the exception: GetAppName() fails in "getAppName",
    // SetCopyValue() in "CopyToClipBoard".
    const std::vector<std::pair<const char*, std::function<void()>>> raising = {
        {"GetDeviceID", [&] { info.GetDeviceID(); }},       {"GetIMEICode", [&] { info.GetIMEICode(); }},
        {"getAppName", [&] { info.GetAppName(); }},         {"getVersionName", [&] { info.GetVersionName(); }},
        {"getVersionCode", [&] { info.GetVersionCode(); }}, {"getPackageName", [&] { info.GetPackageName(); }},
        {"CopyToClipBoard", [&] { info.SetCopyValue("x"); }}, {"PasteFromClipBoard", [&] { info.GetPastValue(); }},
    };
    for (const auto& [method, call] : raising) {
        SCOPED_TRACE(method);
        try {
            call();
            // Reached only when nothing was thrown. The failure is non-fatal, so the remaining
            // calls are still tried.
            ADD_FAILURE() << "did not raise";
        } catch (const JavaException& e) {
            EXPECT_EQ(e.throwable(), "java.lang.SecurityException");
            EXPECT_EQ(e.member(), method);
        }
    }
    // A query that raises leaves the reporting to its caller and logs nothing itself.
    EXPECT_TRUE(Lines(engine::LogType::Error).empty());
}

TEST_F(DeviceInfoTest, FailingConstructionStoresNothingAndTheNextUseRetries) {
    // Each step of the construction fails once: the player class, "instance", then "Init".
    int instanceCalls = 0, initCalls = 0;
    // The lambdas hold these flags and the counters by reference, so changing a flag alters the
    // registered class at once, without registering it again.
    bool failInstance = false, failInit = false;
    auto cls = std::make_shared<EmulatedClass>(AndroidDeviceInfo::kClassName);
    std::weak_ptr<EmulatedClass> weak = cls;
    cls->Static("instance", "()Lcom/tidefin/androidutils/AndroidDeviceInfo;", [&, weak](const Args&) -> Value {
        ++instanceCalls;
        if (failInstance) throw JavaException("java.lang.ExceptionInInitializerError", "static init");
        return Value(std::make_shared<java::EmulatedObject>(weak.lock()));
    });
    cls->Method("Init", "(Landroid/content/Context;)V", [&](java::EmulatedObject&, const Args&) -> Value {
        ++initCalls;
        if (failInit) throw JavaException("java.lang.IllegalStateException", "no context");
        return Value();
    });
    cls->Static("getVersionCode", "()I", [](const Args&) { return Value(7); });
    java::Registry::Register(cls);

    // The player class supplies the context and is needed first. With it gone, construction stops
    // before "instance" is called, which the zero count below confirms.
    java::Registry::Unregister(platform::desktop::kPlayerClass);
    try {
        AndroidDeviceInfo::Instance();
        ADD_FAILURE() << "construction without the player class succeeded";
    } catch (const JavaException& e) {
        EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.kvbshell.engine.Player");
    }
    EXPECT_EQ(instanceCalls, 0);
    // Restore the player class without touching the utility class under test.
    platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    // RegisterDesktopClasses also registers its own utility class under this name, so the stub has
    // to be put back afterwards or the counters would stay at zero.
    java::Registry::Register(cls);

    failInstance = true;
    EXPECT_THROW(AndroidDeviceInfo::Instance(), JavaException);
    // The first try that gets past the player class calls "instance" once and fails there, so Init
    // isn't reached.
    EXPECT_EQ(instanceCalls, 1);
    EXPECT_EQ(initCalls, 0);

    failInstance = false;
    failInit = true;
    EXPECT_THROW(AndroidDeviceInfo::Instance(), JavaException);
    // The retry starts from the beginning: "instance" runs a second time and Init a first time.
    // The object from this try is dropped because Init failed.
    EXPECT_EQ(instanceCalls, 2);
    EXPECT_EQ(initCalls, 1);

    failInit = false;
    // The third try succeeds and is kept. The second line uses the stored object, so the counts
    // end at 3 and 2 and not at 4 and 3. The 7 shows that the answer comes from the stub.
    EXPECT_EQ(AndroidDeviceInfo::Instance().GetVersionCode(), 7);
    EXPECT_EQ(AndroidDeviceInfo::Instance().GetVersionCode(), 7);
    EXPECT_EQ(instanceCalls, 3);
    EXPECT_EQ(initCalls, 2);
}

TEST_F(DeviceInfoTest, MissingUtilityClassRaisesFromInstance) {
    java::Registry::Unregister(AndroidDeviceInfo::kClassName);
    java::Registry::Unregister(NotchScreenUtil::kClassName);
    EXPECT_THROW(AndroidDeviceInfo::Instance(), JavaException);
    EXPECT_THROW(NotchScreenUtil::Instance(), JavaException);
    platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    // No ResetForTesting is needed in between, since a failed construction leaves nothing behind
    // and the next call simply tries again.
    EXPECT_NO_THROW(AndroidDeviceInfo::Instance());
    EXPECT_NO_THROW(NotchScreenUtil::Instance());
}

TEST_F(DeviceInfoTest, InitialisationLinesAtInformationLevel) {
    AndroidDeviceInfo::Instance().DeviceInit();
    NotchScreenUtil::Instance().Init();
    // Both wrappers log the same text. The time comes from the fixture's fixed clock: 9 hours, 5
    // minutes and 7.1234 seconds print as 09:05:07:1234, with four decimals after a colon.
    EXPECT_EQ(Lines(engine::LogType::Log),
              (std::vector<std::string>{"[09:05:07:1234] : 设备信息初始化", "[09:05:07:1234] : 设备信息初始化"}));
}

TEST_F(DeviceInfoTest, NotchHeightsFromTheSettingAndMinusOneOnError) {
    auto info = GameLogic::DesktopAppInfoFromBuildSettings();
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchHeight(), 0);
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchBottomHeight(), 0);
    info.notchHeight = 88;
    info.notchBottomHeight = 34;
    platform::desktop::RegisterDesktopClasses(info);
    // The wrapper built above still holds an object of the earlier class, so it must be dropped
    // before the new heights can be seen.
    NotchScreenUtil::ResetForTesting();
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchHeight(), 88);
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchBottomHeight(), 34);

    java::Registry::Register(RefusingUtilityClass(NotchScreenUtil::kClassName, "Lcom/tidefin/androidutils/NotchScreenUtil;"));
    NotchScreenUtil::ResetForTesting();
    // A failed query answers -1 because 0 is a real answer, the one given above when no notch is
    // set.
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchHeight(), -1);
    EXPECT_EQ(NotchScreenUtil::Instance().GetNotchBottomHeight(), -1);
    // Each line names the C++ method first and the Java method in the location, so the two differ
    // in the case of the first letter. The exact list also proves that the successful calls before
    // logged no error.
    EXPECT_EQ(Lines(engine::LogType::Error),
              (std::vector<std::string>{
                  "[NotchScreenUtil] GetNotchHeight: java.lang.SecurityException: permission denied (at "
                  "com.tidefin.androidutils.NotchScreenUtil.getNotchHeight()I) , ",
                  "[NotchScreenUtil] GetNotchBottomHeight: java.lang.SecurityException: permission denied (at "
                  "com.tidefin.androidutils.NotchScreenUtil.getNotchBottomHeight()I) , "}));
}

TEST_F(DeviceInfoTest, SpeakManagerHoldsTheVoiceSettings) {
    EXPECT_EQ(GameLogic::SpeakManager::appId(), GameLogic::BuildSettings::Current().SpeakAppId);
    EXPECT_EQ(GameLogic::SpeakManager::appId().size(), 32u);
    EXPECT_EQ(GameLogic::SpeakManager::selfID, 0u);
    EXPECT_EQ(GameLogic::SpeakManager::Speaker_OnSelfSpeakVolume, "Speaker_OnSelfSpeakVolume");
    EXPECT_EQ(GameLogic::SpeakManager::Speaker_OnPlayerStartSpeak, "Speaker_OnPlayerStartSpeak");
    EXPECT_EQ(GameLogic::SpeakManager::Speaker_OnPlayerEndSpeak, "Speaker_OnPlayerEndSpeak");
    // appId() returns a reference to the stored value, so assigning to the call replaces it for
    // later readers.
    GameLogic::SpeakManager::appId() = "scripts may replace it";
    EXPECT_EQ(GameLogic::SpeakManager::appId(), "scripts may replace it");
    auto* speak = GameLogic::SpeakManager::Instance();
    ASSERT_TRUE(speak);
    // The manager lives on an engine object of its own, and its name is part of what is checked
    // here.
    EXPECT_EQ(speak->gameObject().name(), "GameLogic.SpeakManager");
}

}  // namespace
