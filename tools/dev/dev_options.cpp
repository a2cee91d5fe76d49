#include "dev_options.h"

#include <pthread.h>

#include <atomic>
#include <charconv>
#include <thread>

namespace kvbdev {

std::optional<int64_t> ParseBounded(const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end || value < min || value > max) return std::nullopt;
    return value;
}

CLI::Option* AddBoundedOption(CLI::App* cmd, const std::string& name, std::function<void(int64_t)> setter, int64_t min,
                              int64_t max, const std::string& help) {
    std::string range = "[" + std::to_string(min) + ", " + std::to_string(max) + "]";
    return cmd
        ->add_option_function<std::string>(
            name,
            [name, setter = std::move(setter), min, max, range](const std::string& text) {
                auto value = ParseBounded(text, min, max);
                if (!value) throw CLI::ValidationError(name, "\"" + text + "\" is not a whole number in " + range);
                setter(*value);
            },
            help + " " + range)
        ->type_name("N");
}

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int StopSignals::Wait() const {
    int sig = 0;
    while (sig <= 0) sig = sigwaitinfo(&set_, nullptr);
    return sig;
}

int StopSignals::RunUntilSignal(const std::function<void()>& run, const std::function<void()>& stop) const {
    std::atomic<bool> done{false};
    int caught = 0;
    std::thread waiter([&] {
        timespec slice{0, 200'000'000};
        while (!done.load()) {
            int sig = sigtimedwait(&set_, nullptr, &slice);
            if (sig > 0) {
                caught = sig;
                stop();
                return;
            }
        }
    });
    run();
    done.store(true);
    waiter.join();
    return caught;
}

std::string StopSignals::Describe(int signal) {
    switch (signal) {
        case SIGINT: return " on SIGINT";
        case SIGTERM: return " on SIGTERM";
        case SIGHUP: return " on SIGHUP";
        default: return "";
    }
}

}  // namespace kvbdev
