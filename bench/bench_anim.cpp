// Animation and particle costs per frame.
//
//   BM_AnimatorEventChecks/500   the event handlers' checks of one 60 fps frame on 500 animators
//                                (two layers each, four events per state; target: under 0.2 ms)
//   BM_AnimatorAdvance/500       advancing and sampling the same 500 animators (one curve each)
//   BM_ParticleSimulate/1000     one frame of a system holding 1000 particles
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/scene/game_object.h"
#include "visual/anim/animator_event_handler.h"

using namespace engine;
using GameLogic::AnimatorEventHandler;

namespace {

struct Crowd {
    Engine engine{true};
    std::vector<std::shared_ptr<GameObject>> objects;
    std::vector<Animator*> animators;
    std::vector<AnimatorEventHandler*> handlers;
    long long fired = 0;

    explicit Crowd(int n) {
        std::string error;
        auto controller = AnimatorController::FromJson("C", nlohmann::json::parse(R"({"layers": [
            {"name": "Base", "states": [{"name": "Idle", "clip": "c"}]},
            {"name": "Face", "states": [{"name": "Blink", "clip": "c"}]}]})"), error);
        auto clip = std::make_shared<AnimationClip>();
        clip->length = 1;
        clip->loop = true;
        clip->curves.push_back({"", "position.x", {{0, 0, KeyInterpolation::Linear}, {1, 1, KeyInterpolation::Linear}}});
        controller->BindClip("c", clip);
        auto data = std::make_shared<GameLogic::AnimatorEventDatas>();
        for (const char* state : {"Base.Idle", "Face.Blink"})
            for (float t : {0.1f, 0.35f, 0.6f, 0.85f}) {
                GameLogic::MsgEvent e;
                e.normalizedTime = t;
                e.msgFunction = "OnEvent";
                data->AddEvent(AnimatorHash(state), e);
            }
        AnimatorEventHandler::SetDispatcher([this](const GameLogic::MsgEvent&) { ++fired; });
        for (int i = 0; i < n; ++i) {
            auto go = GameObject::Create("A" + std::to_string(i));
            auto* a = go->AddComponent<Animator>();
            a->controller = controller;
            auto* h = go->AddComponent<AnimatorEventHandler>();
            h->animatorEventData = data;
            animators.push_back(a);
            handlers.push_back(h);
            objects.push_back(go);
        }
        engine.Step(1.0 / 60);  // starts them; the frame time stays 1/60 s
    }
    ~Crowd() { AnimatorEventHandler::SetDispatcher(nullptr); }
};

void BM_AnimatorEventChecks(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The animators move on by one frame (outside the measured part would need a pause per
        // frame, which costs more than the work); BM_AnimatorAdvance gives their share alone.
        for (Animator* a : crowd.animators) a->Advance(1.0 / 60);
        for (AnimatorEventHandler* h : crowd.handlers) h->UpdateAllLayers();
    }
    state.counters["events/frame"] = benchmark::Counter(static_cast<double>(crowd.fired) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AnimatorEventChecks)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_AnimatorAdvance(benchmark::State& state) {
    Crowd crowd(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (Animator* a : crowd.animators) a->Advance(1.0 / 60);
}
BENCHMARK(BM_AnimatorAdvance)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_ParticleSimulate(benchmark::State& state) {
    Engine engine{true};
    auto go = GameObject::Create("Fx");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->setMaxParticles(static_cast<int>(state.range(0)));
    ps->setRateOverTime(static_cast<float>(state.range(0)));
    ps->setStartLifetime(1000);
    for (int i = 0; i < 70; ++i) ps->Simulate(1.0 / 60);
    for (auto _ : state) ps->Simulate(1.0 / 60);
    state.counters["particles"] = ps->particleCount();
}
BENCHMARK(BM_ParticleSimulate)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
