// The Lua manager on a real state: start-up (Main, the bytecode report), native modules, calls by
// name, errors with tracebacks while frames go on, the usable window, restart, typed chunks,
// MD5, the profiler.
#include <gtest/gtest.h>

#include "config/version.h"
#include "config/version_manager.h"
#include "lua/lua_util.h"
#include "luahost_fixture.h"

namespace luahosttest {
namespace {

using engine::LogType;
using GameLogic::LuaManager;

// Records what the shell calls, in order, in the global `calls`.
constexpr const char* kMain = R"(
calls = {}
function record(s) calls[#calls + 1] = s end
function Main() record("Main") end
function LuaUpdater_SetResUrl(url) resUrlArg = url; record("SetResUrl") end
function LuaUpdater_SetLuaBytesInfo(label, persistent, serverCrc, deviceCrc, version)
  bytesInfo = table.concat({label, tostring(persistent), serverCrc, deviceCrc, version}, "|")
  record("SetLuaBytesInfo")
end
)";

// Tests that need more script append it to a copy of kMain and replace the entry, so record and
// calls stay available and a later definition overrides the one in kMain.
class ManagerTest : public LuaHostTest {
protected:
    ManagerTest() { scripts["Main%64"] = kMain; }
    // The call order comes back as one comma-separated string, so a single comparison covers which
    // functions ran, how often and in what order.
    std::string Calls() { return Global("table.concat(calls, ',')"); }
};

TEST_F(ManagerTest, StartMainReportsWhereTheBytecodeCameFromThenRunsMain) {
    struct Case {
        const char* what;
        bool persistentCopy;
        bool versions;
        std::string resUrl;
        std::string info;  // label|persistent|serverCrc|deviceCrc|version
    };
    // The text nil stands for a version without the resUrl key, which reaches Lua as a real nil,
    // while (null) is a string passed when there is no version information. The adjacent bars in
    // info are the two empty checksums.
    const std::vector<Case> cases = {
        {"package copy, no version manager", false, false, "(null)", "stream(APK 内置)|false|||(null)"},
        {"persistent copy, versions read", true, true, "http://res.example/", "persistent(热更落盘)|true|||2.0.1"},
        {"versions without resUrl", false, true, "nil", "stream(APK 内置)|false|||2.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The manager and the version information outlive a loop pass, so both are reset before
        // the next case sets up its own.
        LuaManager::DestroyInstance();
        GameLogic::VersionManager::ResetForTesting();
        if (c.versions) {
            GameLogic::VersionManager::Instance().VersionInfo = std::make_shared<GameLogic::Version>(
                c.resUrl == "nil" ? R"({"version":"2.0.1"})" : R"({"version":"2.0.1","resUrl":")" + c.resUrl + R"("})");
        }
        const std::string persistent = GameLogic::AppConst::PersistentDataPath + "lzma/luabytes.resbk";
        // The second case leaves a persistent copy behind, and the third would then report the
        // wrong source.
        std::filesystem::remove(persistent);
        // The content is no bundle: the presence of the file alone decides the reported label and
        // path, and Main is still expected to run.
        if (c.persistentCopy) root.Write("data/Android/lzma/luabytes.resbk", "copy");
        // The signatures from an earlier pass are kept in scripts here, which works because the
        // script bytes do not change between cases.
        Package();
        log->Clear();
        auto& lua = Lua();
        lua.InitLua();
        lua.InitStart();
        ASSERT_TRUE(lua.CanUseLua());
        // Both reports come before Main, so a script can rely on the address and the bytecode
        // information when its Main starts.
        EXPECT_EQ(Calls(), "SetResUrl,SetLuaBytesInfo,Main");
        EXPECT_EQ(Global("resUrlArg"), c.resUrl);
        EXPECT_EQ(Global("bytesInfo"), c.info);
        const std::string path = c.persistentCopy ? persistent : GameLogic::AppConst::StreamPath + "lzma/luabytes.resbk";
        const std::string label = c.persistentCopy ? "persistent(热更落盘)" : "stream(APK 内置)";
        EXPECT_TRUE(log->Contains("[DIAG-LuaMgr] luabytes 来源=" + label + ", 解析路径=" + path +
                                  ", 服务器清单CRC=(无), 设备落盘CRC=(无)"));
        EXPECT_TRUE(log->texts(LogType::Warning).empty());
        EXPECT_TRUE(log->texts(LogType::Error).empty());
    }
}

TEST_F(ManagerTest, AMissingSetResUrlIsOneWarningAndTheRestStillRuns) {
    // The chunk runs before the shell calls into it, so the appended assignment removes the
    // function that kMain has just defined.
    scripts["Main%64"] = std::string(kMain) + "LuaUpdater_SetResUrl = nil\n";
    Boot();
    EXPECT_EQ(Calls(), "SetLuaBytesInfo,Main");
    EXPECT_EQ(log->texts(LogType::Warning),
              std::vector<std::string>{"[DIAG-LuaMgr] SetResUrl 失败: attempt to call global 'LuaUpdater_SetResUrl' (a nil value)"});
}

TEST_F(ManagerTest, AFailingSetLuaBytesInfoIsAWarningWithItsMessage) {
    // The later definition replaces the recording one, so SetLuaBytesInfo is absent from the calls
    // although it was invoked.
    scripts["Main%64"] = std::string(kMain) + "function LuaUpdater_SetLuaBytesInfo() error('no info today') end\n";
    Boot();
    EXPECT_EQ(Calls(), "SetResUrl,Main");
    auto warnings = log->texts(LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // check.
    EXPECT_EQ(warnings[0].rfind("[DIAG-LuaMgr] SetLuaBytesInfo 失败: ", 0), 0u);
    EXPECT_NE(warnings[0].find("no info today"), std::string::npos);
}

TEST_F(ManagerTest, CjsonAndItsSafeFormRoundTripFromAScript) {
    // These lines run while the Main chunk loads, before the shell calls Main. The plain decoder
    // raises an error on bad input, hence the pcall, while the one from cjson.safe returns nil and
    // a message.
    scripts["Main%64"] = std::string(kMain) + R"(
        local cjson = require "cjson"
        local safe = require "cjson.safe"
        local text = cjson.encode({name = "kvb", list = {1, 2, 3}, nested = {ok = true}})
        local back = cjson.decode(text)
        roundTrip = back.name .. ":" .. #back.list .. ":" .. tostring(back.nested.ok)
        local bad, err = safe.decode("{not json")
        safeResult = tostring(bad) .. "/" .. tostring(err ~= nil)
        strictFails = not pcall(cjson.decode, "{not json")
        sameModule = (package.loaded["cjson"] == cjson)
        pbLoaded = type(require "pb")
    )";
    Boot();
    EXPECT_EQ(Global("roundTrip"), "kvb:3:true");
    EXPECT_EQ(Global("safeResult"), "nil/true");
    EXPECT_EQ(Global("strictFails"), "true");
    EXPECT_EQ(Global("sameModule"), "true");
    EXPECT_EQ(Global("pbLoaded"), "table");
    EXPECT_EQ(lua_gettop(Lua().state()), 0) << "InitLua leaves the stack empty";
}

TEST_F(ManagerTest, NothingRunsOutsideTheUsableWindow) {
    // The script counts its own runs, so a call that slipped through too early would show up in
    // the number later.
    scripts["Logic%Game%64"] = "gameRuns = (gameRuns or 0) + 1";
    Package();
    auto& lua = Lua();
    lua.DoFile("Logic/Game");  // no state at all
    EXPECT_EQ(lua.DoString("return 1"), "");
    // InitLua creates the state, but calls are still ignored until InitStart has finished; the
    // state pointer alone therefore does not tell whether Lua can be used.
    lua.InitLua();
    ASSERT_NE(lua.state(), nullptr);
    EXPECT_FALSE(lua.CanUseLua()) << "before InitStart";
    lua.DoFile("Logic/Game");
    lua.CallFunction("record", {std::string("early")});
    EXPECT_EQ(lua.DoString("return 1"), "");
    lua.LuaGC();
    lua.InitStart();
    ASSERT_TRUE(lua.CanUseLua());
    // Global itself needs a usable state, so the effect of the early calls can only be checked
    // after InitStart.
    EXPECT_EQ(Global("gameRuns"), "nil") << "the early DoFile did nothing";
    lua.DoFile("Logic/Game");
    EXPECT_EQ(Global("gameRuns"), "1");
    // Close drops the state and the loader together. The calls that follow must return without
    // touching either pointer.
    lua.Close();
    EXPECT_FALSE(lua.CanUseLua());
    EXPECT_EQ(lua.state(), nullptr);
    EXPECT_EQ(lua.luaLoader, nullptr);
    EXPECT_EQ(lua.luaState, nullptr);
    lua.DoFile("Logic/Game");
    lua.CallFunction("Main", {});
    lua.CallLuaFunction("Logic/Game", "Main");
    lua.AddSearchPath("/tmp");
    EXPECT_FALSE(log->Contains("AddSearchPath:/tmp")) << "search paths need the state";
    Frames(3);
}

TEST_F(ManagerTest, CallFunctionReachesDottedNamesWithBoxedArgumentsAndLogsAMiss) {
    // Echo joins d without tostring, so it has to arrive as a string. Locked raises an error from
    // its __index, which makes the mere lookup of a field fail.
    scripts["Main%64"] = std::string(kMain) + R"(
        Game = { Net = {} }
        function Game.Net.Echo(a, b, c, d, e) echoed = table.concat({tostring(a), tostring(b), tostring(c), d, tostring(e)}, ",") end
        function CountArgs(...) argCount = select("#", ...) end
        NotATable = 5
        Locked = setmetatable({}, { __index = function(_, k) error("no field " .. k) end })
    )";
    Boot();
    log->Clear();
    // The explicit length of 7 keeps the zero byte and the x after it. The last argument is an
    // empty string, which must not turn into nil.
    Lua().CallFunction("Game.Net.Echo", {true, 2.5, std::monostate{}, std::string("bytes\0x", 7), std::string()});
    EXPECT_EQ(Global("echoed"), std::string("true,2.5,nil,bytes\0x,", 21));
    // A bound object takes its place among the arguments (nil when its type is not bound).
    Lua().CallFunction("CountArgs", {GameLogic::LuaObjectRef::Of(std::make_shared<int>(7)), 1.0, std::monostate{}});
    // select counts nil arguments too, even a trailing one, so 3 proves that none was dropped.
    EXPECT_EQ(Global("argCount"), "3");
    // In order: a missing last part, a missing table, a number in place of a table, a lookup that
    // raises, an empty part between two dots, and an empty name. Each ends in the same warning,
    // without an error.
    for (const std::string name : {"Game.Missing", "Nope.Initialize", "NotATable.x", "Locked.Fn", "Game..Net", ""}) {
        SCOPED_TRACE(name);
        log->Clear();
        Lua().CallFunction(name, {});
        EXPECT_EQ(log->texts(LogType::Warning), std::vector<std::string>{"[LuaState] Lua function " + name + " not found"});
        EXPECT_TRUE(log->texts(LogType::Error).empty());
    }
    EXPECT_EQ(Calls(), "SetResUrl,SetLuaBytesInfo,Main") << "nothing else was called";
    // An uneven stack would show here, since failed lookups stop halfway along the name.
    EXPECT_EQ(lua_gettop(Lua().state()), 0);
}

TEST_F(ManagerTest, ErrorsAreLoggedWithATracebackAndFramesGoOn) {
    // Update fails only on its second run and counts before it fails, so the later total shows
    // whether the hook was called again.
    scripts["Main%64"] = std::string(kMain) + R"(
        updates, lates, fixed = 0, 0, 0
        function Update(dt, unscaled)
          updates = updates + 1
          lastDt = dt
          if updates == 2 then local t = nil; return t.field end
        end
        function LateUpdate() lates = lates + 1 end
        function FixedUpdate(step) fixed = fixed + 1; fixedStep = step end
        function Fails() local function inner() error("deep trouble") end inner() end
    )";
    scripts["Logic%Broken"] = "this is not lua";
    scripts["Logic%Throws"] = "local x = 1\nerror('thrown while loading')";
    Boot();
    log->Clear();
    Lua().DoFile("Logic/Broken");
    auto loadErrors = Lines(LogType::Error, "[LuaState] load Logic/Broken: Logic/Broken:1:");
    EXPECT_EQ(loadErrors.size(), 1u);
    Lua().DoFile("Logic/Throws");
    auto runErrors = Lines(LogType::Error, "[LuaState] DoFile Logic/Throws: Logic/Throws:2: thrown while loading");
    ASSERT_EQ(runErrors.size(), 1u);
    EXPECT_NE(runErrors[0].find("stack traceback:"), std::string::npos);

    Lua().CallFunction("Fails", {});
    auto callErrors = Lines(LogType::Error, "[LuaState] call Fails: ");
    ASSERT_EQ(callErrors.size(), 1u);
    EXPECT_NE(callErrors[0].find("deep trouble"), std::string::npos);
    EXPECT_NE(callErrors[0].find("stack traceback:"), std::string::npos);
    // The frame of inner is only visible if the traceback is taken where the error is raised,
    // before the stack unwinds.
    EXPECT_NE(callErrors[0].find("in function 'inner'"), std::string::npos);

    Frames(5);
    EXPECT_EQ(Global("updates"), "5") << "the hook runs again after its error";
    EXPECT_EQ(Global("lates"), "5");
    // The fixture steps the engine by 1/60 second a frame, and the hook must receive that same
    // step.
    EXPECT_NEAR(std::stod(Global("lastDt")), 1.0 / 60, 1e-9);
    EXPECT_EQ(Global("fixedStep"), "0.02");
    // Five frames cover about 0.083 seconds, room for four fixed steps of 0.02. Asking for three
    // leaves slack for rounding and the first frame.
    EXPECT_GE(std::stoi(Global("fixed")), 3);
    auto hookErrors = Lines(LogType::Error, "[LuaState] Update hook: ");
    ASSERT_EQ(hookErrors.size(), 1u);
    EXPECT_NE(hookErrors[0].find("attempt to index local 't'"), std::string::npos);
    EXPECT_NE(hookErrors[0].find("stack traceback:"), std::string::npos);
}

TEST_F(ManagerTest, ARestartStartsAFreshState) {
    // The counter sits at the top level of the chunk and would reach 2 if the second start reused
    // the old globals.
    scripts["Main%64"] = std::string(kMain) + "mainRuns = (mainRuns or 0) + 1\n";
    Boot();
    auto& lua = Lua();
    lua.DoString("leftover = 'from before'");
    EXPECT_EQ(Global("leftover"), "from before");
    lua_State* first = lua.state();
    lua.Reset();
    EXPECT_FALSE(lua.CanUseLua());
    Frames(1);
    lua.InitLua();
    lua.InitStart();
    ASSERT_TRUE(lua.CanUseLua());
    EXPECT_EQ(Global("leftover"), "nil");
    EXPECT_EQ(Global("mainRuns"), "1");
    EXPECT_EQ(Calls(), "SetResUrl,SetLuaBytesInfo,Main");
    std::vector<luahost::LuaLooper*> loopers;
    lua.gameObject().GetComponentsInChildren(loopers);
    // A second looper left from before the restart would run the hooks twice a frame or hold a
    // pointer to the closed state.
    EXPECT_EQ(loopers.size(), 1u) << "one driver, bound to the new state";
    EXPECT_EQ(loopers[0]->luaState, lua.luaState.get());
    EXPECT_EQ(luahost::LuaState::LiveCount(), 1) << "the first state was closed";
    (void)first;
    // Destroying the manager must release its state as well, which brings the live count down to
    // zero.
    LuaManager::DestroyInstance();
    EXPECT_EQ(luahost::LuaState::LiveCount(), 0);
}

TEST_F(ManagerTest, AScriptClosingItsOwnStateFromAHookIsSafe) {
    // The assignment after closeNow still executes inside the state that was just closed, so its
    // memory has to stay valid until the hook has returned.
    scripts["Main%64"] = std::string(kMain) + "function Update() closeNow(); afterClose = true end\n";
    Package();
    auto& lua = Lua();
    lua.InitLua();
    // The function needs an existing state, so it is registered after InitLua, and it must be in
    // place before the first frame calls Update.
    lua_register(lua.state(), "closeNow", [](lua_State*) -> int {
        LuaManager::Instance()->Close();
        return 0;
    });
    lua.InitStart();
    ASSERT_TRUE(lua.CanUseLua());
    Frames(3);  // the state is freed once the hook has returned (ASan watches)
    EXPECT_FALSE(lua.CanUseLua());
    EXPECT_EQ(lua.state(), nullptr);
    EXPECT_EQ(luahost::LuaState::LiveCount(), 0) << "freed after the hook returned";
}

TEST_F(ManagerTest, DoStringConvertsTheFirstResult) {
    Boot();
    auto& lua = Lua();
    // Only the first of several results is converted.
    EXPECT_EQ(lua.DoString("return 'text', 2"), "text");
    EXPECT_EQ(lua.DoString("return 42"), "42");
    EXPECT_EQ(lua.DoString("return true"), "true");
    // A table has no text form here and gives the same empty string as a failed call, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(lua.DoString("return {}"), "");
    // The fraction is cut off, not rounded. Values an int cannot hold, including NaN below, give
    // 0, since casting them directly would be undefined in C++.
    EXPECT_EQ(lua.DoStringAs<int>("return 7.9"), 7);
    EXPECT_EQ(lua.DoStringAs<int>("return 1e300"), 0) << "out of range is no int";
    EXPECT_EQ(lua.DoStringAs<int>("return 0/0"), 0);
    EXPECT_EQ(lua.DoStringAs<double>("return 2.5"), 2.5);
    EXPECT_TRUE(lua.DoStringAs<bool>("return 1 < 2"));
    // The typed form is stricter than DoString, which turned the number 42 into text above.
    EXPECT_EQ(lua.DoStringAs<std::string>("return 5"), "") << "a number is not a string";
    log->Clear();
    EXPECT_EQ(lua.DoString("error('boom')"), "");
    auto errors = Lines(LogType::Error, "LuaManager.DoString:1: boom");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos);
}

TEST_F(ManagerTest, CallLuaFunctionRunsTheFileThenTheFunction) {
    // ExtraEntry exists only once the file has run. Both the file and the function record
    // themselves, so the order can be checked.
    scripts["Logic%Extra%64"] = "function ExtraEntry() record('ExtraEntry') end record('ExtraFile')";
    Boot();
    Lua().CallLuaFunction("Logic/Extra", "ExtraEntry");
    EXPECT_EQ(Calls(), "SetResUrl,SetLuaBytesInfo,Main,ExtraFile,ExtraEntry");
}

TEST_F(ManagerTest, CalcMD5GivesLowerCaseHexOrError) {
    const std::string path = root.Write("md5.txt", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(LuaManager::CalcMD5(path), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(LuaManager::CalcMD5(root.Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
    // A file that cannot be read gives a marker instead of an exception. It can never equal a
    // digest, which has only hexadecimal digits.
    EXPECT_EQ(LuaManager::CalcMD5(root.str() + "/missing"), "<error>");
    EXPECT_EQ(LuaManager::CalcMD5(root.str()), "<error>") << "a directory";
}

TEST_F(ManagerTest, TheProfilerAttachesOnceAndDetachesClearingItsSamples) {
    // The two million iterations keep the script busy while the profiler is attached.
    scripts["Main%64"] = std::string(kMain) + R"(
        function Busy() local s = 0 for i = 1, 2e6 do s = s + math.sin(i) end return s end
    )";
    Boot();
    auto& lua = Lua();
    lua.AttachProfiler();
    // The field holds a registry reference while attached and LUA_NOREF otherwise, so it doubles
    // as the attached flag.
    ASSERT_NE(lua.profiler, LUA_NOREF) << "module loaded";
    const int ref = lua.profiler;
    lua.AttachProfiler();
    // An unchanged reference shows that the second call did not take another one, which a single
    // detach would fail to release.
    EXPECT_EQ(lua.profiler, ref) << "already attached";
    EXPECT_EQ(Global("package.loaded.LuaProfiler.running"), "true");
    lua.CallFunction("Busy", {});
    lua.DetachProfiler();
    EXPECT_EQ(lua.profiler, LUA_NOREF);
    EXPECT_EQ(Global("package.loaded.LuaProfiler.running"), "false");
    // next returns nil only for an empty table, so this proves that the samples were cleared.
    EXPECT_EQ(Global("next(package.loaded.LuaProfiler.samples)"), "nil");
    lua.DetachProfiler();  // not attached: nothing
    lua.AttachProfiler();
    EXPECT_NE(lua.profiler, LUA_NOREF) << "attaches again";
    lua.DetachProfiler();
    EXPECT_TRUE(log->texts(LogType::Error).empty());
}

}  // namespace
}  // namespace luahosttest

namespace luahosttest {
namespace {

TEST_F(ManagerTest, AFailingMainIsLoggedAndTheGameStillGetsItsFrames) {
    // Main records itself before it fails, and the Update hook is defined apart from it, so the
    // state can still serve frames after the error.
    scripts["Main%64"] = std::string(kMain) + R"(
        frames = 0
        function Update() frames = frames + 1 end
        function Main() record("Main") error("main failed") end
    )";
    Boot();
    ASSERT_TRUE(Lua().CanUseLua());
    auto errors = Lines(LogType::Error, "[LuaState] call Main: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("main failed"), std::string::npos);
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos);
    // The failed Main must not keep the per-frame hook from being driven.
    Frames(2);
    EXPECT_EQ(Global("frames"), "2");
}

TEST_F(ManagerTest, UtilCallMethodJoinsModuleAndFunctionOnceLuaIsUsable) {
    scripts["Main%64"] = std::string(kMain) + "Game = {} function Game.OnApplicationFocus(f) record('focus ' .. tostring(f)) end\n";
    Package();
    // This runs before Lua() is first called in the test, so the helper must get by without a
    // manager.
    GameLogic::Util::CallMethod("Game", "OnApplicationFocus", {true});  // no manager yet: nothing
    auto& lua = Lua();
    lua.InitLua();
    GameLogic::Util::CallMethod("Game", "OnApplicationFocus", {true});  // not usable yet: nothing
    lua.InitStart();
    // The early calls pass true and this one false, so an early call that was carried out or
    // queued would appear as focus true in the record.
    GameLogic::Util::CallMethod("Game", "OnApplicationFocus", {false});
    EXPECT_EQ(Calls(), "SetResUrl,SetLuaBytesInfo,Main,focus false");
}

}  // namespace
}  // namespace luahosttest
