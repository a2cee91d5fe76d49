// Util's asset loads (sprites, fonts, a sprite set when it arrives), the component helpers by type
// name and ConvertUtil.ObjToUpdateProgress, from Lua over real bundles.
#include <gtest/gtest.h>

#include "engine/assets/font.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "lua/shell_bindings.h"
#include "scriptutil/util_assets_fixture.h"
#include "update/download/res_update_progress.h"

namespace {

using engine::GameObject;
using engine::Image;
using utilassets::UtilAssetsTest;

// Runs Util's loads against a bundle written for each test and watches them from both sides: Lua
// callbacks record what scripts are told, while Refs, Record and the Image components show what
// the loader and the scene hold. Asynchronous loads need engine frames, so those tests step until
// the expected callbacks are in and then some frames more, to catch callbacks that should not
// come. The later tests use the same base fixture for component lookup by type name and for
// passing a progress object through Lua.
class UtilLoadTest : public UtilAssetsTest {
protected:
    // AddUiBundle writes the bundle file and fills the entries list, so both are in place when
    // Init runs.
    void SetUp() override {
        AddUiBundle();
        Init();
    }
    // Looks for a part of a message among the log lines of one type, so a test does not depend on
    // the rest of the line.
    bool Logged(engine::LogType type, const std::string& part) {
        for (const auto& t : log->texts(type))
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(UtilLoadTest, SpritesAndFontsLoadByNameAndAnUnknownFontIsTheBuiltInOne) {
    Ok(R"lua(
        local U = GameLogic.Util
        sprite = U.LoadSprite("icon_gold")
        missing = U.LoadSprite("no_such_icon")
        font = U.LoadFont("UIFont")
        fallbackEmpty = U.LoadFont("")
        fallbackNil = U.LoadFont(nil)
        fallbackMissing = U.LoadFont("NoSuchFont")
    )lua");
    EXPECT_EQ(Eval("sprite.name"), "icon_gold");
    // A sprite that cannot be loaded gives nil, whereas a font falls back to the built-in one.
    EXPECT_EQ(Eval("missing"), "nil");
    EXPECT_EQ(Eval("font.name"), "UIFont");
    EXPECT_EQ(Refs("icon_gold"), 1);  // the script's load, paired by its UnLoadAsset
    EXPECT_EQ(Refs("UIFont"), 1);
    for (const char* f : {"fallbackEmpty", "fallbackNil", "fallbackMissing"}) EXPECT_EQ(Eval(std::string(f) + ".name"), "Arial.ttf") << f;
    EXPECT_EQ(Eval("fallbackEmpty == fallbackMissing"), "true");  // one built-in font
}

TEST_F(UtilLoadTest, LoadSpriteAsyncSetsTheSpriteWhenItArrivesAndSaysWhenItCannot) {
    Ok(R"lua(
        seen = {}
        local function image(name)
            local go = Engine.GameObject.New(name)
            return go:AddComponent("Image")
        end
        okImage, badImage, goneImage, quietImage = image("ok"), image("bad"), image("gone"), image("quiet")
        local U = GameLogic.Util
        U.LoadSpriteAsync("icon_gold", okImage, function(img, sprite) seen[#seen + 1] = img.gameObject.name .. ":" .. sprite.name end)
        U.LoadSpriteAsync("no_such_icon", badImage, function(img, sprite) seen[#seen + 1] = img.gameObject.name .. ":" .. tostring(sprite) end)
        U.LoadSpriteAsync("icon_gold", goneImage, function() seen[#seen + 1] = "gone called" end)
        U.LoadSpriteAsync("icon_gold", quietImage)
        U.LoadSpriteAsync("icon_gold", nil, function() seen[#seen + 1] = "nil called" end)
        Engine.Object.DestroyImmediate(goneImage.gameObject)
    )lua");
    // Only the "ok" and "bad" requests should call back, hence two entries. The other three are
    // silent: one image is destroyed, one request has no callback and one has no image.
    ASSERT_TRUE(StepUntil([&] { return Eval("#seen") == "2"; }));
    // Gives a late callback from the destroyed or nil image ten frames to show itself before the
    // list is compared.
    for (int i = 0; i < 10; ++i) Frame();
    // The failed request reports first although it was made second, because the good sprite takes
    // longer to arrive. The callback runs in both cases, with nil as the sprite on failure.
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "bad:nil,ok:icon_gold");
    auto* ok = GameObject::Find("ok")->GetComponent<Image>();
    ASSERT_TRUE(ok->sprite);
    EXPECT_EQ(ok->sprite->name(), "icon_gold");
    // icon_gold is packed 4 by 2 and icon_silver 2 by 2, so a width of 4 shows that the right
    // picture was decoded.
    EXPECT_EQ(ok->sprite->texture()->width(), 4);
    // Leaving out the callback does not stop the sprite from being set.
    EXPECT_TRUE(GameObject::Find("quiet")->GetComponent<Image>()->sprite);
    EXPECT_FALSE(GameObject::Find("bad")->GetComponent<Image>()->sprite);
    EXPECT_TRUE(Logged(engine::LogType::Error, "Util.LoadSpriteAsync: sprite \"no_such_icon\" could not be loaded"));
}

// The last request for an image wins, whichever sprite arrives first: here the later request is
// answered at once (its sprite is loaded already) and the earlier one a frame later.
TEST_F(UtilLoadTest, ALaterRequestForTheSameImageWinsWhicheverArrivesFirst) {
    auto silver = Facade().LoadAsset<engine::Sprite>("icon_silver");
    ASSERT_TRUE(silver);
    Ok(R"lua(
        seen = {}
        img = Engine.GameObject.New("img"):AddComponent("Image")
        GameLogic.Util.LoadSpriteAsync("icon_gold", img, function(_, s) seen[#seen + 1] = s.name end)
        GameLogic.Util.LoadSpriteAsync("icon_silver", img, function(_, s) seen[#seen + 1] = s.name end)
    )lua");
    // No frame has been stepped yet, so the callback for the loaded sprite ran inside the
    // LoadSpriteAsync call itself.
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "icon_silver");
    // Waits for the asset as well as the count, so that the older request has really been served
    // before the test checks that it changed nothing.
    ASSERT_TRUE(StepUntil([&] { return Refs("icon_gold") == 1 && Record("icon_gold")->Asset != nullptr; }));
    for (int i = 0; i < 10; ++i) Frame();
    // The overtaken request is dropped completely: its sprite is not set and its callback is not
    // called.
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "icon_silver");
    EXPECT_EQ(GameObject::Find("img")->GetComponent<Image>()->sprite, silver);
    // A request made after both have arrived is the latest again.
    Ok("GameLogic.Util.LoadSpriteAsync('icon_gold', img, function(_, s) seen[#seen + 1] = s.name end)");
    ASSERT_TRUE(StepUntil([&] { return Eval("#seen") == "2"; }));
    EXPECT_EQ(GameObject::Find("img")->GetComponent<Image>()->sprite->name(), "icon_gold");
}

// Adds no SetUp, so these tests run without a bundle; none of them loads an asset.
class UtilComponentsTest : public UtilAssetsTest {};

TEST_F(UtilComponentsTest, GetFindsTheTypeOnThePathAndAddReplacesEveryOneOfIt) {
    Ok(R"lua(
        root = Engine.GameObject.New("root")
        local child = Engine.GameObject.New("child"); child.transform.parent = root.transform
        local leaf = Engine.GameObject.New("leaf"); leaf.transform.parent = child.transform
        leafButton = leaf:AddComponent("Button")
        leaf:AddComponent("Image")
        local U = GameLogic.Util
        results = {
            U.Get(root, "child/leaf", "Button") == leafButton,
            U.Get(root.transform, "child/leaf", "Button") == leafButton,
            U.Get(leafButton, "", "Image") ~= nil,
            U.Get(root, "child/leaf", "Toggle") == nil,
            U.Get(root, "child/nothing", "Button") == nil,
            U.Get(root, "", "Transform") == root.transform,
            U.Get(nil, "child", "Button") == nil,
        }
    )lua");
    // Lua tables count from 1. The seven results cover a game object, a transform and a component
    // as the starting point, an empty path meaning the object itself, and nil for an absent type,
    // a wrong path or a nil start.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(Eval("results[" + std::to_string(i) + "]"), "true") << i;

    // Two toggles become one new one.
    Ok(R"lua(
        leaf = GameLogic.Util.Child(root, "child/leaf")
        first = leaf:AddComponent("Toggle"); second = leaf:AddComponent("Toggle")
        fresh = GameLogic.Util.Add(leaf, "Toggle")
    )lua");
    GameObject* leaf = GameObject::Find("root/child/leaf");
    int toggles = 0;
    // Destroyed components may still be in the list, so they are skipped; otherwise the two
    // replaced toggles could be counted too.
    for (const auto& c : leaf->components())
        if (!c->isDestroyed() && dynamic_cast<engine::Toggle*>(c.get())) ++toggles;
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(Eval("fresh == GameLogic.Util.Get(leaf, '', 'Toggle')"), "true");
    // The Lua variables outlive the components they refer to, so IsNull is what tells that both
    // old toggles are gone.
    EXPECT_EQ(Eval("Engine.Object.IsNull(first) and Engine.Object.IsNull(second)"), "true");
    EXPECT_EQ(Eval("GameLogic.Util.Add(nil, 'Toggle')"), "nil");

    struct Bad {
        const char* call;
        const char* message;
    };
    // A type name that does not exist raises an error, unlike an existing type that the object
    // lacks, which gives nil. A number in place of the name is already refused when the overload
    // is chosen.
    const Bad bad[] = {
        {"GameLogic.Util.Get(root, '', 'NoSuchType')", "Util.Get: unknown component type \"NoSuchType\""},
        {"GameLogic.Util.Add(root, 'NoSuchType')", "Util.Add: unknown component type \"NoSuchType\""},
        {"GameLogic.Util.Add(root, 'Transform')", "Util.Add: the transform of an object cannot be replaced"},
        {"GameLogic.Util.Add(root, 'RectTransform')", "Util.Add: the transform of an object cannot be replaced"},
        {"GameLogic.Util.Get(root, '', 42)", "no overload takes (Engine.GameObject, string, number)"},
    };
    for (const auto& b : bad) {
        std::string err = Fails(b.call);
        EXPECT_NE(err.find(b.message), std::string::npos) << b.call << " -> " << err;
    }
    EXPECT_TRUE(GameObject::Find("root"));  // still there after the errors
}

TEST_F(UtilComponentsTest, ObjToUpdateProgressPassesOnlyAnUpdatesProgress) {
    auto progress = std::make_shared<ResUpdate::ResUpdateProgress>();
    progress->TotalNum = 4;
    progress->SuccessNum = 1;
    progress->TotalSize = 2048;
    progress->Size = 1024;
    GameLogic::PushBoundObject(L, GameLogic::LuaObjectRef::Of(progress));
    lua_setglobal(L, "payload");
    Ok("p = ConvertUtil.ObjToUpdateProgress(payload)");
    EXPECT_EQ(Eval("p == payload"), "true");
    // Progress follows the sizes, not the file counts: 1024 of 2048 gives 0.5, where 1 of 4 would
    // give 0.25. totalSizeKB is 2048 / 1024 = 2.
    EXPECT_EQ(Eval("p.TotalNum .. ' ' .. p.SuccessNum .. ' ' .. p.Progress .. ' ' .. p.totalSizeKB"), "4 1 0.5 2");
    EXPECT_EQ(Eval("p:IsFinish()"), "false");
    EXPECT_NE(Fails("p.TotalNum = 9").find("read-only"), std::string::npos);
    // The empty entry makes a call with no argument at all. Each wrong kind of value must give nil
    // and not an error.
    for (const char* other : {"nil", "", "3", "'text'", "{}", "print", "Engine.GameObject.New('x')"})
        EXPECT_EQ(Eval(std::string("ConvertUtil.ObjToUpdateProgress(") + other + ")"), "nil") << other;
}

}  // namespace
