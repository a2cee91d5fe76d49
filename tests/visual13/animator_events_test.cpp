// AnimatorEventHandler over stepped frames with a real Animator: events at state points, loops
// passing several cycles in a frame, layers, state changes, a zero-length state, the end-frame
// switch, destruction inside a callback, one driver; the event data operations; and the Lua call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "luahost/luahost_fixture.h"
#include "support/log_capture.h"
#include "visual/anim/animator_event_handler.h"

using namespace engine;
using GameLogic::AnimatorEventDatas;
using GameLogic::AnimatorEventHandler;
using GameLogic::MsgEvent;

namespace {

// Steps a real Animator and compares the events its handler fires with an expected list. Rig holds
// the engine, the object and a dispatcher that appends each event's msgParams to `fired`; a case
// adds events by state path, steps frames and leaves that list to be checked. The dispatcher is
// static, so it outlives a Rig unless cleared, and the Lua test at the end relies on none being
// installed. The event data container is also tested alone, without an engine.
std::shared_ptr<AnimationClip> Clip(float length, bool loop) {
    auto c = std::make_shared<AnimationClip>();
    c->length = length;
    c->loop = loop;
    return c;
}

// Pose has no clip and so no length, and its exit time of 0 lets it go at once. Attack returns to
// Idle at its end. Face is a second layer with a single state, which shows how events are told
// apart by layer.
const char* kController = R"({"parameters": [{"name": "hit", "type": "trigger"}],
  "layers": [
    {"name": "Base", "defaultState": "Idle", "states": [
        {"name": "Idle", "clip": "idle"}, {"name": "Run", "clip": "run"}, {"name": "Attack", "clip": "attack"}, {"name": "Pose"}],
     "transitions": [{"from": "Attack", "to": "Idle", "exitTime": 1}, {"from": "Pose", "to": "Idle", "exitTime": 0},
                     {"from": "Idle", "to": "Pose", "conditions": [{"parameter": "hit", "mode": "if"}]}]},
    {"name": "Face", "states": [{"name": "Blink", "clip": "blink"}]}]})";

// Without a layer argument the event gets -1 and is heard on both layers of the controller.
MsgEvent Ev(float t, const std::string& fn, const std::string& param, int layer = -1) {
    MsgEvent e;
    e.normalizedTime = t;
    e.msgFunction = fn;
    e.msgParams = param;
    e.layer = layer;
    return e;
}

struct Rig {
    // Declared first, so the engine exists before the object is created and is destroyed after it.
    Engine engine{true};
    std::shared_ptr<GameObject> go = GameObject::Create("Hero");
    Animator* animator = go->AddComponent<Animator>();
    AnimatorEventHandler* handler = nullptr;
    std::vector<std::string> fired;
    // Optional hook run inside the dispatch, after the event is recorded, so a case can destroy or
    // edit things while the handler is still walking its events.
    std::function<void(const MsgEvent&)> onFire;
    Rig() {
        std::string error;
        animator->controller = AnimatorController::FromJson("C", nlohmann::json::parse(kController), error);
        // The Base clips last 1 second, so at speed 1 seconds equal normalized time. Blink lasts
        // 2, so a 0.1 step moves it by only 0.05.
        animator->controller->BindClip("idle", Clip(1, true));
        animator->controller->BindClip("run", Clip(1, true));
        animator->controller->BindClip("attack", Clip(1, false));
        animator->controller->BindClip("blink", Clip(2, true));
        handler = go->AddComponent<AnimatorEventHandler>();
        handler->animatorEventData = std::make_shared<AnimatorEventDatas>();
        // The callback captures this Rig, so it must not stay installed once the Rig is gone.
        AnimatorEventHandler::SetDispatcher([this](const MsgEvent& e) {
            fired.push_back(e.msgParams);
            if (onFire) onFire(e);
        });
    }
    // Runs before the members are destroyed, so no event can reach a dead `fired` list.
    ~Rig() { AnimatorEventHandler::SetDispatcher(nullptr); }
    // Takes the full path, layer name included, such as "Base.Idle".
    void Add(const std::string& state, MsgEvent e) { handler->animatorEventData->AddEvent(AnimatorHash(state), e); }
    void Frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }
};

}  // namespace

TEST(AnimatorEventHandler, EventsOverFrames) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> run;
        std::vector<std::string> want;
    } cases[] = {
        {"an event at 0 fires on the state's first frame, one at 0.5 when crossed",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0, "F", "start"));
             r.Add("Base.Idle", Ev(0.5f, "F", "half"));
             r.Frames(1);
             // The test's own marker: it splits the list so that the wanted order also shows in
             // which group of frames an event fired.
             r.fired.push_back("|");
             r.Frames(3);  // 0.4
             r.fired.push_back("|");
             // Reaches 0.6, clearly past 0.5, so rounding in the summed steps cannot decide the
             // result.
             r.Frames(2);
         },
         {"start", "|", "|", "half"}},
        {"a loop going from 0.9 to 2.1 in one frame fires 0.5 once and 0.95 twice",
         [](Rig& r) {
             r.animator->Play("Run");
             r.Add("Base.Run", Ev(0.5f, "F", "a"));
             r.Add("Base.Run", Ev(0.95f, "F", "b"));
             r.Frames(9);  // 0.9
             // Drops the "a" already fired at 0.5 in the first cycle, leaving just the long frame
             // to check.
             r.fired.clear();
             r.animator->speed = 4;
             // 0.3 seconds at speed 4 is 1.2 cycles. The points crossed are 0.95, 1.5 and 1.95,
             // yet "a" is wanted first: firing goes event by event in list order, each as often as
             // it was crossed, not by time.
             r.Frames(1, 0.3);  // 0.9 -> 2.1
         },
         {"a", "b", "b"}},
        {"each later cycle of a loop fires again",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0.25f, "F", "q"));
             // Three seconds cross 0.25, 1.25 and 2.25.
             r.Frames(30);
         },
         {"q", "q", "q"}},
        {"layer 1 events do not fire for layer 0; -1 fires on every layer",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0.05f, "F", "base-any"));
             // Idle runs on layer 0 alone, so an event tied to layer 1 has no chance to fire here;
             // "face-on-0" below is the mirror case.
             r.Add("Base.Idle", Ev(0.05f, "F", "base-on-1", 1));
             r.Add("Face.Blink", Ev(0.01f, "F", "face-on-1", 1));
             r.Add("Face.Blink", Ev(0.01f, "F", "face-on-0", 0));
             r.Frames(1);
         },
         {"base-any", "face-on-1"}},
        {"a state change fires the new state's start; replaying a non-looping state fires again",
         [](Rig& r) {
             r.Add("Base.Attack", Ev(0, "F", "swing"));
             r.Add("Base.Attack", Ev(0.5f, "F", "hit"));
             r.Frames(1);
             r.animator->Play("Attack");
             r.Frames(6);
             // Replays the state that is already current at about 0.6, so the state hash is the
             // same before and after. The handler still has to treat it as a new start and fire
             // "swing" again.
             r.animator->Play("Attack", 0, 0);
             r.Frames(1);
         },
         {"swing", "hit", "swing"}},
        {"a zero-length state is passed through and the next state starts from 0",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0, "F", "idle"));
             r.Add("Base.Pose", Ev(0, "F", "pose"));
             r.Frames(3);
             r.animator->SetTrigger("hit");  // Idle -> Pose (length 0) -> Idle
             r.Frames(1);
             // The handler did see Pose, yet "pose" is not in the wanted list: a state without
             // length fires nothing, not even its event at 0. Pose lying between the two visits to
             // Idle makes the second one a new start, hence "idle" twice.
             EXPECT_EQ(r.handler->m_layerRuntimeDictionary[0].stateNameHash, AnimatorHash("Base.Pose"));
             r.Frames(1);
             r.Frames(1);
         },
         {"idle", "idle"}},
        {"without the end-frame switch an event just before a state's end is lost when it ends",
         [](Rig& r) {
             r.animator->Play("Attack");
             // Steps of 0.15 land on 0.9 and then 1.05, so no frame sees Attack between 0.95 and
             // its end. By the next look the layer is in Idle.
             r.Add("Base.Attack", Ev(0.95f, "F", "late"));
             r.Frames(12, 0.15);  // 0.9, then 1.05: the state ends
         },
         {}},
        {"with the end-frame switch it fires in the frame the state ends",
         [](Rig& r) {
             // Same steps as the case above; with the switch on, the rest of the old state's
             // events is fired once the handler finds the state has ended.
             r.handler->isUpdateEventInStateEndFrame = true;
             r.animator->Play("Attack");
             r.Add("Base.Attack", Ev(0.95f, "F", "late"));
             r.Frames(12, 0.15);  // 0.9, then 1.05: the state ends
         },
         {"late"}},
        {"an object destroyed by a callback fires nothing more",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0, "F", "one"));
             r.Add("Base.Idle", Ev(0.01f, "F", "two"));
             r.Add("Face.Blink", Ev(0.01f, "F", "three"));
             // "two" is due in the same frame on the same layer and "three" on the other layer, so
             // the handler has to notice the destruction after a callback, before going on to the
             // next event or layer.
             r.onFire = [&r](const MsgEvent&) { Destroy(r.go.get()); };
             r.Frames(3);
         },
         {"one"}},
        {"a callback that removes the events leaves this walk whole (a copy is walked)",
         [](Rig& r) {
             r.Add("Base.Idle", Ev(0, "F", "one"));
             r.Add("Base.Idle", Ev(0.01f, "F", "two"));
             // Both events are due in the first frame. Removing the list during "one" would end or
             // break a walk over the live list; the copy still yields "two".
             r.onFire = [&r](const MsgEvent&) { r.handler->animatorEventData->Remove(AnimatorHash("Base.Idle")); };
             r.Frames(3);
         },
         {"one", "two"}},
    };
    for (auto& c : cases) {
        // A new Rig for each case, so animator time, events and dispatcher do not carry over.
        Rig r;
        c.run(r);
        EXPECT_EQ(r.fired, c.want) << c.name;
    }
}

TEST(AnimatorEventHandler, OneDriverPerAnimator) {
    Rig r;
    r.Add("Base.Idle", Ev(0.25f, "F", "q"));
    r.handler->StartEventRoutine();
    // A second start must not add a second driver, or each "q" would appear twice.
    r.handler->StartEventRoutine();
    testsupport::LogCapture log;
    auto* second = r.go->AddComponent<AnimatorEventHandler>();
    // Sharing the event data makes a second active handler visible: it would double the fired
    // events.
    second->animatorEventData = r.handler->animatorEventData;
    r.Frames(30);
    EXPECT_EQ(r.fired, (std::vector<std::string>{"q", "q", "q"}));
    EXPECT_TRUE(log.Contains("the animator has a handler already; this one stays idle"));
    // One warning for 30 frames, so the idle handler does not repeat it each frame.
    EXPECT_EQ(log.texts(LogType::Warning).size(), 1u);
    // Stopped, the per-frame check takes over without a double fire.
    r.handler->StopEventRoutine();
    r.fired.clear();
    // Time goes from 3.0 to 4.0 and crosses 3.25 once.
    r.Frames(10);
    EXPECT_EQ(r.fired, std::vector<std::string>{"q"});
}

TEST(AnimatorEventDatas, Operations) {
    AnimatorEventDatas d;
    // An unknown state gives no list at all, which differs from the empty list that
    // MakeSureEventList creates below.
    EXPECT_FALSE(d.GetEventList(1, 0));
    EXPECT_FALSE(d.RemoveEvent(1, Ev(0, "F", "x")));
    d.MakeSureEventList(1);
    // Repeating the call must neither add a second entry nor replace the first.
    d.MakeSureEventList(1);
    ASSERT_TRUE(d.m_animatorEventData);
    EXPECT_EQ(d.m_animatorEventData->size(), 1u);
    ASSERT_TRUE(d.GetEventList(1));
    EXPECT_TRUE(d.GetEventList(1)->empty());
    EXPECT_TRUE(d.AddEvent(1, Ev(0.1f, "F", "a", 0)));
    EXPECT_TRUE(d.AddEvent(1, Ev(0.2f, "F", "b", 1)));
    EXPECT_TRUE(d.AddEvent(1, Ev(0.3f, "F", "c", -1)));
    EXPECT_TRUE(d.AddEvent(2, Ev(0.3f, "F", "d")));
    // An event matches when its own layer equals the one asked for or is -1. For state 1, layer 0
    // gives a (0) and c (-1), while layer 5 gives only c. The order of adding is kept.
    struct Case {
        int hash, layer;
        std::vector<std::string> want;
    } cases[] = {{1, 0, {"a", "c"}}, {1, 1, {"b", "c"}}, {1, 5, {"c"}}, {2, 0, {"d"}}};
    for (auto& c : cases) {
        auto list = d.GetEventList(c.hash, c.layer);
        ASSERT_TRUE(list);
        std::vector<std::string> got;
        for (auto& e : *list) got.push_back(e.msgParams);
        EXPECT_EQ(got, c.want) << c.hash << "/" << c.layer;
    }
    EXPECT_FALSE(d.GetEventList(3, 0));
    EXPECT_TRUE(d.HasEventStateHash(2));
    // The event is found by its values, since this is a newly built one. The second call finds
    // nothing left to remove.
    EXPECT_TRUE(d.RemoveEvent(1, Ev(0.2f, "F", "b", 1)));
    EXPECT_FALSE(d.RemoveEvent(1, Ev(0.2f, "F", "b", 1)));
    d.Remove(2);
    EXPECT_FALSE(d.HasEventStateHash(2));
    // Duplicates: the first stays; a different time, type or parameter is not a duplicate.
    MsgEvent first = Ev(0.5f, "F", "dup");
    first.name = "first";
    MsgEvent later = first;
    MsgEvent otherType = first;
    otherType.type = GameLogic::AnimatorEventType::Effect;
    d.AddEvent(4, first);
    // A float distinct from 0.5f, so this event counts as a different time. Of the four added,
    // only `later`, a plain copy of `first`, goes, which leaves three.
    d.AddEvent(4, Ev(0.5000001f, "F", "dup"));
    d.AddEvent(4, later);
    d.AddEvent(4, otherType);
    EXPECT_TRUE(d.RemoveSameEvents());
    EXPECT_EQ(d.GetEventList(4)->size(), 3u);
    EXPECT_EQ(d.GetEventList(4)->front().name, "first");
    EXPECT_FALSE(d.RemoveSameEvents());
    // Round trip through a prefab description; states may be named by path.
    auto back = AnimatorEventDatas::FromJson(d.ToJson());
    // Compared as JSON, so the check covers whatever ToJson writes.
    EXPECT_EQ(back.ToJson(), d.ToJson());
    // Odd input is tolerated: the bare 3 is skipped, the unknown type 7 becomes Msg, and a state
    // with only a hash is still registered without any events.
    auto named = AnimatorEventDatas::FromJson(nlohmann::json::parse(
        R"([{"state": "Base.Idle", "eventList": [{"normalizedTime": 0.5, "msgFunction": "F", "msgParams": "p", "layer": 2, "type": 7}]}, 3, {"stateHash": 9}])"));
    ASSERT_TRUE(named.GetEventList(AnimatorHash("Base.Idle")));
    const auto& e = named.GetEventList(AnimatorHash("Base.Idle"))->front();
    EXPECT_EQ(e.layer, 2);
    EXPECT_EQ(e.type, GameLogic::AnimatorEventType::Msg);
    EXPECT_TRUE(named.HasEventStateHash(9));
}

namespace {
class AnimatorEventLuaTest : public luahosttest::LuaHostTest {};
}  // namespace

TEST_F(AnimatorEventLuaTest, FiredEventsCallTheNamedLuaFunctionWithTheParameter) {
    // The function sits inside a table, so the handler has to resolve the dotted name "Fx.Shake"
    // rather than look up one global.
    scripts["Main"] = "function Main() end\nFx = {}\nfunction Fx.Shake(p) hits = (hits or '') .. p .. ';' end";
    Boot();
    auto go = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Hero", "components": [
        {"type": "Animator"},
        {"type": "AnimatorEventHandler", "isUpdateEventInStateEndFrame": true,
         "animatorEventData": [{"state": "Base.Idle", "eventList": [{"normalizedTime": 0.5, "msgFunction": "Fx.Shake", "msgParams": "strong"}]}]}]})"));
    auto live = Instantiate(*go);
    std::string error;
    auto* animator = live->GetComponent<Animator>();
    // The description names no controller, so it is attached to the live copy before the first
    // step. Only Idle gets a clip, as no other state with events is played.
    animator->controller = AnimatorController::FromJson("C", nlohmann::json::parse(kController), error);
    animator->controller->BindClip("idle", Clip(1, true));
    auto* handler = live->GetComponent<AnimatorEventHandler>();
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->IsUpdateEventInStateEndFrame());
    // Two seconds are two cycles of Idle, crossing 0.5 and 1.5.
    for (int i = 0; i < 20; ++i) engine->Step(0.1);
    EXPECT_EQ(Global("hits"), "strong;strong;");
}
