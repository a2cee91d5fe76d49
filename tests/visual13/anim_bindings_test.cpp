// The animation, particle and effect classes as scripts reach them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/particles/particle_system.h"
#include "engine/scene/game_object.h"
#include "luahost/luahost_fixture.h"
#include "visual/anim/animator_event_handler.h"
#include "visual/effects/particle_scaler.h"

using namespace engine;

namespace {

// Runs Lua snippets against one live "Hero" object and checks the results as strings. The
// constructor boots the host, instantiates Hero from a JSON prefab, gives its Animator a two-state
// controller and stores the object in the Lua global `hero`. Each test then alternates between Do,
// which runs a snippet, and engine steps, which let the components act on it. Snippets keep
// components in Lua globals such as `a` and `p` that later lines read, so their order matters.
class AnimBindingsTest : public luahosttest::LuaHostTest {
protected:
    AnimBindingsTest() {
        scripts["Main"] = "function Main() end";
        Boot();
        auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Hero", "components": [
            {"type": "Animator"}, {"type": "AnimatorEventHandler"}, {"type": "ParticleSystem", "playOnAwake": false},
            {"type": "ParticleScaler"}, {"type": "FaceControl"}]})"));
        go = Instantiate(*prefab);
        // The Lua Find at the end of the constructor searches by name, so the instance is named
        // explicitly.
        go->setName("Hero");
        std::string error;
        auto* a = go->GetComponent<Animator>();
        a->controller = AnimatorController::FromJson("C", nlohmann::json::parse(R"({"parameters": [{"name": "go", "type": "trigger"}],
            "layers": [{"name": "Base", "states": [{"name": "Idle", "clip": "i"}, {"name": "Walk", "clip": "i"}],
                        "transitions": [{"from": "Idle", "to": "Walk", "conditions": [{"parameter": "go", "mode": "if"}]}]}]})"), error);
        auto clip = std::make_shared<AnimationClip>();
        // At 2 seconds, one 0.1 step moves a state by 0.05 in normalized time.
        clip->length = 2;
        clip->loop = true;
        a->controller->BindClip("i", clip);
        Do("hero = Engine.GameObject.Find('Hero') return ''");
    }
    // The result is read as a string, so a snippet run only for its effects still ends in return
    // ''.
    std::string Do(const std::string& code) { return Lua().DoStringAs<std::string>(code); }
    std::shared_ptr<GameObject> go;
};

}  // namespace

TEST_F(AnimBindingsTest, AnimatorFromScripts) {
    Do("a = hero:GetComponent('Animator') a:SetTrigger('go') return ''");
    engine->Step(0.1);
    engine->Step(0.1);
    // Walk reads 0.05, so just one of the two steps counted towards its time; the other was spent
    // leaving Idle.
    EXPECT_EQ(Do("local i = a:GetCurrentAnimatorStateInfo(0) return tostring(i:IsName('Walk')) .. ' ' .. tostring(i.fullPathHash == Engine.Animator.StringToHash('Base.Walk'))"
                 " .. ' ' .. i.length .. ' ' .. tostring(i.loop) .. ' ' .. string.format('%.2f', i.normalizedTime)"),
              "true true 2 true 0.05");
    EXPECT_EQ(Do("a:Play('Idle', 0, 0.5) return string.format('%.2f', a:GetCurrentAnimatorStateInfo(0).normalizedTime)"), "0.50");
    EXPECT_EQ(Do("a:CrossFade('Walk', 0.25) return tostring(a:IsInTransition(0)) .. ' ' .. tostring(a:GetNextAnimatorStateInfo(0):IsName('Walk'))"),
              "true true");
    EXPECT_EQ(Do("return a.layerCount .. ' ' .. a:GetLayerName(0) .. ' ' .. tostring(a:HasState(0, Engine.Animator.StringToHash('Idle')))"), "1 Base true");
    // This is the standard CRC-32 check value. It exceeds the int range, so scripts see it as a
    // negative number.
    EXPECT_EQ(Global("Engine.Animator.StringToHash('123456789')"), std::to_string(static_cast<int>(0xCBF43926u)));
}

TEST_F(AnimBindingsTest, ParticlesScalerAndEventsFromScripts) {
    // 20 a second for 0.1 seconds gives 2 particles. The refused values leave size 4 and the limit
    // of 1000 in place.
    Do("p = hero:GetComponent('ParticleSystem') p.rateOverTime = 20 p.startSize = 4 p.maxParticles = 1e12 p.startSize = -1 p:Play() return ''");
    engine->Step(0.1);
    EXPECT_EQ(Do("return p.particleCount .. ' ' .. p.startSize .. ' ' .. p.maxParticles .. ' ' .. tostring(p.isPlaying)"), "2 4 1000 true");
    EXPECT_EQ(Lines(LogType::Warning, "refused maxParticles").size(), 1u);
    EXPECT_EQ(Lines(LogType::Warning, "refused startSize").size(), 1u);
    Do("p:Stop(true) return ''");
    EXPECT_EQ(Global("p.isStopped"), "true");

    Do("s = hero:GetComponent('ParticleScaler') s.ScaleMultiplier = 2 ok = s:SetParticleScaler(0) return ''");
    EXPECT_EQ(Global("s.ScaleMultiplier"), "2");
    EXPECT_EQ(Global("ok"), "false");
    // Size 4 times multiplier 2; the refused 0 changed neither.
    EXPECT_EQ(Global("p.startSize"), "8");

    scripts.clear();
    // The parameter p of OnHit hides the global p, so the particle system stays reachable.
    Do("function OnHit(p) got = (got or '') .. p end\n"
       "h = hero:GetComponent('AnimatorEventHandler')\n"
       "local e = GameLogic.MsgEvent.New() e.normalizedTime = 0.1 e.msgFunction = 'OnHit' e.msgParams = 'x'\n"
       "h.animatorEventData:AddEvent(Engine.Animator.StringToHash('Base.Idle'), e)\n"
       "h.IsUpdateEventInStateEndFrame = true h:Init() return ''");
    // One second is half of Idle's 2 second clip, so 0.1 is crossed once and `got` holds a single
    // x.
    for (int i = 0; i < 10; ++i) engine->Step(0.1);
    EXPECT_EQ(Global("got"), "x");
    EXPECT_EQ(Global("h.IsUpdateEventInStateEndFrame"), "true");
    EXPECT_EQ(Global("h.animatorEventData:GetEventCount(Engine.Animator.StringToHash('Base.Idle'))"), "1");

    Do("f = hero:GetComponent('FaceControl') f.mouthEmotionFps = 4 f.eyeEmotionSwitch = true return ''");
    EXPECT_EQ(Global("f.mouthEmotionFps"), "4");
    EXPECT_EQ(Global("f.eyeEmotionSwitch"), "true");
}
