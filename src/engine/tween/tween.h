#pragma once
// Tweens: a value driven from where it is to an end value over time along an ease curve (Tweener),
// and timelines of tweens and callbacks (Sequence, sequence.h), advanced by the engine's tween step
// (tween_manager.h).
//
// Ownership: a top-level tween is owned by the tween manager of the engine that was current when it
// was created; a nested tween by its sequence. Factories hand back a reference for chaining; it stays
// valid while the tween lives and at least until the tween step after its kill. Keep shared() to hold
// a tween across frames (a killed tween stays inert: every call on it does nothing).
//
// Timeline: an optional delay (before the first play, and again after Restart or Rewind), then `loops` passes of Duration(false)
// seconds. Restart loops jump back to the start value, Yoyo loops play every second pass reversed,
// Incremental loops carry on from the previous pass's end. Playing backwards runs the timeline to its
// start and stops there: paused, not complete, not killed. A tween of zero duration has one pass.
//
// Callbacks run on the main thread, inside the tween step or inside the call that moved the tween:
//   OnStart        once, the first time the tween moves (after its delay), before its first value
//   OnUpdate       after every move
//   OnStepComplete each time a pass ends: forwards at its end, backwards at its start
//   OnComplete     when the last pass ends playing forwards (never with infinite loops)
//   OnRewind       when the tween arrives at its start playing backwards or through Rewind
//   OnKill         once, when the tween dies (Kill, auto-kill after completion, lost target)
// Creating, killing and controlling any tween from inside a callback is safe. A callback that throws
// is logged and the tween carries on; a getter or setter that throws kills its tween.
//
// Targets: a tween with a target dies as soon as the target is destroyed, silently (no completion, no
// log; OnKill still runs) and its getter and setter are never called again. Set one on every tween
// whose getter or setter touches an engine object; the shortcuts (shortcuts.h) do.
//
// Thread rule: main thread only.
#include <functional>
#include <memory>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/tween/ease.h"

namespace engine {

enum class LoopType : int { Restart = 0, Yoyo = 1, Incremental = 2 };
// Scripts pass loop modes as integers; an unknown id yields Restart.
LoopType LoopTypeFromId(int id);

class Tweener;
class Sequence;
class TweenManager;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    using Callback = std::function<void()>;
    // Time comparisons allow this much, so 60 steps of 1/60 s make one second.
    static constexpr double kTimeEpsilon = 1e-9;

    // Tweeners over a getter and a setter. The start value is read when the tween starts (after its
    // delay), not when it is created. Tweeners ease with kDefaultEase until SetEase.
    static Tweener& To(std::function<float()> getter, std::function<void(float)> setter, float endValue, double duration);
    static Tweener& To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 endValue, double duration);
    static Tweener& To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 endValue, double duration);
    static Tweener& To(std::function<Color()> getter, std::function<void(Color)> setter, Color endValue, double duration);
    // Shakes around the start value: `vibrato` swings per second in random directions (each turned
    // about 180 degrees +- `randomness` degrees from the last) of up to `strength` per axis, shrinking
    // to nothing when `fadeOut`; ends exactly on the start value. Eases linearly until SetEase.
    static Tweener& Shake(std::function<Vector3()> getter, std::function<void(Vector3)> setter, double duration,
                          Vector3 strength, int vibrato = 10, float randomness = 90, bool fadeOut = true);

    virtual ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // ---- settings. SetDelay and SetLoops count only before the tween starts or is nested; SetAutoKill
    // not on a nested tween (those never auto-kill).
    Tween& SetEase(Ease ease);
    Tween& SetEase(int easeId);
    Tween& SetDelay(double seconds);
    // -1 loops forever; 0 counts as 1. Incremental on a sequence plays as Restart.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetLoops(int loops, int loopTypeId) { return SetLoops(loops, LoopTypeFromId(loopTypeId)); }
    // true: advance by the unscaled frame time (keeps running while Time.timeScale is 0).
    Tween& SetUpdate(bool ignoreTimeScale);
    // true (the default): the tween is killed when it completes.
    Tween& SetAutoKill(bool autoKill);
    // The tween dies with this object. A raw pointer must be an engine object (owned by the scene or
    // an asset owner); none clears the target. A Ref that already reads as none kills the tween at its
    // next step.
    Tween& SetTarget(Object* target);
    Tween& SetTarget(const Ref<Object>& target);
    Tween& OnStart(Callback fn);
    Tween& OnUpdate(Callback fn);
    Tween& OnStepComplete(Callback fn);
    Tween& OnComplete(Callback fn);
    Tween& OnRewind(Callback fn);
    Tween& OnKill(Callback fn);

    // ---- control. Every call does nothing on a killed tween or a nested one (control its sequence).
    void Play();
    void Pause();
    void TogglePause();
    void PlayForward();
    void PlayBackwards();
    void Flip();  // reverses the direction, playing or not
    void Restart(bool includeDelay = true);
    // Back to the start values, paused. OnRewind runs when the tween was not at its start.
    void Rewind(bool includeDelay = true);
    // To the end (skips the delay), then auto-kill. Nothing for infinite loops. `withCallbacks`:
    // callbacks nested in a sequence and OnStepComplete run for the skipped part.
    void Complete(bool withCallbacks = false);
    // Jumps to `time` on the looped timeline (delay excluded, delay skipped) without nested callbacks;
    // paused unless `andPlay`. Reaching the end completes the tween.
    void Goto(double time, bool andPlay = false);
    // `complete`: Complete() first (OnComplete runs; not for infinite loops).
    void Kill(bool complete = false);

    // ---- state
    bool IsActive() const { return !killed_; }
    bool IsPlaying() const { return playing_ && !killed_; }
    bool IsComplete() const { return complete_; }
    bool IsBackwards() const { return backwards_; }
    bool IsNested() const { return parent_ != nullptr; }
    // Seconds into the looped timeline (delay excluded), or into the current pass.
    double Elapsed(bool includeLoops = true) const;
    // All passes (infinity with infinite loops), or one pass. The delay is not included.
    double Duration(bool includeLoops = true) const;
    int CompletedLoops() const;
    double delay() const { return delay_; }
    int loops() const { return loops_; }
    LoopType loopType() const { return loopType_; }
    Ease ease() const { return ease_; }
    // The target, or none once it is destroyed.
    Object* target() const { return target_.get(); }
    std::shared_ptr<Tween> shared() { return shared_from_this(); }

protected:
    Tween() = default;

    // Update: everything runs. Jump: the tween's own callbacks, but no step callbacks and nothing
    // nested. Silent: nothing at all (nested tweens being rewound by a restarting loop).
    enum class Mode { Update, Jump, Silent };

    // Reads start values; false when the tween died doing so.
    virtual bool Startup() = 0;
    // Shows pass `loop` moving from `from` to `to` (seconds into the pass, already mirrored for yoyo
    // passes). `includeFrom`: things sitting exactly at `from` count as reached.
    virtual void Apply(long loop, double from, double to, bool backward, Mode mode, bool includeFrom) = 0;
    // A restart loop jumped back to the start of a pass (or, backwards, to its end).
    virtual void JumpPass(bool backward) {}
    virtual void KillNested() {}
    // Marks the tween dead and drops callbacks, getter, setter and nested tweens (reference cycles
    // through captures end here). No callback runs.
    virtual void Release();

    bool TargetLost() const { return hasTarget_ && !target_.get(); }
    // Kills without completing.
    void Die();
    void Fire(const Callback& fn);
    // The tween's own time step; direction from `backward` only decides zero-length moves.
    void MoveTo(double to, Mode mode, bool backward);

    double duration_ = 0;
    Ease ease_ = Ease::Unset;
    LoopType loopType_ = LoopType::Restart;
    bool killed_ = false;
    bool started_ = false;

private:
    friend class Sequence;
    friend class TweenManager;

    double TotalDuration() const;
    long PassAt(double at, bool backward) const;
    void ApplyPass(long loop, double from, double to, bool backward, Mode mode, bool includeFrom);
    void MoveZeroLength(Mode mode, bool backward);
    void Advance(double dt);
    void AfterMove();
    bool Controllable() const { return !killed_ && !parent_; }

    int loops_ = 1;
    double delay_ = 0;
    double delayElapsed_ = 0;
    bool delayDone_ = true;
    double elapsed_ = 0;
    bool moved_ = false;
    unsigned moveSerial_ = 0;
    bool lastBackward_ = false;  // direction of the last move: tells passing a pass edge from turning on it
    bool playing_ = true;
    bool backwards_ = false;
    bool complete_ = false;
    bool autoKill_ = true;
    bool ignoreTimeScale_ = false;
    bool hasTarget_ = false;
    Ref<Object> target_;
    const Object* targetKey_ = nullptr;  // identity for Kill(target); never dereferenced
    Tween* parent_ = nullptr;            // the owning sequence, when nested
    long long createdFrame_ = 0;
    Callback onStart_, onUpdate_, onStepComplete_, onComplete_, onRewind_, onKill_;
};

// The settings again, returning the concrete type so chains keep their type
// (`Sequence::Create().SetLoops(-1).Append(...)`).
template <class Self>
class TweenSettings : public Tween {
public:
    Self& SetEase(Ease ease) { Tween::SetEase(ease); return self(); }
    Self& SetEase(int easeId) { Tween::SetEase(easeId); return self(); }
    Self& SetDelay(double seconds) { Tween::SetDelay(seconds); return self(); }
    Self& SetLoops(int loops, LoopType type = LoopType::Restart) { Tween::SetLoops(loops, type); return self(); }
    Self& SetLoops(int loops, int loopTypeId) { Tween::SetLoops(loops, loopTypeId); return self(); }
    Self& SetUpdate(bool ignoreTimeScale) { Tween::SetUpdate(ignoreTimeScale); return self(); }
    Self& SetAutoKill(bool autoKill) { Tween::SetAutoKill(autoKill); return self(); }
    Self& SetTarget(Object* target) { Tween::SetTarget(target); return self(); }
    Self& SetTarget(const Ref<Object>& target) { Tween::SetTarget(target); return self(); }
    Self& OnStart(Callback fn) { Tween::OnStart(std::move(fn)); return self(); }
    Self& OnUpdate(Callback fn) { Tween::OnUpdate(std::move(fn)); return self(); }
    Self& OnStepComplete(Callback fn) { Tween::OnStepComplete(std::move(fn)); return self(); }
    Self& OnComplete(Callback fn) { Tween::OnComplete(std::move(fn)); return self(); }
    Self& OnRewind(Callback fn) { Tween::OnRewind(std::move(fn)); return self(); }
    Self& OnKill(Callback fn) { Tween::OnKill(std::move(fn)); return self(); }
    std::shared_ptr<Self> shared() { return std::static_pointer_cast<Self>(shared_from_this()); }

protected:
    TweenSettings() = default;

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// A tween of one value. The value type stays inside tween.cpp.
class Tweener : public TweenSettings<Tweener> {
public:
    // Starts from `endValue` (or current + endValue when `relative`) and ends on the current value.
    // The from value is written at once (unless the target is already gone).
    Tweener& From(bool relative = false);
    // The end value is an offset from the start value.
    Tweener& SetRelative(bool relative = true);

protected:
    Tweener() = default;
    virtual void ApplyFrom(bool relative) = 0;
    bool relative_ = false;
    bool fromApplied_ = false;
};

}  // namespace engine
