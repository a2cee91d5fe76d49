#pragma once
// Resumable routines: C++20 coroutines started on a host component, run by the engine once per
// frame (or at the end of the frame), stopped with their host.
//
//   Routine Fade(Image* img) {
//       co_await WaitForSeconds(1.0f);
//       co_await NextFrame();
//       co_await OtherRoutine();   // runs the other routine to its end
//   }
//
// Thread rule: main thread only.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Component;
class AsyncOperation;
struct RoutineState;
using Coroutine = std::shared_ptr<RoutineState>;

enum class WaitKind { None, NextFrame, GameSeconds, RealSeconds, EndOfFrame, Predicate, Child, Operation };

class Routine {
public:
    struct promise_type {
        RoutineState* state = nullptr;
        WaitKind wait = WaitKind::None;
        double until = 0;
        long long suspendFrame = 0;
        std::function<bool()> predicate;
        Coroutine child;
        std::shared_ptr<AsyncOperation> operation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    ~Routine();

    Handle release() { auto h = handle_; handle_ = nullptr; return h; }
    bool valid() const { return static_cast<bool>(handle_); }

    // Awaiting a routine from another routine runs it (on the same host) to its end.
    bool await_ready() const noexcept { return !handle_; }
    bool await_suspend(Handle parent);
    void await_resume() const noexcept {}

private:
    Handle handle_;
};

// One started routine. Shared so that a caller may keep it to stop or await it.
struct RoutineState {
    Routine::Handle handle;
    Ref<Component> host;
    bool hasHost = false;
    bool done = false;
    bool running = false;
    bool stopRequested = false;
    RoutineState* parent = nullptr;  // the routine waiting for this one as a child
    std::vector<Coroutine> children;
    ~RoutineState();
};

namespace detail {
void SuspendFor(Routine::Handle h, WaitKind kind, double seconds);
}

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendFor(h, WaitKind::NextFrame, 0); }
    void await_resume() const noexcept {}
};

// Seconds of scaled game time.
struct WaitForSeconds {
    explicit WaitForSeconds(double s) : seconds(s) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendFor(h, WaitKind::GameSeconds, seconds); }
    void await_resume() const noexcept {}
};

// Seconds of real time (unaffected by the time scale).
struct WaitForSecondsRealtime {
    explicit WaitForSecondsRealtime(double s) : seconds(s) {}
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendFor(h, WaitKind::RealSeconds, seconds); }
    void await_resume() const noexcept {}
};

struct WaitForEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendFor(h, WaitKind::EndOfFrame, 0); }
    void await_resume() const noexcept {}
};

// Resumes on the first frame (after this one) on which the predicate holds.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

struct WaitWhile {
    explicit WaitWhile(std::function<bool()> p) : predicate(std::move(p)) {}
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Waits for an asynchronous operation (web request, bundle or asset load) to finish.
struct WaitForOperation {
    explicit WaitForOperation(std::shared_ptr<AsyncOperation> op) : operation(std::move(op)) {}
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Waits for a routine started elsewhere (kept as its Coroutine) to end.
struct WaitForRoutine {
    explicit WaitForRoutine(Coroutine r) : routine(std::move(r)) {}
    Coroutine routine;
    bool await_ready() const noexcept { return !routine || routine->done; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

}  // namespace engine
