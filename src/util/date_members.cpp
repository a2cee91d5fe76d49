// DateUtils members for the scripts: conversions, parts of a date, calendar rules, zodiacs and
// countdown texts.
#include <cmath>

#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "util/date_utils.h"

namespace {

using GameCore::BaseLogger;

// Wraps ParseTicks so that a failure is logged once here. Callers then only choose their own
// failure result.
std::optional<int64_t> ParseOrLog(const std::string& text) {
    auto t = DateUtils::ParseTicks(text);
    if (!t) BaseLogger::LogError("String '" + text + "' was not recognized as a valid DateTime.");
    return t;
}

// Monday-start weeks, week 1 holding the first day of the period.
int WeekHolding(int dayIndex0, int firstDayOfWeek) {
    // dayOfWeek counts from Sunday as 0, so Monday gives 0 and Sunday 6. If the period starts on a
    // Wednesday (3), the offset is 2: day index 4, a Sunday, gives 6 / 7 + 1 = 1, and index 5, the
    // Monday, gives 7 / 7 + 1 = 2.
    const int offset = (firstDayOfWeek + 6) % 7;  // days of week 1 before the first day
    return (dayIndex0 + offset) / 7 + 1;
}

}  // namespace

// Ordered by year % 12, which is why the list opens with the monkey: 2016 % 12 is 0, and 2024 % 12
// is 8, the dragon. Reordering it would break getChineseZodiac.
const std::vector<std::string>& DateUtils::CHINESE_ZODIAC() {
    static const std::vector<std::string> v = {"猴", "鸡", "狗", "猪", "鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊"};
    return v;
}
// Entry i is the sign that begins in month i + 1. The order must match ZODIAC_FLAGS.
const std::vector<std::string>& DateUtils::ZODIAC() {
    static const std::vector<std::string> v = {"水瓶座", "双鱼座", "白羊座", "金牛座", "双子座", "巨蟹座",
                                               "狮子座", "处女座", "天秤座", "天蝎座", "射手座", "魔羯座"};
    return v;
}
// Entry i is the day of month i + 1 on which that month's new sign begins, so 20 January is the
// first day of entry 0 in ZODIAC.
const std::vector<int>& DateUtils::ZODIAC_FLAGS() {
    static const std::vector<int> v = {20, 19, 21, 21, 21, 22, 23, 23, 23, 24, 23, 22};
    return v;
}

// Despite the name, the result is the tick count from ParseExact: 100-nanosecond steps since
// 0001-01-01. A null or empty pattern selects the default one, and a text that does not match
// gives -1.
int64_t DateUtils::String2Millis(const std::string& time, const std::optional<std::string>& pattern) {
    const std::string p = pattern && !pattern->empty() ? *pattern : DEFAULT_PATTERN;
    auto t = ParseExact(time, p);
    if (!t) {
        BaseLogger::LogError("String '" + time + "' was not recognized as a valid DateTime for the pattern '" + p + "'.");
        return -1;
    }
    return *t;
}

// The counterpart of String2Millis: millis is a tick count too and goes to FormatTicks unscaled.
std::string DateUtils::Millis2String(int64_t millis, const std::optional<std::string>& format) {
    return FormatTicks(millis, format && !format->empty() ? *format : DEFAULT_PATTERN);
}

std::string DateUtils::GetDateTime(int32_t timeStamp) {
    // The seconds are widened to 64 bits before multiplying, because the product in ticks does not
    // fit in 32 bits.
    const int64_t utc = UnixEpochTicks + static_cast<int64_t>(timeStamp) * TicksPerSecond;
    // The offset is looked up for this very instant, so a zone with summer time gets the offset
    // valid on that date.
    return FormatTicks(utc + LocalOffsetTicks(utc), DEFAULT_PATTERN);
}

// Takes a tick count, a date text, or anything else for the present local time; an empty text also
// means now. The format follows the {0:pattern} style with one argument, and any error is logged
// and gives nullopt.
std::optional<std::string> DateUtils::DateTimeFormat(const GameLogic::LuaArg& time, const std::string& format) const {
    int64_t ticks = 0;
    if (auto* d = std::get_if<double>(&time)) {
        // Minus one stands for now. The range test that follows is written as a negation so that
        // NaN, which fails every comparison, is refused before the cast to an integer.
        if (*d == -1) ticks = NowTicks(false);
        else if (!(*d >= 0 && *d <= 3'155'378'975'999'999'999.0)) {
            BaseLogger::LogError("DateTimeFormat: ticks out of range");
            return std::nullopt;
        } else ticks = static_cast<int64_t>(*d);
    } else if (auto* s = std::get_if<std::string>(&time); s && !s->empty()) {
        auto t = ParseOrLog(*s);
        if (!t) return std::nullopt;
        ticks = *t;
    } else {
        ticks = NowTicks(false);
    }
    // {0} and {0:pattern}; {{ and }} are braces.
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // Doubled braces are tested first, otherwise "{{" would be taken as the start of an item.
        if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
            out += c;
            ++i;
        } else if (c == '{') {
            // An item ends at the first closing brace, so a pattern inside it cannot contain one.
            size_t e = format.find('}', i);
            if (e == std::string::npos) {
                BaseLogger::LogError("Input string was not in a correct format.");
                return std::nullopt;
            }
            std::string item = format.substr(i + 1, e - i - 1);
            // Only the first colon separates index and pattern. "{0:HH:mm}" gives the index "0"
            // and the pattern "HH:mm" with its own colon intact.
            size_t colon = item.find(':');
            std::string index = item.substr(0, colon);
            while (!index.empty() && index.back() == ' ') index.pop_back();
            // There is a single argument, so 0 is the one valid index; spaces after it were
            // dropped above.
            if (index != "0") {
                BaseLogger::LogError("Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
                return std::nullopt;
            }
            out += FormatTicks(ticks, colon == std::string::npos ? kDefaultCulturePattern : item.substr(colon + 1));
            // Jumps to the closing brace, and the loop's increment then steps past it.
            i = e;
        } else if (c == '}') {
            BaseLogger::LogError("Input string was not in a correct format.");
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

// Returns -1, 0 or 1 by time order. An empty first text means now, while an empty second text or
// an unreadable one gives -1, so callers cannot tell that result from "earlier".
int DateUtils::DateTimeCompareTo(const std::string& dateTime1, const std::string& dateTime2) const {
    if (dateTime2.empty()) return -1;
    int64_t a = 0;
    if (dateTime1.empty()) a = NowTicks(false);
    else if (auto t = ParseOrLog(dateTime1)) a = *t;
    else return -1;
    auto b = ParseOrLog(dateTime2);
    if (!b) return -1;
    return a < *b ? -1 : a > *b ? 1 : 0;
}

int DateUtils::GetWeekOfMonth(const std::string& time) const {
    auto t = ParseOrLog(time);
    if (!t) return -1;
    const Parts p = Split(*t);
    // ParseTicks only yields years 1 to 9999, so Join has a value for the first of the month. For
    // 2024-05-15 that day is a Wednesday, and (14 + 2) / 7 + 1 makes it week 3.
    const int firstDow = Split(*Join(p.year, p.month, 1)).dayOfWeek;
    return WeekHolding(p.day - 1, firstDow);
}

int DateUtils::GetWeekOfYear(int64_t ticks) {
    const Parts p = Split(ticks);
    // The same week rule as GetWeekOfMonth, with 1 January as the first day. Week 1 may therefore
    // be shorter than seven days.
    return WeekHolding(p.dayOfYear - 1, Split(*Join(p.year, 1, 1)).dayOfWeek);
}

// The names are matched exactly, including case; null or an unknown name gives -1. DayOfWeek runs
// from 0 for Sunday to 6 for Saturday, whereas the other indexes start at 1.
int DateUtils::GetDateIndex(int64_t ticks, const std::optional<std::string>& type) {
    const Parts p = Split(ticks);
    const std::string k = type.value_or("");
    if (k == "DayOfMonth") return p.day;
    if (k == "DayOfWeek") return p.dayOfWeek;
    if (k == "DayOfYear") return p.dayOfYear;
    if (k == "WeekOfYear") return GetWeekOfYear(ticks);
    return -1;
}

std::optional<std::string> DateUtils::GetDateInfo(const std::optional<std::string>& timeType,
                                                  const std::optional<std::string>& time, bool isUtc) {
    int64_t ticks = 0;
    // How the date's zone is known: parsed texts are unspecified (to local reads them as UTC, to
    // UTC reads them as local), now carries its own zone.
    enum { Unspecified, Utc, Local } kind = Unspecified;
    if (time && !time->empty()) {
        auto t = ParseOrLog(*time);
        if (!t) return std::nullopt;
        ticks = *t;
    } else {
        ticks = NowTicks(isUtc);
        // Records the zone of the present time, so that LocalTime and UniversalTime below do not
        // shift a value already in the wanted zone.
        kind = isUtc ? Utc : Local;
    }
    const Parts p = Split(ticks);
    const std::string k = timeType.value_or("");
    static const char* const kEnglishDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // Dropping the remainder of the day leaves midnight of the same date.
    if (k == "Date") return FormatTicks(ticks - ticks % (86'400LL * TicksPerSecond), kDefaultCulturePattern);
    if (k == "DayOfWeek") return std::string(kEnglishDays[p.dayOfWeek]);
    if (k == "DayOfYear") return std::to_string(p.dayOfYear);
    if (k == "Hour") return std::to_string(p.hour);
    if (k == "Minute") return std::to_string(p.minute);
    if (k == "Second") return std::to_string(p.second);
    if (k == "Millisecond") return std::to_string(p.millisecond);
    if (k == "Month") return std::to_string(p.month);
    if (k == "Year") return std::to_string(p.year);
    if (k == "LongDate") return FormatTicks(ticks, kLongDatePattern);
    if (k == "ShortTime") return FormatTicks(ticks, kShortTimePattern);
    if (k == "LocalTime")
        return FormatTicks(kind == Local ? ticks : ticks + LocalOffsetTicks(ticks), kDefaultCulturePattern);
    // LocalOffsetTicks expects UTC but ticks is local here. The inner call gives a first estimate
    // of the UTC time, and the outer call takes the offset at that estimate, which matters near a
    // change of offset.
    if (k == "UniversalTime")
        return FormatTicks(kind == Utc ? ticks : ticks - LocalOffsetTicks(ticks - LocalOffsetTicks(ticks)),
                           kDefaultCulturePattern);
    if (k == "TimeOfDay") {
        std::string s = FormatTicks(ticks, "HH:mm:ss");
        // The fraction appears only when it is not zero, and then with all seven digits: half a
        // second past 08:05 gives "08:05:00.5000000".
        if (p.subTicks) s += "." + FormatTicks(ticks, "fffffff");
        return s;
    }
    if (k == "Ticks") return std::to_string(ticks);
    return std::nullopt;
}

std::optional<std::string> DateUtils::getChineseZodiac(const std::string& time, const std::optional<std::string>& pattern) {
    // A pattern that is present is used even when empty, and ParseExact refuses an empty one. Only
    // a null pattern selects the freer ParseTicks.
    auto t = pattern ? ParseExact(time, *pattern) : ParseTicks(time);
    if (!t) {
        BaseLogger::LogError("String '" + time + "' was not recognized as a valid DateTime.");
        return std::nullopt;
    }
    // The calendar year alone decides, so 2024-01-01 already counts as a dragon year.
    return CHINESE_ZODIAC()[static_cast<size_t>(Split(*t).year % 12)];
}

std::optional<std::string> DateUtils::ZodiacOf(int month, int day) {
    if (month < 1 || month > 12) {
        BaseLogger::LogError("[DateUtils] getZodiac: month out of range 1-12: " + std::to_string(month));
        return std::nullopt;
    }
    // From the flag day on, the month's own sign applies; before it, the previous month's. (month
    // + 10) % 12 is month - 2 wrapped round: 10 January is before the 20th, and 11 % 12 = 11 picks
    // the last entry.
    const size_t i = day >= ZODIAC_FLAGS()[static_cast<size_t>(month - 1)] ? static_cast<size_t>(month - 1)
                                                                            : static_cast<size_t>((month + 10) % 12);
    return ZODIAC()[i];
}

// The argument types choose the meaning: a text with an optional pattern, two numbers as month and
// day, or a single number as ticks. Other combinations give nullopt without a log entry.
std::optional<std::string> DateUtils::getZodiac(const GameLogic::LuaArg& a, const GameLogic::LuaArg& b) {
    if (auto* s = std::get_if<std::string>(&a)) {
        auto* pattern = std::get_if<std::string>(&b);
        auto t = pattern ? ParseExact(*s, *pattern) : ParseTicks(*s);
        if (!t) {
            BaseLogger::LogError("String '" + *s + "' was not recognized as a valid DateTime.");
            return std::nullopt;
        }
        const Parts p = Split(*t);
        return ZodiacOf(p.month, p.day);
    }
    auto* x = std::get_if<double>(&a);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    if (auto* y = std::get_if<double>(&b)) return ZodiacOf(static_cast<int>(*x), static_cast<int>(*y));
    if (*x < 0 || *x > 3.1e18) return std::nullopt;
    const Parts p = Split(static_cast<int64_t>(*x));
    return ZodiacOf(p.month, p.day);
}

// Takes seconds. Whole days are dropped by the % 24, so 90061 seconds, which is 25 hours, 1 minute
// and 1 second, shows as "01:01:01".
std::string DateUtils::GetTimeFormat(int64_t remainTime) {
    const int64_t h = remainTime / 3600 % 24, m = remainTime / 60 % 60, s = remainTime % 60;
    return util::CsFormat("{0:d2}:{1:d2}:{2:d2}", static_cast<long long>(h), static_cast<long long>(m),
                          static_cast<long long>(s));
}

// Shows the days that GetTimeFormat drops and leaves out the seconds instead: 90061 gives 1, 1 and
// 1 for days, hours and minutes.
std::string DateUtils::GetTimeFormatV2(int64_t remainTime) {
    const int64_t d = remainTime / 86400, h = remainTime / 3600 % 24, m = remainTime / 60 % 60;
    return util::CsFormat("{0}天{1}小时{2}分钟", static_cast<long long>(d), static_cast<long long>(h),
                          static_cast<long long>(m));
}
