// A release made by kvbpack with the sample game's development key runs in the shell that trusts
// it; the same release with one script changed afterwards (its signature kept) does not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "luahost_fixture.h"
#include "support/built_tools.h"

namespace luahosttest {
namespace {

using engine::LogType;

class SignedReleaseTest : public LuaHostTest {
protected:
    std::string kvbpack;
    void SetUp() override {
        LuaHostTest::SetUp();
        kvbpack = testsupport::BuiltTool("kvbpack");
        if (!fs::exists(kvbpack)) GTEST_SKIP() << kvbpack << " is not built";
        root.Write("src/Lua/Main.lua", "function Main() mainRan = 'released' end\n");
        root.Write("src/Lua/Logic/Game.lua", "Game = {} function Game.Initialize() end return Game\n");
    }
    // kvbpack release into the package folder, with the build settings the tests run with (the
    // source tree's, so its development key pair).
    void Release() {
        const std::string log = (root.path() / "release.log").string();
        const std::string cmd = kvbpack + " release --out " + packageDir() + " --version 1.0.0 --no-config " +
                                (root.path() / "src").string() + " > " + log + " 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadFile(log);
    }
    void Start() {
        GameLogic::ResourcesManager::Instance().Initialize(true);
        log->Clear();
        Lua().InitLua();
        Lua().InitStart();
    }
};

TEST_F(SignedReleaseTest, TheShellRunsTheReleasedScriptsAndRefusesOneChangedAfterSigning) {
    Release();
    Start();
    ASSERT_TRUE(Lua().CanUseLua());
    EXPECT_EQ(Global("mainRan"), "released");
    EXPECT_TRUE(Lines(LogType::Error, "[LuaLoader]").empty());

    // Rewrite the script bundle: Main%64 replaced by another (validly packed) script's container,
    // every other asset, Main%64.sig included, as released.
    GameLogic::LuaManager::DestroyInstance();
    GameLogic::ResourcesManager::Instance().UnLoadAll();
    engine::AssetBundle::UnloadAllAssetBundles(true);
    const std::string file = GameLogic::AppConst::StreamPath + "lzma/luabytes.resbk";
    std::map<std::string, std::vector<uint8_t>> assets;
    {
        auto bundle = engine::AssetBundle::LoadFromFile(file, 0, GameLogic::AppConst::EncyptBytesLength);
        ASSERT_TRUE(bundle);
        for (const auto& name : bundle->GetAllAssetNames()) assets[name] = bundle->LoadAsset<engine::TextAsset>(name)->bytes();
        bundle->Unload(true);
    }
    ASSERT_TRUE(assets.count("Main%64.sig") && assets.count("Logic%Game%64"));
    assets["Main%64"] = assets["Logic%Game%64"];
    engine::BundleWriter w("lzma/luabytes.resbk", engine::BundleWriter::CodecForKey("lzma/luabytes.resbk"));
    for (const auto& [name, bytes] : assets) ASSERT_TRUE(w.Add(name, "TextAsset", bytes));
    std::string error;
    ASSERT_TRUE(w.WriteFile(file, GameLogic::AppConst::EncyptBytesLength, error)) << error;

    Start();
    EXPECT_EQ(Global("mainRan"), "nil");
    EXPECT_EQ(Lines(LogType::Error, "[LuaLoader] 脚本签名校验失败，拒绝加载 Main%64: 签名不符").size(), 1u);
    EXPECT_EQ(Lines(LogType::Error, "[LuaLoader] 加载 Lua 文件失败:Main (assetName=Main)").size(), 1u);
}

}  // namespace
}  // namespace luahosttest
