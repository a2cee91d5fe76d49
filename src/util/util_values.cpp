// Util: conversions, random numbers, ids, clocks and version comparison.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>

#include "util/date_utils.h"
#include "util/util.h"

namespace GameLogic::UtilLib {

namespace {

// Blanks at both ends go and those inside stay. Text of blanks alone gives an empty string; past
// that check some other character exists, so the second search cannot fail. For "  7 " the first
// and last hits are both index 2, which gives a length of 1.
std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// An integer text (blanks around, an optional sign); an error for anything else or out of range.
template <class T>
T ParseInteger(const std::string& text, const char* what) {
    std::string t = Trim(text);
    // std::from_chars accepts a leading minus but no plus, so a plus is dropped here.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    T v{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The format test comes before the range test. from_chars reports an overflow with p behind
    // the last digit, so a number that is too long and followed by letters is a format error, not
    // a range error. The check of p also refuses "12x" and "2.5".
    if (t.empty() || ec == std::errc::invalid_argument || p != t.data() + t.size())
        throw std::runtime_error(std::string(what) + ": input string was not in a correct format: \"" + text + "\"");
    if (ec == std::errc::result_out_of_range)
        throw std::runtime_error(std::string(what) + ": value was either too large or too small: \"" + text + "\"");
    return v;
}

template <class T>
T RoundToInteger(double d, const char* what) {
    if (std::isnan(d)) throw std::runtime_error(std::string(what) + ": NaN cannot be converted");
    // The default rounding mode takes a half to the even neighbour.
    const double r = std::nearbyint(d);
    // Both bounds are exact doubles: -2^31 / -2^63 and 2^31 / 2^63.
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    // The upper bound is the negated minimum because the largest int64_t has no exact double and
    // would become 2^63. It is therefore an exclusive bound. The negated comparison below also
    // turns infinities away before the cast, which would be undefined for them.
    const double hi = -lo;
    if (!(r >= lo && r < hi)) throw std::runtime_error(std::string(what) + ": value was either too large or too small");
    return static_cast<T>(r);
}

// Nil counts as 0 and a bool as 0 or 1. Numbers are rounded, but strings must hold a whole number:
// 2.5 gives 2, while "2.5" throws.
template <class T>
T ToInteger(const LuaArg& o, const char* what) {
    if (std::holds_alternative<std::monostate>(o)) return 0;
    if (auto* b = std::get_if<bool>(&o)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&o)) return RoundToInteger<T>(*d, what);
    if (auto* s = std::get_if<std::string>(&o)) return ParseInteger<T>(*s, what);
    throw std::runtime_error(std::string(what) + ": an object cannot be converted to a number");
}

// One generator serves RandomInt and RandomFloat. It is seeded on the first call and keeps its
// state between draws.
std::mt19937_64& Rng() {
    static std::mt19937_64 rng{std::random_device{}()};
    return rng;
}

}  // namespace

int32_t Int(const LuaArg& o) { return ToInteger<int32_t>(o, "Util.Int"); }
int64_t Long(const LuaArg& o) { return ToInteger<int64_t>(o, "Util.Long"); }

// Takes the same kinds of value as ToInteger, but a string may have a fraction or an exponent. The
// result is rounded to two decimals.
double Float(const LuaArg& o) {
    double d = 0;
    if (std::holds_alternative<std::monostate>(o)) d = 0;
    else if (auto* b = std::get_if<bool>(&o)) d = *b ? 1 : 0;
    else if (auto* n = std::get_if<double>(&o)) d = *n;
    else if (auto* s = std::get_if<std::string>(&o)) {
        std::string t = Trim(*s);
        char* end = nullptr;
        d = t.empty() ? 0 : std::strtod(t.c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole trimmed text must have
        // been consumed. An empty text is tested first, as end is still null then.
        if (t.empty() || end != t.c_str() + t.size())
            throw std::runtime_error("Util.Float: input string was not in a correct format: \"" + *s + "\"");
    } else {
        throw std::runtime_error("Util.Float: an object cannot be converted to a number");
    }
    // strtod also reads "inf" and "nan", and a double may exceed the float range. Both are refused
    // before the narrowing cast.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw std::runtime_error("Util.Float: value is not a finite float");
    const double f = static_cast<float>(d);
    // The value is narrowed to float before rounding, which can decide a close case: 1.005 becomes
    // about 1.004999995 as a float, so the result is 1 and not 1.01.
    return std::nearbyint(f * 100) / 100;
}

int64_t RandomInt(int64_t min, int64_t max) {
    // The upper end is excluded: (1, 4) draws 1, 2 or 3. An empty or reversed range returns min,
    // which also keeps max - 1 from overflowing.
    if (max <= min) return min;
    std::uniform_int_distribution<int64_t> dist(min, max - 1);
    return dist(Rng());
}

double RandomFloat(double min, double max) {
    if (!(max > min)) return min;
    // The distribution leaves out its upper bound, so the bound is moved one double up to let max
    // itself be drawn. The clamp below keeps the result within max.
    std::uniform_real_distribution<double> dist(min, std::nextafter(max, std::numeric_limits<double>::infinity()));
    return std::min(dist(Rng()), max);
}

// Keeps what follows the last underscore: "a_b_42" gives "42". Text without one comes back whole,
// and a trailing underscore gives an empty string.
std::string Uid(const std::string& uid) {
    size_t p = uid.rfind('_');
    return p == std::string::npos ? uid : uid.substr(p + 1);
}

// Milliseconds of the system clock, which can jump when the clock is set, so differences between
// two calls are not reliable durations.
int64_t GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string GetDateTime() { return DateUtils::FormatTicks(DateUtils::NowTicks(false), DateUtils::kDefaultCulturePattern); }

// Returns 1, -1 or 0 for newer, older or equal. Parts compare as numbers, so "1.10" is above
// "1.9", and "1.2" equals "1.2.0". Only the first three parts count. An empty version ranks below
// every non-empty one, even "0".
int CompareGameVersion(const std::string& version1, const std::string& version2) {
    if (version1.empty() || version2.empty()) {
        if (version1.empty() && version2.empty()) return 0;
        return version1.empty() ? -1 : 1;
    }
    auto parts = [](const std::string& v) {
        double out[3] = {0, 0, 0};
        size_t start = 0;
        // start may equal the size after a trailing dot: "1." still reads an empty second part,
        // which counts as 0.
        for (int i = 0; i < 3 && start <= v.size(); ++i) {
            size_t dot = v.find('.', start);
            std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            std::string t = Trim(part);
            char* end = nullptr;
            double d = t.empty() ? 0 : std::strtod(t.c_str(), &end);
            // A part that is not wholly a number counts as 0 and does not fail the comparison:
            // "1.2b.3" reads as 1, 0, 3.
            out[i] = (!t.empty() && end == t.c_str() + t.size() && std::isfinite(d)) ? d : 0;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return std::vector<double>(out, out + 3);
    };
    auto a = parts(version1), b = parts(version2);
    for (int i = 0; i < 3; ++i) {
        if (a[i] > b[i]) return 1;
        if (a[i] < b[i]) return -1;
    }
    return 0;
}

}  // namespace GameLogic::UtilLib
