/*
 * Joins argument lists into time-stamped lines, keeps them with their colour in a list guarded by
 * a mutex, and forwards them to BaseLogger. isEnabled decides how far a line gets: -2 drops it, -1
 * only stores it, 0 and above also forwards it. Warnings and errors skip the stamp, the list and
 * that switch. UpdateLog changes the switch through a mouse gesture.
 */
#include "base/log/log.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "engine/app/application.h"
#include "engine/input/input.h"
#include "base/log/base_logger.h"

namespace XDebug {

namespace {
// An empty function means the system clock is used.
std::function<double()>& TestClock() {
    static std::function<double()> clock;
    return clock;
}
}  // namespace

std::string Log::Stamp() {
    double secs;
    if (TestClock()) {
        secs = TestClock()();
    } else {
        auto now = std::chrono::system_clock::now();
        std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm tm{};
        localtime_r(&t, &tm);
        auto sub = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
        secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + sub / 1e6;
    }
    // The small addition keeps a product that lands just under a whole number from being cut one
    // too low. 3661.5 seconds gives 36615000, printed as "01:01:01:5000".
    long long tenThousandths = static_cast<long long>(secs * 10000.0 + 1e-6);
    int frac = static_cast<int>(tenThousandths % 10000);
    long long whole = tenThousandths / 10000;
    return fmt::format("{:02}:{:02}:{:02}:{:04}", (whole / 3600) % 24, (whole / 60) % 60, whole % 60, frac);
}

// Every piece, the null text included, ends in three filler characters, which `l` cuts off.
std::string Log::getFormatStr(const Args* args) {
    if (!args) return "[NULL]   ";
    std::string out;
    for (const auto& v : *args) {
        if (v.missing()) out += "[NULL] , ";
        else out += v.text() + " , ";
    }
    return out;
}

void Log::l(const Args* args) { l(WHITE, args); }

void Log::l(const engine::Color& color, const Args* args) {
    if (isEnabled == -2) return;
    std::string text = getFormatStr(args);
    if (text.size() >= 3) text.resize(text.size() - 3);
    std::string line = "[" + Stamp() + "] : " + text;
    {
        std::lock_guard lock(listMutex_);
        // The whole list is emptied, not just its oldest line: with maxCount 2, the fourth line
        // finds three stored and ends up alone.
        if (list_.size() > static_cast<size_t>(maxCount)) list_.clear();
        list_.push_back({line, color});
    }
    // Forwarded after the lock is released, so the list isn't held during logger output.
    if (isEnabled >= 0) GameCore::BaseLogger::Log(line);
}

void Log::warning(const Args* args) { GameCore::BaseLogger::LogWarning(getFormatStr(args)); }
void Log::error(const Args* args) { GameCore::BaseLogger::LogError(getFormatStr(args)); }

void Log::clear() {
    std::lock_guard lock(listMutex_);
    list_.clear();
}

// Returns a copy, so the caller can walk it while other threads keep logging.
std::vector<LogInfo> Log::logList() {
    std::lock_guard lock(listMutex_);
    return list_;
}

size_t Log::logCount() {
    std::lock_guard lock(listMutex_);
    return list_.size();
}

void Log::BindUpdateEvent(const std::function<void(std::function<void()>)>& addUpdateEvent) {
    if (!addUpdateEvent || mIsUpdateBound) return;
    mIsUpdateBound = true;
    addUpdateEvent([] { UpdateLog(); });
}

// The gesture is a press with x and y both under 10% of the screen, then a release with both above
// 90%.
void Log::UpdateLog() {
    if (isEnabled == -2) return;
    engine::Vector3 pos = engine::Input::mousePosition();
    float width = static_cast<float>(engine::Screen::width());
    float height = static_cast<float>(engine::Screen::height());
    if (width <= 0 || height <= 0) return;
    if (engine::Input::GetMouseButtonDown(0) && pos.x / width < 0.1f && (height - pos.y) / height > 0.9f)
        mIsDownOpenDebug = true;
    if (engine::Input::GetMouseButtonUp(0)) {
        if (pos.x / width > 0.9f && (height - pos.y) / height < 0.1f && mIsDownOpenDebug) {
            // Successive gestures step 1, -2, -1, 0 and back to 1.
            int next = isEnabled + 1;
            if (next == 2) next = -2;
            isEnabled = next;
        }
        mIsDownOpenDebug = false;
    }
}

void Log::SetClockForTesting(std::function<double()> secondsSinceMidnight) { TestClock() = std::move(secondsSinceMidnight); }

void Log::ResetForTesting() {
    clear();
    isEnabled = 1;
    maxCount = 2147483647;
    mIsDownOpenDebug = false;
    mIsUpdateBound = false;
    TestClock() = nullptr;
}

}  // namespace XDebug
