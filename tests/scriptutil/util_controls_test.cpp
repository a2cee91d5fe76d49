// GameLogic.Util on controls and graphics from Lua: wiring, silent setters and colours.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "luabind/lua_fixture.h"

namespace {

// Each test sets up objects and listeners in one Lua chunk, then changes or reads the controls in
// C++ through On and compares the two sides. Values set through the C++ setters must reach the Lua
// listeners, while the silent Util setters must change the value and leave the listeners alone.
// The colour test also steps the engine clock, since its fades run over time, and each of its
// checks builds on the colour the previous one left.
class UtilControlsTest : public luatest::LuaTest {
protected:
    template <class T>
    T* On(const char* name) {
        auto* go = engine::GameObject::Find(name);
        // A missing object gives null instead of a crash, so a test can assert on the result.
        return go ? go->GetComponent<T>() : nullptr;
    }
};

TEST_F(UtilControlsTest, ClickToggleAndSliderListenersReceiveTheirValues) {
    Ok(R"lua(
        btn = Engine.GameObject.New("btn"); btn:AddComponent("Button")
        tog = Engine.GameObject.New("tog"); tog:AddComponent("Toggle")
        sld = Engine.GameObject.New("sld"); sld:AddComponent("Slider")
        seen = {}
        local U = GameLogic.Util
        U.AddClick(btn, function(go) seen[#seen + 1] = "first:" .. go.name end)
        U.AddClick(btn, function(go) seen[#seen + 1] = "second:" .. go.name end)
        U.AddToggle(tog, function(on) seen[#seen + 1] = "toggle:" .. tostring(on) end)
        U.AddSlider(sld, function(go, v) seen[#seen + 1] = "slider:" .. go.name .. ":" .. v end)
        U.AddClick(nil, function() end)              -- nothing happens
        U.AddClick(Engine.GameObject.New("plain"), function() error("never") end)
    )lua");
    auto* button = On<engine::Button>("btn");
    ASSERT_TRUE(button);
    button->Click();
    On<engine::Toggle>("tog")->setIsOn(true);
    On<engine::Slider>("sld")->setValue(0.5f);
    // AddClick adds to the listeners already there, and they run in the order they were added. A
    // click or slider listener also gets the game object, a toggle listener only the new state.
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "first:btn,second:btn,toggle:true,slider:sld:0.5");

    // AddOnceClick drops every earlier listener first.
    Ok("seen = {}; GameLogic.Util.AddOnceClick(btn, function(go) seen[#seen + 1] = 'once' end)");
    button->Click();
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "once");
}

TEST_F(UtilControlsTest, SilentSettersChangeTheValueWithoutCallingListeners) {
    Ok(R"lua(
        sld = Engine.GameObject.New("sld"); local s = sld:AddComponent("Slider")
        tog = Engine.GameObject.New("tog"); local t = tog:AddComponent("Toggle")
        calls = 0
        GameLogic.Util.AddSlider(sld, function() calls = calls + 1 end)
        GameLogic.Util.AddToggle(tog, function() calls = calls + 1 end)
        GameLogic.Util.SliderSet(s, 0.75)
        GameLogic.Util.ToggleSet(t, true)
        GameLogic.Util.SliderSet(nil, 1)
    )lua");
    // Both values really changed, from what a new control has to 0.75 and true, so a count of 0
    // means that the listeners were bypassed and not that there was nothing to report.
    EXPECT_EQ(Eval("calls"), "0");
    EXPECT_FLOAT_EQ(On<engine::Slider>("sld")->value(), 0.75f);
    EXPECT_TRUE(On<engine::Toggle>("tog")->isOn());
}

TEST_F(UtilControlsTest, ColourShortcuts) {
    Ok(R"lua(
        root = Engine.GameObject.New("root")
        local a = Engine.GameObject.New("a"); a.transform:SetParent(root.transform, false); a:AddComponent("Image")
        local b = Engine.GameObject.New("b"); b.transform:SetParent(a.transform, false); b:AddComponent("Image")
        b:SetActive(false)
        img = a:GetComponent("Image")
        GameLogic.Util.SetColor(root, 1, 0, 0, 1)
    )lua");
    auto* a = On<engine::Image>("a");
    ASSERT_TRUE(a);
    // Child 0 of a is b, the only child given to it. Going through the parent does not rely on a
    // lookup by name finding an inactive object.
    auto* b = a->transform().GetChild(0)->gameObject().GetComponent<engine::Image>();
    EXPECT_EQ(a->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(b->color, (engine::Color{1, 0, 0, 1}));  // inactive children included
    Ok("GameLogic.Util.SetColorAlpha_Int(img, 255)");
    EXPECT_FLOAT_EQ(a->color.a, 1.0f);
    Ok("GameLogic.Util.SetColorAlpha_Float(img, 0.25)");
    // Only the alpha moves; the red set through the root stays.
    EXPECT_EQ(a->color, (engine::Color{1, 0, 0, 0.25f}));
    // 51 / 255 is 0.2, but it passes through a single-precision float, and Lua prints the widened
    // value as 0.20000000298023. The fourth result is an alpha of 1.
    EXPECT_EQ(Eval("table.concat({GameLogic.Util.GetFloatColor(255, 0, 51)}, ',')"), "1,0,0.20000000298023,1");

    Ok("GameLogic.Util.DoColor_Alpha(img, 0, 1, 1)");
    // The arguments are start, end and seconds. The start value is applied within the call, before
    // a frame has run.
    EXPECT_EQ(a->color, (engine::Color{1, 0, 0, 0}));
    // A little more than the one-second fade, so the end colour is reached exactly and can be
    // compared for equality.
    engine->StepSeconds(1.1);
    EXPECT_EQ(a->color, (engine::Color{1, 0, 0, 1}));
    // Four channels to start from, four to end at, then the seconds.
    Ok("GameLogic.Util.DoColor(img, 0, 0, 0, 1, 0, 1, 0, 1, 1)");
    EXPECT_EQ(a->color, (engine::Color{0, 0, 0, 1}));
    engine->StepSeconds(1.1);
    EXPECT_EQ(a->color, (engine::Color{0, 1, 0, 1}));
}

// The checks are Lua asserts, so a failed one fails the whole chunk and with it Ok. The lookup
// without adding comes first, while the panel still has no listener.
TEST_F(UtilControlsTest, EventTriggerListenerIsAddedOnceOrOnlyLookedUp) {
    Ok(R"lua(
        local U = GameLogic.Util
        local go = Engine.GameObject.New("panel")
        assert(U.GetEventTriggerListenerWithNil(go) == nil)
        local l = U.GetEventTriggerListener(go)
        assert(l ~= nil)
        assert(U.GetEventTriggerListener(go) == l)
        assert(U.GetEventTriggerListenerWithNil(go) == l)
        assert(U.GetEventTriggerListener(nil) == nil)
    )lua");
}

// The nil and the plain object without a RectTransform must pass without an error, as must
// ClearMemory.
TEST_F(UtilControlsTest, ResetRectTransformZeroesBothOffsets) {
    Ok(R"lua(
        local go = Engine.GameObject.New("panel")
        go:AddComponent("RectTransform")
        GameLogic.Util.ResetRectTransform(go)
        GameLogic.Util.ResetRectTransform(nil)
        GameLogic.Util.ResetRectTransform(Engine.GameObject.New("plain"))
        GameLogic.Util.ClearMemory()
    )lua");
    auto* rt = engine::GameObject::Find("panel")->GetComponent<engine::RectTransform>();
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->sizeDelta, (engine::Vector2{0, 0}));
    EXPECT_EQ(rt->anchoredPosition(), (engine::Vector2{0, 0}));
}

}  // namespace
