// The shell's own bindings called from Lua.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/game_manager.h"
#include "base/app_const.h"
#include "base/build_settings.h"
#include "base/log/base_logger.h"
#include "base/log/log.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "lua/lua_manager.h"
#include "luabind/lua_fixture.h"
#include "res/path/res_config.h"
#include "res/pool/simple_pool.h"
#include "platform/java/registry.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/speak_manager.h"
#include "sdk/sdk_manager.h"
#include "engine/prefs/player_prefs.h"

namespace {

using GameLogic::AppConst;
using GameLogic::LuaArg;
using GameLogic::LuaArgs;

// A Lua manager placed in the scene beforehand: usable, recording what reaches it.
class RecordingLuaManager : public GameLogic::LuaManager {
public:
    // Lets callers that ask first go ahead, although no Lua state belongs to this manager.
    bool CanUseLua() const override { return true; }
    // Keeps the name and a copy of the arguments, so a test can inspect them after the script that
    // sent them has ended.
    void CallFunction(const std::string& name, const LuaArgs& args) override { calls.push_back({name, args}); }
    void Close() override { ++closes; }
    // Sets the inherited state pointer without taking ownership: the fixture still closes L, and
    // Close is overridden here to do no more than count.
    void RunIn(lua_State* L) { state_ = L; }

    struct Call {
        std::string name;
        LuaArgs args;
    };
    std::vector<Call> calls;
    int closes = 0;
};

class ShellBindingsTest : public luatest::LuaTest {
protected:
    // The result is a plain pointer into the scene. The component belongs to its game object, so
    // the pointer is good while that object exists.
    RecordingLuaManager* PlaceLuaManager() {
        auto go = engine::GameObject::Create("GameLogic.LuaManager");
        return go->AddComponent<RecordingLuaManager>();
    }
};

TEST_F(ShellBindingsTest, AppConstFieldsAreReadAndWrittenFromLua) {
    struct Read {
        const char* expr;
        std::string value;
    };
    // A nil has two causes here. AppID is hidden from scripts, while SdkId is an optional that is
    // still empty and can be written further down.
    const Read reads[] = {
        {"GameLogic.AppConst.GameResName", "ManagedResources"},
        {"GameLogic.AppConst.AppID", "nil"},  // not for scripts
        {"GameLogic.AppConst.GameConfig_Url", "nil"},
        {"GameLogic.AppConst.SdkId", "nil"},
        {"GameLogic.AppConst.EncyptBytesLength", "128"},
        {"GameLogic.AppConst.SessionPlatform", "-1"},
        {"GameLogic.AppConst.ConnectTimeout", "5"},
        {"GameLogic.AppConst.bundleMode", "true"},
        {"GameLogic.AppConst.AliyResourceErrorStr:find('NoSuchKey', 1, true) ~= nil", "true"},
        {"GameLogic.AppConst.FrameworkRoot:sub(-10)", "/GameShell"},
    };
    for (const auto& r : reads) EXPECT_EQ(Eval(r.expr), r.value) << r.expr;

    // The writes cover a bool, an integer, a float, an optional string and a plain string; the
    // checks below read the C++ variables directly, not back through Lua.
    Ok(R"lua(
        local A = GameLogic.AppConst
        A.bundleMode = false
        A.UserId = 77
        A.HttpTimeout = 1.5
        A.SdkId = "sdk-1"
        A.Download_apk_Url = "http://example.invalid/a.apk"
    )lua");
    EXPECT_FALSE(AppConst::bundleMode);
    EXPECT_EQ(AppConst::UserId, 77);
    EXPECT_FLOAT_EQ(AppConst::HttpTimeout, 1.5f);
    EXPECT_EQ(AppConst::SdkId, std::optional<std::string>("sdk-1"));
    EXPECT_EQ(AppConst::Download_apk_Url, "http://example.invalid/a.apk");
    // Assigning nil empties the optional instead of storing an empty string.
    Ok("GameLogic.AppConst.SdkId = nil");
    EXPECT_FALSE(AppConst::SdkId.has_value());

    // 1e12 does not fit an int32. It must be refused before anything is stored, which is why
    // UserId is checked again at the end and still has to be 77.
    EXPECT_NE(Fails("GameLogic.AppConst.UserId = 1e12").find("GameLogic.AppConst.UserId: argument 1 expected int32 in range"),
              std::string::npos);
    EXPECT_NE(Fails("GameLogic.AppConst.AppKey = 'x'").find("GameLogic.AppConst.AppKey is read-only"), std::string::npos);
    EXPECT_EQ(AppConst::UserId, 77);
}

TEST_F(ShellBindingsTest, AppConstSendQueueBoundIsReadByScriptsAndNotLiftedByThem) {
    EXPECT_EQ(Eval("GameLogic.AppConst.MaxSendQueueBytes"), "16777216");
    AppConst::MaxSendQueueBytes = 64 * 1024;
    EXPECT_EQ(Eval("GameLogic.AppConst.MaxSendQueueBytes"), "65536");
    EXPECT_NE(Fails("GameLogic.AppConst.MaxSendQueueBytes = 2^40").find("GameLogic.AppConst.MaxSendQueueBytes is read-only"),
              std::string::npos);
    EXPECT_EQ(AppConst::MaxSendQueueBytes, 64u * 1024);
}

TEST_F(ShellBindingsTest, UtilLogHelpersWriteTheShellsLogLines) {
    Ok(R"lua(
        local U = GameLogic.Util
        U.Log("a", 3, true, 1.5)
        U.Log(nil)
        U.LogWarning("careful")
        U.LogError("broken")
        U.LogWarning(nil)
    )lua");
    auto infos = log->texts(engine::LogType::Log);
    // An ASSERT, because the next lines index the vector and would read past its end if a log line
    // were absent.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_NE(infos[0].find("] : a , 3 , True , 1.5"), std::string::npos) << infos[0];
    // Log puts separators between its values and none after the last, so the text ends right at
    // 1.5. The warning and error helpers do append one, as the expected "careful , " shows.
    EXPECT_EQ(infos[0].substr(infos[0].size() - 3), "1.5");
    // Ten characters is the length of "] : [NULL]": four for the bracket and the colon with its
    // spaces, six for the word.
    EXPECT_EQ(infos[1].substr(infos[1].size() - 10), "] : [NULL]");
    EXPECT_EQ(log->texts(engine::LogType::Warning), (std::vector<std::string>{"careful , ", "[NULL] , "}));
    EXPECT_EQ(log->texts(engine::LogType::Error), std::vector<std::string>{"broken , "});

    Ok("GameLogic.Util.SetLogLevel(GameCore.LogLevel.Warn)");
    EXPECT_EQ(GameCore::BaseLogger::level.load(), GameCore::LogLevel::Warn);
    // Taken just before the two calls, so that the comparison below does not depend on what
    // earlier lines added to the count.
    size_t recorded = XDebug::Log::logCount();
    log->Clear();
    Ok("GameLogic.Util.Log('quiet'); GameLogic.Util.LogWarning('loud')");
    EXPECT_EQ(XDebug::Log::logCount(), recorded + 1);  // recorded, not printed
    EXPECT_TRUE(log->texts(engine::LogType::Log).empty());
    EXPECT_EQ(log->texts(engine::LogType::Warning), std::vector<std::string>{"loud , "});
    EXPECT_EQ(Eval("GameCore.BaseLogger.level"), "3");

    // 7 lies just past the accepted range of 0 to 6. The level is read again afterwards to show
    // that the refused call left it at Warn.
    std::string err = Fails("GameLogic.Util.SetLogLevel(7)");
    EXPECT_NE(err.find("GameLogic.Util.SetLogLevel: argument 1 expected LogLevel from 0 to 6, got number 7"), std::string::npos)
        << err;
    EXPECT_EQ(GameCore::BaseLogger::level.load(), GameCore::LogLevel::Warn);
    EXPECT_EQ(Eval("XDebug.Log.getFormatStr('x', nil, 2)"), "x , [NULL] , 2 , ");
}

TEST_F(ShellBindingsTest, CallMethodAndCallFunctionHandTheirArgumentsToTheLuaManager) {
    RecordingLuaManager* lua = PlaceLuaManager();
    auto hero = engine::GameObject::Create("Hero");
    Ok(R"lua(
        GameLogic.Util.CallMethod("Game", "Initialize")
        GameLogic.Util.CallMethod("Game", "OnApplicationPause", true, 2, "x", nil)
        GameLogic.LuaManager.Instance:CallFunction("Network.OnLuaMessage", "id", Engine.GameObject.Find("Hero"))
    )lua");
    ASSERT_EQ(lua->calls.size(), 3u);
    EXPECT_EQ(lua->calls[0].name, "Game.Initialize");
    EXPECT_TRUE(lua->calls[0].args.empty());
    EXPECT_EQ(lua->calls[1].name, "Game.OnApplicationPause");
    const LuaArgs& pause = lua->calls[1].args;
    ASSERT_EQ(pause.size(), 4u);
    EXPECT_EQ(std::get<bool>(pause[0]), true);
    EXPECT_EQ(std::get<double>(pause[1]), 2.0);
    EXPECT_EQ(std::get<std::string>(pause[2]), "x");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(pause[3]));
    EXPECT_EQ(lua->calls[2].name, "Network.OnLuaMessage");
    ASSERT_EQ(lua->calls[2].args.size(), 2u);
    const auto& obj = std::get<GameLogic::LuaObjectRef>(lua->calls[2].args[1]);
    EXPECT_EQ(obj.type, std::type_index(typeid(engine::GameObject)));
    EXPECT_EQ(obj.object.get(), static_cast<void*>(hero.get()));

    std::string err = Fails("GameLogic.Util.CallMethod('Game', 'F', {})");
    EXPECT_NE(err.find("argument 3 expected nil, boolean, number, string or bound object, got table"), std::string::npos) << err;
    EXPECT_EQ(lua->calls.size(), 3u);
}

TEST_F(ShellBindingsTest, ClosingTheStateAScriptRunsInWaitsForTheFrameToEnd) {
    RecordingLuaManager* lua = PlaceLuaManager();
    // The manager's own state is not L at this point, so the script is not closing the state it
    // runs in and nothing has to be put off.
    Ok("GameLogic.LuaManager.Instance:Close()");
    EXPECT_EQ(lua->closes, 1);  // another state: at once

    lua->RunIn(L);
    // Now the manager's state is the one running this chunk. Closing it at once would free the Lua
    // stack under the script and the binding still executing, so both requests wait.
    Ok("GameLogic.LuaManager.Instance:Close(); GameLogic.LuaManager.Instance:Reset()");
    EXPECT_EQ(lua->closes, 1);
    engine->Step(1.0 / 60);
    // One close from before, plus one for each of the two waiting requests: 1 + 1 + 1 = 3.
    EXPECT_EQ(lua->closes, 3);  // Close, then Reset (which closes)
}

TEST_F(ShellBindingsTest, GameManagerUpdateEventsAddedAndRemovedByTheSameFunction) {
    // tick and base are globals because a later chunk needs them: removal has to be given the very
    // same function, and base holds the count from before anything was added.
    Ok(R"lua(
        ticks = 0
        tick = function() ticks = ticks + 1 end
        local gm = App.GameMgr
        base = gm.updateCount
        gm:AddUpdateEvent(tick)
        gm:AddUpdateEvent(nil)             -- ignored
        gm:RemoveUpdateEvent(function() end)  -- never added: ignored
    )lua");
    engine->Step(1.0 / 60);
    engine->Step(1.0 / 60);
    EXPECT_EQ(Eval("ticks"), "2");
    // The count returning to base shows two things: the removal found the delegate made from tick,
    // and neither the nil nor the unknown function had left an entry.
    Ok("App.GameMgr:RemoveUpdateEvent(tick); assert(App.GameMgr.updateCount == base)");
    // A further frame must leave ticks at 2, as the function is no longer called.
    engine->Step(1.0 / 60);
    EXPECT_EQ(Eval("ticks"), "2");

    // A failing callback is the frame's exception line; the frame and the other callbacks go on.
    Ok("App.GameMgr:AddUpdateEvent(function() error('tick failed') end); App.GameMgr:AddUpdateEvent(tick)");
    engine->Step(1.0 / 60);
    EXPECT_TRUE(log->Contains("tick failed"));
}

TEST_F(ShellBindingsTest, SceneControllerCallsTheFunctionWithoutWaitingForTheLoad) {
    // Counts runs of the scene's builder, which tells when the load really happens as opposed to
    // when it was asked for.
    int built = 0;
    engine->RegisterScene("Next", [&] { ++built; });
    // The assert in the same chunk shows that the function is called during LoadScene itself,
    // before the builder has run.
    Ok(R"lua(
        GameLogic.SceneController.Instance:LoadScene("Next", function() called = true end)
        assert(called)
        GameLogic.SceneController.Instance:LoadScene("Next", nil)
    )lua");
    EXPECT_EQ(built, 0);
    engine->Step(1.0 / 60);
    // Two requests for the scene were made before the step, yet it is built once.
    EXPECT_EQ(built, 1);
}

TEST_F(ShellBindingsTest, AppHandsOutTheManagers) {
    struct Read {
        const char* expr;
        std::string value;
    };
    // tostring gives more than the class name, so the pattern '^[%w.]+' keeps just the leading
    // letters, digits and dots.
    const Read reads[] = {
        {"tostring(App.GameMgr):match('^[%w.]+')", "GameLogic.GameManager"},
        {"tostring(App.ObjectPoolMgr):match('^[%w.]+')", "GameLogic.ObjectPoolManager"},
        {"tostring(App.ConfigMgr):match('^[%w.]+')", "GameLogic.ConfigManager"},
        {"App.ConfigMgr == GameLogic.ConfigManager.Instance", "true"},
        {"App.NetWorkMgr == GameLogic.NetworkManager.Instance", "true"},
        {"App.NetWorkMgr.SocketCount", "0"},
        {"App.ConfigMgr:GetConfigInfo('Setting.Missing.value')", "nil"},
        {"App.VersionMgr:GetVersionInfo('version')", "nil"},
        {"App.ResMgr:HaveAsset('Nothing')", "false"},
        {"App.isApplicationQuitting", "false"},
        {"App.Instance.gameObject.name", "App"},
        {"GameLogic.LuaManager.LUA_BYTES_NAME", "lzma/luabytes.resbk"},
        {"GameLogic.LuaManager.CalcMD5('/nonexistent/file')", "<error>"},
    };
    for (const auto& r : reads) EXPECT_EQ(Eval(r.expr), r.value) << r.expr;
    // Writes the C++ static through the class table; the next check reads it on the C++ side.
    Ok("App.isApplicationQuitting = true");
    EXPECT_TRUE(App::isApplicationQuitting);
    EXPECT_EQ(Eval("App.TryGetLuaMgr()"), "nil");
}

TEST_F(ShellBindingsTest, PathHelperRefusesKeysThatLeaveTheirRoot) {
    // The package path is held in two variables, and both are set to the same directory so that
    // full paths can be compared with the one scripts see.
    AppConst::StreamPath = packageDir() + "/Android/";
    ResMgr::ResConfig::StreamPath = AppConst::StreamPath;
    struct Case {
        const char* expr;
        std::string value;
    };
    // A key is judged by where it ends up, not by its first part: 'a/../../b' goes down one level
    // and up two, so it finishes one above the root. An absolute path is refused as well.
    const Case cases[] = {
        {"ResMgr.PathHelper.IsSafeKey('lz4/ui/main.resbk')", "true"},
        {"ResMgr.PathHelper.IsSafeKey('../x')", "false"},
        {"ResMgr.PathHelper.GetFullPath('../../etc/passwd')", "nil"},
        {"ResMgr.PathHelper.GetFullPath('/etc/passwd')", "nil"},
        {"ResMgr.PathHelper.GetFullPath('lz4/a.resbk') == GameLogic.AppConst.StreamPath .. 'lz4/a.resbk'", "true"},
        {"ResMgr.PathHelper.JoinChecked('/tmp/root/', 'a/../../b')", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
}

TEST_F(ShellBindingsTest, SimplePoolFromLuaRecyclesObjectsAndCallsItsHooks) {
    Ok(R"lua(
        local tpl = Engine.GameObject.New("Bullet")
        pool = GameCore.SimplePool.New(tpl)
        got = {}
        pool.OnGetOne = function(go) got[#got + 1] = go.name end
        local a = pool:GetOne(true)
        assert(a.activeSelf and #pool:UseList() == 1)
        pool:CollectOne(a)
        assert(not a.activeSelf and #pool:UnUseList() == 1)
        local b = pool:GetOne(false)
        assert(b == a)                               -- the same object again
        pool:CollectOne(b, true)
        assert(#got == 2 and pool.prefab.name == "Bullet")

        local m = GameLogic.ObjectPoolManager.Instance
        m:CreatePool("shots", 1, tpl, false)
        local s = m:Get("shots", true)
        assert(s ~= nil and m:Get("shots", true) == nil)   -- a fixed pool of one
        m:Release("shots", s)
        assert(m:Get("shots", true) == s)

        local info = GameLogic.PoolInfo()
        info.poolName, info.poolSize, info.prefab = "shots", 3, tpl
        assert(info.prefab == tpl and info.poolSize == 3 and not info.fixedSize)
    )lua");
    EXPECT_TRUE(log->Contains("No object available & cannot grow pool: shots"));
    Ok("pool:Dispose(); pool = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(ShellBindingsTest, DeviceServicesAnswerThroughTheBridge) {
    EXPECT_EQ(Eval("AndroidDeviceInfo.Instance:GetPackageName()"), GameLogic::BuildSettings::Current().packageName);
    EXPECT_EQ(Eval("type(AndroidDeviceInfo.Instance:GetDeviceModel())"), "string");
    EXPECT_EQ(Eval("type(NotchScreenUtil.Instance:GetNotchHeight())"), "number");
    EXPECT_EQ(Eval("type(GameLogic.PhoneManager.Instance:GetNetType())"), "number");
    // Assigning from Lua reaches a plain static for selfID and an accessor for appId, which is why
    // the checks read one as a variable and call the other.
    Ok("GameLogic.SpeakManager.selfID = 12; GameLogic.SpeakManager.appId = 'voice-key'");
    EXPECT_EQ(GameLogic::SpeakManager::selfID, 12u);
    EXPECT_EQ(GameLogic::SpeakManager::appId(), "voice-key");
    // These values are static and would otherwise carry over into the next test.
    GameLogic::SpeakManager::ResetForTesting();
}

TEST_F(ShellBindingsTest, ABridgeFailureBehindAnInstanceIsTheCallersLuaError) {
    // The handle is taken while the service still works; the test is about a failure that comes
    // later, behind a handle the script already holds.
    Ok("info = AndroidDeviceInfo.Instance");
    AndroidDeviceInfo::ResetForTesting();
    // Resetting drops the existing instance, and removing the class from the registry keeps a new
    // one from being made, so the next call through the handle has to fail.
    platform::java::Registry::Unregister(AndroidDeviceInfo::kClassName);
    std::string err = Fails("info:GetPackageName()");
    EXPECT_NE(err.find("AndroidDeviceInfo.GetPackageName: "), std::string::npos) << err;
    EXPECT_NE(err.find(AndroidDeviceInfo::kClassName), std::string::npos) << err;
    EXPECT_EQ(Eval("tostring(info)"), "AndroidDeviceInfo (destroyed)");  // printing never raises
}

TEST_F(ShellBindingsTest, PushBoundObjectFindsTheClassByType) {
    auto pool = std::make_shared<GameCore::SimplePool>(engine::GameObject::CreateDetached("T"));
    GameLogic::PushBoundObject(L, GameLogic::LuaObjectRef::Of(pool));
    lua_setglobal(L, "pushed");
    EXPECT_EQ(Eval("tostring(pushed):match('^[%w.]+')"), "GameCore.SimplePool");
    EXPECT_EQ(pool.use_count(), 2);  // Lua shares ownership

    GameLogic::PushBoundObject(L, GameLogic::LuaObjectRef::Of(std::make_shared<int>(3)));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    auto go = engine::GameObject::Create("Gone");
    auto ref = GameLogic::LuaObjectRef::Of(go);
    engine::DestroyImmediate(go.get());
    GameLogic::PushBoundObject(L, ref);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    Ok("pushed = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.use_count(), 1);

    // An engine object arrives as its most derived bound class; handles of one object are equal
    // whatever class they were pushed as.
    auto holder = engine::GameObject::Create("Holder");
    auto* gm = holder->AddComponent<GameLogic::GameManager>();
    auto asComponent = std::static_pointer_cast<engine::Component>(gm->shared_from_this());
    GameLogic::PushBoundObject(L, GameLogic::LuaObjectRef::Of(asComponent));
    lua_setglobal(L, "pushed");
    EXPECT_EQ(Eval("tostring(pushed):match('^[%w.]+')"), "GameLogic.GameManager");
    RecordingLuaManager* lua = PlaceLuaManager();  // its own type is not bound: pushed as the base
    GameLogic::PushBoundObject(
        L, GameLogic::LuaObjectRef::Of(std::static_pointer_cast<engine::Component>(lua->shared_from_this())));
    lua_setglobal(L, "asComponent");
    EXPECT_EQ(Eval("tostring(asComponent):match('^[%w.]+')"), "Engine.Component");
    EXPECT_EQ(Eval("asComponent == GameLogic.LuaManager.Instance"), "true");
}

}  // namespace

// The scripts write the agreement consent the shell reads, through the same store; the typed reads
// keep the store's rule (another type's key answers the default), and the store survives a reopen.
TEST_F(ShellBindingsTest, ScriptsReadAndWriteTheStoredPreferencesTheShellReads) {
    EXPECT_FALSE(SDK::ConsentGiven());
    ASSERT_EQ(Run("Engine.PlayerPrefs.SetInt('IHaveConfirmProtosV2', 1)"), std::nullopt);
    EXPECT_TRUE(SDK::ConsentGiven());

    ASSERT_EQ(Run("Engine.PlayerPrefs.SetString('language', 'zh')\n"
                  "Engine.PlayerPrefs.SetFloat('volume', 0.25)"),
              std::nullopt);
    struct Read {
        const char* expr;
        std::string value;
    };
    const Read reads[] = {
        {"Engine.PlayerPrefs.GetString('language')", "zh"},
        {"Engine.PlayerPrefs.GetInt('language')", "0"},  // stored as a string
        {"Engine.PlayerPrefs.GetInt('language', 7)", "7"},
        {"Engine.PlayerPrefs.GetFloat('volume')", "0.25"},
        {"Engine.PlayerPrefs.GetString('missing', 'dflt')", "dflt"},
        {"Engine.PlayerPrefs.HasKey('volume')", "true"},
        {"Engine.PlayerPrefs.HasKey('missing')", "false"},
        {"Engine.PlayerPrefs.Save()", "true"},
    };
    for (const auto& r : reads) EXPECT_EQ(Eval(r.expr), r.value) << r.expr;

    ASSERT_EQ(Run("Engine.PlayerPrefs.DeleteKey('volume')"), std::nullopt);
    EXPECT_EQ(Eval("Engine.PlayerPrefs.HasKey('volume')"), "false");
    const std::string path = engine::PlayerPrefs::StorePath();
    ASSERT_FALSE(path.empty());
    engine::PlayerPrefs::Close();
    engine::PlayerPrefs::Open(path);
    EXPECT_EQ(engine::PlayerPrefs::GetString("language"), "zh");
    EXPECT_EQ(engine::PlayerPrefs::GetInt("IHaveConfirmProtosV2"), 1);

    EXPECT_NE(Fails("Engine.PlayerPrefs.SetInt('k', 1e12)").find("argument 2 expected int32 in range"), std::string::npos);
}
