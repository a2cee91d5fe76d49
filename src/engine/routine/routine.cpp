/*
 * Turns a co_await into a wait record on the coroutine's promise: a kind, the frame it began and,
 * where needed, a deadline, predicate, child or operation. A coroutine frame has one owner at a
 * time, first the Routine and, after release, a RoutineState, and the owner's destructor destroys
 * it.
 */
#include "engine/routine/routine.h"

#include "engine/core/async_operation.h"
#include "engine/engine.h"

namespace engine {

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (handle_) handle_.destroy();
        handle_ = o.handle_;
        o.handle_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

// Returning false resumes the parent at once: with no engine, a parent without state, or a child
// that did not start or has already finished. The parent's wait fields are written only once the
// child is known to be pending.
bool Routine::await_suspend(Handle parent) {
    Engine* e = Engine::Current();
    RoutineState* parentState = parent.promise().state;
    if (!e || !parentState) return false;
    Coroutine child = e->StartChildRoutine(*parentState, release());
    if (!child || child->done) return false;
    auto& p = parent.promise();
    p.wait = WaitKind::Child;
    p.child = child;
    p.suspendFrame = e->time().frameCount;
    return true;
}

RoutineState::~RoutineState() {
    if (handle) handle.destroy();
}

namespace detail {
void SuspendFor(Routine::Handle h, WaitKind kind, double seconds) {
    auto& p = h.promise();
    Engine* e = Engine::Current();
    p.wait = kind;
    p.suspendFrame = e ? e->time().frameCount : 0;
    if (!e) return;
    // The deadline is absolute: at game time 12.5, a wait of 2 seconds stores 14.5.
    if (kind == WaitKind::GameSeconds) p.until = e->time().time + seconds;
    else if (kind == WaitKind::RealSeconds) p.until = e->clock().Now() + seconds;
}
}  // namespace detail

void WaitUntil::await_suspend(Routine::Handle h) {
    detail::SuspendFor(h, WaitKind::Predicate, 0);
    h.promise().predicate = std::move(predicate);
}

void WaitWhile::await_suspend(Routine::Handle h) {
    detail::SuspendFor(h, WaitKind::Predicate, 0);
    h.promise().predicate = [p = std::move(predicate)] { return !p(); };
}

bool WaitForOperation::await_ready() const noexcept { return !operation || operation->isDone(); }

void WaitForOperation::await_suspend(Routine::Handle h) {
    detail::SuspendFor(h, WaitKind::Operation, 0);
    h.promise().operation = operation;
}

void WaitForRoutine::await_suspend(Routine::Handle h) {
    detail::SuspendFor(h, WaitKind::Predicate, 0);
    // The captured Coroutine keeps the awaited state alive for as long as this predicate exists.
    h.promise().predicate = [r = routine] { return !r || r->done; };
}

}  // namespace engine
