#pragma once
// The tween step. One manager per engine, installed on the engine's post-update frame hook the first
// time a tween is created under that engine; it owns the engine's top-level tweens.
//
// Frame rule: a tween created during frame N (or between frames N and N+1) first advances in frame
// N+1's tween step, by that frame's Time.deltaTime (unscaled with SetUpdate(true)). A 1 s tween
// created at game time t therefore completes in the first frame whose time is >= t + 1, within
// Tween::kTimeEpsilon (60 steps of 1/60 s make one second). Completion callbacks run inside the
// post-update phase, after every component's Update and before timers and routines.
//
// Killed tweens are dropped at the end of the tween step. The engine's teardown frees the remaining
// tweens without running any of their callbacks.
//
// Thread rule: main thread only.
#include <memory>
#include <vector>

#include "engine/tween/tween.h"

namespace engine {

class Engine;

class TweenManager {
public:
    // The manager of `engine`, created (and hooked into its frame) on first use.
    static TweenManager& Of(Engine& engine);
    // The manager of the current engine. Without one: a manager that never steps, whose tweens move
    // only through Goto / Complete and are dropped by KillAll.
    static TweenManager& Current();

    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // Top-level tweens only (a nested tween goes with its sequence). Both return how many were killed.
    int KillAll(bool complete = false);
    int Kill(const Object* target, bool complete = false);
    bool IsTweening(const Object* target) const;
    // Live top-level tweens, playing or not.
    size_t ActiveCount() const;

    // Internal: takes ownership of a new top-level tween.
    void Add(std::shared_ptr<Tween> tween);

private:
    struct Key { explicit Key() = default; };

public:
    TweenManager(Key, Engine* engine) : engine_(engine) {}

private:
    void Step();
    void Sweep();

    Engine* engine_;
    std::vector<std::shared_ptr<Tween>> tweens_;
};

// Internal: held while tween code runs. Killed tweens are only freed when none is held, because a
// callback of theirs may be on the stack.
class TweenBusyScope {
public:
    TweenBusyScope();
    ~TweenBusyScope();
    TweenBusyScope(const TweenBusyScope&) = delete;
    TweenBusyScope& operator=(const TweenBusyScope&) = delete;
    static bool Idle();
};

}  // namespace engine
