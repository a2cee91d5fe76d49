/*
 * Checks the emulated Android classes of the desktop build, called through the bridge, and the
 * operating system probes. The fixture registers the classes from a fixed app info, and its tests
 * compare the answers with that info, the engine's state or the recorded intents. Registered
 * classes, overrides and the URL opener outlive a test, so setup and teardown put them back.
 * Player messages take a longer path: a call from any thread queues them and the next engine step
 * delivers them to components. The probe tests feed text, numbers or temporary files straight to
 * the functions.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/os_probe.h"
#include "platform/desktop/reachability.h"
#include "platform/java/registry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace java = platform::java;
namespace desktop = platform::desktop;
using java::ObjectRef;

namespace {

// The values differ from one another, such as 44 for the notch and 21 for its bottom part, so an
// answer taken from the wrong field fails its comparison.
desktop::DesktopAppInfo TestInfo() {
    desktop::DesktopAppInfo info;
    info.appName = "Test Game";
    info.packageName = "com.example.test";
    info.versionName = "2.3.4";
    info.versionCode = 234;
    info.notchHeight = 44;
    info.notchBottomHeight = 21;
    return info;
}

class DesktopClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ConsoleLogSink::SetQuiet(true);
        // The screen ratio answer is computed from this size: 1280 and 720 share the divisor 80,
        // which gives the "16:9" expected below.
        engine::Screen::setSize(1280, 720);
        desktop::RegisterDesktopClasses(TestInfo());
        // The list of started activities is kept between tests, and the intent test counts exactly
        // three entries, so it has to start empty.
        desktop::ClearStartedActivities();
        desktop::SetReachabilityOverride(std::nullopt);
    }
    void TearDown() override {
        engine::ConsoleLogSink::SetQuiet(false);
        // A test's opener captures a vector on that test's stack. Left installed, it would write
        // to a dead object at the next opened URL.
        engine::Application::setUrlOpener(nullptr);
        desktop::SetReachabilityOverride(std::nullopt);
        desktop::RegisterSystemService("download", nullptr);
    }
    // Reads the player's static field on each call instead of keeping the object, so a test sees a
    // replacement made by SetCurrentActivity or by registering again.
    static ObjectRef Activity() {
        return java::GetStatic<ObjectRef>(java::RequireClass(desktop::kPlayerClass), "currentActivity");
    }
    // Looks the class up by name each time; a reference kept from before a new registration could
    // still answer with the old app info.
    static java::ClassRef DeviceInfo() { return java::RequireClass(desktop::kDeviceInfoClass); }
};

TEST_F(DesktopClassesTest, PlayerHandsOutAnActivityThatIsAContext) {
    ObjectRef activity = Activity();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->className(), desktop::kActivityClass);
    EXPECT_TRUE(activity->IsInstanceOf("android.content.Context"));
    EXPECT_TRUE(activity->IsInstanceOf("android.app.Activity"));
    EXPECT_EQ(java::Call<std::string>(activity, "getPackageName"), "com.example.test");
    ObjectRef app = java::Call<ObjectRef>(activity, "getApplicationContext");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->IsInstanceOf("android.content.Context"));
    // An application context answers itself, compared by identity, so code that asks for it
    // repeatedly ends at the same object.
    EXPECT_EQ(java::Call<ObjectRef>(app, "getApplicationContext"), app);
    EXPECT_EQ(java::Call<std::string>(app, "getPackageName"), "com.example.test");
}

TEST_F(DesktopClassesTest, UtilityClassesAnswerFromTheMachineAndTheAppInfo) {
    auto cls = DeviceInfo();
    ObjectRef activity = Activity();
    ObjectRef instance = java::CallStatic<ObjectRef>(cls, "instance");
    ASSERT_TRUE(instance);
    // A second call has to give the same object, since callers may run Init on one reference and
    // use another later.
    EXPECT_EQ(java::CallStatic<ObjectRef>(cls, "instance"), instance);
    java::Call<void>(instance, "Init", activity);

    // Brand, model and system version depend on the machine that runs the test, so just their
    // presence can be checked. The values further down come from TestInfo or the fixed screen size
    // and are compared exactly.
    EXPECT_FALSE(java::CallStatic<std::string>(cls, "GetDeviceBrand").empty());
    EXPECT_FALSE(java::CallStatic<std::string>(cls, "GetDeviceModel").empty());
    EXPECT_FALSE(java::CallStatic<std::string>(cls, "GetSystemVersion").empty());
    EXPECT_EQ(java::CallStatic<std::string>(cls, "GetScreenRatio", activity), "16:9");
    EXPECT_EQ(java::CallStatic<std::string>(cls, "GetOperatorName", activity), "");
    EXPECT_EQ(java::CallStatic<std::string>(cls, "GetIMEICode"), "");
    EXPECT_EQ(java::CallStatic<std::string>(cls, "getAppName"), "Test Game");
    EXPECT_EQ(java::CallStatic<std::string>(cls, "getVersionName"), "2.3.4");
    EXPECT_EQ(java::CallStatic<int>(cls, "getVersionCode"), 234);
    EXPECT_EQ(java::CallStatic<std::string>(cls, "getPackageName"), "com.example.test");

    auto notch = java::RequireClass(desktop::kNotchScreenClass);
    EXPECT_EQ(java::CallStatic<int>(notch, "getNotchHeight"), 44);
    EXPECT_EQ(java::CallStatic<int>(notch, "getNotchBottomHeight"), 21);
}

TEST_F(DesktopClassesTest, DeviceIdIsAnAppScopedDigestNeverTheMachineId) {
    std::string id = java::CallStatic<std::string>(DeviceInfo(), "GetDeviceID");
    std::string machine = desktop::ReadMachineId();
    // Some machines, containers among them, have no machine id. The answer must then be empty, and
    // the remaining checks are skipped because they need a real digest.
    if (machine.empty()) {
        EXPECT_EQ(id, "");
        return;
    }
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{16}"))) << id;
    // Looks for the first eight characters of the machine id inside the answer, which would show
    // that a piece of it was passed on in place of a digest.
    EXPECT_EQ(id.find(machine.substr(0, 8)), std::string::npos);
    EXPECT_EQ(java::CallStatic<std::string>(DeviceInfo(), "GetDeviceID"), id);
    auto other = TestInfo();
    other.packageName = "com.example.other";
    // The new package name reaches the classes by registering them again. The machine stays the
    // same, so a different id shows that the package name is part of the digest.
    desktop::RegisterDesktopClasses(other);
    EXPECT_NE(java::CallStatic<std::string>(DeviceInfo(), "GetDeviceID"), id);
}

TEST_F(DesktopClassesTest, ClipboardGoesThroughTheEngine) {
    // Checks both directions: text copied by the Java call shows up in the engine's clipboard, and
    // text set in the engine comes back from the Java paste.
    java::CallStatic<void>(DeviceInfo(), "CopyToClipBoard", "邀请码 42");
    EXPECT_EQ(engine::GUIUtility::systemCopyBuffer(), "邀请码 42");
    engine::GUIUtility::setSystemCopyBuffer("from the desktop");
    EXPECT_EQ(java::CallStatic<std::string>(DeviceInfo(), "PasteFromClipBoard", Activity()), "from the desktop");
}

TEST_F(DesktopClassesTest, NetworkTypeFollowsTheReachabilityOverride) {
    auto cls = DeviceInfo();
    desktop::SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    EXPECT_EQ(java::CallStatic<std::string>(cls, "GetNetworkType", Activity()), "NONE");
    desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(java::CallStatic<std::string>(cls, "GetNetworkType", Activity()), "MOBILE");
    desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    // The override says that a local network is in use but not of which sort, so that part still
    // depends on the machine and both names are accepted.
    std::string lan = java::CallStatic<std::string>(cls, "GetNetworkType", Activity());
    EXPECT_TRUE(lan == "WIFI" || lan == "ETHERNET") << lan;
    // The local address is whatever the machine has; it must at least look like an address.
    std::string ip = java::CallStatic<std::string>(cls, "GetLocalIpAddress", Activity());
    EXPECT_TRUE(ip.empty() || ip.find_first_of(".:") != std::string::npos) << ip;
}

TEST_F(DesktopClassesTest, ActivityAnswersWifiAndBatteryInTheDocumentedFormats) {
    ObjectRef activity = Activity();
    std::string wifi = java::Call<std::string>(activity, "ObtainWifiInfo");
    // The expected form is one digit from 0 to 4, two bars, then a text without bars that may be
    // empty, as in "3||home".
    EXPECT_TRUE(std::regex_match(wifi, std::regex("[0-4]\\|\\|[^|]*"))) << wifi;
    std::string battery = java::Call<std::string>(activity, "MonitorBatteryState");
    // A plain "1" is the answer without a usable battery; otherwise there is one digit and two
    // decimals, such as "0.87" or "1.00".
    EXPECT_TRUE(battery == "1" || std::regex_match(battery, std::regex("[01]\\.[0-9]{2}"))) << battery;
}

TEST_F(DesktopClassesTest, StartedIntentsAreRecordedAndWebViewsOpenTheUrl) {
    std::vector<std::string> opened;
    // Records the URL and answers true in place of starting a browser. The vector is declared
    // first because the opener refers to it.
    engine::Application::setUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ObjectRef activity = Activity();
    auto uri = java::RequireClass("android.net.Uri");

    ObjectRef view = java::NewObject("android.content.Intent", "android.intent.action.VIEW");
    // Setters answer the intent itself, so chained calls act on one object.
    EXPECT_EQ(java::Call<ObjectRef>(view, "setData", java::CallStatic<ObjectRef>(uri, "parse", "https://example.com/notice?id=3")), view);
    java::Call<void>(activity, "startActivity", view);

    ObjectRef install = java::NewObject("android.content.Intent", "android.intent.action.VIEW");
    // This intent has the same VIEW action as the first, but its address is a content URI with a
    // package type. It is recorded without reaching the opener, so the action alone does not
    // decide.
    java::Call<ObjectRef>(install, "setDataAndType", java::CallStatic<ObjectRef>(uri, "parse", "content://downloads/7"),
                          "application/vnd.android.package-archive");
    java::Call<ObjectRef>(install, "addFlags", 0x10000001);
    java::Call<void>(activity, "startActivity", install);

    ObjectRef settings = java::NewObject("android.content.Intent", "android.settings.MANAGE_UNKNOWN_APP_SOURCES");
    java::Call<ObjectRef>(settings, "setData",
                          java::CallStatic<ObjectRef>(uri, "parse", "package:" + java::Call<std::string>(activity, "getPackageName")));
    java::Call<ObjectRef>(settings, "addFlags", 0x10000000);
    java::Call<void>(activity, "startActivity", settings);

    auto started = desktop::StartedActivities();
    // An ASSERT, because the checks below index up to 2 and a shorter list would be read past its
    // end.
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].action, "android.intent.action.VIEW");
    EXPECT_EQ(started[0].data, "https://example.com/notice?id=3");
    EXPECT_TRUE(started[0].openedUrl);
    EXPECT_FALSE(started[0].settingsPage);
    EXPECT_EQ(started[1].data, "content://downloads/7");
    EXPECT_EQ(started[1].type, "application/vnd.android.package-archive");
    EXPECT_EQ(started[1].flags, 0x10000001);
    EXPECT_FALSE(started[1].openedUrl);
    EXPECT_TRUE(started[2].settingsPage);
    EXPECT_EQ(started[2].data, "package:com.example.test");
    // Holds one entry for three started intents: the install and the settings page left the opener
    // alone.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/notice?id=3"});

    EXPECT_THROW(java::Call<void>(activity, "startActivity", nullptr), java::JavaException);
}

TEST_F(DesktopClassesTest, PackageManagerAndSystemServicesAreConfigurable) {
    ObjectRef activity = Activity();
    ObjectRef pm = java::Call<ObjectRef>(activity, "getPackageManager");
    EXPECT_TRUE(java::Call<bool>(pm, "canRequestPackageInstalls"));
    // The package manager object fetched earlier sees the change, so the permission is read at
    // each call and not stored when the object is handed out.
    desktop::SetCanRequestPackageInstalls(false);
    EXPECT_FALSE(java::Call<bool>(pm, "canRequestPackageInstalls"));

    ObjectRef app = java::Call<ObjectRef>(activity, "getApplicationContext");
    // The desktop's download service is there from the start; a test may put its own in place.
    EXPECT_NE(java::Call<ObjectRef>(app, "getSystemService", "download"), nullptr);
    EXPECT_EQ(java::Call<ObjectRef>(app, "getSystemService", "nothing"), nullptr);
    // The class has no methods because the test compares identity alone: the application context
    // must hand back the very object that was registered.
    auto serviceClass = std::make_shared<java::EmulatedClass>("android.app.DownloadManager");
    ObjectRef service = std::make_shared<java::EmulatedObject>(serviceClass);
    desktop::RegisterSystemService("download", service);
    EXPECT_EQ(java::Call<ObjectRef>(app, "getSystemService", "download"), service);

    // The null argument asks for the root of the external files, which on the desktop is the
    // engine's persistent data path.
    ObjectRef dir = java::Call<ObjectRef>(activity, "getExternalFilesDir", nullptr);
    EXPECT_EQ(java::Call<std::string>(dir, "getAbsolutePath"), engine::Application::persistentDataPath());
}

TEST_F(DesktopClassesTest, ReRegisteringRestoresTheDesktopActivityAndKeepsOtherClasses) {
    // The fake class is given the supertypes of a real activity, so it can be passed where a
    // Context or an Activity is declared.
    auto fakeClass = std::make_shared<java::EmulatedClass>("com.test.FakeActivity", desktop::ActivitySupertypes());
    desktop::SetCurrentActivity(std::make_shared<java::EmulatedObject>(fakeClass));
    auto pay = std::make_shared<java::EmulatedClass>("com.test.KeepMe");
    java::Registry::Register(pay);
    EXPECT_EQ(Activity()->className(), "com.test.FakeActivity");

    desktop::RegisterDesktopClasses(TestInfo());
    EXPECT_EQ(Activity()->className(), desktop::kActivityClass);
    // Compares the pointer, not just the name: registering the desktop classes again must leave
    // other entries untouched instead of clearing the registry.
    EXPECT_EQ(java::FindClass("com.test.KeepMe"), pay);
    EXPECT_EQ(java::FindClass("com.pemmo.qrx.AppPaySDK"), nullptr);
    // The fixture's teardown does not know this name, so the test removes it itself.
    java::Registry::Unregister("com.test.KeepMe");
}

class Mailbox : public engine::Component {
public:
    std::vector<std::string> got;
    bool ReceiveMessage(const std::string& method, const std::string& arg) override {
        // Answering false tells the sender that the method is unknown here, which ends in the
        // warning about Other; the argument is not stored.
        if (method != "Deliver") return false;
        got.push_back(arg);
        return true;
    }
};

TEST_F(DesktopClassesTest, PlayerMessagesArriveOnTheNextFrameOnTheMainThread) {
    engine::Engine engine{true};
    desktop::InstallMessagePump(engine);
    testsupport::LogCapture log;
    auto go = engine::GameObject::Create("Receiver");
    auto* box = go->AddComponent<Mailbox>();
    auto player = java::RequireClass(desktop::kPlayerClass);

    // Sends from another thread and joins it before the next two calls. That fixes the queue order
    // and means no other thread is running when the mailbox is read.
    std::thread worker([&] { java::CallStatic<void>(player, "SendMessageToObject", "Receiver", "Deliver", "from a thread"); });
    worker.join();
    java::CallStatic<void>(player, "SendMessageToObject", "Receiver", "Other", "x");
    java::CallStatic<void>(player, "SendMessageToObject", "Nobody", "Deliver", "y");
    EXPECT_TRUE(box->got.empty());  // queued, not delivered inside the call
    engine.Step(1.0 / 60);
    EXPECT_EQ(box->got, std::vector<std::string>{"from a thread"});
    // One warning for an object without a receiver for the method and one for an unknown object
    // name, in sending order. Neither failure raises or keeps the good message from arriving.
    EXPECT_EQ(log.texts(engine::LogType::Warning),
              (std::vector<std::string>{"[Player] SendMessageToObject: Receiver has no receiver for Other",
                                        "[Player] SendMessageToObject: no active object named Nobody"}));
    // A second step must not deliver the message again, so the queue is emptied as it is handled.
    engine.Step(1.0 / 60);
    EXPECT_EQ(box->got.size(), 1u);
}

// --- pure parsers over fixture text ---

TEST(OsProbeTest, OsReleaseParsesQuotesEscapesAndComments) {
    // The text gathers the awkward forms: a comment, both quote styles, escaped quotes, an empty
    // line, a line without a key and a final line ending in CR LF. The keyless line is dropped,
    // and the CR must not end up in VERSION_ID.
    auto os = desktop::ParseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nID=debian\nPRETTY_NAME='Debian 12'\nWEIRD=\"a \\\"quoted\\\" word\"\n"
        "\n=novalue\nVERSION_ID=\"12\"\r\n");
    EXPECT_EQ(os["NAME"], "Debian GNU/Linux");
    EXPECT_EQ(os["ID"], "debian");
    EXPECT_EQ(os["PRETTY_NAME"], "Debian 12");
    EXPECT_EQ(os["WEIRD"], "a \"quoted\" word");
    EXPECT_EQ(os["VERSION_ID"], "12");
    EXPECT_EQ(os.count(""), 0u);
}

TEST(OsProbeTest, DeviceIdDigestIsStableScopedAndShaped) {
    std::string a = desktop::HashDeviceId("0123456789abcdef0123456789abcdef", "com.a");
    EXPECT_EQ(a, desktop::HashDeviceId("0123456789abcdef0123456789abcdef", "com.a"));
    EXPECT_NE(a, desktop::HashDeviceId("0123456789abcdef0123456789abcdef", "com.b"));
    // The two ids differ in their last digit alone, so a digest that used just the start of the id
    // would fail here.
    EXPECT_NE(a, desktop::HashDeviceId("0123456789abcdef0123456789abcdee", "com.a"));
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{16}")));
    // No machine id gives no device id. Hashing the empty text instead would give all such
    // machines the same id for a package.
    EXPECT_EQ(desktop::HashDeviceId("", "com.a"), "");
}

TEST(OsProbeTest, BatteryAnswerFromPowerSupplyFixtures) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string answer;
    };
    // Two batteries at 100 and 51 average 75.5, which is expected as 0.76, so the half is rounded
    // up and not cut off. A capacity of 130 is limited to 100 and gives "1.00", while an
    // unreadable one leaves no usable battery and gives "1". A battery with the scope Device is
    // left out, so the 5 of the mouse does not pull 60 down.
    const std::vector<Case> cases = {
        {"mains only", {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, "1"},
        {"one battery", {{"AC/type", "Mains\n"}, {"BAT0/type", "Battery\n"}, {"BAT0/capacity", "87\n"}}, "0.87"},
        {"two batteries averaged", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "100"}, {"BAT1/type", "Battery"}, {"BAT1/capacity", "51"}}, "0.76"},
        {"unreadable capacity ignored", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "full"}}, "1"},
        {"out of range clamped", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "130"}}, "1.00"},
        {"a mouse battery is not the machine's",
         {{"hid/type", "Battery"}, {"hid/scope", "Device\n"}, {"hid/capacity", "5"}, {"BAT0/type", "Battery"}, {"BAT0/capacity", "60"}},
         "0.60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case; files left from an earlier one, such as a second battery,
        // would change the average.
        testsupport::TempDir dir;
        for (const auto& [path, content] : c.files) dir.Write(path, content);
        EXPECT_EQ(desktop::BatteryAnswer(dir.str()), c.answer);
    }
    // A missing directory is no error and gives the same answer as a machine on mains power.
    EXPECT_EQ(desktop::BatteryAnswer("/nonexistent/power_supply"), "1");
}

TEST(OsProbeTest, ScreenRatioIsReducedLongToShort) {
    EXPECT_EQ(desktop::ScreenRatio(1280, 720), "16:9");
    // Portrait input: the common divisor of 1080 and 2340 is 180, giving 6 and 13, and the longer
    // side is put first.
    EXPECT_EQ(desktop::ScreenRatio(1080, 2340), "13:6");
    EXPECT_EQ(desktop::ScreenRatio(1024, 1024), "1:1");
    // A zero side has no ratio, so the answer is empty text instead of something like "1:0".
    EXPECT_EQ(desktop::ScreenRatio(0, 720), "");
}

}  // namespace
