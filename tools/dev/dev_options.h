#pragma once
// What every kvbdev subcommand shares: numeric options checked while parsing, and running a server
// until SIGINT, SIGTERM or SIGHUP.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kvbdev {

// Whole decimal text within [min, max] (an optional leading '+'); no wrap-around, no other bases.
std::optional<int64_t> ParseBounded(const std::string& text, int64_t min, int64_t max);

// Adds "NAME N" to `cmd`: the value goes to `setter`; text that is not a whole number in [min, max]
// is refused while parsing, naming the flag and the range (which the help also shows).
CLI::Option* AddBoundedOption(CLI::App* cmd, const std::string& name, std::function<void(int64_t)> setter, int64_t min,
                              int64_t max, const std::string& help);

// The stop signals, blocked in the calling thread so that one waiter receives them. Call before
// starting any thread: threads started afterwards inherit the mask.
class StopSignals {
public:
    StopSignals();
    // Blocks until a stop signal arrives; returns it.
    int Wait() const;
    // Runs `run` (which blocks serving) on this thread while another waits for a stop signal and then
    // calls `stop` (which makes `run` return). Returns the signal caught, 0 when `run` ended by itself.
    int RunUntilSignal(const std::function<void()>& run, const std::function<void()>& stop) const;
    // " on SIGINT", " on SIGTERM", " on SIGHUP", or "" for 0: the end of the "stopped" line.
    static std::string Describe(int signal);

private:
    sigset_t set_;
};

}  // namespace kvbdev
