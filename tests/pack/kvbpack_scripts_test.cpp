// kvbpack scripts and the Lua/ folder of kvbpack release: the built tool compiles a game's scripts
// into the script bundle, each asset a container the shell's decoder opens into bytecode that runs,
// registers every asset in the path table, and refuses a script or a tree it cannot pack before
// writing anything.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "lua/lua_byte_crypto.h"
#include "lua/lua_script_signature.h"
#include "res/path/resource_path_config.h"
#include "pack_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using GameLogic::LuaByteCrypto;

// Packs a small Lua tree with the built tool and then plays the shell's part: it opens the script
// bundle, decodes each container, runs the bytecode and looks the assets up in the path table.
// SetUp loads the keys from the source tree's build settings and writes the scripts. Assets turns
// a bundle into a map from name to bytes, and RunScripts takes that map, decodes with key and
// executes the chosen scripts in one Lua state. The refusal tests change the tree or the settings
// and check that no output appears. SetUp must have run before RunScripts, because decoding needs
// key.
class KvbpackScriptsTest : public packtest::PackTreeTest {
protected:
    // Both keys start zeroed and are filled by SetUp: key opens the containers, verifyKey checks
    // the signatures stored beside them.
    LuaByteCrypto::Key key{};
    GameLogic::LuaScriptSignature::PublicKey verifyKey{};

    // Also called directly by the test of refused trees, which deletes the tree and has it written
    // again for each row. It must therefore keep working when run more than once on one fixture.
    void SetUp() override {
        PackTreeTest::SetUp();
        if (IsSkipped()) return;
        // The key kvbpack packs with: the build settings it finds, the source tree's.
        GameLogic::BuildSettings settings;
        std::string error;
        // A failed ASSERT in the framework's own call of SetUp keeps the test body from running,
        // so no test goes on with zeroed keys.
        ASSERT_TRUE(GameLogic::BuildSettings::Load(SourceDir() + "/settings/build_settings.json", settings, error)) << error;
        ASSERT_TRUE(settings.LuaMasterKey);
        key = *settings.LuaMasterKey;
        ASSERT_TRUE(settings.LuaVerifyKey);
        verifyKey = *settings.LuaVerifyKey;

        dir.Write("src/Lua/Main.lua", "function Main() return 'main ran' end\n");
        dir.Write("src/Lua/Logic/Game.lua", "Game = {}\nfunction Game.Initialize() return 'init' end\nreturn Game\n");
        dir.Write("src/Lua/a/b/c.lua", "return 6 * 7\n");
        // None of the next three files is valid Lua. A packer that took one for a script would
        // fail to compile it, and not just list an asset too many.
        dir.Write("src/Lua/.hidden.lua", "this is not lua");
        dir.Write("src/Lua/.cache/x.lua", "nor this");
        dir.Write("src/Lua/notes.txt", "not a script");
        // A bundle without scripts, so that the tests can see the path table holding folder
        // records and script records together.
        dir.Write("src/bundles/lz4/ui/Title.txt", "Welcome");
    }
    // A KVB_SOURCE_DIR that is set and not empty wins over the path compiled in; an empty one
    // counts as unset.
    static std::string SourceDir() {
        const char* env = std::getenv("KVB_SOURCE_DIR");
        return env && *env ? env : KVB_TEST_SOURCE_DIR;
    }
    // Every asset of a script bundle: name -> bytes.
    std::map<std::string, std::vector<uint8_t>> Assets(const std::string& file) {
        std::map<std::string, std::vector<uint8_t>> assets;
        auto bundle = engine::AssetBundle::LoadFromFile(file, 0, 128);
        EXPECT_TRUE(bundle) << file;
        // The function returns a value, so it cannot use ASSERT. It records the failure with
        // EXPECT and returns an empty map instead of using a null bundle.
        if (!bundle) return assets;
        EXPECT_EQ(bundle->name(), "lzma/luabytes.resbk");
        for (const auto& name : bundle->GetAllAssetNames()) {
            auto text = bundle->LoadAsset<engine::TextAsset>(name);
            EXPECT_TRUE(text) << name << " is a text asset";
            // The bytes are stored in the map's own vector, so they stay valid after the bundle is
            // unloaded below.
            if (text) assets[name] = text->bytes();
        }
        bundle->Unload(true);
        return assets;
    }

    // Decodes each script asset and runs them all in one fresh LuaJIT state, in the order given;
    // then evaluates `probe` there and answers its result as a string.
    std::string RunScripts(const std::map<std::string, std::vector<uint8_t>>& assets,
                           const std::vector<std::string>& order, const std::string& probe) {
        // The state closes itself on every return path, including the early ones that report an
        // error.
        std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
        luaL_openlibs(L.get());
        // The scripts reach the shell through its bindings; the log helpers are all a script needs
        // here (the sample's SocketManager.Start without a game-server setting only warns).
        luaL_dostring(L.get(), "GameLogic = {Util = {Log = function() end, LogWarning = function() end}}");
        // The order matters, because all scripts share one set of globals: a script that uses
        // another's globals while loading must come after it. Failures are returned as text, so a
        // caller's comparison shows the reason in place of the expected result.
        for (const auto& name : order) {
            auto it = assets.find(name);
            if (it == assets.end()) return "missing " + name;
            std::vector<uint8_t> plain;
            // This also comes first because the fixed offsets read below, 12 for the nonce and 5
            // for the algorithm, are only looked at once the container has been decoded.
            if (!LuaByteCrypto::TryDecrypt(it->second, plain, key)) return "cannot decode " + name;
            // The nonce is the packer's rule over the asset name and the bytecode length.
            if (LuaByteCrypto::ReadUInt64LE(it->second, 12) !=
                LuaByteCrypto::DeriveNonce(name, static_cast<uint32_t>(plain.size())))
                return "unexpected nonce in " + name;
            if (it->second[5] != LuaByteCrypto::AlgoDeflateChaCha20) return "not algorithm 2: " + name;
            // Loading pushes the compiled chunk and the call takes it off again, asking for no
            // results, so the stack stays level from script to script. Whichever of the two fails
            // leaves its message on top, where the return below reads it.
            if (luaL_loadbuffer(L.get(), reinterpret_cast<const char*>(plain.data()), plain.size(), name.c_str()) != 0 ||
                lua_pcall(L.get(), 0, 0, 0) != 0)
                return "cannot run " + name + ": " + lua_tostring(L.get(), -1);
        }
        if (luaL_dostring(L.get(), probe.c_str()) != 0) return std::string("probe failed: ") + lua_tostring(L.get(), -1);
        // The probe's last result is on top of the stack. lua_tostring gives null for anything but
        // a string or number, and its pointer belongs to the Lua state, so the text is copied into
        // the returned string before the state closes.
        const char* s = lua_tostring(L.get(), -1);
        return s ? s : "(not a string)";
    }
};

TEST_F(KvbpackScriptsTest, ReleaseCompilesTheLuaFolderIntoTheScriptBundleAndTheTable) {
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_NE(output.find("kvbpack release: scripts: 3 scripts and InitLuas from " + src() + "/Lua -> " + android() +
                          "/lzma/luabytes.resbk"),
              std::string::npos)
        << output;
    // The two bundles are the script bundle and lz4/ui; the scripts count as a bundle although
    // they come from Lua/ and not from bundles/.
    EXPECT_NE(output.find(": 2 bundles, the path table, 0 plain files"), std::string::npos) << output;

    auto assets = Assets(android() + "/lzma/luabytes.resbk");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : assets) names.push_back(name);
    // An asset name is the script's path without .lua, with % for each slash and %64 at the end:
    // a/b/c.lua becomes a%b%c%64. Three scripts, three signatures and InitLuas make 7. The map
    // sorts by byte value, so capitals come before the small a.
    EXPECT_EQ(names, (std::vector<std::string>{"InitLuas", "Logic%Game%64", "Logic%Game%64.sig", "Main%64", "Main%64.sig",
                                               "a%b%c%64", "a%b%c%64.sig"}))
        << "hidden files and folders and non-.lua files are not scripts";
    // Each script's signature covers its container as stored and its name, under the settings' key.
    for (const auto& n : {"Logic%Game%64", "Main%64", "a%b%c%64"}) {
        // If a signature were missing, the lookup would add an empty entry, which the size check
        // then reports. The reference stays valid during the further lookups, since inserting into
        // a map moves no element.
        const auto& sig = assets[std::string(n) + ".sig"];
        EXPECT_EQ(sig.size(), 64u) << n;
        EXPECT_TRUE(GameLogic::LuaScriptSignature::Verify(verifyKey, n, assets[n], sig)) << n;
        // The same container and signature under another name must fail, so a signed script cannot
        // be passed off as a different one.
        EXPECT_FALSE(GameLogic::LuaScriptSignature::Verify(verifyKey, "Other%64", assets[n], sig)) << n;
    }
    // The list holds script paths with slashes and no extension, one to a line, each line ended,
    // in the same byte order as the asset names.
    EXPECT_EQ(std::string(assets["InitLuas"].begin(), assets["InitLuas"].end()), "Logic/Game\nMain\na/b/c\n");
    for (const auto& n : {"Logic%Game%64", "Main%64", "a%b%c%64"}) EXPECT_TRUE(LuaByteCrypto::IsEncoded(assets[n])) << n;
    // The probe calls functions from two scripts, which works only because both ran in the same
    // state.
    EXPECT_EQ(RunScripts(assets, {"Main%64", "Logic%Game%64"}, "return Main() .. ',' .. Game.Initialize()"),
              "main ran,init");

    auto table = Table(android() + "/lzma/resconfigs.resbk");
    ASSERT_TRUE(table);
    for (const auto& n : names) EXPECT_EQ(table->GetABName(n), "lzma/luabytes.resbk") << n;
    EXPECT_EQ(table->GetPath("Main%64"), "Assets/ManagedResources/lzma/luabytes/Main%64.bytes");
    // The .sig belongs to the asset name and .bytes is added after it, as for the script itself.
    EXPECT_EQ(table->GetPath("Main%64.sig"), "Assets/ManagedResources/lzma/luabytes/Main%64.sig.bytes");
    EXPECT_EQ(table->GetABName("Title"), "lz4/ui.resbk") << "the bundle folders' records are still there";

    // One tree always gives the same bundle bytes.
    const std::string first = testsupport::ReadFile(android() + "/lzma/luabytes.resbk");
    // The second run writes over the first one's output. Equal bytes need a nonce that does not
    // change between runs, which holds because it is derived from the asset name and the bytecode
    // length.
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_EQ(testsupport::ReadFile(android() + "/lzma/luabytes.resbk"), first);
}

TEST_F(KvbpackScriptsTest, AScriptThatDoesNotCompileStopsTheReleaseNamingFileAndLine) {
    // The first two lines are valid, so the reported line number 3 has to come from the compiler
    // and cannot be a fixed value.
    dir.Write("src/Lua/Logic/Broken.lua", "local a = 1\nlocal b = 2\nlocal c = = 3\n");
    EXPECT_EQ(Release(), 1) << output;
    EXPECT_NE(output.find("kvbpack release: " + src() + "/Lua/Logic/Broken.lua:3: unexpected symbol near '='"),
              std::string::npos)
        << output;
    // Looks for the output folder itself, not just the platform folder inside it.
    EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing written";

    // The same script through the subcommand: the file and line are reported alike, only the
    // prefix names the other command.
    EXPECT_EQ(Tool("scripts --out " + dir.str() + "/s.resbk " + src() + "/Lua"), 1);
    EXPECT_NE(output.find("kvbpack scripts: " + src() + "/Lua/Logic/Broken.lua:3:"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.path() / "s.resbk"));
}

TEST_F(KvbpackScriptsTest, TreesWhoseScriptsCannotBeListedAreRefusedBeforeWritingAnything) {
    struct Case {
        const char* name;
        // A function and not a file name, because some rows must delete part of the tree before
        // they write.
        std::function<void()> arrange;
        std::string says;
    };
    // The rows fall into three kinds: names claimed twice, a path table or script list that could
    // not hold the scripts, and a Lua entry with nothing to pack. In the first row Main.lua.lua
    // ends up with the same asset name as Main.lua.
    const std::vector<Case> cases = {
        {"two scripts, one asset name", [&] { dir.Write("src/Lua/Main.lua.lua", "return 1"); },
         "\"Main%64\" would come from both"},
        {"a bundle asset named like a script", [&] { dir.Write("src/bundles/lz4/ui/Main%64.bytes", "x"); },
         "asset name \"Main%64\""},
        {"the script bundle also as a folder", [&] { dir.Write("src/bundles/lzma/luabytes/X.bytes", "x"); },
         "\"lzma/luabytes.resbk\" comes from both"},
        {"the tree ships its own table",
         [&] { dir.Write("src/bundles/lzma/resconfigs/ResourcePathConfig.ResourcePathConfig.json", "{}"); },
         "which would not list these scripts"},
        {"a name the script list cannot hold", [&] { dir.Write("src/Lua/mail@home.lua", "return 1"); },
         "mail@home.lua: a script name cannot be empty or hold '@', '|' or control characters"},
        {"no script at all",
         [&] {
             fs::remove_all(dir.path() / "src/Lua");
             dir.Write("src/Lua/readme.txt", "later");
         },
         "/Lua holds no .lua file"},
        {"Lua is a file",
         [&] {
             // The folder has to go first, since a file cannot be written where a directory of
             // that name stands.
             fs::remove_all(dir.path() / "src/Lua");
             dir.Write("src/Lua", "x");
         },
         "/Lua is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "src");
        fs::remove_all(dir.path() / "out");
        // Rebuilds the good tree, so each row starts with its own fault only. Called like this, a
        // failed ASSERT inside SetUp merely returns here and the loop goes on.
        SetUp();
        c.arrange();
        EXPECT_EQ(Release(), 1) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << output;
    }
}

TEST_F(KvbpackScriptsTest, AnAssetListGetsTheScriptRecordsToo) {
    // The list names only Title and no script, so whatever the table knows about scripts must have
    // been added by the release.
    dir.Write("src/assets.jsonl", R"({"name": "Title", "extension": ".txt", "path": "Assets/UI", "bundle": "lz4/ui"})"
                                  "\n");
    ASSERT_EQ(Release(), 0) << output;
    auto table = Table(android() + "/lzma/resconfigs.resbk");
    ASSERT_TRUE(table);
    // The path is put together from the list's path, name and extension.
    EXPECT_EQ(table->GetPath("Title"), "Assets/UI/Title.txt");
    EXPECT_EQ(table->GetABName("Logic%Game%64"), "lzma/luabytes.resbk");
    EXPECT_EQ(table->GetABName("InitLuas"), "lzma/luabytes.resbk");
}

// Outside a release: the bundle, and its records as an asset list that kvbpack pathtable reads.
TEST_F(KvbpackScriptsTest, TheSubcommandWritesTheBundleAndItsRecordsForPathtable) {
    const std::string bundle = dir.str() + "/lzma/luabytes.resbk";
    const std::string list = dir.str() + "/scripts.jsonl";
    // --assets names a file to write here, while pathtable below reads the same file under the
    // same option.
    ASSERT_EQ(Tool("scripts --out " + bundle + " --assets " + list + " " + src() + "/Lua"), 0) << output;
    EXPECT_NE(output.find("kvbpack scripts: 3 scripts and InitLuas -> " + bundle), std::string::npos) << output;
    auto assets = Assets(bundle);
    // RunScripts drops what a chunk returns, so the call shows that a%b%c%64 decodes and runs; the
    // 42 is the probe's own answer.
    EXPECT_EQ(RunScripts(assets, {"a%b%c%64"}, "return tostring(42)"), "42");
    ASSERT_EQ(Tool("pathtable --assets " + list + " --out " + dir.str() + "/resconfigs.resbk"), 0) << output;
    auto table = Table(dir.str() + "/resconfigs.resbk");
    ASSERT_TRUE(table);
    for (const auto& [name, bytes] : assets) EXPECT_EQ(table->GetABName(name), "lzma/luabytes.resbk") << name;
}

TEST_F(KvbpackScriptsTest, PackingNeedsTheScriptKeyOfTheBuildSettings) {
    // Valid JSON with other members present, so the missing script key is the only thing to object
    // to.
    const std::string noKey = dir.Write("nokey.json", R"({"AppKey": "k", "PrivateKey": "p"})");
    EXPECT_EQ(Tool("--build-settings " + noKey + " scripts --out " + dir.str() + "/s.resbk " + src() + "/Lua"), 1);
    EXPECT_NE(output.find("the build settings file " + noKey + " has no \"LuaMasterKey\""), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.path() / "s.resbk"));
    // The release needs the key as well, because the tree from SetUp has a Lua folder.
    EXPECT_EQ(Tool("--build-settings " + noKey + " release --out " + dir.str() + "/out --version 1.0.0 " + src()), 1);
    EXPECT_NE(output.find("has no \"LuaMasterKey\""), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.path() / "out"));

    const std::string badKey = dir.Write("badkey.json", R"({"AppKey": "k", "LuaMasterKey": "12345"})");
    // The folder packed here holds no script, so the command fails on the settings file and not
    // for want of a key.
    EXPECT_EQ(Tool("--build-settings " + badKey + " bundle --key lz4/a.resbk --out " + dir.str() + "/a.resbk " + src() +
                   "/bundles/lz4/ui"),
              1)
        << "a malformed key is a broken settings file for every command";
    EXPECT_NE(output.find("\"LuaMasterKey\" must be 64 hex digits"), std::string::npos) << output;
}

// The sample game: its release holds the scripts the shell runs, and they define what it calls.
TEST_F(KvbpackScriptsTest, TheSampleGamesScriptsArePackedAndDefineWhatTheShellCalls) {
    ASSERT_EQ(Release(SourceDir() + "/examples/demo"), 0) << output;
    auto assets = Assets(android() + "/lzma/luabytes.resbk");
    ASSERT_EQ(assets.size(), 13u) << "six scripts, their signatures and InitLuas";
    EXPECT_EQ(std::string(assets["InitLuas"].begin(), assets["InitLuas"].end()),
              "Logic/Game\nLogic/LobbyPanel\nLogic/RoleCardsPanel\nLogic/SocketManager\nLogic/WidgetsPanel\nMain\n");
    // ipairs stops at the first nil, so a missing function cuts the list short and the result has
    // fewer than 13 words; a missing table such as LobbyPanel raises an error instead. The probe
    // then calls the start-up, focus, pause and quit functions, and an error in one of them fails
    // it too. The two panels are only checked for their functions.
    EXPECT_EQ(RunScripts(assets, {"Main%64", "Logic%Game%64", "Logic%SocketManager%64", "Logic%LobbyPanel%64", "Logic%RoleCardsPanel%64"},
                         "local names = {}\n"
                         "for _, f in ipairs({Main, LuaUpdater_SetResUrl, LuaUpdater_SetLuaBytesInfo, Game.Initialize,\n"
                         "    Game.OnApplicationFocus, Game.OnApplicationPause, Game.OnApplicationQuit,\n"
                         "    SocketManager.Start, SocketManager.Unload, LobbyPanel.Show, LobbyPanel.Awake,\n"
                         "    RoleCardsPanel.Show, RoleCardsPanel.Close}) do\n"
                         "    names[#names + 1] = type(f) end\n"
                         "LuaUpdater_SetResUrl('http://127.0.0.1:9/')\n"
                         "LuaUpdater_SetLuaBytesInfo('stream', false, '', '', '1.0.0')\n"
                         "Main() Game.Initialize() Game.OnApplicationFocus(true) Game.OnApplicationPause(false)\n"
                         "SocketManager.Start() SocketManager.Unload() Game.OnApplicationQuit()\n"
                         "return table.concat(names, ' ')"),
              "function function function function function function function function function function function "
              "function function");
    auto table = Table(android() + "/lzma/resconfigs.resbk");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetABName("Logic%SocketManager%64"), "lzma/luabytes.resbk");
    EXPECT_EQ(table->GetABName("SplashPanel"), "lz4/splashpanel.resbk");
    EXPECT_EQ(table->GetABName("WidgetsPanel"), "lz4/widgetspanel.resbk");
    // The bundle name need not follow the asset name: the panel and KnightMesh below both come
    // from rolecards.
    EXPECT_EQ(table->GetABName("RoleCardsPanel"), "lz4/rolecards.resbk");
    EXPECT_EQ(table->GetABName("KnightMesh"), "lz4/rolecards.resbk");
}

}  // namespace
