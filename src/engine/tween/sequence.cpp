/*
 * Plays a timeline of nested tweens and callbacks as one tween. The building calls store items
 * with a start and an end and keep duration_ at the length of the whole; they are refused once the
 * sequence has started. Startup then sorts the items, and the base class cuts each move into
 * passes and hands them to Apply, which moves the nested tweens through their own MoveTo.
 */
#include "engine/tween/sequence.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log/logger.h"
#include "engine/tween/tween_manager.h"

namespace engine {

namespace {
constexpr double kEps = Tween::kTimeEpsilon;
// An infinite or NaN time would spread into duration_ and the item times, so it counts as 0.
double NonNegative(double seconds) { return std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0; }
}  // namespace

Sequence& Sequence::Create() {
    auto sequence = std::make_shared<Sequence>(Key{});
    Sequence& ref = *sequence;
    TweenManager::Current().Add(std::move(sequence));
    return ref;
}

// ---------------------------------------------------------------- building

bool Sequence::Locked(const char* what) const {
    if (!killed_ && !started_) return false;
    Debug::LogWarning(std::string("Sequence: ") + what + " ignored, the sequence has already started or was killed");
    return true;
}

bool Sequence::CanAdd(Tween& tween) const {
    if (Locked("adding a tween")) return false;
    if (tween.killed_ || tween.started_ || tween.parent_) {
        Debug::LogWarning("Sequence: only a tween that is alive, not started and not nested can be added");
        return false;
    }
    // Walking up the parents also refuses an outer sequence being added to one nested inside it,
    // which would make the two own each other.
    for (const Tween* p = this; p; p = p->parent_) {
        if (p == &tween) {
            Debug::LogWarning("Sequence: a sequence can't contain itself");
            return false;
        }
    }
    return true;
}

Sequence& Sequence::Insert(double at, Tween& tween) {
    if (!CanAdd(tween)) return *this;
    // Must come before TotalDuration, which is infinite for endless loops and would leave the item
    // without a usable end.
    if (tween.loops_ < 0) tween.loops_ = 1;
    // The delay becomes part of the start: at = 2, a delay of 0.5 and two loops of 1 s give an
    // item from 2.5 to 4.5.
    const double start = NonNegative(at) + tween.delay_;
    const double end = start + tween.TotalDuration();
    tween.delay_ = tween.delayElapsed_ = 0;
    tween.delayDone_ = true;
    tween.autoKill_ = false;
    tween.parent_ = this;  // the manager lets go of it at its next step
    items_.push_back({tween.shared_from_this(), nullptr, start, end});
    duration_ = std::max(duration_, end);
    lastInsert_ = start;
    return *this;
}

Sequence& Sequence::Append(Tween& tween) { return Insert(duration_, tween); }

Sequence& Sequence::Join(Tween& tween) {
    if (!CanAdd(tween)) return *this;
    // Insert adds the tween's delay to the start again; Join plays with the last one's start.
    const double at = lastInsert_;
    Insert(at, tween);
    return *this;
}

Sequence& Sequence::Prepend(Tween& tween) {
    // Checked here as well as in Insert, because a refusal there would come after Shift had
    // already moved everything.
    if (!CanAdd(tween)) return *this;
    if (tween.loops_ < 0) tween.loops_ = 1;
    Shift(tween.delay_ + tween.TotalDuration());
    return Insert(0, tween);
}

Sequence& Sequence::AppendInterval(double seconds) {
    if (!Locked("AppendInterval")) duration_ += NonNegative(seconds);
    return *this;
}

Sequence& Sequence::PrependInterval(double seconds) {
    if (!Locked("PrependInterval")) Shift(NonNegative(seconds));
    return *this;
}

Sequence& Sequence::AppendCallback(Callback fn) { return InsertCallback(duration_, std::move(fn)); }

Sequence& Sequence::InsertCallback(double at, Callback fn) {
    if (Locked("InsertCallback") || !fn) return *this;
    at = NonNegative(at);
    // Equal start and end mark an instant for Apply. lastInsert_ stays as it is, so Join still
    // lines up with the last tween.
    items_.push_back({nullptr, std::move(fn), at, at});
    duration_ = std::max(duration_, at);
    return *this;
}

void Sequence::Shift(double seconds) {
    for (auto& item : items_) {
        item.start += seconds;
        item.end += seconds;
    }
    duration_ += seconds;
    lastInsert_ += seconds;
}

// ---------------------------------------------------------------- playing

bool Sequence::Startup() {
    // Apply stops at the first item that starts too late, so it needs this order. The stable sort
    // keeps items with equal starts in the order they were added.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
    return true;
}

double Sequence::Warp(double at) const {
    if (ease_ == Ease::Unset || ease_ == Ease::Linear || duration_ <= 0) return at;
    // Back and elastic curves leave the range, hence the clamp. With InQuad on a 4 s sequence,
    // time 2 becomes 0.25 * 4 = 1.
    return std::clamp(EaseValue(ease_, at / duration_) * duration_, 0.0, duration_);
}

void Sequence::Apply(long, double from, double to, bool backward, Mode mode, bool includeFrom) {
    from = Warp(from);
    to = Warp(to);
    // An ease that swings back can make the warped time run against the sequence's own direction,
    // so the direction is taken again from the warped times.
    if (from != to) backward = to < from;
    const Mode nested = mode == Mode::Update ? Mode::Update : Mode::Silent;
    const bool callbacks = mode == Mode::Update;
    // Items are fixed once the sequence has started, so indices stay valid while callbacks run; a
    // callback that kills or moves the sequence ends this pass.
    const unsigned serial = moveSerial_;
    const auto stop = [this, serial] { return killed_ || moveSerial_ != serial; };
    if (!backward) {
        for (size_t i = 0; i < items_.size() && !stop(); ++i) {
            Item& item = items_[i];
            if (item.start > to + kEps) break;
            if (item.end - item.start <= 0) {
                // An instant is reached in the span after from, up to and including to. A callback
                // at 1 runs on the move from 0.9 to 1 and not again on the move from 1 to 1.1,
                // unless includeFrom is set.
                const bool reached = item.start > from + kEps || (includeFrom && item.start >= from - kEps);
                if (!reached) continue;
                if (item.tween) item.tween->MoveTo(0, nested, false);
                else if (callbacks) Fire(item.callback);
            } else if (item.end >= from - kEps) {
                // The clamp leaves an item that was jumped over exactly on its end: for an item
                // from 1 to 2, a move from 0.5 to 3 gives 1, its full length.
                item.tween->MoveTo(std::clamp(to - item.start, 0.0, item.end - item.start), nested, false);
            }
        }
    } else {
        for (size_t i = items_.size(); i-- > 0 && !stop();) {
            Item& item = items_[i];
            // Items are sorted by start, not by end, so an earlier one may still reach this far:
            // skip it, don't stop.
            if (item.end < to - kEps) continue;
            if (item.end - item.start <= 0) {
                const bool reached = item.start < from - kEps || (includeFrom && item.start <= from + kEps);
                if (!reached) continue;
                if (item.tween) item.tween->MoveTo(0, nested, true);
                else if (callbacks) Fire(item.callback);
            } else if (item.start <= from + kEps) {
                item.tween->MoveTo(std::clamp(to - item.start, 0.0, item.end - item.start), nested, true);
            }
        }
    }
}

void Sequence::JumpPass(bool backward) {
    // A restart loop: nested tweens go back to where a fresh pass begins, without callbacks.
    if (!backward) Apply(0, duration_, 0, true, Mode::Silent, true);
    else Apply(0, 0, duration_, false, Mode::Silent, true);
}

void Sequence::KillNested() {
    for (auto& item : items_)
        if (item.tween) item.tween->Die();
}

void Sequence::Release() {
    for (auto& item : items_) {
        if (!item.tween) continue;
        item.tween->parent_ = nullptr;  // a holder of the nested tween must not reach a freed sequence
        item.tween->Release();
    }
    items_.clear();
    Tween::Release();
}

}  // namespace engine
