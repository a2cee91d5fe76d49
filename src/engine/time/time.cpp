/*
 * Answers the static time queries from the TimeState of the current engine, or from a shared
 * default state when no engine is current. realtimeSinceStartup asks the engine's clock directly
 * instead of reading the state.
 */
#include "engine/time/time.h"

#include <cmath>

#include "engine/engine.h"

namespace engine {

namespace {
TimeState& State() {
    static TimeState none;
    Engine* e = Engine::Current();
    return e ? e->time() : none;
}
}  // namespace

// Inside a fixed step, callers get the fixed step length, so the same code works in both kinds of
// step.
double Time::deltaTime() { auto& s = State(); return s.inFixedStep ? s.fixedDeltaTime : s.deltaTime; }
double Time::unscaledDeltaTime() { return State().unscaledDeltaTime; }
double Time::time() { auto& s = State(); return s.inFixedStep ? s.fixedTime : s.time; }
double Time::unscaledTime() { return State().unscaledTime; }
double Time::realtimeSinceStartup() {
    Engine* e = Engine::Current();
    return e ? e->clock().Now() : 0;
}
double Time::fixedDeltaTime() { return State().fixedDeltaTime; }
long long Time::frameCount() { return State().frameCount; }
double Time::timeScale() { return State().timeScale; }
void Time::setTimeScale(double scale) {
    // Scripts pass any number; NaN or an endless scale would poison game time for good.
    if (!std::isfinite(scale)) return;
    State().timeScale = scale < 0 ? 0 : scale;
}

}  // namespace engine
