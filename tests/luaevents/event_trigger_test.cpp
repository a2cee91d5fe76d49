// EventTriggerListener from scripts: every field settable and chained, the arguments each kind of
// event passes, a failing handler not stopping the chain, and release on a Lua restart.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/game_object.h"
#include "lua/events/event_trigger_listener.h"
#include "luahost/luahost_fixture.h"

namespace {

using engine::GameObject;
using GameLogic::EventTriggerListener;

// Checks EventTriggerListener from both sides: Lua chunks set and chain handlers on the listener
// of "Hero", then C++ fires events and reads the results back from Lua globals. Chunks share state
// through globals such as `l` and `calls`, because each Do call runs separately. Firing goes
// through Fire and FireContact directly, or through ExecuteEvent as the event system does it.
class EventTriggerTest : public luahosttest::LuaHostTest {
protected:
    EventTriggerTest() {
        scripts["Main"] = "function Main() end";
        Boot();
        go = GameObject::Create("Hero");
        other = GameObject::Create("Wall");
    }
    // The result is converted to a string, which is why chunks run for their effect end in `return
    // ''`.
    std::string Do(const std::string& code) { return Lua().DoStringAs<std::string>(code); }
    std::shared_ptr<GameObject> go, other;
};

TEST_F(EventTriggerTest, EveryFieldCallsItsChainWithItsArguments) {
    Do("l = GameLogic.EventTriggerListener.Get(Engine.GameObject.Find('Hero'))\n"
       "same = tostring(l == GameLogic.EventTriggerListener.Get(Engine.GameObject.Find('Hero')))\n"
       "calls = {} return ''");
    EXPECT_EQ(Global("same"), "true");
    auto* l = go->GetComponent<EventTriggerListener>();
    ASSERT_NE(l, nullptr);
    // Walks the enum up to kEventCount, so an event added to it is covered without touching this
    // test.
    for (int i = 0; i < EventTriggerListener::kEventCount; ++i) {
        const auto e = static_cast<EventTriggerListener::Event>(i);
        const std::string name = EventTriggerListener::NameOf(e);
        // Assigning the field places the first handler and AddHandler appends another, hence the
        // expected count of 2.
        Do("calls = {} l." + name + " = function(a, b) calls[#calls + 1] = tostring(a and (a.name or a)) .. ',' .. tostring(b) end\n"
           "l:AddHandler('" + name + "', function(a) calls[#calls + 1] = 'second' end) return ''");
        ASSERT_EQ(l->HandlerCount(e), 2u) << name;
        if (EventTriggerListener::IsContact(e)) l->FireContact(e, GameLogic::LuaObjectRef::Of(other));
        else l->Fire(e, std::string("data"));
        // Contact events pass the other object and no second argument, giving "Wall,nil"; the rest
        // pass the owner and the data, giving "Hero,data".
        const std::string want = EventTriggerListener::IsContact(e) ? "Wall,nil second" : "Hero,data second";
        EXPECT_EQ(Do("return table.concat(calls, ' ')"), want) << name;
        // Reading the field gives the first handler; nil empties the chain.
        EXPECT_EQ(Do("return type(l." + name + ")"), "function") << name;
        Do("l." + name + " = nil return ''");
        EXPECT_EQ(l->HandlerCount(e), 0u) << name;
    }
    EXPECT_NE(Do("local ok, e = pcall(l.AddHandler, l, 'onNothing', print) return tostring(e)").find("no event field"), std::string::npos);
}

TEST_F(EventTriggerTest, RemoveAndErrorsAndRestart) {
    // AddHandler keeps duplicates and RemoveHandler takes off one: the failing handler plus two
    // times `a`, minus one, leaves 2.
    Do("l = GameLogic.EventTriggerListener.Get(Engine.GameObject.Find('Hero')) out = ''\n"
       "local function a() out = out .. 'a' end\n"
       "l.onPointerClick = function() error('boom') end\n"
       "l:AddHandler('onPointerClick', a) l:AddHandler('onPointerClick', a)\n"
       "l:RemoveHandler('onPointerClick', a) return ''");
    auto* l = go->GetComponent<EventTriggerListener>();
    ASSERT_EQ(l->HandlerCount(EventTriggerListener::onPointerClick), 2u);
    log->Clear();
    l->Fire(EventTriggerListener::onPointerClick, {});
    EXPECT_EQ(Global("out"), "a");  // the failing first handler is logged, the chain goes on
    EXPECT_EQ(Lines(engine::LogType::Error, "[EventTriggerListener] onPointerClick").size(), 1u);

    // `go` keeps the listener alive after the Lua state is closed. Its handlers must be gone by
    // then, so the Fire below finds an empty chain.
    Lua().Close();
    EXPECT_EQ(l->HandlerCount(EventTriggerListener::onPointerClick), 0u);
    l->Fire(EventTriggerListener::onPointerClick, {});
}

TEST_F(EventTriggerTest, TheEventSystemsDeliveryReachesTheFields) {
    Do("l = GameLogic.EventTriggerListener.Get(Engine.GameObject.Find('Hero')) got = ''\n"
       "l.onPointerClick = function(go, e) got = got .. go.name .. '@' .. e.x .. ',' .. e.y .. ' n' .. e.clickCount .. ' ' end\n"
       "l.onBeginDrag = function(go, e) got = got .. 'drag:' .. tostring(e.dragging) .. ' ' end\n"
       "l.onSubmit = function(go, e) got = got .. 'submit:' .. tostring(e.used) end return ''");
    // Position and click count must reach the script as e.x, e.y and e.clickCount, which yields
    // "Hero@12,34 n2".
    engine::PointerEventData click;
    click.position = {12, 34};
    click.clickCount = 2;
    EXPECT_TRUE(engine::ExecuteEvent(go.get(), click, &engine::IPointerClickHandler::OnPointerClick));
    engine::PointerEventData drag;
    drag.dragging = true;
    EXPECT_TRUE(engine::ExecuteEvent(go.get(), drag, &engine::IBeginDragHandler::OnBeginDrag));
    engine::BaseEventData submit;
    EXPECT_TRUE(engine::ExecuteEvent(go.get(), submit, &engine::ISubmitHandler::OnSubmit));
    EXPECT_EQ(Global("got"), "Hero@12,34 n2 drag:true submit:false");
    // Found from a child upwards, as the event system looks for a handler.
    auto child = GameObject::Create("Hand");
    // The child gets no listener of its own, so the search has to climb to the parent.
    child->transform().SetParent(&go->transform());
    EXPECT_EQ(engine::GetEventHandler<engine::IPointerClickHandler>(child.get()), go.get());
}

}  // namespace
