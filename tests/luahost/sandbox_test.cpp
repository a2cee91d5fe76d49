// What scripts may reach: text chunks only from strings, bytecode only from signed bundle assets,
// and the standard libraries without the pieces that run programs, load native code or reach
// around the VM (debug stays in development builds only).
#include <gtest/gtest.h>

#include <fstream>

#include "engine/app/application.h"
#include "lua/state/lua_state.h"
#include "luahost_fixture.h"

namespace luahosttest {
namespace {

using engine::LogType;

// Short Lua chunks are run inside states built as release or development, and the tests read back
// what those chunks could reach. Most tests call Eval on a LuaState of their own, while the
// manager and bundle tests fill `scripts`, call Boot and read globals through Global. Code that
// must be refused sets a global in several tests, so a later probe for nil shows that it never
// ran, not just that its result was lost. Globals last as long as their state, so the order of
// probes on one state matters.
class SandboxTest : public LuaHostTest {
protected:
    // The first result of `chunk` as text ("<failed>" when it does not run).
    static std::string Eval(luahost::LuaState& s, const std::string& chunk) {
        // The chunk becomes the body of a function called in place, so it can hold several
        // statements and must return its own value. A nil result arrives as the text "nil", which
        // keeps it apart from "<failed>".
        auto r = s.DoString("return tostring((function() " + chunk + " end)())", "sandbox");
        if (!r) return "<failed>";
        const auto* text = std::get_if<std::string>(&*r);
        return text ? *text : "<not text>";
    }
};

TEST_F(SandboxTest, StringsLoadAsTextOnly) {
    luahost::LuaState s(luahost::LuaState::Sandbox{});
    struct Case {
        const char* what;
        const char* chunk;
        const char* expected;
    };
    // In `f == nil and e` the message comes out only if the load failed; a load that succeeded
    // would give "false" and miss the expected text. The reader case hands over the dump once and
    // then nil, which ends the input, so bytecode arriving through a function is covered as well
    // as bytecode in a string.
    const Case cases[] = {
        {"load of a dumped function", "local f, e = load(string.dump(function() return 1 end)) return f == nil and e", "attempt to load chunk with wrong mode"},
        {"load asking for binary", "local f = load(string.dump(function() return 1 end), 'x', 'b') return f", "nil"},
        {"load asking for either", "local f = load(string.dump(function() return 1 end), 'x', 'bt') return f", "nil"},
        {"loadstring of a dumped function", "local f = loadstring(string.dump(function() return 1 end)) return f", "nil"},
        {"loadstring asking for binary", "local f = loadstring(string.dump(function() return 1 end), 'x', 'b') return f", "nil"},
        {"load from a reader giving bytecode",
         "local d = string.dump(function() return 1 end) local done = false "
         "local f = load(function() if done then return nil end done = true return d end) return f",
         "nil"},
        {"load of text", "return load('return 6 * 7')()", "42"},
        {"loadstring of text", "return loadstring('return 6 * 7', 'named')()", "42"},
        {"load of text with an environment", "return load('return x', 'env', 't', { x = 'from env' })()", "from env"},
        {"a load error is still nil and a message", "local f, e = load('return +') return f == nil and type(e)", "string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Eval(s, c.chunk), c.expected);
    }
}

TEST_F(SandboxTest, DoStringRunsTextAndRefusesBytecode) {
    luahost::LuaState s(luahost::LuaState::Sandbox{});
    const std::string bytecode = Bytecode("ranBytecode = true return 'bytecode ran'");
    log->Clear();
    EXPECT_FALSE(s.DoString(bytecode, "LuaManager.DoString"));
    // The chunk's first statement sets this global, so nil proves that no part of it was executed.
    EXPECT_EQ(Eval(s, "return ranBytecode"), "nil");
    EXPECT_EQ(Lines(LogType::Error, "LuaManager.DoString").size(), 1u);
    // A refused chunk must leave the state usable for the next one.
    EXPECT_EQ(Eval(s, "return 'text ran'"), "text ran");
}

TEST_F(SandboxTest, TheManagersDoStringRefusesBytecodeFromScripts) {
    scripts["Main%64"] = "function Main() end";
    Boot();
    ASSERT_TRUE(Lua().CanUseLua());
    // The call the scripts have (LuaMgr:DoString) and the one the shell has go the same way.
    EXPECT_EQ(Lua().DoString(Bytecode("return 'ran'")), "");
    // The dump is made by the running script itself, so no bytecode has to be passed in from the
    // test. The function returns 'ran' and sets viaScript, which lets the next line tell a refusal
    // from a lost result.
    EXPECT_EQ(Global("LuaMgr:DoString(string.dump(function() viaScript = true return 'ran' end))"), "");
    EXPECT_EQ(Global("viaScript"), "nil");
    EXPECT_EQ(Lua().DoString("return 'text'"), "text");
}

TEST_F(SandboxTest, ReleaseAndDevelopmentLibraries) {
    struct Probe {
        const char* what;
        const char* chunk;
        const char* release;
        const char* development;
    };
    // A library can be reached by its global, by package.loaded or by package.preload, and require
    // reads the latter two. Clearing the global alone would leave `require 'debug'` working, so
    // each route has its own row. The "kept" rows catch a sandbox that removes too much.
    const Probe probes[] = {
        {"ffi global", "return type(ffi)", "nil", "nil"},
        {"require ffi", "return (pcall(require, 'ffi'))", "false", "false"},
        {"ffi preload", "return type(package.preload.ffi)", "nil", "nil"},
        {"io.popen", "return type(io.popen)", "nil", "nil"},
        {"os.execute", "return type(os.execute)", "nil", "nil"},
        {"package.loadlib", "return type(package.loadlib)", "nil", "nil"},
        {"debug global", "return type(debug)", "nil", "table"},
        {"require debug", "return (pcall(require, 'debug'))", "false", "true"},
        {"loaded debug", "return type(package.loaded.debug)", "nil", "table"},
        {"kept: io.open", "return type(io.open)", "function", "function"},
        {"kept: os.time", "return type(os.time)", "function", "function"},
        {"kept: string, table, math, bit", "return type(string.format) .. type(table.concat) .. type(math.floor) .. type(bit.band)",
         "functionfunctionfunctionfunction", "functionfunctionfunctionfunction"},
        {"kept: jit.profile", "return type(require('jit.profile').start)", "function", "function"},
        {"kept: coroutine", "return type(coroutine.wrap)", "function", "function"},
    };
    for (bool development : {false, true}) {
        luahost::LuaState s(luahost::LuaState::Sandbox{.keepDebug = development});
        for (const auto& p : probes) {
            SCOPED_TRACE(std::string(p.what) + (development ? " (development)" : " (release)"));
            EXPECT_EQ(Eval(s, p.chunk), development ? p.development : p.release);
        }
    }
}

TEST_F(SandboxTest, TheBuildKindDecidesTheDefaultState) {
    for (bool development : {false, true}) {
        SCOPED_TRACE(development ? "development" : "release");
        // Set before the state is constructed without a Sandbox argument, since the state takes
        // its default from this flag.
        engine::Application::setDevelopmentBuild(development);
        luahost::LuaState s;
        EXPECT_EQ(Eval(s, "return type(debug)"), development ? "table" : "nil");
        EXPECT_EQ(Eval(s, "return type(io.popen)"), "nil");
    }
}

TEST_F(SandboxTest, BytecodeFromTheSearchPathsIsRefused) {
    const fs::path dir = root.path() / "scripts";
    fs::create_directories(dir);
    // Binary mode keeps the bytecode free of newline translation. The stream is a temporary, so
    // the file is flushed and closed before anything loads it.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    write("Dumped.lua", Bytecode("dumpedRan = true return {}"));
    write("Text.lua", "textRan = true return { ok = true }");
    // Nothing hands the loader to the state, yet DoFile and require below find scripts on its
    // search path. Declared first, it is destroyed after the state.
    luahost::LuaFileLoader loader;
    ASSERT_TRUE(loader.AddSearchPath(dir.string()));
    luahost::LuaState s(luahost::LuaState::Sandbox{});
    log->Clear();
    EXPECT_FALSE(s.DoFile("Dumped"));
    EXPECT_EQ(Lines(LogType::Error, "bytecode").size(), 1u);
    // require raises its error, hence pcall, while loadfile on the next line returns nil and a
    // message. Both must fail for the stated reason: another error, such as a file not found,
    // would give "false".
    EXPECT_EQ(Eval(s, "local ok, e = pcall(require, 'Dumped') return not ok and e:find('bytecode') ~= nil"), "true");
    EXPECT_EQ(Eval(s, "local f, e = loadfile('Dumped') return f == nil and e:find('bytecode') ~= nil"), "true");
    // One check for all three attempts above, as they share this state.
    EXPECT_EQ(Eval(s, "return dumpedRan"), "nil");
    EXPECT_TRUE(s.DoFile("Text"));
    EXPECT_EQ(Eval(s, "return require('Text').ok"), "true");
}

TEST_F(SandboxTest, SignedBundleBytecodeStillRuns) {
    scripts["Main%64"] = Bytecode("function Main() fromBundle = true end");
    scripts["Logic%Mod%64"] = Bytecode("return { n = 7 }");
    Boot();
    EXPECT_EQ(Global("fromBundle"), "true");
    // The dotted module name is looked up as the asset "Logic%Mod%64", with dots turned into "%"
    // and "%64" appended.
    EXPECT_EQ(Global("require('Logic.Mod').n"), "7");
}

}  // namespace
}  // namespace luahosttest
