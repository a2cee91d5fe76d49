#pragma once
// Where real time comes from: the machine's monotonic clock for the runner, or a stepped clock that
// only moves when a test says so.
#include <chrono>
#include <thread>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the clock was created.
    virtual double Now() const = 0;
    virtual bool isStepped() const { return false; }
    // Waits this long (the frame pacer's sleep).
    virtual void Sleep(double seconds) = 0;
};

class RealClock : public Clock {
public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void Sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

private:
    std::chrono::steady_clock::time_point start_;
};

class SteppedClock : public Clock {
public:
    double Now() const override { return now_; }
    bool isStepped() const override { return true; }
    void Advance(double seconds) { now_ += seconds; }
    // A wait advances the clock by its length and `sleepLateness` more, as a real sleep wakes late.
    void Sleep(double seconds) override { Advance(seconds + sleepLateness); }
    double sleepLateness = 0;

private:
    double now_ = 0;
};

}  // namespace engine
