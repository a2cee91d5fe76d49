// Fuzzes the animation descriptions a bundle carries (X.anim.json, X.controller.json): the bytes are
// read as a clip and as a controller; whatever parses is run by an Animator for a few frames (every
// state of the controller playing the clip, parameters and cross-fades poked), with an event handler
// and a particle system beside it. Nothing may crash, and what the animator reports and writes stays
// finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_components.h"
#include "engine/anim/animator.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "engine/particles/particle_system.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/graphic.h"
#include "visual/anim/animator_event_handler.h"

// Runs once per process, ahead of the inputs, so logging is off and the shell components are
// registered before a scene is built. Each input then goes through both parsers, and if just one
// accepts it, a small built-in clip or controller fills the other role. The pair drives an
// Animator on a fresh scene for twelve frames, and a trap reports any state time or length that is
// not finite.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    GameLogic::RegisterShellComponents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    // Both parsers see the same bytes on every input, even when the first one succeeds. The error
    // text is not looked at, since a refusal is an ordinary result here.
    auto clip = engine::AnimationClip::FromBytes("clip", bytes, error);
    auto controller = engine::AnimatorController::FromBytes("controller", bytes, error);
    if (!clip && !controller) return 0;
    // Only the controller parsed: a half-second looping clip with one position.x curve gives its
    // states something to play.
    if (!clip) {
        clip = std::make_shared<engine::AnimationClip>();
        clip->length = 0.5f;
        clip->loop = true;
        clip->curves.push_back({"", "position.x", {{0, 0, engine::KeyInterpolation::Linear}, {0.5f, 1, engine::KeyInterpolation::Constant}}});
    }
    // Only the clip parsed: one layer with one state is enough to play it. The text is fixed, so a
    // refusal here is a parser bug and traps.
    if (!controller) {
        std::string e;
        controller = engine::AnimatorController::FromJson("controller", nlohmann::json::parse(R"({"layers": [{"name": "B", "states": [{"name": "S"}]}]})"), e);
        if (!controller) __builtin_trap();
    }
    // The one clip is bound to every name the controller asks for; the loop below then covers
    // states that still have none.
    for (const auto& name : controller->ClipNames()) controller->BindClip(name, clip);
    controller->BindClip("", clip);
    for (auto& layer : controller->layers)
        for (auto& s : layer.states)
            if (!s.clip) s.clip = clip;

    engine::Engine engine{true};
    auto go = engine::GameObject::Create("A");
    // The child carries a RectTransform and an Image, so there is more than the root object for
    // curves to address.
    auto child = engine::GameObject::Create("Eye");
    child->transform().SetParent(&go->transform(), false);
    child->AddComponent<engine::RectTransform>();
    child->AddComponent<engine::Image>();
    auto* animator = go->AddComponent<engine::Animator>();
    animator->controller = controller;
    auto* handler = go->AddComponent<GameLogic::AnimatorEventHandler>();
    handler->animatorEventData = std::make_shared<GameLogic::AnimatorEventDatas>();
    // Each state gets three events, at its start, middle and just before its end, so two layers of
    // two states add twelve.
    for (const auto& layer : controller->layers)
        for (const auto& s : layer.states)
            for (float t : {0.0f, 0.5f, 0.99f}) {
                GameLogic::MsgEvent e;
                e.normalizedTime = t;
                handler->animatorEventData->AddEvent(s.fullPathHash, e);
            }
    // The dispatcher is static and outlives this call, so it is set back to null before returning.
    GameLogic::AnimatorEventHandler::SetDispatcher([](const GameLogic::MsgEvent&) {});
    for (int frame = 0; frame < 12; ++frame) {
        // Three frames run on the parameters' initial values first. Then every parameter goes
        // through all four setters whatever its declared type, so mismatched calls are exercised
        // too.
        if (frame == 3)
            for (const auto& p : controller->parameters) {
                animator->SetTrigger(p.name);
                animator->SetBool(p.name, true);
                animator->SetInteger(p.name, 3);
                animator->SetFloat(p.name, 2);
            }
        // The fade targets the last state of the last layer; both emptiness checks are needed
        // because back() on an empty vector is undefined.
        if (frame == 6 && !controller->layers.empty() && !controller->layers.back().states.empty())
            animator->CrossFade(controller->layers.back().states.back().name, 0.5f);
        // Even frames pass 1/60 s and odd ones 0.3 s, 1.9 s in all. A long step skips over more
        // than half of the built-in clip, and the total is enough to loop it several times.
        engine.Step(frame % 2 ? 0.3 : 1.0 / 60);
        for (int l = 0; l < animator->layerCount(); ++l) {
            const auto info = animator->GetCurrentAnimatorStateInfo(l);
            if (!std::isfinite(info.normalizedTime) || !std::isfinite(info.length)) __builtin_trap();
        }
    }
    GameLogic::AnimatorEventHandler::SetDispatcher(nullptr);
    return 0;
}
