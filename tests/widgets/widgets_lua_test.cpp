// The widgets as scripts reach them, in a real LuaJIT state with the shell's bindings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/input/input.h"
#include "engine/input/input_script.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "luabind/lua_fixture.h"
#include "support/pointer_scene.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"

using namespace engine;

namespace {

// Builds widgets in C++ under a 400 x 300 canvas named "Root", then lets Lua chunks find them by
// path or through Inst() and call their bound methods. Asserts inside the chunks check what
// scripts see; the C++ side checks error texts, handler lists and Lua globals read back with Eval.
// Widgets that read their references on enabling are wired while inactive and activated
// afterwards. Input is static state, so it is reset after each test.
class WidgetLuaTest : public luatest::LuaTest {
protected:
    void SetUp() override { canvas = testsupport::MakePointerScene(400, 300, "Root").canvas; }
    void TearDown() override { Input::Reset(); }
    // Without an anchored position the element sits in the middle of the canvas, so its centre is
    // screen (200, 150).
    GameObject* Add(const char* name, Vector2 size) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&canvas->transform(), false);
        go->AddComponent<RectTransform>()->sizeDelta = size;
        return go.get();
    }
    std::shared_ptr<GameObject> canvas;
};

TEST_F(WidgetLuaTest, RadarChartAndPolygonImageFromScripts) {
    Add("Radar", {100, 100})->AddComponent<GameLogic::RadarChart>();
    auto* shape = Add("Shape", {100, 100});
    shape->AddComponent<GameLogic::PolygonImage>();
    shape->AddComponent<PolygonCollider2D>()->points = {{-50, -50}, {50, -50}, {0, 50}};
    // With r = 50 the axes reach 50 up, 25 left, 12.5 down and 50 right. (180, 185) is (-20, 35)
    // from the centre, and 20/25 + 35/50 = 1.5 exceeds 1, so it is outside. Lua tables count from
    // 1, so w[2] is the weight of axis 1. On the shape, (160, 190) is (-40, 40), where the
    // triangle's left edge is at x = -5.
    Ok(R"lua(
        local chart = Engine.GameObject.Find("Root/Radar"):GetComponent("RadarChart")
        assert(chart.EdgeCount == 0)
        chart:SetEdges({1, 0.5, 0.25, 1})
        assert(chart.EdgeCount == 4)
        local w = chart.Weights
        assert(#w == 4 and w[2] == 0.5 and w[3] == 0.25)
        assert(chart:IsRaycastLocationValid(200, 150, nil))
        assert(not chart:IsRaycastLocationValid(180, 185, nil))
        local img = Engine.GameObject.Find("Root/Shape"):GetComponent("PolygonImage")
        assert(img:IsRaycastLocationValid(200, 150, nil))
        assert(not img:IsRaycastLocationValid(160, 190, nil))
    )lua");
    // A wrong element type has to surface as a script error that names the cause.
    std::string err = Fails(R"lua(Engine.GameObject.Find("Root/Radar"):GetComponent("RadarChart"):SetEdges({1, "x"}))lua");
    EXPECT_NE(err.find("not a number"), std::string::npos) << err;
}

TEST_F(WidgetLuaTest, JoystickHandlersRegisteredFromScriptsHearAReplayedDrag) {
    auto* base = Add("Stick", {50, 50});
    // Inactive until viewPivot and pot are set, because the radius is read on enabling; the script
    // then sees 50 / 2 = 25.
    base->SetActive(false);
    base->AddComponent<Image>();
    auto knobGo = GameObject::Create("Knob");
    knobGo->transform().SetParent(&base->transform(), false);
    auto* knob = knobGo->AddComponent<RectTransform>();
    knob->sizeDelta = {16, 16};
    auto* stick = base->AddComponent<GameLogic::JoyStick>();
    stick->viewPivot = Ref<RectTransform>::FromRaw(base->GetComponent<RectTransform>());
    stick->pot = Ref<RectTransform>::FromRaw(knob);
    base->SetActive(true);
    // The handlers are globals so that the later chunk can pass the very same functions to
    // unregister them.
    Ok(R"lua(
        heard = {}
        local js = GameLogic.JoyStick.Inst()
        assert(js.radius == 25)
        onBegin = function(sender, args) assert(sender == js); heard[#heard + 1] = "begin " .. args.x .. " " .. args.y end
        onMove = function(sender, args) moves = (moves or 0) + 1 end
        onEnd = function(sender, args) local d = args.dir; heard[#heard + 1] = "end " .. d[1] .. " " .. d[2] .. " " .. d[3] end
        js:RigisterJoyStickHandler(onBegin, onMove, onEnd)
    )lua");
    InputScript script;
    std::string error;
    // Script y runs from the top: 130 is 20 above the centre at 150, which gives direction (0, 1).
    ASSERT_TRUE(InputScript::Parse("2 down 200 150\n3 move 200 130\n5 up 200 130\n", script, error)) << error;
    InputReplay replay(script);
    replay.Install(*engine);
    for (int i = 0; i < 6; ++i) engine->Step(1.0 / 60);
    EXPECT_EQ(Eval("heard[1]"), "begin 0 1");
    EXPECT_EQ(Eval("heard[2]"), "end 0 1 0");
    // One move is scripted, so a second call shows that the handler also runs while the pointer
    // rests.
    EXPECT_EQ(Eval("moves >= 2"), "true");
    Ok(R"lua(
        GameLogic.JoyStick.Inst():UnRigisterJoyStickHandler(onBegin, onMove, onEnd)
        heard = {}
    )lua");
    // Empty lists show that a Lua function passed a second time is matched to the handler
    // registered for it.
    EXPECT_EQ(stick->beginHandler.size(), 0u);
    EXPECT_EQ(stick->moveHandler.size(), 0u);
}

TEST_F(WidgetLuaTest, CarouselFromScripts) {
    auto* view = Add("ScrollView", {200, 100});
    // The pager collects its pages on enabling, so the grid and its children have to be in place
    // first.
    view->SetActive(false);
    auto content = GameObject::Create("Content");
    content->transform().SetParent(&view->transform(), false);
    auto* crt = content->AddComponent<RectTransform>();
    crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
    crt->sizeDelta = {600, 100};
    for (int i = 0; i < 3; ++i) {
        auto page = GameObject::Create("Page");
        page->transform().SetParent(&content->transform(), false);
        page->AddComponent<RectTransform>();
    }
    view->AddComponent<ScrollRect>()->content = Ref<RectTransform>::FromRaw(crt);
    view->AddComponent<GameLogic::UUICenterOnChild>()->uUIGrid = Ref<RectTransform>::FromRaw(crt);
    view->SetActive(true);
    // Three steps right from page 0 stop at the last index, 2, and -4 is clamped to 0. No frame is
    // stepped in between: the index changes in the call itself, not when the scrolling arrives.
    Ok(R"lua(
        local c = Engine.GameObject.Find("Root/ScrollView"):GetComponent("UUICenterOnChild")
        assert(c:GetTotalPages() == 3 and c:GetCurrentPageIndex() == 0)
        c:ToRight(); c:ToRight(); c:ToRight()
        assert(c:GetCurrentPageIndex() == 2)
        c:ToLeft()
        assert(c:GetCurrentPageIndex() == 1)
        c:SetCurrentPageIndex(-4)
        assert(c:GetCurrentPageIndex() == 0)
    )lua");
}

}  // namespace
