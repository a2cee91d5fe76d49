#include "engine/tween/tween_manager.h"

#include <utility>

#include "engine/engine.h"

namespace engine {

namespace {

thread_local int t_busy = 0;

struct Registered {
    Engine* engine;
    std::weak_ptr<TweenManager> manager;  // the engine's frame hook holds the manager
};
thread_local std::vector<Registered> t_managers;

}  // namespace

TweenBusyScope::TweenBusyScope() { ++t_busy; }
TweenBusyScope::~TweenBusyScope() { --t_busy; }
bool TweenBusyScope::Idle() { return t_busy == 0; }

TweenManager& TweenManager::Of(Engine& engine) {
    for (auto it = t_managers.begin(); it != t_managers.end(); ++it) {
        if (it->engine != &engine) continue;
        if (auto alive = it->manager.lock()) return *alive;
        t_managers.erase(it);  // an engine that died at this address
        break;
    }
    // The hook owns the manager, so the manager (and every tween) goes with the engine.
    auto manager = std::make_shared<TweenManager>(Key{}, &engine);
    engine.AddFrameHook(FramePhase::PostUpdate, [manager] { manager->Step(); });
    t_managers.push_back({&engine, manager});
    return *manager;
}

TweenManager& TweenManager::Current() {
    if (Engine* engine = Engine::Current()) return Of(*engine);
    static thread_local TweenManager unhooked(Key{}, nullptr);
    return unhooked;
}

TweenManager::~TweenManager() {
    // Teardown: no callback runs; Release breaks reference cycles through captured tweens.
    auto tweens = std::move(tweens_);
    for (auto& t : tweens) t->Release();
}

void TweenManager::Add(std::shared_ptr<Tween> tween) {
    tween->createdFrame_ = engine_ ? engine_->time().frameCount : 0;
    tweens_.push_back(std::move(tween));
}

void TweenManager::Step() {
    const TimeState& time = engine_->time();
    {
        TweenBusyScope busy;
        // Tweens created by callbacks during the step are appended and wait for the next frame.
        const size_t count = tweens_.size();
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<Tween> t = tweens_[i];
            if (t->killed_ || t->parent_) continue;
            if (t->TargetLost()) {
                t->Die();
                continue;
            }
            if (!t->playing_ || t->createdFrame_ >= time.frameCount) continue;
            t->Advance(t->ignoreTimeScale_ ? time.unscaledDeltaTime : time.deltaTime);
        }
    }
    if (TweenBusyScope::Idle()) Sweep();
}

void TweenManager::Sweep() {
    std::vector<std::shared_ptr<Tween>> dead;
    std::erase_if(tweens_, [&](const std::shared_ptr<Tween>& t) {
        if (t->killed_) dead.push_back(t);
        return t->killed_ || t->parent_;
    });
    // Dropping callbacks may run destructors of captured objects, so the list is settled first.
    for (auto& t : dead) t->Release();
}

int TweenManager::KillAll(bool complete) {
    int killed = 0;
    {
        TweenBusyScope busy;
        const size_t count = tweens_.size();
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<Tween> t = tweens_[i];
            if (t->killed_ || t->parent_) continue;
            t->Kill(complete);
            ++killed;
        }
    }
    if (!engine_ && TweenBusyScope::Idle()) Sweep();
    return killed;
}

int TweenManager::Kill(const Object* target, bool complete) {
    if (!target) return 0;
    int killed = 0;
    TweenBusyScope busy;
    const size_t count = tweens_.size();
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<Tween> t = tweens_[i];
        if (t->killed_ || t->parent_ || t->targetKey_ != target) continue;
        t->Kill(complete);
        ++killed;
    }
    return killed;
}

bool TweenManager::IsTweening(const Object* target) const {
    for (auto& t : tweens_)
        if (!t->killed_ && !t->parent_ && t->playing_ && t->targetKey_ == target && target) return true;
    return false;
}

size_t TweenManager::ActiveCount() const {
    size_t n = 0;
    for (auto& t : tweens_)
        if (!t->killed_ && !t->parent_) ++n;
    return n;
}

}  // namespace engine
