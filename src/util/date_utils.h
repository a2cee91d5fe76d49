#pragma once
// Date arithmetic for the scripts and the shell. Date-time values are ticks: 100-nanosecond units
// since 0001-01-01 00:00.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lua/lua_value.h"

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

    // ---- the date model: ticks <-> calendar parts (proleptic Gregorian)
    struct Parts {
        int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
        int dayOfWeek = 1;  // 0 = Sunday .. 6 = Saturday
        int dayOfYear = 1;
        int64_t subTicks = 0;  // ticks below the second
    };
    static Parts Split(int64_t ticks);
    static std::optional<int64_t> Join(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                       int64_t subTicks = 0);
    // The local zone's offset from UTC, in ticks, at a UTC instant given in ticks.
    static int64_t LocalOffsetTicks(int64_t utcTicks);
    // Custom date patterns ("yyyy-MM-dd HH:mm:ss", "M/d", "tt h:mm", 'quoted' and \-escaped
    // literals), in the default culture (zh-CN).
    static std::string FormatTicks(int64_t ticks, const std::string& pattern);
    // Exact parse with a pattern: the whole text must match; nothing otherwise.
    static std::optional<int64_t> ParseExact(const std::string& text, const std::string& pattern);
    // The default culture's standard forms.
    static inline const std::string kDefaultCulturePattern = "yyyy/M/d H:mm:ss";
    static inline const std::string kLongDatePattern = "yyyy'年'M'月'd'日'";
    static inline const std::string kShortTimePattern = "H:mm";

    // ---- members for the scripts
    static inline const std::string DEFAULT_PATTERN = "yyyy-MM-dd HH:mm:ss";
    static const std::vector<std::string>& CHINESE_ZODIAC();
    static const std::vector<std::string>& ZODIAC();
    static const std::vector<int>& ZODIAC_FLAGS();

    // Ticks of the text parsed exactly with the pattern (DEFAULT_PATTERN when absent); -1 and an
    // error line when it does not match.
    static int64_t String2Millis(const std::string& time, const std::optional<std::string>& pattern);
    static std::string Millis2String(int64_t millis, const std::optional<std::string>& format);
    // The local date and time of a Unix time in seconds, in DEFAULT_PATTERN.
    static std::string GetDateTime(int32_t timeStamp);
    // A composite format whose {0} (or {0:pattern}) is the date: ticks (-1: now) or a date text
    // (empty: now). An error line and nothing on failure.
    std::optional<std::string> DateTimeFormat(const GameLogic::LuaArg& time, const std::string& format) const;
    // -1, 0 or 1; an empty dateTime1 is now; an empty dateTime2 or a text that cannot be read gives -1.
    int DateTimeCompareTo(const std::string& dateTime1, const std::string& dateTime2) const;
    // Monday-start weeks, week 1 holding day 1 (the rule of GetWeekOfYear within the month).
    int GetWeekOfMonth(const std::string& time) const;
    static std::optional<std::string> GetDateInfo(const std::optional<std::string>& timeType,
                                                  const std::optional<std::string>& time, bool isUtc);
    static bool IsLeapYear(int year);
    // Week 1 starts on January 1, later weeks on Mondays.
    static int GetWeekOfYear(int64_t ticks);
    static int GetDateIndex(int64_t ticks, const std::optional<std::string>& dateIndexType);
    static std::optional<std::string> getChineseZodiac(const std::string& time, const std::optional<std::string>& pattern);
    // (month, day), (time, pattern) or (ticks); nothing (and an error line) for a month outside 1-12
    // or a date that cannot be read.
    static std::optional<std::string> getZodiac(const GameLogic::LuaArg& a, const GameLogic::LuaArg& b);
    static std::optional<std::string> ZodiacOf(int month, int day);
    static std::string GetTimeFormat(int64_t remainTime);
    static std::string GetTimeFormatV2(int64_t remainTime);
};
