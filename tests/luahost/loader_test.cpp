// Where scripts come from: the bundle lookup order, require and dofile through the loader, bytes
// that are not Lua, names that would leave their root, the search-path mode and "InitLuas".
#include <gtest/gtest.h>

#include "luahost_fixture.h"

namespace luahosttest {
namespace {

using engine::LogType;
using GameLogic::LuaLoader;

std::string Text(const std::optional<luahost::Bytes>& b) { return b ? std::string(b->begin(), b->end()) : "<none>"; }

// Adds nothing to the base fixture. Tests fill `scripts` first, then call Package() to try a bare
// LuaLoader or Boot() to run the whole manager.
class LoaderTest : public LuaHostTest {};

TEST_F(LoaderTest, ReadFileTriesThe64BitAssetFirstThenThePlainOne) {
    struct Case {
        std::string file;
        std::map<std::string, std::string> assets;
        std::string expected;
        std::vector<std::string> misses;  // asset names the facade reports missing, in order
    };
    // The asset name is the file name with ".lua" removed wherever it occurs and each slash turned
    // into %. So "a/b/c.lua" is tried as "a%b%c%64" and then as "a%b%c", while "a.lua/b" becomes
    // "a%b%64".
    const std::vector<Case> cases = {
        {"Main.lua", {{"Main%64", "sixty-four"}, {"Main", "plain"}}, "sixty-four", {}},
        {"Main.lua", {{"Main", "plain"}}, "plain", {"Main%64"}},
        {"a/b/c", {{"a%b%c%64", "abc64"}, {"a%b%c", "abc"}}, "abc64", {}},
        {"a/b/c.lua", {{"a%b%c", "abc"}}, "abc", {"a%b%c%64"}},
        {"a.lua/b", {{"a%b%64", "every .lua goes"}}, "every .lua goes", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        GameCore::BaseLogger::isDebug = true;  // the facade then names each missing asset
        // Bundles loaded for the previous case have to go first, or their assets could answer for
        // this one.
        GameLogic::ResourcesManager::Instance().UnLoadAll();
        scripts = c.assets;
        Package();
        log->Clear();
        LuaLoader loader;
        ASSERT_TRUE(loader.hasList());
        EXPECT_EQ(Text(loader.ReadFile(c.file)), c.expected);
        std::vector<std::string> misses;
        // Cuts the asset name out of each message: it starts right after the mark and ends before
        // the AssetBundle suffix. Offsets and lengths are both in bytes, so the Chinese text does
        // not upset them.
        for (const auto& t : log->texts(LogType::Error)) {
            const std::string mark = "没有找到包含资源";
            if (auto p = t.find(mark); p != std::string::npos) misses.push_back(t.substr(p + mark.size(), t.find("的AssetBundle") - p - mark.size()));
        }
        // An empty list also matters: when the 64-bit asset exists, no miss is reported at all.
        EXPECT_EQ(misses, c.misses);
    }
}

TEST_F(LoaderTest, AMissingScriptIsLoggedWithItsAssetNameAndReadsAsNone) {
    Package();
    LuaLoader loader;
    EXPECT_FALSE(loader.ReadFile("Logic/Nope.lua"));
    // The message gives the script without ".lua" and the plain asset name, the last one tried.
    // The same line must also name the two package files checked below.
    auto lines = Lines(LogType::Error, "[LuaLoader] 加载 Lua 文件失败:Logic/Nope (assetName=Logic%Nope)");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("lzma/resconfigs.resbk"), std::string::npos);
    EXPECT_NE(lines[0].find("lzma/luabytes.resbk"), std::string::npos);
}

TEST_F(LoaderTest, InitLuasKeepsNonEmptyPiecesWithoutAt) {
    // Carriage returns, newlines and | all separate pieces. Blank pieces fall away, and so do
    // "@skip" and "x@y", since an @ anywhere drops the piece; four names remain.
    scripts["InitLuas"] = "Main\r\nLogic/Game\n\n@skip|Logic/Net|\r\nx@y\nLast";
    Package();
    LuaLoader loader;
    EXPECT_TRUE(loader.hasList());
    EXPECT_EQ(loader.list, (std::vector<std::string>{"Main", "Logic/Game", "Logic/Net", "Last"}));
    EXPECT_EQ(LuaLoader::ConfigsName, std::string("InitLuas"));
}

TEST_F(LoaderTest, WithoutInitLuasTheStateIsNeverCreated) {
    // Has to be set before Package(), which builds the bundle that lacks the list.
    withInitLuas = false;
    scripts["Main"] = "function Main() ran = true end";
    Package();
    auto& lua = Lua();
    lua.InitLua();
    // Called although InitLua made no state: it must log one error and return instead of running
    // Main.
    lua.InitStart();
    EXPECT_EQ(lua.state(), nullptr);
    EXPECT_FALSE(lua.CanUseLua());
    EXPECT_EQ(Lines(LogType::Error, "InitLuas").size(), 1u);
    EXPECT_EQ(Lines(LogType::Error, "[LuaManager] InitStart").size(), 1u);
}

TEST_F(LoaderTest, RequireAndDofileReadThroughTheLoader) {
    // Results go into globals because the test reads them with Global() after Main has returned. A
    // failed require raises and needs pcall, while a failed loadfile returns nil and a reason,
    // which `(g == nil) and why` passes on.
    scripts["Main"] = R"(
        function Main()
          local util = require("Logic.Util")
          viaRequire = util.twice(21)
          again = (require("Logic.Util") == util)
          viaDofile = dofile("Logic/Value.lua")
          local f = loadfile("Logic/Value")
          viaLoadfile = f()
          local ok, err = pcall(require, "Logic.Missing")
          missingMessage = err
          local g, why = loadfile("Logic/Missing")
          loadfileMiss = (g == nil) and why
        end)";
    // require turns the dots of "Logic.Util" into slashes, so this asset is the one found. The
    // module returns its table, and the second require must hand back that same table.
    scripts["Logic%Util%64"] = Bytecode("local M = {} function M.twice(x) return 2 * x end return M");
    // One plain source asset serves both dofile with ".lua" and loadfile without it.
    scripts["Logic%Value"] = "return 'value'";
    Boot();
    ASSERT_TRUE(Lua().CanUseLua());
    EXPECT_EQ(Global("viaRequire"), "42");
    EXPECT_EQ(Global("again"), "true");
    EXPECT_EQ(Global("viaDofile"), "value");
    EXPECT_EQ(Global("viaLoadfile"), "value");
    EXPECT_NE(Global("missingMessage").find("no script 'Logic/Missing' in the script loader"), std::string::npos);
    EXPECT_EQ(Global("loadfileMiss"), "cannot open Logic/Missing");
    // The stock searchers are gone: a module name never reads the working directory by itself.
    EXPECT_EQ(Global("package.path"), "");
    EXPECT_EQ(Global("package.cpath"), "");
    // Stock Lua 5.1 has four searchers here; two remain.
    EXPECT_EQ(Global("#package.loaders"), "2");
}

TEST_F(LoaderTest, BytesThatAreNotLuaAreRefusedWithoutACrash) {
    std::string wrongVersion = Bytecode("return 1");
    ASSERT_GT(wrongVersion.size(), 4u);
    // Changes one byte behind the signature, so the chunk still looks like bytecode at first
    // sight. The size check above keeps this write in range.
    wrongVersion[3] = static_cast<char>(0x7f);
    std::string truncated = Bytecode("local t = {} for i = 1, 10 do t[i] = i * i end return t");
    // Half the chunk keeps its proper beginning, so the refusal has to come from reading the body.
    truncated.resize(truncated.size() / 2);
    // The explicit lengths 11 and 8 are needed because a string built from a bare literal ends at
    // its first zero byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"binary", std::string("\x00\x01\x02garbage\xff", 11)},
        {"foreign bytecode", "\x1bLua\x51\x00\x01\x04"},
        {"short signature", "\x1bL"},
        {"wrong version", wrongVersion},
        {"truncated", truncated},
        {"stored container", std::string("KVBL\x01\x00\x00\x00", 8) + std::string(40, '\x07')},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::string error;
        // A new state for each case, so the stack height of 0 checked below reflects this load
        // alone.
        lua_State* L = luaL_newstate();
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        // LoadChunk has to return false and fill in the error even for bytes passed as Verified.
        EXPECT_FALSE(luahost::LuaState::LoadChunk(L, std::span<const uint8_t>(p, bytes.size()), "@" + what, error,
                                                     luahost::LuaState::Origin::Verified));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(lua_gettop(L), 0) << "nothing left on the stack";
        lua_close(L);
    }
    // The same through the manager: the script is refused and logged, the game goes on.
    scripts["Main"] = "function Main() mainRan = true end";
    scripts["Logic%Bad%64"] = cases[0].second;
    Boot();
    log->Clear();
    // DoFile reports the refusal in the log and returns normally, so the state can still be read
    // afterwards.
    Lua().DoFile("Logic/Bad");
    EXPECT_EQ(Lines(LogType::Error, "neither LuaJIT bytecode nor Lua source text").size(), 1u);
    EXPECT_EQ(Global("mainRan"), "true");
}

TEST_F(LoaderTest, BytecodeAndSourceBothRun) {
    scripts["Main%64"] = Bytecode("function Main() fromBytecode = true end");
    // The three bytes ef bb bf stand before the first Lua token; the script runs only if they are
    // skipped.
    scripts["Logic%Text"] = "\xef\xbb\xbf-- a byte-order mark first\nfromText = 'yes'";
    Boot();
    Lua().DoFile("Logic/Text");
    EXPECT_EQ(Global("fromBytecode"), "true");
    EXPECT_EQ(Global("fromText"), "yes");
}

// Without bundle mode scripts are files below the search directories; a name that climbs out of
// them reads nothing, even when the file it points at exists.
TEST_F(LoaderTest, SearchPathModeReadsFilesAndRefusesNamesLeavingTheRoot) {
    // Both settings must be in place before Boot(), which takes its search directory from them.
    GameLogic::AppConst::luaBundleMode = false;
    GameLogic::AppConst::GameResRealPath = (root.path() / "game").string();
    root.Write("game/~Lua/Main.lua", "function Main() mainRan = true end");
    root.Write("game/~Lua/Logic/Game.lua", "gameRan = true");
    // The root is game/~Lua, so this file lies one level above it and the next one two levels
    // above. Both set the same global, so a single check covers either leak.
    root.Write("game/secret.lua", "leaked = true");
    root.Write("secret.lua", "leaked = true");
    Boot();
    ASSERT_TRUE(Lua().CanUseLua());
    EXPECT_TRUE(log->Contains("AddSearchPath:" + GameLogic::AppConst::GameResRealPath + "/~Lua"));
    EXPECT_FALSE(Lua().luaLoader->beZip);
    Lua().DoFile("Logic/Game");
    EXPECT_EQ(Global("mainRan"), "true");
    EXPECT_EQ(Global("gameRan"), "true");

    // Covers plain climbing, an absolute path, climbing after a valid folder, and backslashes as
    // separators. "Logic/../../secret" would resolve to the existing game/secret.lua.
    for (const std::string name : {"../secret", "../../secret.lua", "/etc/passwd", "Logic/../../secret", "a\\..\\..\\secret"}) {
        SCOPED_TRACE(name);
        // Cleared for each name, so a refusal logged for an earlier name cannot satisfy the check.
        log->Clear();
        Lua().DoFile(name);
        EXPECT_EQ(Global("leaked"), "nil");
        EXPECT_FALSE(Lines(LogType::Error, "[LuaLoader] 拒绝加载脚本名").empty());
    }
    // The same names through require and dofile.
    EXPECT_EQ(Lua().DoStringAs<bool>("return pcall(require, '..secret') == false and pcall(dofile, '../secret') == false"),
              true);
    EXPECT_EQ(Global("leaked"), "nil");

    // The path must be written exactly as it was added. The list is empty afterwards, so it was
    // the only entry.
    Lua().RemoveSearchPath(GameLogic::AppConst::GameResRealPath + "/~Lua");
    EXPECT_TRUE(log->Contains("RemoveSearchPath:" + GameLogic::AppConst::GameResRealPath + "/~Lua"));
    EXPECT_TRUE(Lua().luaLoader->searchPaths().empty());
}

TEST_F(LoaderTest, AddBundleOnlyChecksTheFile) {
    Package();
    LuaLoader loader;
    // Cleared after the loader is built, so only messages from AddBundle are compared.
    log->Clear();
    loader.AddBundle("lzma/LuaBytes");
    EXPECT_TRUE(log->texts(LogType::Error).empty()) << "found as lower case in the package";
    loader.AddBundle("lzma/other");
    // The file name is joined straight onto StreamPath, with ".resbk" added. Comparing the whole
    // list also shows that this is the only error.
    const std::string want = "[LuaLoader] AddBundle(lzma/other) 未找到文件: " + GameLogic::AppConst::StreamPath +
                             "lzma/other.resbk（将回落到 APK 包内资源）";
    EXPECT_EQ(log->texts(LogType::Error), std::vector<std::string>{want});
}

}  // namespace
}  // namespace luahosttest
