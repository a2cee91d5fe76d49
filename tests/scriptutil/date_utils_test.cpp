// DateUtils: the tick model over many years, exact patterns, calendar rules, zodiacs, countdown texts,
// and the members scripts call.
#include <gtest/gtest.h>

#include "luabind/lua_fixture.h"
#include "util/date_utils.h"

namespace {

using D = DateUtils;

// Checks DateUtils on three levels: tick arithmetic and calendar rules in C++, exact patterns
// written and read, and the functions as Lua calls them. The C++ tests build their ticks with T
// and compare results with separate calculations made here, such as a day-by-day walk or a count
// of Mondays. The fixture adds a Lua state and a captured log, so script results are compared as
// text and unreadable input is checked by the errors it logs.
class DateScriptTest : public luatest::LuaTest {};

// Dereferences the result of Join unchecked, so pass only dates that exist; impossible ones must
// go to Join directly. Omitted time parts mean midnight.
int64_t T(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return *D::Join(y, m, d, h, mi, s); }

// The range covers both century rules: 1600, 2000 and 2400 are leap years, while 1700, 1800, 1900,
// 2100, 2200 and 2300 are not.
TEST(DateModel, EveryDayFromYear1600To2401SplitsBackToItsDate) {
    // Walk day by day with an independent calendar; leap days and year ends included.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t ticks = T(1600, 1, 1);
    int dow = 6;  // 1600-01-01 was a Saturday
    for (int y = 1600; y <= 2401; ++y) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // ASSERT stops at the first wrong date; with EXPECT one mistake could repeat over some
        // 293,000 days.
        ASSERT_EQ(D::IsLeapYear(y), leap) << y;
        int doy = 0;
        for (int m = 1; m <= 12; ++m) {
            const int n = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= n; ++d) {
                ++doy;
                // Splitting at 13:00 instead of midnight shows that the time of day leaves the
                // date alone and comes back as the hour.
                const auto p = D::Split(ticks + 13 * 3600 * D::TicksPerSecond);
                ASSERT_TRUE(p.year == y && p.month == m && p.day == d && p.dayOfYear == doy && p.dayOfWeek == dow && p.hour == 13)
                    << y << "-" << m << "-" << d;
                ASSERT_EQ(*D::Join(y, m, d), ticks);
                // The LL suffix makes the product 64-bit; a day's ticks do not fit in 32 bits.
                ticks += 86'400LL * D::TicksPerSecond;
                // Sunday is 0, so Saturday's 6 wraps round to it.
                dow = (dow + 1) % 7;
            }
        }
    }
    // In order: no leap year, a century that is not one, a 30-day month, then month, year and day
    // just outside their ranges.
    const struct { int y, m, d; } impossible[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {0, 1, 1}, {2024, 1, 0}};
    for (const auto& i : impossible) EXPECT_FALSE(D::Join(i.y, i.m, i.d)) << i.y << "-" << i.m << "-" << i.d;
    EXPECT_EQ(T(1970, 1, 1), D::UnixEpochTicks);
}

// Monday-start weeks with week 1 holding the first day: one more week for every Monday after it.
int WeeksByMondays(int64_t first, int64_t day) {
    int week = 1;
    // Starts one day after first, because a first day that is itself a Monday already belongs to
    // week 1. From Sunday 2024-09-01 to the 30th, the Mondays 2, 9, 16, 23 and 30 give week 6.
    // Both arguments must be at the same time of day for the last step to land on day.
    for (int64_t t = first + 86'400LL * D::TicksPerSecond; t <= day; t += 86'400LL * D::TicksPerSecond)
        if (D::Split(t).dayOfWeek == 1) ++week;
    return week;
}

TEST(DateCalendar, WeekOfYearAndWeekOfMonthOverThreeYears) {
    DateUtils du;
    // The three years begin on a Sunday, a Monday and a Wednesday, and 2024 adds a leap day.
    for (int64_t t = T(2023, 1, 1); t <= T(2025, 12, 31); t += 86'400LL * D::TicksPerSecond) {
        const auto p = D::Split(t);
        ASSERT_EQ(D::GetWeekOfYear(t), WeeksByMondays(T(p.year, 1, 1), t)) << p.year << "-" << p.month << "-" << p.day;
        // GetWeekOfMonth takes text while GetWeekOfYear takes ticks, so each day is formatted
        // first.
        const std::string text = D::FormatTicks(t, "yyyy-MM-dd");
        const int w = du.GetWeekOfMonth(text);
        ASSERT_EQ(w, WeeksByMondays(T(p.year, p.month, 1), t)) << text;
        ASSERT_GE(w, 1);
        // Six is reached when a month of 30 or 31 days starts on a Sunday, or one of 31 days on a
        // Saturday.
        ASSERT_LE(w, 6);
        ASSERT_EQ(D::GetDateIndex(t, std::string("WeekOfYear")), D::GetWeekOfYear(t));
        ASSERT_EQ(D::GetDateIndex(t, std::string("DayOfYear")), p.dayOfYear);
    }
    // 2024-09-01 is a Sunday: it is week 1 alone, Monday the 2nd starts week 2.
    EXPECT_EQ(du.GetWeekOfMonth("2024-09-01"), 1);
    EXPECT_EQ(du.GetWeekOfMonth("2024-09-02"), 2);
    EXPECT_EQ(du.GetWeekOfMonth("2024-09-30"), 6);
    // 2024 starts on a Monday, so 30 December is its 53rd Monday and the 31st falls in the same
    // week.
    EXPECT_EQ(D::GetWeekOfYear(T(2024, 12, 31)), 53);
    EXPECT_EQ(D::GetDateIndex(T(2024, 2, 29), std::string("DayOfWeek")), 4);
    EXPECT_EQ(D::GetDateIndex(T(2024, 2, 29), std::string("DayOfMonth")), 29);
    // A missing name and an unknown one both give -1, which no valid index uses.
    EXPECT_EQ(D::GetDateIndex(T(2024, 2, 29), std::nullopt), -1);
    EXPECT_EQ(D::GetDateIndex(T(2024, 2, 29), std::string("Week")), -1);
}

TEST(DateCalendar, ZodiacsAtEveryBoundary) {
    // Each month: the day before its flag belongs to the previous sign.
    for (int m = 1; m <= 12; ++m) {
        // The flag is the first day of the sign that begins in month m. Both tables are 0-based,
        // hence m - 1.
        const int flag = D::ZODIAC_FLAGS()[static_cast<size_t>(m - 1)];
        EXPECT_EQ(D::ZodiacOf(m, flag), D::ZODIAC()[static_cast<size_t>(m - 1)]) << m;
        // (m + 10) % 12 is the entry before m - 1 with wrap-around: January gives 11, the last
        // sign, and February gives 0.
        EXPECT_EQ(D::ZodiacOf(m, flag - 1), D::ZODIAC()[static_cast<size_t>((m + 10) % 12)]) << m;
    }
    EXPECT_FALSE(D::ZodiacOf(0, 5));
    EXPECT_FALSE(D::ZodiacOf(13, 5));
}

TEST(DateFormat, PatternsWrittenAndReadExactly) {
    // The extra 1,234,567 ticks are 0.1234567 s, which fff writes as 123. Hour 13 makes h and H
    // differ and puts tt in the afternoon.
    const int64_t t = T(2024, 2, 29, 13, 5, 9) + 1234567;
    struct C {
        const char* pattern;
        const char* text;
    };
    // Doubled letters pad to two digits and single ones do not, so February is 02 or 2. Quoted
    // text and letters after a backslash are copied as they are.
    const C cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2024-02-29 13:05:09"}, {"yyyy/M/d H:mm:ss", "2024/2/29 13:05:09"},
        {"yy.M.d h:m:s tt", "24.2.29 1:5:9 下午"},     {"HH:mm:ss.fff", "13:05:09.123"},
        {"yyyy'年'M'月'd'日'", "2024年2月29日"},        {"dddd ddd MMMM MMM", "星期四 周四 二月 2月"},
        {"\\y\\y yyyy", "yy 2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(D::FormatTicks(t, c.pattern), c.text) << c.pattern;
    EXPECT_EQ(D::ParseExact("2024-02-29 13:05:09", "yyyy-MM-dd HH:mm:ss"), T(2024, 2, 29, 13, 5, 9));
    EXPECT_EQ(D::ParseExact("2024/2/29 1:05:09 下午", "yyyy/M/d h:mm:ss tt"), T(2024, 2, 29, 13, 5, 9));
    // 12 in the morning is hour 0, and a pattern without date fields falls back to 0001-01-01.
    EXPECT_EQ(D::ParseExact("12:00 上午", "hh:mm tt"), T(1, 1, 1, 0, 0, 0));
    // Reading is strict: MM refuses the single digit in 2024-2-29, a trailing space or missing
    // time part fails, and hour 24 is out of range.
    const C bad[] = {{"yyyy-MM-dd", "2023-02-29"}, {"yyyy-MM-dd", "2024-2-29"}, {"yyyy-MM-dd", "2024-02-29 "},
                     {"yyyy-MM-dd HH:mm:ss", "2024-02-29"}, {"HH:mm", "24:00"}, {"yyyy-MM-dd", ""}};
    for (const auto& b : bad) EXPECT_FALSE(D::ParseExact(b.text, b.pattern)) << b.text;
}

TEST_F(DateScriptTest, ConversionsAndCountdownsFromLua) {
    struct C {
        // String2Millis gives ticks counted from year 1, as the 6.21355968e+17 row for 1970 shows,
        // not milliseconds. Scripts must pass that same unit back to Millis2String, getZodiac or
        // DateTimeFormat.
        std::string expr;
        // Eval returns text, so nil, booleans and numbers are written here as strings.
        std::string want;
    };
    // GetTimeFormat drops whole days: 90000 s is 25 hours and gives 01:00:00. V2 keeps days but
    // drops seconds: 90061 is 86400 + 3600 + 60 + 1. The animal sign changes on 1 January, not at
    // the lunar new year. DateTimeCompareTo gives -1 for an empty or unreadable second date as
    // well as for an earlier first one. The last row joins 12, 12 and 24, the flag of October. Two
    // rows read the real clock.
    const C cases[] = {
        {"DateUtils.DEFAULT_PATTERN", "yyyy-MM-dd HH:mm:ss"},
        {"DateUtils.Millis2String(DateUtils.String2Millis('2024-12-31 23:59:59'))", "2024-12-31 23:59:59"},
        {"DateUtils.Millis2String(DateUtils.String2Millis('2024-02-29 00:00:00'), '')", "2024-02-29 00:00:00"},
        {"DateUtils.Millis2String(DateUtils.String2Millis('29/02/2024', 'dd/MM/yyyy'), 'yyyy年M月d日')", "2024年2月29日"},
        {"DateUtils.String2Millis('1970-01-01 00:00:00')", "6.21355968e+17"},
        {"DateUtils.getZodiac(1, 20)", "水瓶座"},
        {"DateUtils.getZodiac(1, 19)", "魔羯座"},
        {"DateUtils.getZodiac(12, 31)", "魔羯座"},
        {"DateUtils.getZodiac('2024-03-21 08:00:00')", "白羊座"},
        {"DateUtils.getZodiac('21.03.2024', 'dd.MM.yyyy')", "白羊座"},
        {"DateUtils.getZodiac(DateUtils.String2Millis('2024-08-22 10:00:00'))", "狮子座"},
        {"DateUtils.getZodiac(13, 1)", "nil"},
        {"DateUtils.getChineseZodiac('2016-01-01')", "猴"},
        {"DateUtils.getChineseZodiac('2016-12-31 23:59:59')", "猴"},
        {"DateUtils.getChineseZodiac('2017-01-01')", "鸡"},
        {"DateUtils.getChineseZodiac('01/2020', 'MM/yyyy')", "鼠"},
        {"DateUtils.GetTimeFormat(3725)", "01:02:05"},
        {"DateUtils.GetTimeFormat(90000)", "01:00:00"},
        {"DateUtils.GetTimeFormat(0)", "00:00:00"},
        {"DateUtils.GetTimeFormatV2(90061)", "1天1小时1分钟"},
        {"DateUtils.GetTimeFormatV2(59)", "0天0小时0分钟"},
        {"DateUtils.IsLeapYear(2000)", "true"},
        {"DateUtils.IsLeapYear(1900)", "false"},
        {"DateUtils.GetDateInfo('Nope', '2024-02-29 13:05:09', false)", "nil"},
        {"DateUtils.GetDateInfo(nil, '2024-02-29 13:05:09', false)", "nil"},
        {"DateUtils.GetDateInfo('DayOfWeek', '2024-02-29 13:05:09', false)", "Thursday"},
        {"DateUtils.GetDateInfo('DayOfYear', '2024-12-31', false)", "366"},
        {"DateUtils.GetDateInfo('Date', '2024-02-29 13:05:09', false)", "2024/2/29 0:00:00"},
        {"DateUtils.GetDateInfo('LongDate', '2024-02-29 13:05:09', false)", "2024年2月29日"},
        {"DateUtils.GetDateInfo('ShortTime', '2024-02-29 13:05:09', false)", "13:05"},
        {"DateUtils.GetDateInfo('TimeOfDay', '2024-02-29 13:05:09', false)", "13:05:09"},
        {"DateUtils.GetDateInfo('TimeOfDay', '2024-02-29 13:05:09.250', false)", "13:05:09.2500000"},
        {"DateUtils.GetDateInfo('Millisecond', '2024-02-29 13:05:09.250', false)", "250"},
        {"DateUtils.GetDateInfo('Year', '2024-02-29', true)", "2024"},
        {"DateUtils.GetDateInfo('Ticks', '0001-01-01', true)", "0"},
        {"DateUtils.GetTimeIntInfo('1970-01-02', nil, 'TotalSeconds', true)", "86400"},
        {"DateUtils.GetTimeIntInfo(nil, nil, 'TotalSeconds', true) > 1.7e9", "true"},
        {"DateUtils.New():DateTimeFormat('2024-02-29 13:05:09', 'at {0:yyyy/MM/dd HH:mm} {{ok}}')", "at 2024/02/29 13:05 {ok}"},
        {"DateUtils.New():DateTimeFormat('2024-02-29 13:05:09', '{0}')", "2024/2/29 13:05:09"},
        {"DateUtils.New():DateTimeFormat(DateUtils.String2Millis('2024-02-29 13:05:09'), '{0:HH:mm:ss}')", "13:05:09"},
        {"DateUtils.New():DateTimeFormat('2024-02-29', '{1}')", "nil"},
        {"DateUtils.New():DateTimeFormat(-1, '{0:yyyy}') == os.date('%Y')", "true"},
        {"DateUtils.New():DateTimeCompareTo('2024-01-01', '')", "-1"},
        {"DateUtils.New():DateTimeCompareTo('', '')", "-1"},
        {"DateUtils.New():DateTimeCompareTo('2024-01-01', '2023-12-31 23:59:59')", "1"},
        {"DateUtils.New():DateTimeCompareTo('2024-01-01', '2024-01-01 00:00:00')", "0"},
        {"DateUtils.New():DateTimeCompareTo('2024-01-01', 'tomorrow')", "-1"},
        {"DateUtils.New():DateTimeCompareTo('', '2000-01-01')", "1"},
        {"DateUtils.New():GetWeekOfMonth('2024-09-08')", "2"},
        {"#DateUtils.ZODIAC .. #DateUtils.CHINESE_ZODIAC .. DateUtils.ZODIAC_FLAGS[10]", "121224"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the printed expression tells which
    // row failed.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expr), c.want) << c.expr;
}

TEST_F(DateScriptTest, UnreadableTextsAreLoggedAsErrors) {
    // Slashes do not match the default pattern with dashes, and -1 is the failure result.
    EXPECT_EQ(Eval("DateUtils.String2Millis('2024/02/29')"), "-1");
    EXPECT_EQ(log->texts(engine::LogType::Error).size(), 1u);
    // Cleared between checks so that each count of one belongs to a single bad call.
    log->Clear();
    EXPECT_EQ(Eval("DateUtils.getZodiac(0, 10)"), "nil");
    EXPECT_EQ(log->texts(engine::LogType::Error).size(), 1u);
    log->Clear();
    // An unreadable first date gives -1 and logs one error, whereas the table above shows an empty
    // one being compared and giving 1 against 2000.
    EXPECT_EQ(Eval("DateUtils.New():DateTimeCompareTo('x', '2024-01-01')"), "-1");
    EXPECT_EQ(log->texts(engine::LogType::Error).size(), 1u);
}

}  // namespace
