// LuaBehaviour on real scene objects and a real Lua state: life-cycle into the module named like
// the object, click and toggle wiring, release on removal, destruction and restart; the text
// effects and AddMissingComponent the scripts call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/input_field.h"
#include "engine/ui/widgets.h"
#include "lua/events/lua_behaviour.h"
#include "lua/events/text_effects.h"
#include "luahost/luahost_fixture.h"

namespace {

using engine::GameObject;
using GameLogic::LuaBehaviour;

// The module the panel's object is named after: records every call into `trace`.
const char* kPanelModule = R"(
trace = {}
local function rec(s) trace[#trace + 1] = s end
Panel = {}
function Panel.Awake(go) rec('Awake:' .. go.name) Panel.go = go end
function Panel.Start(...) rec('Start:' .. select('#', ...)) end
function Panel.OnClick(go) rec('OnClick:' .. (go and go.name or 'none')) end
function Trace() local s = table.concat(trace, ' ') trace = {} return s end
)";

// The constructor boots a real Lua state whose Main script also defines the recording Panel
// module, so it is loaded before a test body runs. Tests that need a scene build one with
// MakePanel, then drive it from C++ through components or from Lua through Do. They read the
// outcome back as a string or as a listener count.
class LuaBehaviourTest : public luahosttest::LuaHostTest {
protected:
    // The script text has to be in `scripts` before Boot() starts Lua with it. The module is
    // appended to the Main chunk, so Panel and Trace are plain globals and need no require.
    LuaBehaviourTest() {
        scripts["Main"] = std::string("function Main() end\n") + kPanelModule;
        Boot();
    }
    // Expects a string result, which is why chunks run only for their side effects end in `return
    // ''`. Each call is a chunk of its own: a value that a later call needs must be a Lua global,
    // not a local.
    std::string Do(const std::string& code) { return Lua().DoStringAs<std::string>(code); }
    // Returns an empty string when the code raised nothing, otherwise the error message. The code
    // is pasted into one line, so a `--` comment inside it would swallow the closing `end`.
    std::string ErrorOf(const std::string& code) {
        return Do("local ok, e = pcall(function() " + code + " end) if ok then return '' end return tostring(e)");
    }
    // "Panel" with children "Btn" and "Row/Deep" (buttons), "Opt" (toggle) and "Plain".
    LuaBehaviour* MakePanel() {
        panel = GameObject::Create("Panel");
        // Row has to be in this list because Deep is parented to children["Row"] below. With a
        // missing key, operator[] would insert a null pointer that is then dereferenced.
        for (const char* n : {"Btn", "Opt", "Plain", "Row"}) {
            auto c = GameObject::Create(n);
            c->transform().SetParent(&panel->transform());
            children[n] = c;
        }
        auto deep = GameObject::Create("Deep");
        deep->transform().SetParent(&children["Row"]->transform());
        children["Deep"] = deep;
        children["Btn"]->AddComponent<engine::Button>();
        deep->AddComponent<engine::Button>();
        children["Opt"]->AddComponent<engine::Toggle>();
        // The behaviour goes on last, so the children and their widgets already exist when Awake
        // reaches the script.
        return panel->AddComponent<LuaBehaviour>();
    }
    // Nothing is checked here: the name must be "Btn" or "Deep", as other entries have no Button
    // from MakePanel and an unknown name yields a null object.
    engine::Button& Button(const std::string& n) { return *children[n]->GetComponent<engine::Button>(); }

    std::shared_ptr<GameObject> panel;
    // Keyed by the object's own name, not its path: the button at Row/Deep is found under "Deep".
    std::map<std::string, std::shared_ptr<GameObject>> children;
};

TEST_F(LuaBehaviourTest, LifeCycleReachesTheModuleNamedLikeTheObject) {
    LuaBehaviour* b = MakePanel();
    ASSERT_NE(b, nullptr);
    // Awake is recorded before any frame has run, so it happens during AddComponent. Trace() also
    // empties the record, so each check sees only the calls made since the previous one.
    EXPECT_EQ(Do("return Trace()"), "Awake:Panel");
    // Two frames but a single Start entry: it is not repeated each frame. The 0 is the argument
    // count from select('#', ...), which would count even an explicit nil.
    Frames(2);
    EXPECT_EQ(Do("return Trace()"), "Start:0");
    // Both calls end in Panel.OnClick. The first passes no object, so the script writes "none";
    // the second passes the button's object and gives "Btn".
    b->OnClick();
    b->OnClickEvent(children["Btn"].get());
    EXPECT_EQ(Do("return Trace()"), "OnClick:none OnClick:Btn");
    // The object the module received is the panel.
    EXPECT_EQ(Do("return Panel.go.name"), "Panel");

    // An object named like no module: nothing called, nothing raised.
    auto other = GameObject::Create("NoSuchModule");
    other->AddComponent<LuaBehaviour>();
    Frames(2);
    EXPECT_EQ(Do("return Trace()"), "");
}

TEST_F(LuaBehaviourTest, ClicksAreWiredAndReleased) {
    MakePanel();
    // Only the first two of these six registrations take effect; the other four add nothing and
    // raise nothing. Clicks is defined after them and used below, so an error in any of them would
    // show.
    Do("b = Panel.go:GetComponent('GameLogic.LuaBehaviour')\n"
       "clicks = {}\n"
       "function OnBtn(go) clicks[#clicks + 1] = go.name end\n"
       "b:AddClick(Engine.GameObject.Find('Panel/Btn'), OnBtn)\n"
       "b:AddClickToChild(Panel.go, 'Row/Deep', OnBtn)\n"
       "b:AddClickToChild(Panel.go, 'Row/Missing', OnBtn)\n"
       "b:AddClickToChild(Panel.go, '', OnBtn)\n"
       "b:AddClick(nil, OnBtn) b:AddClick(Panel.go, nil)\n"
       "function Clicks() local s = table.concat(clicks, ' ') clicks = {} return s end return ''");
    auto* b = panel->GetComponent<LuaBehaviour>();
    ASSERT_EQ(b->buttons.size(), 2u);
    EXPECT_TRUE(Button("Btn").Click());
    EXPECT_TRUE(Button("Deep").Click());
    EXPECT_EQ(Do("return Clicks()"), "Btn Deep");

    // Errors raised to the script: a second registration under one name, an object without a button.
    EXPECT_NE(ErrorOf("b:AddClick(Engine.GameObject.Find('Panel/Btn'), OnBtn)").find("already registered"), std::string::npos);
    // The same missing Button on Panel raised nothing earlier, because the function was nil there.
    // With a real function the lack of a Button is an error.
    EXPECT_NE(ErrorOf("b:AddClick(Engine.GameObject.Find('Panel/Plain'), OnBtn)").find("has no Button"), std::string::npos);
    // The refused second registration must not have left an extra listener, or one click would
    // call the function twice.
    EXPECT_EQ(Button("Btn").onClick.listenerCount(), 1u);

    // RemoveClick takes the listener off: a later click calls nothing.
    Do("b:RemoveClick(Engine.GameObject.Find('Panel/Btn')) return ''");
    EXPECT_EQ(Button("Btn").onClick.listenerCount(), 0u);
    Button("Btn").Click();
    EXPECT_EQ(Do("return Clicks()"), "");
    // Registered again after removal, then cleared.
    Do("b:AddClick(Engine.GameObject.Find('Panel/Btn'), OnBtn) b:ClearClick() return ''");
    // The table and the engine listeners are checked separately: emptying `buttons` alone would
    // leave the widgets calling Lua functions.
    EXPECT_TRUE(b->buttons.empty());
    EXPECT_EQ(Button("Btn").onClick.listenerCount(), 0u);
    EXPECT_EQ(Button("Deep").onClick.listenerCount(), 0u);
    Button("Deep").Click();
    EXPECT_EQ(Do("return Clicks()"), "");
}

TEST_F(LuaBehaviourTest, TogglesAndDestruction) {
    MakePanel();
    Do("b = Panel.go:GetComponent('GameLogic.LuaBehaviour') states = ''\n"
       "b:AddToggle(Engine.GameObject.Find('Panel/Opt'), function(on) states = states .. tostring(on) .. ' ' end)\n"
       "b:AddClick(Engine.GameObject.Find('Panel/Btn'), function() end)\n"
       "b.data = 'kept' return ''");
    auto* toggle = children["Opt"]->GetComponent<engine::Toggle>();
    // Each change of value calls the function once with the new state, which gives "true false ".
    toggle->setIsOn(true);
    toggle->setIsOn(false);
    EXPECT_EQ(Do("return states"), "true false ");
    EXPECT_EQ(Do("return b.data"), "kept");
    EXPECT_NE(ErrorOf("b:AddToggle(Engine.GameObject.Find('Panel/Plain'), function() end)").find("has no Toggle"), std::string::npos);

    // Held past the destruction to see the listener go.
    auto btn = std::static_pointer_cast<engine::Button>(Button("Btn").shared_from_this());
    ASSERT_EQ(btn->onClick.listenerCount(), 1u);
    // Cleared so that the destruction message counted below can only come from this Destroy.
    log->Clear();
    engine::Destroy(panel.get());
    Frames(1);
    EXPECT_EQ(Lines(engine::LogType::Log, "~Panel was destroy!").size(), 1u);
    // `btn` keeps the Button alive, so a count of zero means the listener was taken off and not
    // merely that the button went away.
    EXPECT_EQ(btn->onClick.listenerCount(), 0u);
}

TEST_F(LuaBehaviourTest, InputFieldFunctionsHearChangesAndTheEndOfEditingUntilTheStateCloses) {
    MakePanel();
    // The field goes on Row so that Plain stays without one for the error case below.
    auto* field = children["Row"]->AddComponent<engine::InputField>();
    Do("b = Panel.go:GetComponent('GameLogic.LuaBehaviour') heard = ''\n"
       "b:AddInputField_OnValueChanged(Engine.GameObject.Find('Panel/Row'), function(t) heard = heard .. 'v:' .. t .. ' ' end)\n"
       "b:AddInputField_OnEndEdit(Engine.GameObject.Find('Panel/Row'), function(t) heard = heard .. 'e:' .. t .. ' ' end)\n"
       "return ''");
    field->ActivateInputField();
    // The two letters arrive as one change carrying the whole text, hence a single "v:hi". Ending
    // the edit then reports "e:hi".
    field->TypeText("hi");
    field->DeactivateInputField();
    EXPECT_EQ(Do("return heard"), "v:hi e:hi ");
    EXPECT_NE(ErrorOf("b:AddInputField_OnEndEdit(Engine.GameObject.Find('Panel/Plain'), function() end)").find("has no InputField"),
              std::string::npos);
    ASSERT_EQ(field->onValueChanged.listenerCount(), 1u);
    // The listeners hold functions that live in this state, so closing it has to detach them; one
    // left behind would call into a closed state.
    Lua().Close();
    EXPECT_EQ(field->onValueChanged.listenerCount(), 0u);
    EXPECT_EQ(field->onEndEdit.listenerCount(), 0u);
}

TEST_F(LuaBehaviourTest, RestartReleasesEveryHeldFunction) {
    MakePanel();
    Do("b = Panel.go:GetComponent('GameLogic.LuaBehaviour')\n"
       "b:AddClick(Engine.GameObject.Find('Panel/Btn'), function() end)\n"
       "b:AddToggle(Engine.GameObject.Find('Panel/Opt'), function() end) return ''");
    auto* toggle = children["Opt"]->GetComponent<engine::Toggle>();
    ASSERT_EQ(Button("Btn").onClick.listenerCount(), 1u);
    ASSERT_EQ(toggle->onValueChanged.listenerCount(), 1u);
    // The panel is not destroyed here, so the release comes from closing the state alone, unlike
    // in TogglesAndDestruction.
    Lua().Close();
    EXPECT_TRUE(panel->GetComponent<LuaBehaviour>()->buttons.empty());
    EXPECT_EQ(Button("Btn").onClick.listenerCount(), 0u);
    EXPECT_EQ(toggle->onValueChanged.listenerCount(), 0u);
    // Clicks after the restart reach nothing.
    Button("Btn").Click();
    toggle->setIsOn(true);
}

TEST_F(LuaBehaviourTest, TextEffectsAndMissingComponents) {
    auto go = GameObject::Create("Label");
    Do("label = Engine.GameObject.Find('Label') return ''");
    EXPECT_EQ(ErrorOf("GameLogic.Util.SetTextOutline(label, 1, 0, 0, 1, 2, -2)"), "");
    // The second outline call must update the component made by the first. The arguments are the
    // object, four colour parts and two offsets, so 0, 1, 0, 1, 3, -3 becomes colour {0, 1, 0, 1}
    // and distance {3, -3}.
    EXPECT_EQ(ErrorOf("GameLogic.Util.SetTextOutline(label, 0, 1, 0, 1, 3, -3)"), "");
    EXPECT_EQ(ErrorOf("GameLogic.Util.SetTextShadow(label, 0, 0, 1, 0.5, 1, -1)"), "");
    auto* outline = go->GetComponent<GameLogic::Outline>();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->effectColor, (engine::Color{0, 1, 0, 1}));
    EXPECT_EQ(outline->effectDistance, (engine::Vector2{3, -3}));
    int shadows = 0, outlines = 0;
    for (const auto& c : go->components()) {
        // Outline is tested first so that a component matching both types is counted once, as an
        // outline.
        if (dynamic_cast<GameLogic::Outline*>(c.get())) ++outlines;
        else if (dynamic_cast<GameLogic::Shadow*>(c.get())) ++shadows;
    }
    EXPECT_EQ(outlines, 1);
    EXPECT_EQ(shadows, 1);

    // A Lua call that must raise, and a piece of the message it must raise with.
    struct Bad {
        const char* call;
        const char* fragment;
    };
    // The first call stops one offset short, with six arguments of seven. In the second, the label
    // counts as argument 1, so 'x' is argument 4.
    const Bad bad[] = {
        {"GameLogic.Util.SetTextOutline(label, 1, 0, 0, 1, 2)", "expected 7 arguments"},
        {"GameLogic.Util.SetTextShadow(label, 1, 0, 'x', 1, 2, 2)", "argument 4 expected number"},
        {"GameLogic.Util.SetTextShadow(42, 1, 0, 0, 1, 2, 2)", "argument 1 expected"},
        {"GameLogic.Util.ClearTextEffect()", "expected 1 argument"},
    };
    for (const auto& c : bad) EXPECT_NE(ErrorOf(c.call).find(c.fragment), std::string::npos) << c.call << ": " << ErrorOf(c.call);

    EXPECT_EQ(ErrorOf("GameLogic.Util.ClearTextEffect(label)"), "");
    // The removal is checked only after a frame has passed.
    Frames(1);
    EXPECT_EQ(go->GetComponent<GameLogic::Shadow>(), nullptr);

    // AddMissingComponent: added once, found after.
    EXPECT_EQ(Do("local a = GameLogic.GameExtension.AddMissingComponent(label, 'Button')\n"
                 "local b = GameLogic.GameExtension.AddMissingComponent(label, 'Button') return tostring(a == b)"),
              "true");
    // Counting the components shows that the second call added no further Button, which equality
    // of the two Lua values alone would not prove.
    int buttons = 0;
    for (const auto& c : go->components()) buttons += dynamic_cast<engine::Button*>(c.get()) ? 1 : 0;
    EXPECT_EQ(buttons, 1);
    EXPECT_NE(ErrorOf("GameLogic.GameExtension.AddMissingComponent(label, 'NoSuchType')").find("no component type"), std::string::npos);
}

TEST_F(LuaBehaviourTest, TextEffectBinderWithoutUtilTable) {
    lua_State* L = Lua().state();
    ASSERT_NE(L, nullptr);
    // Puts a number where the table is expected, to reach the first of the binder's two refusals.
    // Setting GameLogic itself to nil further down reaches the second.
    Do("GameLogic.Util = 5 return ''");
    log->Clear();
    GameLogic::TextEffectLuaBinder::Register(L);
    EXPECT_EQ(Lines(engine::LogType::Error, "[TextEffectLuaBinder] GameLogic.Util 不是 table，文字描边/投影不可用").size(), 1u);
    Do("GameLogic = nil return ''");
    // Register must leave the Lua stack at the height it found, also when it gives up early.
    const int top = lua_gettop(L);
    GameLogic::TextEffectLuaBinder::Register(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Lines(engine::LogType::Error, "[TextEffectLuaBinder] 全局 GameLogic 表不存在，文字描边/投影不可用").size(), 1u);
}

}  // namespace
