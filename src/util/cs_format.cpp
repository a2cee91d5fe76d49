/*
 * Expands composite format strings with numbered placeholders such as "{0:N2}". CsFormat walks the
 * text once, copies literal parts and hands each placeholder's spec to the Format method of the
 * argument it names. A FormatArg keeps ready-made text beside its numeric value, so a placeholder
 * without a spec skips the numeric formatting, while a spec works from the number.
 */
#include "util/cs_format.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace util {

namespace {
std::string ShortestDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    std::string s = fmt::format("{}", v);
    // Shortest round-trip text, without a trailing ".0" for whole numbers.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Grouping runs on the absolute value, so a minus sign cannot shift the commas. 1234567.891 with 2
// decimals gives "1,234,567.89": commas go in where 6 and 3 whole digits remain.
std::string Grouped(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", std::fabs(v), decimals);
    auto dot = s.find('.');
    std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot);
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    // The sign is dropped when rounding leaves zero: -0.001 with 2 decimals is below the 0.005
    // limit and reads "0.00", not "-0.00".
    return (v < 0 && std::fabs(v) >= std::pow(10.0, -decimals) / 2 ? "-" : "") + out + frac;
}
}  // namespace

FormatArg::FormatArg(double v) : num_(v), str_(ShortestDouble(v)) {}
FormatArg::FormatArg(float v) : num_(static_cast<double>(v)) {
    // A float prints with float precision (0.1f reads "0.1", not "0.100000001").
    str_ = fmt::format("{}", v);
    if (str_->size() > 2 && str_->compare(str_->size() - 2, 2, ".0") == 0) str_->resize(str_->size() - 2);
}

std::string FormatArg::Format(const std::string& spec) const {
    if (spec.empty() || !str_) return text();
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(spec[0])));
    // -1 marks a spec without digits, which keeps "F" (2 decimals) apart from "F0" (none).
    int digits = -1;
    if (spec.size() > 1) digits = std::atoi(spec.c_str() + 1);
    std::optional<double> value = num_;
    // Integers are widened so that F, N and P work for them too.
    if (!value && int_) value = static_cast<double>(*int_);
    if (!value) return text();
    switch (kind) {
        case 'F': return fmt::format("{:.{}f}", *value, digits < 0 ? 2 : digits);
        case 'N': return Grouped(*value, digits < 0 ? 2 : digits);
        case 'P': return Grouped(*value * 100.0, digits < 0 ? 2 : digits) + " %";
        case 'D':
            if (int_) {
                long long n = *int_;
                std::string body = std::to_string(n < 0 ? -n : n);
                // Padding counts digits without the sign: -42 with "D4" gives "-0042".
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
        // Doubled braces must be tested before a placeholder is looked for, or "{{0}}" would be
        // expanded instead of giving "{0}".
        if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') { out += '{'; ++i; continue; }
        if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') { out += '}'; ++i; continue; }
        if (c != '{') { out += c; continue; }
        size_t close = format.find('}', i);
        if (close == std::string::npos) { out.append(format, i, std::string::npos); break; }
        std::string body = format.substr(i + 1, close - i - 1);
        std::string spec;
        // The colon is cut off before the comma: "{0,5:N0}" leaves the spec "N0" and the body
        // "0,5", which then shrinks to "0".
        if (auto colon = body.find(':'); colon != std::string::npos) {
            spec = body.substr(colon + 1);
            body.resize(colon);
        }
        // An alignment part ("{0,5}") is accepted and ignored.
        if (auto comma = body.find(','); comma != std::string::npos) body.resize(comma);
        char* end = nullptr;
        long index = std::strtol(body.c_str(), &end, 10);
        // A body that is not a plain index is copied with its braces, so "{name}" stays readable.
        // An index beyond the arguments writes nothing.
        if (body.empty() || *end != '\0' || index < 0) { out.append(format, i, close - i + 1); i = close; continue; }
        if (static_cast<size_t>(index) < args.size()) out += args[index].Format(spec);
        i = close;
    }
    return out;
}

}  // namespace util
