/*
 * Moves tweens through time: values between two ends, shakes around a start value, and the
 * stepping that sequences share. A step enters at Advance, which uses up the delay, calls MoveTo
 * and lets AfterMove pause or kill. MoveTo starts the tween on its first move, cuts the way into
 * passes and sends them through ApplyPass to the type's own Apply. elapsed_ counts time over all
 * passes without the delay, and moveSerial_ tells a running move that a callback has moved the
 * tween again.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "engine/tween/tween_manager.h"

namespace engine {

namespace {
constexpr long kMaxWalkedPasses = 1000;
}  // namespace

namespace {

constexpr double kEps = Tween::kTimeEpsilon;

// a + b * f, per value type.
float Along(float a, float b, double f) { return a + b * static_cast<float>(f); }
Vector2 Along(Vector2 a, Vector2 b, double f) { return {Along(a.x, b.x, f), Along(a.y, b.y, f)}; }
Vector3 Along(Vector3 a, Vector3 b, double f) { return {Along(a.x, b.x, f), Along(a.y, b.y, f), Along(a.z, b.z, f)}; }
Color Along(Color a, Color b, double f) { return {Along(a.r, b.r, f), Along(a.g, b.g, f), Along(a.b, b.b, f), Along(a.a, b.a, f)}; }

// Call this only inside a catch block: the bare throw raises the current exception again to learn
// its type, and with no exception in flight it would end the program.
void LogFailure(const char* what) {
    try {
        throw;
    } catch (const std::exception& ex) {
        Debug::LogException(std::string("Tween ") + what + " failed: " + ex.what());
    } catch (...) {
        Debug::LogException(std::string("Tween ") + what + " failed");
    }
}

// Reads and writes through the tween's getter and setter, never once the target is gone; a getter or
// setter that throws kills the tween.
template <class T>
class Accessors {
public:
    Accessors(std::function<T()> getter, std::function<void(T)> setter) : getter_(std::move(getter)), setter_(std::move(setter)) {}
    template <class Owner>
    bool Read(Owner& owner, T& out) {
        if (!getter_ || !owner.Usable()) return false;
        try {
            out = getter_();
            return true;
        } catch (...) {
            LogFailure("getter");
            owner.Fail();
            return false;
        }
    }
    template <class Owner>
    void Write(Owner& owner, const T& value) {
        if (!setter_ || !owner.Usable()) return;
        try {
            setter_(value);
        } catch (...) {
            LogFailure("setter");
            owner.Fail();
        }
    }
    // Dropping the functions also frees whatever they captured.
    void Release() { getter_ = nullptr; setter_ = nullptr; }

private:
    std::function<T()> getter_;
    std::function<void(T)> setter_;
};

// The tweeners that read and write through Accessors: what the accessors ask of their owner.
class AccessedTweener : public Tweener {
public:
    // False (and the tween dead) once the target is destroyed.
    bool Usable() {
        if (killed_) return false;
        if (TargetLost()) { Die(); return false; }
        return true;
    }
    void Fail() { Die(); }
};

// Interpolates between start_ and end_. endValue_ is what the caller passed: the end, an offset
// when relative, or the start once From has been applied.
template <class T>
class ValueTweener final : public AccessedTweener {
public:
    ValueTweener(std::function<T()> getter, std::function<void(T)> setter, T endValue, double duration)
        : io_(std::move(getter), std::move(setter)), endValue_(endValue) {
        // With 0.0 as the first argument, std::max turns a NaN duration into 0 as well.
        duration_ = std::max(0.0, duration);
    }


private:
    bool Startup() override {
        // The start is read at the first move, not at creation, so the tween begins from the value
        // found then. After From both ends are already set. A relative tween with start 5 and
        // value 3 ends at 8.
        if (!fromApplied_) {
            if (!io_.Read(*this, start_)) return false;
            end_ = relative_ ? Along(start_, endValue_, 1) : endValue_;
        }
        // A factor of -1 makes this end minus start for every value type.
        change_ = Along(end_, start_, -1);
        return true;
    }
    // Swaps the roles: the current value becomes the end, and the start is written at once. With a
    // current value of 10 and a given value of 2 it runs from 2 to 10, or from 12 to 10 when
    // relative.
    void ApplyFrom(bool relative) override {
        T current{};
        if (!io_.Read(*this, current)) return;
        start_ = relative ? Along(current, endValue_, 1) : endValue_;
        end_ = current;
        fromApplied_ = true;
        io_.Write(*this, start_);
    }
    void Apply(long loop, double, double to, bool backward, Mode, bool) override {
        // Only the target time counts, not the way there, so jumps need no steps between. A
        // zero-length tween has no fraction and takes the end its direction points to.
        const double f = duration_ > 0 ? EaseValue(ease_, to / duration_) : (backward ? 0.0 : 1.0);
        // Incremental loops add one full change per finished pass: start 0, change 10, pass 2 at
        // half way gives 25.
        const double passes = loopType_ == LoopType::Incremental ? static_cast<double>(loop) : 0.0;
        // The ends are written exactly, not recomputed through the change.
        T value = passes == 0 && f == 1 ? end_ : passes == 0 && f == 0 ? start_ : Along(start_, change_, passes + f);
        io_.Write(*this, value);
    }
    void Release() override {
        io_.Release();
        Tweener::Release();
    }

    Accessors<T> io_;
    T endValue_;
    T start_{}, end_{}, change_{};
};

// Moves a value through random offsets that are drawn once in Startup, so loops and backward play
// retrace the same path.
class ShakeTweener final : public AccessedTweener {
public:
    ShakeTweener(std::function<Vector3()> getter, std::function<void(Vector3)> setter, double duration, Vector3 strength,
                 int vibrato, float randomness, bool fadeOut)
        : io_(std::move(getter), std::move(setter)), strength_(strength), vibrato_(std::max(1, vibrato)),
          randomness_(std::clamp(randomness, 0.0f, 180.0f)), fadeOut_(fadeOut) {
        duration_ = std::max(0.0, duration);
        ease_ = Ease::Linear;
    }


private:
    bool Startup() override {
        if (!io_.Read(*this, start_)) return false;
        // The generator is shared by the shakes of a thread and has a fixed seed, so shakes
        // started in the same order repeat from run to run.
        static thread_local std::minstd_rand rng(0x5eed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Scripts choose both numbers: the swing count is capped (far above what any frame rate can
        // show) so a long or fast shake neither allocates without bound nor overflows the int.
        constexpr double kMaxPoints = 1 << 16;
        // A vibrato of 10 over 0.5 s gives 5 points: four swings and the rest point. The minimum
        // of 2 keeps one swing and keeps the divisor count - 1 below from being zero.
        const int count = std::max(2, static_cast<int>(std::min(static_cast<double>(vibrato_) * duration_, kMaxPoints)));
        constexpr float kDeg = 3.14159265f / 180.0f;
        float angle = unit(rng) * 360.0f;
        points_.clear();
        for (int i = 0; i < count - 1; ++i) {
            // With 5 points the fading swings have the strengths 1, 0.75, 0.5 and 0.25.
            const float scale = fadeOut_ ? static_cast<float>(count - 1 - i) / static_cast<float>(count - 1) : 1.0f;
            const float z = (i % 2 == 0 ? 1.0f : -1.0f) * (0.5f + 0.5f * unit(rng));
            points_.push_back({std::cos(angle * kDeg) * strength_.x * scale, std::sin(angle * kDeg) * strength_.y * scale,
                               z * strength_.z * scale});
            // Half a turn sends the next swing to the opposite side, and randomness widens that
            // both ways: 90 gives turns between 90 and 270 degrees.
            angle += 180.0f + (unit(rng) * 2.0f - 1.0f) * randomness_;
        }
        points_.push_back({});  // back to rest
        return true;
    }
    void ApplyFrom(bool) override {}  // a shake has no from value
    void Apply(long, double, double to, bool backward, Mode, bool) override {
        double f = duration_ > 0 ? EaseValue(ease_, to / duration_) : (backward ? 0.0 : 1.0);
        f = std::clamp(f, 0.0, 1.0);
        Vector3 offset;
        // At both ends the offset stays zero, so the value rests exactly on its start.
        if (f > 0 && f < 1) {
            const double at = f * static_cast<double>(points_.size());
            // With 5 points and f = 0.5, at is 2.5: half way from points_[1] to points_[2]. The
            // min keeps the index inside the list should the product round up to its size.
            const size_t index = std::min(points_.size() - 1, static_cast<size_t>(at));
            const Vector3 from = index == 0 ? Vector3{} : points_[index - 1];
            offset = Along(from, points_[index] - from, at - static_cast<double>(index));
        }
        io_.Write(*this, start_ + offset);
    }
    void Release() override {
        io_.Release();
        Tweener::Release();
    }

    Accessors<Vector3> io_;
    Vector3 strength_;
    int vibrato_;
    float randomness_;
    bool fadeOut_;
    Vector3 start_;
    std::vector<Vector3> points_;
};

// The manager takes over the pointer and callers get a plain reference, so the reference is made
// before the pointer is moved away.
template <class T>
Tweener& MakeTweener(std::function<T()> getter, std::function<void(T)> setter, T endValue, double duration) {
    auto tween = std::make_shared<ValueTweener<T>>(std::move(getter), std::move(setter), endValue, duration);
    Tweener& ref = *tween;
    TweenManager::Current().Add(std::move(tween));
    return ref;
}

}  // namespace

LoopType LoopTypeFromId(int id) {
    return id == 1 ? LoopType::Yoyo : id == 2 ? LoopType::Incremental : LoopType::Restart;
}

// ---------------------------------------------------------------- factories

Tweener& Tween::To(std::function<float()> getter, std::function<void(float)> setter, float endValue, double duration) {
    return MakeTweener<float>(std::move(getter), std::move(setter), endValue, duration);
}
Tweener& Tween::To(std::function<Vector2()> getter, std::function<void(Vector2)> setter, Vector2 endValue, double duration) {
    return MakeTweener<Vector2>(std::move(getter), std::move(setter), endValue, duration);
}
Tweener& Tween::To(std::function<Vector3()> getter, std::function<void(Vector3)> setter, Vector3 endValue, double duration) {
    return MakeTweener<Vector3>(std::move(getter), std::move(setter), endValue, duration);
}
Tweener& Tween::To(std::function<Color()> getter, std::function<void(Color)> setter, Color endValue, double duration) {
    return MakeTweener<Color>(std::move(getter), std::move(setter), endValue, duration);
}

Tweener& Tween::Shake(std::function<Vector3()> getter, std::function<void(Vector3)> setter, double duration, Vector3 strength,
                      int vibrato, float randomness, bool fadeOut) {
    auto tween = std::make_shared<ShakeTweener>(std::move(getter), std::move(setter), duration, strength, vibrato, randomness, fadeOut);
    Tweener& ref = *tween;
    TweenManager::Current().Add(std::move(tween));
    return ref;
}

Tween::~Tween() = default;

// ---------------------------------------------------------------- settings

Tween& Tween::SetEase(Ease ease) {
    // Unlike delay and loops, the ease can be changed while the tween runs; the next step then
    // lands on the new curve.
    if (!killed_) ease_ = ease;
    return *this;
}

Tween& Tween::SetEase(int easeId) { return SetEase(EaseFromId(easeId)); }

Tween& Tween::SetDelay(double seconds) {
    // Once nested, the delay is already part of the item's start in the sequence, so a new one
    // would be counted twice.
    if (killed_ || started_ || parent_) return *this;
    delay_ = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    delayElapsed_ = 0;
    delayDone_ = delay_ <= 0;
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    // Elapsed time and a parent's item end are measured against the loop count, so it is fixed
    // from the start or from nesting. Below, any negative count is stored as -1 for endless, and 0
    // counts as one pass.
    if (killed_ || started_ || parent_) return *this;
    loops_ = loops < 0 ? -1 : loops == 0 ? 1 : loops;
    loopType_ = type;
    return *this;
}

Tween& Tween::SetUpdate(bool ignoreTimeScale) {
    ignoreTimeScale_ = ignoreTimeScale;
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    if (!parent_) autoKill_ = autoKill;
    return *this;
}

Tween& Tween::SetTarget(Object* target) {
    if (killed_) return *this;
    // A null pointer unties the tween from any target, whereas the Ref overload counts even an
    // empty reference as a target.
    hasTarget_ = target != nullptr;
    target_ = Ref<Object>::FromRaw(target);
    targetKey_ = target;
    return *this;
}

Tween& Tween::SetTarget(const Ref<Object>& target) {
    if (killed_) return *this;
    hasTarget_ = true;
    target_ = target;
    targetKey_ = target.get();
    return *this;
}

Tween& Tween::OnStart(Callback fn) { if (!killed_) onStart_ = std::move(fn); return *this; }
Tween& Tween::OnUpdate(Callback fn) { if (!killed_) onUpdate_ = std::move(fn); return *this; }
Tween& Tween::OnStepComplete(Callback fn) { if (!killed_) onStepComplete_ = std::move(fn); return *this; }
Tween& Tween::OnComplete(Callback fn) { if (!killed_) onComplete_ = std::move(fn); return *this; }
Tween& Tween::OnRewind(Callback fn) { if (!killed_) onRewind_ = std::move(fn); return *this; }
Tween& Tween::OnKill(Callback fn) { if (!killed_) onKill_ = std::move(fn); return *this; }

Tweener& Tweener::From(bool relative) {
    if (killed_ || started_ || fromApplied_) return *this;
    TweenBusyScope busy;
    // The getter and setter run caller code that may drop the other owners of this tween; the
    // local pointer keeps it alive until the method returns. The control methods below do the
    // same.
    auto keep = shared_from_this();
    ApplyFrom(relative);
    return *this;
}

Tweener& Tweener::SetRelative(bool relative) {
    if (!started_) relative_ = relative;
    return *this;
}

// ---------------------------------------------------------------- control

void Tween::Play() { if (Controllable()) playing_ = true; }
void Tween::Pause() { if (Controllable()) playing_ = false; }
void Tween::TogglePause() { if (Controllable()) playing_ = !playing_; }

void Tween::PlayForward() {
    if (!Controllable()) return;
    backwards_ = false;
    playing_ = true;
}

void Tween::PlayBackwards() {
    if (!Controllable()) return;
    backwards_ = true;
    playing_ = true;
}

void Tween::Flip() { if (Controllable()) backwards_ = !backwards_; }

void Tween::Rewind(bool includeDelay) {
    if (!Controllable()) return;
    TweenBusyScope busy;
    auto keep = shared_from_this();
    playing_ = false;
    backwards_ = false;
    // A tween that has not started is left alone, since MoveTo would start it. Jump can fire
    // onUpdate_ and onRewind_ but no onStepComplete_.
    if (started_) MoveTo(0, Mode::Jump, true);
    if (includeDelay && delay_ > 0) {
        delayDone_ = false;
        delayElapsed_ = 0;
    }
}

void Tween::Restart(bool includeDelay) {
    if (!Controllable()) return;
    TweenBusyScope busy;
    auto keep = shared_from_this();
    Rewind(includeDelay);
    // Callbacks run by Rewind may have killed the tween or turned it round, so the state is
    // checked and the direction set again.
    if (killed_) return;
    backwards_ = false;
    playing_ = true;
}

void Tween::Complete(bool withCallbacks) {
    // Endless loops have no end to jump to, so the call does nothing.
    if (!Controllable() || !std::isfinite(TotalDuration())) return;
    TweenBusyScope busy;
    auto keep = shared_from_this();
    delayDone_ = true;
    MoveTo(TotalDuration(), withCallbacks ? Mode::Update : Mode::Jump, false);
    if (killed_) return;
    playing_ = false;
    if (autoKill_) Die();
}

void Tween::Goto(double time, bool andPlay) {
    if (!Controllable() || !std::isfinite(time)) return;
    TweenBusyScope busy;
    auto keep = shared_from_this();
    delayDone_ = true;
    // The direction passed here matters only for a zero-length tween; otherwise MoveTo works it
    // out from the times.
    MoveTo(time, Mode::Jump, time < elapsed_);
    if (killed_) return;
    playing_ = andPlay;
    // Landing on the end overrides andPlay, as there is nothing left to play.
    if (complete_) {
        playing_ = false;
        if (autoKill_) Die();
    }
}

void Tween::Kill(bool complete) {
    if (!Controllable()) return;
    TweenBusyScope busy;
    auto keep = shared_from_this();
    if (complete) Complete(false);
    // Complete may already have killed an auto-kill tween; Die then returns at once, so onKill_
    // runs only once.
    Die();
}

void Tween::Die() {
    if (killed_) return;
    // Set before any callback runs, so a Kill from inside one finds the tween already dead. Nested
    // tweens die first, then this one's onKill_ runs.
    killed_ = true;
    playing_ = false;
    KillNested();
    Fire(onKill_);
}

// Runs no callbacks, unlike Die, but drops them, so a callback that holds a pointer to its own
// tween stops keeping it alive.
void Tween::Release() {
    killed_ = true;
    playing_ = false;
    onStart_ = onUpdate_ = onStepComplete_ = onComplete_ = onRewind_ = onKill_ = nullptr;
}

// A callback that throws is logged and the tween plays on, whereas a throwing getter or setter
// kills it.
void Tween::Fire(const Callback& fn) {
    if (!fn) return;
    Callback call = fn;  // the callback may replace itself or kill its tween
    try {
        call();
    } catch (...) {
        LogFailure("callback");
    }
}

// ---------------------------------------------------------------- state

double Tween::TotalDuration() const {
    // Tested first, so a zero-length tween has a finite total even with endless loops and can be
    // completed.
    if (duration_ <= 0) return 0;
    return loops_ < 0 ? std::numeric_limits<double>::infinity() : duration_ * loops_;
}

double Tween::Duration(bool includeLoops) const { return includeLoops ? TotalDuration() : duration_; }

double Tween::Elapsed(bool includeLoops) const {
    if (includeLoops || duration_ <= 0) return elapsed_;
    if (elapsed_ >= TotalDuration()) return duration_;
    // Time within the current pass: with three passes of 2 s, 5 gives 1 and 4 gives 0, while 6 is
    // the end and was answered above with 2. A time just short of an edge counts as on it, and the
    // max removes the tiny negative rest.
    return std::max(0.0, elapsed_ - std::floor((elapsed_ + kEps) / duration_) * duration_);
}

int Tween::CompletedLoops() const {
    if (duration_ <= 0) return complete_ ? 1 : 0;
    const double passes = std::floor((elapsed_ + kEps) / duration_);
    return static_cast<int>(loops_ < 0 ? passes : std::min<double>(passes, loops_));
}

// ---------------------------------------------------------------- stepping

long Tween::PassAt(double at, bool backward) const {
    // On a boundary, moving forwards leaves from the next pass and backwards from the previous one.
    const double q = at / duration_;
    const double r = std::round(q);
    // With passes of 2 s, time 4 lies in pass 2 going forwards and pass 1 going backwards; time 5
    // is pass 2 either way. The clamps below keep the very end in the last pass and the very start
    // in pass 0.
    long pass = std::abs(at - r * duration_) <= kEps ? static_cast<long>(r) - (backward ? 1 : 0) : static_cast<long>(std::floor(q));
    if (loops_ > 0) pass = std::min<long>(pass, loops_ - 1);
    return std::max<long>(pass, 0);
}

void Tween::ApplyPass(long loop, double from, double to, bool backward, Mode mode, bool includeFrom) {
    const double d = duration_;
    from = std::clamp(from, 0.0, d);
    to = std::clamp(to, 0.0, d);
    // Odd yoyo passes run mirrored: with a duration of 2, moving from 0.5 to 1.5 is applied as 1.5
    // to 0.5 with the direction turned.
    if (loopType_ == LoopType::Yoyo && loop % 2 == 1) {
        from = d - from;
        to = d - to;
        backward = !backward;
    }
    Apply(loop, from, to, backward, mode, includeFrom);
}

// Takes a time over all passes. Update fires every progress callback, Jump leaves out
// onStepComplete_ and Silent fires none of them; onKill_ can still run in each mode, because a
// lost target ends in Die.
void Tween::MoveTo(double to, Mode mode, bool backward) {
    if (killed_) return;
    if (TargetLost()) { Die(); return; }
    if (!started_) {
        // Set before Startup, so a getter that moves this tween can't start it a second time.
        started_ = true;
        if (!Startup() || killed_) return;
        if (mode != Mode::Silent) Fire(onStart_);
        if (killed_) return;
    }
    if (duration_ <= 0) { MoveZeroLength(mode, backward); return; }

    const double d = duration_;
    const double total = TotalDuration();
    to = std::clamp(to, 0.0, total);
    if (!std::isfinite(to)) return;
    // Snapping to the edge lets the exact comparisons in onEdge and against total hold despite
    // rounding in the summed steps.
    if (const double r = std::round(to / d); std::abs(to - r * d) <= kEps) to = r * d;
    const double from = elapsed_;
    const bool first = !moved_;
    // The first move goes through even from 0 to 0, so the start value is written and items at 0
    // are reached.
    if (!first && to == from) return;
    moved_ = true;
    // A callback may move this tween itself (Goto, Restart...): this move then ends where it is.
    const unsigned serial = ++moveSerial_;
    const auto stop = [this, serial] { return killed_ || moveSerial_ != serial; };
    backward = to < from;
    const bool wasBackward = lastBackward_;
    lastBackward_ = backward;
    elapsed_ = to;
    const auto onEdge = [d](double at) { return at == std::round(at / d) * d; };

    // Restart and incremental passes begin at the same edge every time; yoyo passes turn around.
    const bool jumps = loopType_ != LoopType::Yoyo;
    const bool steps = mode == Mode::Update;
    if (!backward) {
        long pass = PassAt(from, false);
        // Asking with the backward rule keeps a move that lands on an edge in the pass that ends
        // there; the next pass is entered only by the following move.
        const long last = PassAt(to, true);
        // A frame that crosses more passes than this (a tiny duration with infinite loops) skips the
        // ones between instead of walking each, so one frame never stalls.
        const bool walk = steps && last - pass <= kMaxWalkedPasses;
        double at = from;
        bool includeFrom = from <= 0;  // leaving the very start reaches what sits at 0
        // After a backward move onto this edge the state is already the start of the pass, so no
        // jump is needed then.
        if (jumps && from > 0 && !wasBackward && onEdge(from)) {
            // Carrying on from the end of a pass that the last move arrived at: the next pass begins.
            includeFrom = true;
            JumpPass(false);
            if (stop()) return;
        }
        // With a duration of 1, a move from 0.5 to 2.25 applies 0.5 to 1, then 0 to 1, then 0 to
        // 0.25, with onStepComplete_ after the first two.
        for (;;) {
            const bool isLast = pass >= last;
            const double end = isLast ? to : static_cast<double>(pass + 1) * d;
            ApplyPass(pass, at - static_cast<double>(pass) * d, end - static_cast<double>(pass) * d, false, mode, includeFrom);
            if (stop()) return;
            if (isLast) break;
            if (steps) Fire(onStepComplete_);
            if (stop()) return;
            long next = pass + 1;
            // Without step callbacks the passes between are skipped (same entry state, same parity).
            if (!walk && next < last) next = jumps || (last - 1 - pass) % 2 == 0 ? last : last - 1;
            // A yoyo pass starts where the one before it ended, so the sides must match: after
            // pass 0, pass 5 can follow directly, but pass 4 needs pass 3 walked first.
            pass = next;
            at = static_cast<double>(pass) * d;
            includeFrom = jumps;
            if (jumps) JumpPass(false);
            if (stop()) return;
        }
    } else {
        // Mirror of the forward walk: with a duration of 1, going from 2.25 to 0.5 applies 0.25 to
        // 0, then 1 to 0, then 1 to 0.5.
        long pass = PassAt(from, true);
        const long last = PassAt(to, false);
        const bool walk = steps && pass - last <= kMaxWalkedPasses;
        double at = from;
        bool includeFrom = false;
        if (jumps && from < total && wasBackward && onEdge(from)) {
            includeFrom = true;
            JumpPass(true);
            if (stop()) return;
        }
        for (;;) {
            const bool isLast = pass <= last;
            const double end = isLast ? to : static_cast<double>(pass) * d;
            ApplyPass(pass, at - static_cast<double>(pass) * d, end - static_cast<double>(pass) * d, true, mode, includeFrom);
            if (stop()) return;
            if (isLast) break;
            if (steps) Fire(onStepComplete_);
            if (stop()) return;
            long next = pass - 1;
            if (!walk && next > last) next = jumps || (pass - 1 - last) % 2 == 0 ? last : last + 1;
            pass = next;
            at = static_cast<double>(pass + 1) * d;
            includeFrom = jumps;
            if (jumps) JumpPass(true);
            if (stop()) return;
        }
    }

    if (mode != Mode::Silent) Fire(onUpdate_);
    if (stop()) return;
    if (!backward) {
        // The walk fires onStepComplete_ only between passes. A move that lands on an edge gets it
        // here, after onUpdate_ and before onComplete_.
        if (to > 0 && onEdge(to) && steps) Fire(onStepComplete_);
        if (stop()) return;
        if (to >= total && !complete_) {
            // Set before the callback, so that a Restart inside onComplete_ can clear it and isn't
            // overwritten afterwards.
            complete_ = true;
            if (mode != Mode::Silent) Fire(onComplete_);
        }
    } else {
        // Going back leaves the end, so arriving there again fires onComplete_ again.
        complete_ = false;
        if (onEdge(to) && steps) Fire(onStepComplete_);
        if (stop()) return;
        if (to <= 0 && mode != Mode::Silent) Fire(onRewind_);
    }
}

// complete_ is the only position a zero-length tween has, so it decides whether a move changes
// anything.
void Tween::MoveZeroLength(Mode mode, bool backward) {
    // No time to pass: forwards it jumps to its end and completes, backwards back to its start.
    if (backward ? !complete_ : complete_) return;
    moved_ = true;
    const unsigned serial = ++moveSerial_;
    const auto stop = [this, serial] { return killed_ || moveSerial_ != serial; };
    // includeFrom is true because the items of a zero-length sequence all sit at 0 and would
    // otherwise not count as reached.
    Apply(0, 0, 0, backward, mode, true);
    if (stop()) return;
    if (mode != Mode::Silent) Fire(onUpdate_);
    if (stop()) return;
    if (mode == Mode::Update) Fire(onStepComplete_);
    if (stop()) return;
    complete_ = !backward;
    if (mode != Mode::Silent) Fire(backward ? onRewind_ : onComplete_);
}

void Tween::Advance(double dt) {
    if (killed_ || !playing_) return;
    if (!delayDone_) {
        // Playing backwards skips the rest of the delay.
        if (!backwards_) {
            delayElapsed_ += dt;
            if (delayElapsed_ + kEps < delay_) return;
            // Only the time beyond the delay moves the tween: a delay of 0.5 with steps of 0.2
            // ends on the third step and leaves 0.1.
            dt = std::max(0.0, delayElapsed_ - delay_);
        }
        delayDone_ = true;
    }
    if (!backwards_) {
        if (!complete_) MoveTo(elapsed_ + dt, Mode::Update, false);
    } else if (started_) {
        // A tween that has not started has nothing to play back; it isn't moved, and AfterMove
        // pauses it.
        MoveTo(elapsed_ - dt, Mode::Update, true);
    }
    AfterMove();
}

// Goes by the tween's present state, not by the step just asked for, since callbacks in MoveTo may
// have moved, turned or killed it.
void Tween::AfterMove() {
    if (killed_) return;
    if (complete_) {
        playing_ = false;
        if (autoKill_) Die();
    } else if (backwards_ && (elapsed_ <= 0 || duration_ <= 0)) {
        playing_ = false;  // back at the start: paused, kept for playing again
    }
}

}  // namespace engine
