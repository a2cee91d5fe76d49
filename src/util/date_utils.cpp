/*
 * Reads the clock and date texts as ticks, 100-nanosecond steps since 0001-01-01, and measures the
 * distance between two times. ParseTicks and NowTicks supply the ends of a span, and SpanTicks
 * turns them into a distance without sign. GetTimeDoubleInfo expresses that distance in the unit a
 * type name asks for, and GetTimeIntInfo rounds its result except for plain ticks. Nothing is kept
 * between calls.
 */
#include "util/date_utils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/log/base_logger.h"

namespace {

// Days from 0001-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so January and February belong to the year before. This
    // puts the leap day at the very end of the year, where it does not shift any month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are numbered from March as 0, and the 153 covers the days of five months in a row. 1
    // March gives 0, and 1 January gives (153 * 10 + 2) / 5 = 306, the number of days from March
    // to December.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719162 days lie between 0001-01-01 and 1970-01-01; days_from_civil counts from 1970.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 719162;
}

bool IsLeap(int y) { return DateUtils::IsLeapYear(y); }

}  // namespace

int64_t DateUtils::NowTicks(bool isUtc) {
    using namespace std::chrono;
    const int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // One tick is 100 nanoseconds, hence the division.
    int64_t ticks = UnixEpochTicks + ns / 100;
    if (!isUtc) {
        std::time_t t = static_cast<std::time_t>(ns / 1'000'000'000);
        std::tm local{};
        // If the local conversion fails, the result stays in UTC.
        if (localtime_r(&t, &local)) ticks += static_cast<int64_t>(local.tm_gmtoff) * TicksPerSecond;
    }
    return ticks;
}

// Accepts a date with an optional time, seconds and fraction, each part allowed only after the one
// before it. Single digits also pass, as in "2024-5-1", because the widths in the formats are
// upper limits.
std::optional<int64_t> DateUtils::ParseTicks(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    char sep1 = 0, sep2 = 0, sep3 = 0;
    int used = 0;
    // %n stores the number of characters consumed but is not counted in the return value, so five
    // conversions mean success.
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &mo, &sep2, &d, &used) != 5) return std::nullopt;
    // Both separators must be the same, so "2024-05/01" is refused.
    if (!((sep1 == '-' && sep2 == '-') || (sep1 == '/' && sep2 == '/'))) return std::nullopt;
    std::string rest = text.substr(static_cast<size_t>(used));
    if (!rest.empty()) {
        int n = 0;
        if (std::sscanf(rest.c_str(), "%c%2d:%2d%n", &sep3, &h, &mi, &n) != 3 || (sep3 != ' ' && sep3 != 'T'))
            return std::nullopt;
        rest = rest.substr(static_cast<size_t>(n));
        if (!rest.empty()) {
            int m = 0;
            if (std::sscanf(rest.c_str(), ":%2d%n", &s, &m) != 1) return std::nullopt;
            rest = rest.substr(static_cast<size_t>(m));
            if (!rest.empty()) {
                int k = 0;
                // The fraction must end the text. A fourth digit or a trailing zone letter is
                // refused.
                if (std::sscanf(rest.c_str(), ".%3d%n", &ms, &k) != 1 || static_cast<size_t>(k) != rest.size()) return std::nullopt;
            }
        }
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked here before it indexes kDays on the next line.
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1) return std::nullopt;
    if (d > kDays[mo - 1] + (mo == 2 && IsLeap(y) ? 1 : 0)) return std::nullopt;
    // %2d also reads a minus sign, so the lower bounds are needed as well as the upper ones.
    if (h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0 || ms < 0) return std::nullopt;
    int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return ((days * 24 + h) * 60 + mi) * 60 * TicksPerSecond + static_cast<int64_t>(s) * TicksPerSecond + ms * 10'000LL;
}

namespace {

// The span in ticks, or nothing when a date text cannot be read.
std::optional<int64_t> SpanTicks(const std::optional<std::string>& beginTime, const std::optional<std::string>& endTime,
                                 bool isUtc) {
    // A missing end means the Unix epoch and a missing begin means now, so with neither given the
    // span is the time since 1970. isUtc matters only for now; given texts are compared as they
    // stand.
    int64_t begin = 0, end = DateUtils::UnixEpochTicks;
    if (beginTime) {
        auto t = DateUtils::ParseTicks(*beginTime);
        if (!t) {
            GameCore::BaseLogger::LogWarning("[DateUtils] 无法解析时间: " + *beginTime);
            return std::nullopt;
        }
        begin = *t;
    } else {
        begin = DateUtils::NowTicks(isUtc);
    }
    if (endTime) {
        auto t = DateUtils::ParseTicks(*endTime);
        if (!t) {
            GameCore::BaseLogger::LogWarning("[DateUtils] 无法解析时间: " + *endTime);
            return std::nullopt;
        }
        end = *t;
    }
    // The larger minus the smaller, so the order of the two times has no effect and the span is
    // never negative.
    return begin >= end ? begin - end : end - begin;
}

}  // namespace

double DateUtils::GetTimeDoubleInfo(const std::optional<std::string>& beginTime, const std::optional<std::string>& endTime,
                                    const std::optional<std::string>& spanType, bool isUtc) {
    auto span = SpanTicks(beginTime, endTime, isUtc);
    // An unreadable date gives 0, the same as two equal times; only the logged warning tells them
    // apart.
    if (!span) return 0;
    const int64_t t = *span;
    const std::string type = spanType.value_or("");
    constexpr int64_t kMs = 10'000, kSec = TicksPerSecond, kMin = 60 * kSec, kHour = 60 * kMin, kDay = 24 * kHour;
    // The plain names give one part of the span, the Total names the whole span in that unit. For
    // 90061 seconds, Days, Hours, Minutes and Seconds are each 1, while TotalHours is about 25.02.
    if (type == "Days") return static_cast<double>(t / kDay);
    if (type == "Hours") return static_cast<double>(t / kHour % 24);
    if (type == "Minutes") return static_cast<double>(t / kMin % 60);
    if (type == "Seconds") return static_cast<double>(t / kSec % 60);
    if (type == "Ticks") return static_cast<double>(t);
    if (type == "TotalDays") return static_cast<double>(t) / kDay;
    if (type == "TotalHours") return static_cast<double>(t) / kHour;
    if (type == "TotalMinutes") return static_cast<double>(t) / kMin;
    if (type == "TotalSeconds") return static_cast<double>(t) / kSec;
    if (type == "TotalMilliseconds") return static_cast<double>(t) / kMs;
    // A null or unknown type ends here with the millisecond part, 0 to 999.
    return static_cast<double>(t / kMs % 1000);
}

// The integer form of GetTimeDoubleInfo. Totals are rounded and not cut: 36 hours as TotalDays is
// 1.5 and gives 2, and 60 hours is 2.5 and gives 2 as well.
int64_t DateUtils::GetTimeIntInfo(const std::optional<std::string>& beginTime, const std::optional<std::string>& endTime,
                                  const std::optional<std::string>& spanType, bool isUtc) {
    // Ticks exceed a double's exact range; the integer span is taken without the detour.
    if (spanType && *spanType == "Ticks") {
        auto span = SpanTicks(beginTime, endTime, isUtc);
        return span.value_or(0);
    }
    // The default rounding mode rounds a half to the even neighbour.
    return static_cast<int64_t>(std::nearbyint(GetTimeDoubleInfo(beginTime, endTime, spanType, isUtc)));
}
