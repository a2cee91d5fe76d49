#pragma once
// Date arithmetic for the scripts and the shell. Date-time values are ticks: 100-nanosecond units
// since 0001-01-01 00:00.
#include <cstdint>
#include <optional>
#include <string>

class DateUtils {
public:
    static constexpr int64_t TicksPerSecond = 10'000'000;
    // Ticks of 1970-01-01 00:00:00.
    static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;

    // The span between two dates in the unit `spanType` names ("Days", "Hours", "Minutes",
    // "Seconds", "Milliseconds": that component of the span; "Ticks"; "TotalDays" ...
    // "TotalMilliseconds": the whole span in that unit; anything else: the milliseconds component).
    // The begin date is `beginTime` or now (UTC when `isUtc`, else local time); the end date is
    // `endTime` or 1970-01-01 00:00:00. A date text that cannot be read gives 0 with a warning.
    static double GetTimeDoubleInfo(const std::optional<std::string>& beginTime, const std::optional<std::string>& endTime,
                                    const std::optional<std::string>& spanType, bool isUtc);
    // The same, the whole-span units rounded to the nearest integer (a half to the even one).
    static int64_t GetTimeIntInfo(const std::optional<std::string>& beginTime, const std::optional<std::string>& endTime,
                                  const std::optional<std::string>& spanType, bool isUtc);

    // Ticks of now, UTC or local time.
    static int64_t NowTicks(bool isUtc);
    // "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss[.fff]]" (also with "/" or "T"); nothing for anything else
    // or an impossible date.
    static std::optional<int64_t> ParseTicks(const std::string& text);
};
