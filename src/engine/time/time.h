#pragma once
// The engine's time values for the current frame (read through engine::Time on the main thread).

namespace engine {

struct TimeState {
    double deltaTime = 0;           // scaled, clamped to maximumDeltaTime
    double unscaledDeltaTime = 0;
    double time = 0;                // scaled game time at the start of this frame
    double unscaledTime = 0;
    double realtimeSinceStartup = 0;
    double fixedDeltaTime = 0.02;
    double fixedTime = 0;
    double maximumDeltaTime = 1.0 / 3.0;
    double timeScale = 1;
    long long frameCount = 0;
    bool inFixedStep = false;
};

// Static facade over the running engine's time.
struct Time {
    static double deltaTime();
    static double unscaledDeltaTime();
    static double time();
    static double unscaledTime();
    static double realtimeSinceStartup();
    static double fixedDeltaTime();
    static long long frameCount();
    static double timeScale();
    static void setTimeScale(double scale);
};

}  // namespace engine
