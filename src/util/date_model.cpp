// The date-time model under DateUtils: ticks split into calendar parts and joined back, custom
// patterns written and read exactly, in the default culture (zh-CN).
#include <ctime>
#include <string_view>

#include "util/date_utils.h"

namespace {

constexpr int64_t kTicksPerDay = 86'400LL * DateUtils::TicksPerSecond;
constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The month counts from 1 and must be in range, as it indexes the table directly.
int DaysInMonth(int y, int m) { return kMonthDays[m - 1] + (m == 2 && DateUtils::IsLeapYear(y) ? 1 : 0); }

// Days since 0001-01-01 of a proleptic Gregorian date.
int64_t DayNumber(int y, int m, int d) {
    // Days before each month in a common year; the leap day is added separately for months after
    // February.
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int64_t py = y - 1;
    // Full years give 365 days each plus their leap days. For 1970-01-01, py is 1969 and the sum
    // is 718685 + 492 - 19 + 4 = 719162. Day 0 is 0001-01-01.
    return py * 365 + py / 4 - py / 100 + py / 400 + kBefore[m - 1] + (m > 2 && DateUtils::IsLeapYear(y) ? 1 : 0) + d - 1;
}

// One pattern token: a run of the same letter, a quoted literal, an escaped character or any other
// character taken as itself.
struct Token {
    char letter = 0;  // 0 for a literal
    int count = 0;
    std::string literal;
};

// Shared by FormatTicks and ParseExact, so both read a pattern in the same way.
std::vector<Token> Tokens(const std::string& p) {
    std::vector<Token> out;
    for (size_t i = 0; i < p.size();) {
        char c = p[i];
        if (c == '\'' || c == '"') {
            // A quote that is never closed takes the rest of the pattern as literal text.
            size_t e = p.find(c, i + 1);
            Token t;
            t.literal = p.substr(i + 1, (e == std::string::npos ? p.size() : e) - i - 1);
            out.push_back(t);
            i = e == std::string::npos ? p.size() : e + 1;
        } else if (c == '\\' && i + 1 < p.size()) {
            // A backslash at the very end has nothing to escape and falls through to the last
            // branch as itself.
            Token t;
            t.literal = std::string(1, p[i + 1]);
            out.push_back(t);
            i += 2;
        } else if (std::string_view("yMdHhmsftg").find(c) != std::string_view::npos) {
            // The length of the run selects the form, so "MM" is one token of count 2 and not two
            // months.
            size_t j = i;
            while (j < p.size() && p[j] == c) ++j;
            Token t;
            t.letter = c;
            t.count = static_cast<int>(j - i);
            out.push_back(t);
            i = j;
        } else {
            // Works byte by byte. A multi-byte UTF-8 character becomes several literals in a row,
            // which join up again on output and match one after another on input.
            Token t;
            t.literal = std::string(1, c);
            out.push_back(t);
            ++i;
        }
    }
    return out;
}

// The sign is put on after the padding, so -5 at width 2 gives "-05". A number already wider than
// width is not cut.
std::string Pad(int64_t v, int width) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width - static_cast<int>(s.size())), '0');
    return v < 0 ? "-" + s : s;
}

// Both day tables start with Sunday, to match Parts::dayOfWeek.
const char* const kDayNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kDayShort[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
const char* const kMonthNames[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                   "七月", "八月", "九月", "十月", "十一月", "十二月"};

}  // namespace

bool DateUtils::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Peels off 400, 100, 4 and 1 year cycles from the day count, then walks the months. Negative
// ticks are treated as 0, which is 0001-01-01.
DateUtils::Parts DateUtils::Split(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    Parts p;
    int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    p.dayOfWeek = static_cast<int>((days + 1) % 7);  // 0001-01-01 was a Monday
    int64_t n400 = days / 146097, d = days % 146097;
    int64_t n100 = d / 36524;
    // The last day of a 400-year cycle, such as 2000-12-31, has d = 146096, and 146096 / 36524 is
    // 4. It still belongs to the fourth century, hence the cap at 3.
    if (n100 == 4) n100 = 3;
    d -= n100 * 36524;
    int64_t n4 = d / 1461;
    d -= n4 * 1461;
    int64_t n1 = d / 365;
    // The same correction for the 366th day of a leap year, where 1460 / 365 would give 4.
    if (n1 == 4) n1 = 3;
    d -= n1 * 365;
    // The counts are completed years, and the calendar starts at year 1, hence the + 1.
    p.year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    p.dayOfYear = static_cast<int>(d + 1);
    // The month is found by subtracting month lengths. In a leap year the zero-based day 59 leaves
    // 28 after January, which is less than 29, so it is 29 February.
    int m = 1;
    while (d >= DaysInMonth(p.year, m)) d -= DaysInMonth(p.year, m++);
    p.month = m;
    p.day = static_cast<int>(d + 1);
    p.hour = static_cast<int>(rest / (3600 * TicksPerSecond));
    p.minute = static_cast<int>(rest / (60 * TicksPerSecond) % 60);
    p.second = static_cast<int>(rest / TicksPerSecond % 60);
    p.subTicks = rest % TicksPerSecond;
    p.millisecond = static_cast<int>(p.subTicks / 10'000);
    return p;
}

// The inverse of Split. A part outside its range gives nullopt and is not carried over, so 30
// February is refused instead of becoming a day in March.
std::optional<int64_t> DateUtils::Join(int year, int month, int day, int hour, int minute, int second, int64_t subTicks) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    if (subTicks < 0 || subTicks >= TicksPerSecond) return std::nullopt;
    return DayNumber(year, month, day) * kTicksPerDay + ((hour * 60LL + minute) * 60 + second) * TicksPerSecond + subTicks;
}

// Expects UTC ticks and returns what must be added to get local time. tm_gmtoff is in seconds east
// of UTC and includes summer time; if the conversion fails, the offset is 0.
int64_t DateUtils::LocalOffsetTicks(int64_t utcTicks) {
    std::time_t t = static_cast<std::time_t>((utcTicks - UnixEpochTicks) / TicksPerSecond);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return static_cast<int64_t>(local.tm_gmtoff) * TicksPerSecond;
}

std::string DateUtils::FormatTicks(int64_t ticks, const std::string& pattern) {
    const Parts p = Split(ticks);
    std::string out;
    for (const Token& t : Tokens(pattern)) {
        const int n = t.count;
        switch (t.letter) {
            case 0: out += t.literal; break;
            // One letter gives the year in the century without padding, two pad it, and more give
            // the full year: 2005 becomes "5", "05" and, for "yyyy", "2005".
            case 'y': out += n == 1 ? std::to_string(p.year % 100) : n == 2 ? Pad(p.year % 100, 2) : Pad(p.year, n); break;
            case 'M':
                // Up to two letters print the number, three the number with the month sign, and
                // four or more the full name.
                out += n <= 2 ? Pad(p.month, n) : n == 3 ? std::to_string(p.month) + "月" : kMonthNames[p.month - 1];
                break;
            case 'd': out += n <= 2 ? Pad(p.day, n) : n == 3 ? kDayShort[p.dayOfWeek] : kDayNames[p.dayOfWeek]; break;
            case 'H': out += Pad(p.hour, n >= 2 ? 2 : 1); break;
            // Hours 0 and 12 both show as 12 on the twelve-hour clock.
            case 'h': out += Pad(p.hour % 12 == 0 ? 12 : p.hour % 12, n >= 2 ? 2 : 1); break;
            case 'm': out += Pad(p.minute, n >= 2 ? 2 : 1); break;
            case 's': out += Pad(p.second, n >= 2 ? 2 : 1); break;
            case 'f': {
                // Padded to seven digits first to keep the leading zeros, then cut without
                // rounding: 50000 sub-ticks are "0050000", and "fff" prints "005".
                std::string frac = Pad(p.subTicks, 7);
                out += frac.substr(0, static_cast<size_t>(n > 7 ? 7 : n));
                break;
            }
            case 't': out += p.hour < 12 ? "上午" : "下午"; break;
            case 'g': out += "公元"; break;
        }
    }
    return out;
}

// Walks the pattern's tokens with i as the position in text; a mismatch ends it with nullopt.
// Parts the pattern does not name keep their defaults, so a time alone lands on 0001-01-01.
std::optional<int64_t> DateUtils::ParseExact(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) return std::nullopt;
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, hour12 = -1;
    int64_t sub = 0;
    bool pm = false, hasAmPm = false;
    size_t i = 0;
    // Reads between min and max digits.
    auto digits = [&](int min, int max, int64_t& v) {
        // Advances the shared position i even when too few digits are found, which does no harm
        // because callers then give up.
        size_t start = i;
        v = 0;
        while (i < text.size() && static_cast<int>(i - start) < max && text[i] >= '0' && text[i] <= '9')
            v = v * 10 + (text[i++] - '0');
        return static_cast<int>(i - start) >= min;
    };
    for (const Token& t : Tokens(pattern)) {
        int64_t v = 0;
        const int n = t.count;
        switch (t.letter) {
            case 0:
                // i never passes the end of text, which compare requires. A text that is too short
                // simply does not match.
                if (text.compare(i, t.literal.size(), t.literal) != 0) return std::nullopt;
                i += t.literal.size();
                break;
            case 'y':
                if (!digits(n <= 2 ? n : n, n <= 2 ? 2 : 4, v)) return std::nullopt;
                // Two-digit years are all placed in the 2000s, so "99" is 2099.
                year = static_cast<int>(n <= 2 ? 2000 + v : v);
                break;
            case 'M':
                // Month and day names are not read back, so a pattern with "MMM" or "ddd" works in
                // FormatTicks but is refused here.
                if (n > 2 || !digits(n, 2, v)) return std::nullopt;
                month = static_cast<int>(v);
                break;
            case 'd':
                if (n > 2 || !digits(n, 2, v)) return std::nullopt;
                day = static_cast<int>(v);
                break;
            case 'H': if (!digits(n >= 2 ? 2 : 1, 2, v)) return std::nullopt; hour = static_cast<int>(v); break;
            case 'h': if (!digits(n >= 2 ? 2 : 1, 2, v)) return std::nullopt; hour12 = static_cast<int>(v); break;
            case 'm': if (!digits(n >= 2 ? 2 : 1, 2, v)) return std::nullopt; minute = static_cast<int>(v); break;
            case 's': if (!digits(n >= 2 ? 2 : 1, 2, v)) return std::nullopt; second = static_cast<int>(v); break;
            case 'f': {
                if (n > 7 || !digits(n, n, v)) return std::nullopt;
                // Scales the digits read up to ticks: "005" for "fff" is 5, and four steps make it
                // 50000.
                for (int k = n; k < 7; ++k) v *= 10;
                sub = v;
                break;
            }
            case 't':
                hasAmPm = true;
                // Each marker is two characters of three UTF-8 bytes, hence the 6.
                if (text.compare(i, 6, "上午") == 0) i += 6;
                else if (text.compare(i, 6, "下午") == 0) { i += 6; pm = true; }
                else return std::nullopt;
                break;
            default: return std::nullopt;
        }
    }
    // Text left over after the last token is an error.
    if (i != text.size()) return std::nullopt;
    if (hour12 >= 0) {
        if (hour12 < 1 || hour12 > 12) return std::nullopt;
        // 12 becomes 0 before the afternoon's 12 hours are added, so 12 noon is 12 and 3 in the
        // afternoon is 15. Without a marker the hour counts as morning. This replaces any hour
        // read by 'H'.
        hour = hour12 % 12 + (hasAmPm && pm ? 12 : 0);
    }
    // Join makes the final range check, so digits such as month 13 fail here.
    return Join(year, month, day, hour, minute, second, sub);
}
