/*
 * Checks how App drives the Lua, network, image and SDK managers through start-up, focus and pause
 * events, restart and quit. Recording subclasses replace the managers and append a line per call
 * to one shared list, so a test can compare the exact order of calls. Where Lua must be usable a
 * test runs StartUp first and clears the list before triggering the event, and where the work is
 * put off it steps the engine one frame before comparing. The last two tests cover the update
 * callbacks of GameManager and the coroutine of App::Initialize.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/game_manager.h"
#include "lua/lua_util.h"
#include "base/app_const.h"
#include "config/system_language.h"
#include "engine/prefs/player_prefs.h"
#include "support/shell_fixture.h"

namespace {

// Points at the list of the running fixture and is null outside it, in which case Record drops the
// call.
std::vector<std::string>* g_calls = nullptr;
void Record(const std::string& what) { if (g_calls) g_calls->push_back(what); }

// Stand-ins placed in the scene beforehand; the singletons find them.
class RecordingLua : public GameLogic::LuaManager {
public:
    bool usable = false;
    // Turns usable on, which CanUseLua reports to App. Reset and Close turn it off again, so the
    // flag follows the life cycle without a real Lua state.
    void InitLua() override { Record("InitLua"); usable = true; }
    void InitStart() override { Record("InitStart"); }
    void DoFile(const std::string& name) override { Record("DoFile " + name); }
    // Writes the function name followed by its arguments, for example "Lua Game.OnApplicationFocus
    // true". Arguments that are neither bool nor string leave no trace in the text.
    void CallFunction(const std::string& name, const GameLogic::LuaArgs& args) override {
        std::string text = "Lua " + name;
        for (auto& a : args) {
            if (auto* b = std::get_if<bool>(&a)) text += *b ? " true" : " false";
            if (auto* s = std::get_if<std::string>(&a)) text += " " + *s;
        }
        Record(text);
    }
    bool CanUseLua() const override { return usable; }
    void Reset() override { Record("Lua.Reset"); usable = false; }
    void Close() override { Record("Lua.Close"); usable = false; }
};

class RecordingNet : public GameLogic::NetworkManager {
public:
    // Records first and then runs the real OnInit, so that whatever it triggers is listed after
    // this line. Reset and Unload only record.
    void OnInit() override { Record("Net.OnInit"); GameLogic::NetworkManager::OnInit(); }
    void Reset() override { Record("Net.Reset"); }
    void Unload() override { Record("Net.Unload"); }
};

class RecordingImages : public GameLogic::ImageDownloadManager {
public:
    void Reset() override { Record("Images.Reset"); }
};

class RecordingSdk : public SDK::SDKManager {
public:
    void PrepareForLuaRestart() override { Record("SDK.PrepareForLuaRestart"); }
};

class AppLifecycleTest : public testsupport::ShellTest {
protected:
    AppLifecycleTest() {
        g_calls = &calls;
        lua = engine::GameObject::Create("lua")->AddComponent<RecordingLua>();
        net = engine::GameObject::Create("net")->AddComponent<RecordingNet>();
        engine::GameObject::Create("images")->AddComponent<RecordingImages>();
        engine::GameObject::Create("sdk")->AddComponent<RecordingSdk>();
        app = App::Instance();
    }
    // This runs before the member list and the base fixture are destroyed, so calls made during
    // their teardown cannot write into a dead vector.
    ~AppLifecycleTest() override { g_calls = nullptr; }
    std::vector<std::string> calls;
    RecordingLua* lua = nullptr;
    RecordingNet* net = nullptr;
    App* app = nullptr;
};

const std::vector<std::string> kStartUp = {"InitLua", "InitStart", "DoFile Logic/Game", "DoFile Logic/SocketManager",
                                           "Net.OnInit", "Lua SocketManager.Start", "Lua Game.Initialize"};

TEST_F(AppLifecycleTest, StartUpStartsLuaThenSocketsThenTheGame) {
    app->StartUp();
    EXPECT_EQ(calls, kStartUp);
}

// Without StartUp the recording Lua is not usable, so neither event may reach it. After StartUp
// the same kinds of event arrive as Lua calls with their flag.
TEST_F(AppLifecycleTest, EventsBeforeLuaRunsDoNothingButThePauseLine) {
    engine->SendApplicationFocus(false);
    engine->SendApplicationPause(true);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log->Contains("App  OnApplicationPause"));
    app->StartUp();
    calls.clear();
    engine->SendApplicationFocus(true);
    engine->SendApplicationPause(false);
    app->CallLuaMessage("42", std::string("payload"));
    EXPECT_EQ(calls, (std::vector<std::string>{"Lua Game.OnApplicationFocus true", "Lua Game.OnApplicationPause false",
                                               "Lua Network.OnLuaMessage 42 payload"}));
}

// The update flow that a restart runs again opens the update screen, whose own tests cover the
// hand-over to App.StartUp; here the screen is switched off (no bundle mode) so only the teardown
// and the new flow's start are seen.
TEST_F(AppLifecycleTest, RestartTearsDownAtTheEndOfTheFrameAndRunsTheFlowAgainTwice) {
    app->StartUp();
    GameLogic::AppConst::bundleMode = false;
    // StartUp is not called between the rounds, so the second restart begins with Lua already
    // reset. It must still give the same teardown list, while the start-up count goes from 1 to 2.
    for (int round = 0; round < 2; ++round) {
        calls.clear();
        app->ReStart();
        EXPECT_EQ(calls, std::vector<std::string>{"SDK.PrepareForLuaRestart"}) << "teardown waits for the end of the frame";
        engine->Step(1.0 / 60);
        EXPECT_EQ(calls, (std::vector<std::string>{"SDK.PrepareForLuaRestart", "Lua.Reset", "Net.Reset", "Images.Reset"}))
            << "round " << round;
        EXPECT_EQ(GameLogic::UpdateManager::Instance().startUpCount(), round + 1);
    }
}

TEST_F(AppLifecycleTest, QuitCallsLuaWhenUsableThenDestroysNetworkThenLua) {
    app->StartUp();
    calls.clear();
    engine->RequestQuit();
    engine->Step(1.0 / 60);
    EXPECT_TRUE(App::isApplicationQuitting);
    // The Lua function has to run while Lua is still usable, hence its place ahead of Lua.Close.
    // The network goes before Lua.
    EXPECT_EQ(calls, (std::vector<std::string>{"Lua Game.OnApplicationQuit", "Net.Reset", "Lua.Close"}));
    EXPECT_EQ(GameLogic::NetworkManager::Existing(), nullptr);
    EXPECT_EQ(GameLogic::LuaManager::Existing(), nullptr);
    EXPECT_EQ(App::TryGetLuaMgr(), nullptr) << "nothing re-creates Lua during shutdown";
    EXPECT_TRUE(log->Contains("App  OnApplicationQuit"));
}

// StartUp is left out, so usable is false and the list lacks the Game.OnApplicationQuit call but
// keeps both teardown entries.
TEST_F(AppLifecycleTest, QuitWhileLuaIsNotUsableStillDestroysTheManagers) {
    engine->RequestQuit();
    engine->Step(1.0 / 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"Net.Reset", "Lua.Close"}));
    EXPECT_EQ(GameLogic::LuaManager::Existing(), nullptr);
}

TEST_F(AppLifecycleTest, GameManagerRunsUpdateCallbacksInOrderAndUnloadsOnDestroy) {
    auto* gm = GameLogic::GameManager::Instance();
    auto a = GameLogic::MakeCallback([] { Record("a"); });
    auto b = GameLogic::MakeCallback([] { Record("b"); });
    gm->AddUpdateEvent(a);
    gm->AddUpdateEvent(b);
    // Adding the same callback twice keeps two entries, and adding null must add none.
    gm->AddUpdateEvent(a);
    gm->AddUpdateEvent(nullptr);
    engine->Step(1.0 / 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
    calls.clear();
    // One removal takes out one entry, the earliest: a, b, a becomes b, a. Removing a callback
    // that was never added changes nothing.
    gm->RemoveUpdateEvent(a);
    gm->RemoveUpdateEvent(GameLogic::MakeCallback([] {}));
    engine->Step(1.0 / 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));
    calls.clear();
    // Destroying GameManager unloads the network, whereas quitting resets it. Both close Lua
    // afterwards.
    engine::DestroyImmediate(&gm->gameObject());
    EXPECT_EQ(calls, (std::vector<std::string>{"Net.Unload", "Lua.Close"}));
}

TEST_F(AppLifecycleTest, InitializeLoadsConfigurationThenVersionsThenLanguage) {
    root.Write("package/Android/config.txt", R"({"Setting":{"LanguagePackager":{"isActive":"1"}}})");
    root.Write("package/Android/version.txt", R"({"version":"1.2.3","resUrl":"http://r/","serverUrl":"http://s/"})");
    GameLogic::SetSystemLanguageOverride(GameLogic::SystemLanguage::Vietnamese);
    auto routine = app->StartCoroutine(app->Initialize());
    // The limit of 50 frames turns a coroutine that never ends into a failed assertion instead of
    // a hang.
    for (int i = 0; i < 50 && !routine->done; ++i) engine->Step(1.0 / 60);
    // The override is cleared before the first assertion, because a failing ASSERT_TRUE leaves the
    // test at once and would carry the language over to later tests.
    GameLogic::SetSystemLanguageOverride(std::nullopt);
    ASSERT_TRUE(routine->done);
    EXPECT_EQ(App::ConfigMgr().GetConfigInfo("Setting.LanguagePackager.isActive"), "1");
    EXPECT_EQ(App::VersionMgr().GetLocalVersion(), "1.2.3");
    EXPECT_EQ(engine::PlayerPrefs::GetInt("language", -1), 2);
    // Each step ran to its end before the next began.
    std::vector<std::string> marks = {"[ConfigLoader] 无 persistent 缓存，用包内 config.txt 起步",
                                      "[VersionLoader Start ]@", "[Version] ===== 本次启动连接 =====", "当前语言是：越南语"};
    // Counts how many marks have been met in order. Only the mark at this index is looked for, so
    // unrelated lines in between do no harm, but a mark logged too early is passed over and the
    // count ends below 4.
    size_t next = 0;
    for (const auto& line : log->lines())
        if (next < marks.size() && line.text.find(marks[next]) != std::string::npos) ++next;
    EXPECT_EQ(next, marks.size()) << "stopped before: " << (next < marks.size() ? marks[next] : "");
}

}  // namespace
