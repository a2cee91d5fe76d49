// The resources facade from Lua, over real bundles: loads answered through Lua functions.
#include <gtest/gtest.h>

#include <fstream>

#include "luabind/lua_fixture.h"
#include "resloader/resloader_fixture.h"

namespace {

using namespace resloadertest;

// Puts the Lua state on top of the loader's fixture instead of the plain shell one, so a test can
// build bundles and run scripts against them.
class ResourcesBindingsTest : public luatest::LuaTestOn<ResLoaderTest> {
protected:
    // Eval turns a raised error into text starting with "error: ", so a failing expression counts
    // as not true and a wait on it goes on.
    bool LuaTrue(const std::string& expr) { return Eval(expr) == "true"; }
};

TEST_F(ResourcesBindingsTest, LoadsSyncAndAsyncWithLuaCallbacks) {
    AddBundle("lz4/texts.resbk", {{"Greeting", std::string("hi\0there", 8)}, {"Other", "x"}});
    Init();
    Ok(R"lua(
        local R = GameLogic.ResourcesManager.Instance
        local t = R:LoadAsset("Greeting")
        assert(tostring(t):match("^Engine.TextAsset"), tostring(t))
        assert(t.bytes == "hi\0there")
        assert(R:HaveAsset("Greeting"))
        assert(R:LoadAsset("Missing") == nil)
        R:LoadAssetAsync("Other", function(name, asset) gotName, gotText = name, asset.text end)
        R:LoadAssetAsync("Missing", function(name, asset) missName, missAsset = name, asset end)
        R:UnLoadAsset("Greeting")
    )lua");
    ASSERT_TRUE(StepUntil([&] { return LuaTrue("gotName ~= nil and missName ~= nil"); }));
    EXPECT_EQ(Eval("gotName .. '=' .. gotText"), "Other=x");
    EXPECT_EQ(Eval("missName .. tostring(missAsset)"), "Missingnil");
    EXPECT_TRUE(log->Contains("ResourcesManager LoadAssetAsync luaFunc"));
}

TEST_F(ResourcesBindingsTest, StreamingTextGivesTheTextOrFalse) {
    fs::create_directories(root.path() / "package" / "Res");
    std::ofstream(root.path() / "package" / "Res" / "PackConfig.txt") << "channel=7";
    Ok(R"lua(
        local R = GameLogic.ResourcesManager.Instance
        R:LoadStreamingText("PackConfig", function(t) found = t end)
        R:LoadStreamingText("Missing", function(t) missing = t end)
        R:LoadStreamingText("../package/Res/PackConfig", function(t) escaped = t end)
    )lua");
    // A failed load answers false, not nil, so "~= nil" means that the callback has run, whatever
    // its result.
    ASSERT_TRUE(StepUntil([&] { return LuaTrue("found ~= nil and missing ~= nil and escaped ~= nil"); }));
    EXPECT_EQ(Eval("found"), "channel=7");
    EXPECT_EQ(Eval("missing"), "false");
    EXPECT_EQ(Eval("escaped"), "false");
}

}  // namespace
