// The text field, scroll bar, drop-down and long-press controls from Lua: their GameLogic.Util
// wiring and silent setters, their own members, and the input length check on a field.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scrollbar.h"
#include "luabind/lua_fixture.h"
#include "util/text_limit.h"

namespace {

// Builds controls in a Lua chunk, wires them through GameLogic.Util and then acts on the same
// controls from C++ through On. The Lua listeners write what they hear into globals such as seen,
// calls and heard, which Eval reads back as strings. Because the listeners run inside the C++
// setters, the tests need no engine steps, and the order of entries in seen is the order of the
// C++ calls.
class UiControlsLuaTest : public luatest::LuaTest {
protected:
    template <class T>
    T* On(const char* name) {
        auto* go = engine::GameObject::Find(name);
        // An object that is not found gives null, which callers check with ASSERT_TRUE before they
        // use a control whose presence is in question.
        return go ? go->GetComponent<T>() : nullptr;
    }
};

TEST_F(UiControlsLuaTest, UtilWiresEachControlToLuaWithTheValuesItGives) {
    Ok(R"lua(
        local U = GameLogic.Util
        inp = Engine.GameObject.New("inp"); inp:AddComponent("InputField")
        bar = Engine.GameObject.New("bar"); bar:AddComponent("Scrollbar")
        dd = Engine.GameObject.New("dd"); dd:AddComponent("Dropdown")
        lp = Engine.GameObject.New("lp")
        seen = {}
        U.AddInputField_OnValueChanged(inp, function(t) seen[#seen + 1] = "changed:" .. t end)
        U.AddInputField_OnEndEdit(inp, function(t) seen[#seen + 1] = "end:" .. t end)
        U.AddScrollBar(bar, function(go, v) seen[#seen + 1] = "bar:" .. go.name .. ":" .. v end)
        U.AddDropDownOption(dd, "one")
        U.AddDropDownOption(dd, "two")
        U.AddDropDownOptionEvent(dd, function(i) seen[#seen + 1] = "dd:" .. i end)
        U.AddLongPressClick(lp, function(go) seen[#seen + 1] = "first" end, 0.2)
        U.AddLongPressClick(lp, function(go) seen[#seen + 1] = "long:" .. go.name end, 0.3)
        -- missing objects and controls: nothing happens
        U.AddScrollBar(nil, function() end)
        U.AddInputField_OnEndEdit(Engine.GameObject.New("plain"), function() error("never") end)
        U.AddDropDownOption(nil, "x")
    )lua");
    auto* field = On<engine::InputField>("inp");
    ASSERT_TRUE(field);
    field->setText("hello");
    // The end-of-edit listener needs an editing session to close, so the field is activated and
    // deactivated; setText on its own only reports a change.
    field->ActivateInputField();
    field->DeactivateInputField();
    On<engine::Scrollbar>("bar")->setValue(0.5f);
    auto* dd = On<engine::Dropdown>("dd");
    ASSERT_EQ(dd->options.size(), 2u);
    dd->setValue(1);
    auto* lp = On<engine::LongPressButton>("lp");
    ASSERT_TRUE(lp) << "added when absent";
    // The second AddLongPressClick reuses the button that the first one added and overwrites its
    // 0.2 with 0.3.
    EXPECT_FLOAT_EQ(lp->interval, 0.3f);
    EXPECT_EQ(lp->onLongPress.listenerCount(), 1u) << "earlier long-press listeners are removed";
    lp->onLongPress.Invoke();
    // One entry for each C++ action, in call order. Neither "first" nor an error from the plain
    // object appears, and adding the drop-down options reported no selection.
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "changed:hello,end:hello,bar:bar:0.5,dd:1,long:lp");
}

TEST_F(UiControlsLuaTest, SilentSettersAndTheControlsOwnMembers) {
    Ok(R"lua(
        local U = GameLogic.Util
        inp = Engine.GameObject.New("inp"); local f = inp:AddComponent("InputField")
        bar = Engine.GameObject.New("bar"); local b = bar:AddComponent("Scrollbar")
        dd = Engine.GameObject.New("dd"); local d = dd:AddComponent("Dropdown")
        calls = 0
        U.AddInputField_OnValueChanged(inp, function() calls = calls + 1 end)
        U.AddScrollBar(bar, function() calls = calls + 1 end)
        U.AddDropDownOptionEvent(dd, function() calls = calls + 1 end)
        d:AddOptions({"a", "b", "c"})
        U.InputFieldSet(f, "quiet")
        U.ScrollbarSet(b, 0.25)
        U.DropdownSet(d, 2)
        U.DropdownSet(nil, 1)
        silentCalls = calls
        -- members (a limit or a type that cuts the text is a change)
        f.characterLimit = 3
        f.contentType = 1            -- integer
        f.text = "12ab34"
        fieldText = f.text
        optionCount = d.optionCount
        second = d:GetOptionText(1)
        outside = d:GetOptionText(7)
        b.size = 0.5
        barSize = b.size
    )lua");
    // silentCalls was copied right after the silent setters, before the member changes below them
    // raised the count.
    EXPECT_EQ(Eval("silentCalls"), "0");
    EXPECT_EQ(Eval("calls"), "3") << "limit cut 'quiet', the integer type emptied 'qui', the text was set";
    // The integer filter has to run before the limit: "12ab34" becomes "1234" and is then cut to
    // "123". Cutting first would leave "12a", and so only "12".
    EXPECT_EQ(Eval("fieldText"), "123");
    EXPECT_EQ(Eval("optionCount"), "3");
    EXPECT_EQ(Eval("second"), "b");
    EXPECT_EQ(Eval("tostring(outside)"), "nil");
    EXPECT_EQ(Eval("barSize"), "0.5");
    // The silent setters must still store their values. Setting the bar's size afterwards leaves
    // its value at 0.25.
    EXPECT_FLOAT_EQ(On<engine::Scrollbar>("bar")->value(), 0.25f);
    EXPECT_EQ(On<engine::Dropdown>("dd")->value(), 2);
    EXPECT_NE(Fails("GameLogic.Util.InputFieldSet(nil, 'x'); inp:GetComponent('InputField').contentType = 9"), "");
}

TEST_F(UiControlsLuaTest, CheckInputLengthTrimsItsFieldBeforeListenersHear) {
    Ok(R"lua(
        inp = Engine.GameObject.New("inp")
        local f = inp:AddComponent("InputField")
        local c = inp:AddComponent("CheckInputLength")
        c.CHARACTER_LIMIT = 12
        heard = {}
        GameLogic.Util.AddInputField_OnValueChanged(inp, function(t) heard[#heard + 1] = t end)
    )lua");
    auto* field = On<engine::InputField>("inp");
    ASSERT_TRUE(field);
    auto* check = field->gameObject().GetComponent<CheckInputLength>();
    ASSERT_TRUE(check);
    // No frame is stepped in this test, so the check is hooked to its field by hand.
    check->Attach();  // as Start does
    field->ActivateInputField();
    field->TypeText("abcdefghijklm");  // 13 letters leave 12
    EXPECT_EQ(field->text(), "abcdefghijkl");
    field->setText("\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85\xad\xe4\xb8\x83");  // seven CJK: six fit
    EXPECT_EQ(field->text(), "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85\xad");
    // One notification for the typed text and one for setText. Typing thirteen letters in a single
    // call counts as one change, and the trimming adds no notification of its own.
    EXPECT_EQ(Eval("#heard"), "2");
    EXPECT_EQ(Eval("heard[1]"), "abcdefghijkl") << "listeners hear the trimmed text only";
    // Destroyed, the check lets the field be.
    engine::DestroyImmediate(check);
    // Sixteen letters, four over the limit of 12, so a check still hooked to the field would show
    // up as a cut.
    field->setText("abcdefghijklmnop");
    EXPECT_EQ(field->text(), "abcdefghijklmnop");
}

}  // namespace
