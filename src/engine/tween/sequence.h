#pragma once
// A timeline of tweens, intervals and callbacks, played, looped and reversed as one tween.
//
// Building: a tween added here becomes owned by the sequence and can no longer be controlled on its
// own. Its delay turns into a later start; infinite loops become one pass; it never auto-kills. Its
// own settings are read when it is added, so configure it first. Only tweens that have not started
// can be added, and only until the sequence itself starts (the first tween step after creation);
// refused additions are logged as warnings and change nothing.
//
// Playing: nested tweens are moved to where the sequence's time puts them, in order of their start
// times (reverse order when moving backwards), so of two tweens on one value the later one wins.
// A nested tween reads its start value when the sequence first reaches it. A callback runs when the
// sequence's time passes or lands on it, in either direction; one at the very start runs when the
// sequence leaves its start (and on every restart loop), one at the end when it arrives there.
// Goto / Complete without callbacks move nested tweens without running any nested callback.
// A nested tween whose target is destroyed dies on its own; the sequence plays on without it.
// Sequences play their time linearly unless SetEase says otherwise.
#include <memory>
#include <vector>

#include "engine/tween/tween.h"

namespace engine {

class Sequence final : public TweenSettings<Sequence> {
public:
    // An empty sequence, owned by the current engine's tween manager.
    static Sequence& Create();

    // After everything added so far.
    Sequence& Append(Tween& tween);
    // Before everything: the rest moves later by the tween's length (with its delay).
    Sequence& Prepend(Tween& tween);
    // At the start of the tween added last by Append, Join or Insert.
    Sequence& Join(Tween& tween);
    Sequence& Insert(double at, Tween& tween);
    Sequence& AppendInterval(double seconds);
    Sequence& PrependInterval(double seconds);
    Sequence& AppendCallback(Callback fn);
    Sequence& InsertCallback(double at, Callback fn);

private:
    struct Key { explicit Key() = default; };

public:
    explicit Sequence(Key) {}

private:
    struct Item {
        std::shared_ptr<Tween> tween;  // or a callback
        Callback callback;
        double start = 0, end = 0;
    };

    bool Locked(const char* what) const;
    bool CanAdd(Tween& tween) const;
    void Shift(double seconds);
    double Warp(double at) const;

    bool Startup() override;
    void Apply(long loop, double from, double to, bool backward, Mode mode, bool includeFrom) override;
    void JumpPass(bool backward) override;
    void KillNested() override;
    void Release() override;

    std::vector<Item> items_;
    double lastInsert_ = 0;
};

}  // namespace engine
