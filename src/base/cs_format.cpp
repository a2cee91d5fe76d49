#include "base/cs_format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace util {

namespace {
// No text the shell writes needs more digits; a larger precision would only build a huge string.
constexpr int kMaxPrecision = 99;

std::string ShortestDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    std::string s = fmt::format("{}", v);
    // Shortest round-trip text, without a trailing ".0" for whole numbers.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// How many decimals the exact value of a finite double has (a binary fraction always ends).
int ExactDecimals(double v) {
    if (v == 0 || !std::isfinite(v)) return 0;
    int exp = 0;
    double mantissa = std::frexp(std::fabs(v), &exp);
    auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 53));
    exp -= 53;
    while ((bits & 1) == 0) {
        bits >>= 1;
        ++exp;
    }
    return exp >= 0 ? 0 : -exp;
}

// |v| with `decimals` decimals, rounded half away from zero as .NET formatting rounds (fmt alone
// would round an exact midpoint such as 0.125 to even, giving "0.12" where .NET gives "0.13").
std::string FixedMagnitude(double v, int decimals) {
    std::string exact = fmt::format("{:.{}f}", std::fabs(v), ExactDecimals(v));
    auto dot = exact.find('.');
    std::string whole = exact.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    bool up = static_cast<int>(frac.size()) > decimals && frac[static_cast<size_t>(decimals)] >= '5';
    frac.resize(static_cast<size_t>(decimals), '0');
    std::string digits = whole + frac;
    if (up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
        else ++digits[i - 1];
    }
    size_t wholeLength = digits.size() - static_cast<size_t>(decimals);
    return decimals > 0 ? digits.substr(0, wholeLength) + "." + digits.substr(wholeLength) : digits;
}

bool AllZeroDigits(const std::string& s) {
    for (char c : s)
        if (c >= '1' && c <= '9') return false;
    return true;
}

std::string Grouped(double v, int decimals) {
    if (!std::isfinite(v)) return ShortestDouble(v);
    std::string s = FixedMagnitude(v, decimals);
    auto dot = s.find('.');
    std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot);
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return (v < 0 && !AllZeroDigits(s) ? "-" : "") + out + frac;
}

// The precision digits of a format item ("F2" -> 2); -1 when there are none or they are not a
// number, capped at kMaxPrecision.
int Precision(const std::string& spec) {
    if (spec.size() < 2) return -1;
    const char* begin = spec.data() + 1;
    const char* end = spec.data() + spec.size();
    unsigned long long n = 0;
    auto [p, ec] = std::from_chars(begin, end, n);
    if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return -1;
    if (ec == std::errc::result_out_of_range || n > static_cast<unsigned long long>(kMaxPrecision)) return kMaxPrecision;
    return static_cast<int>(n);
}
}  // namespace

FormatArg::FormatArg(double v) : num_(v), str_(ShortestDouble(v)) {}
FormatArg::FormatArg(float v) : num_(static_cast<double>(v)) {
    // A float prints with float precision (0.1f reads "0.1", not "0.100000001").
    if (!std::isfinite(v)) {
        str_ = ShortestDouble(v);
        return;
    }
    str_ = fmt::format("{}", v);
    if (str_->size() > 2 && str_->compare(str_->size() - 2, 2, ".0") == 0) str_->resize(str_->size() - 2);
}

std::string FormatArg::Format(const std::string& spec) const {
    if (spec.empty() || !str_) return text();
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(spec[0])));
    int digits = Precision(spec);
    std::optional<double> value = num_;
    if (!value && int_) value = static_cast<double>(*int_);
    if (!value) return text();
    if (kind != 'D' && !std::isfinite(*value)) return ShortestDouble(*value);
    switch (kind) {
        case 'F': return (std::signbit(*value) ? "-" : "") + FixedMagnitude(*value, digits < 0 ? 2 : digits);
        case 'N': return Grouped(*value, digits < 0 ? 2 : digits);
        case 'P': return Grouped(*value * 100.0, digits < 0 ? 2 : digits) + " %";
        case 'D':
            if (int_) {
                long long n = *int_;
                // The magnitude in unsigned arithmetic: negating the smallest long long overflows.
                unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
                std::string body = std::to_string(magnitude);
                if (digits > 0 && static_cast<int>(body.size()) < digits) body.insert(0, digits - body.size(), '0');
                return (n < 0 ? "-" : "") + body;
            }
            return text();
        default: return text();
    }
}

std::string CsFormat(const std::string& format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') { out += '{'; ++i; continue; }
        if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') { out += '}'; ++i; continue; }
        if (c != '{') { out += c; continue; }
        size_t close = format.find('}', i);
        if (close == std::string::npos) { out.append(format, i, std::string::npos); break; }
        std::string body = format.substr(i + 1, close - i - 1);
        std::string spec;
        if (auto colon = body.find(':'); colon != std::string::npos) {
            spec = body.substr(colon + 1);
            body.resize(colon);
        }
        // An alignment part ("{0,5}") is accepted and ignored.
        if (auto comma = body.find(','); comma != std::string::npos) body.resize(comma);
        char* end = nullptr;
        long index = std::strtol(body.c_str(), &end, 10);
        if (body.empty() || *end != '\0' || index < 0) { out.append(format, i, close - i + 1); i = close; continue; }
        if (static_cast<size_t>(index) < args.size()) out += args[index].Format(spec);
        i = close;
    }
    return out;
}

}  // namespace util
