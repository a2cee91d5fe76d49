// ConvertUtil: lenient number conversions for scripts.
#include "util/convert_util.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "base/cs_format.h"
#include "util/util.h"

namespace {

// An empty string counts as blank too, since the search finds nothing in it.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    // For " 42 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

template <class T>
T ParseIntegerText(std::string t, const char* what) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed before
    // it runs.
    t = Trim(t);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    T v{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Parsing stops at the first character that does not fit, so p must reach the end: "12a" is a
    // format error. This test comes before the range test, so an overlong number followed by
    // letters is reported as a format error as well.
    if (t.empty() || ec == std::errc::invalid_argument || p != t.data() + t.size())
        throw std::runtime_error(std::string(what) + ": input string was not in a correct format");
    if (ec == std::errc::result_out_of_range) throw std::runtime_error(std::string(what) + ": value was either too large or too small");
    return v;
}

// Replaces every underscore, not just a leading one. "_15" becomes "-15", while "1_5" becomes
// "1-5", which the number parsers then refuse.
std::string Underscores(std::string s) {
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

}  // namespace

std::string ConvertUtil::ObjToString(const GameLogic::LuaArg& obj) {
    if (std::holds_alternative<std::monostate>(obj)) return "";
    if (auto* b = std::get_if<bool>(&obj)) return *b ? "True" : "False";
    if (auto* d = std::get_if<double>(&obj)) return util::FormatArg(*d).text();
    if (auto* s = std::get_if<std::string>(&obj)) return *s;
    return "object";
}

int32_t ConvertUtil::ObjToInt(const GameLogic::LuaArg& obj) {
    if (std::holds_alternative<std::monostate>(obj)) return 0;
    if (auto* s = std::get_if<std::string>(&obj)) return StrToInt(*s);
    return GameLogic::UtilLib::Int(obj);
}

int32_t ConvertUtil::ObjToInt(float f) {
    // 2147483648 is 2 to the 31st and exact as a float, whereas 2147483647 is not, hence the >=
    // against the higher number. Casting a float beyond the int32_t range is undefined, so the
    // test has to come first.
    if (!std::isfinite(f) || std::fabs(f) >= 2147483648.0f) throw std::runtime_error("ObjToInt: value was either too large or too small");
    return static_cast<int32_t>(f);
}

double ConvertUtil::ObjToFloat(const GameLogic::LuaArg& obj) {
    if (std::holds_alternative<std::monostate>(obj)) return 0;
    if (auto* s = std::get_if<std::string>(&obj)) return StrToFloat(*s);
    // Narrowed to single precision and widened again, so 0.1 comes back as about 0.10000000149.
    // StrToFloat rounds its result the same way.
    if (auto* d = std::get_if<double>(&obj)) return static_cast<float>(*d);
    if (auto* b = std::get_if<bool>(&obj)) return *b ? 1 : 0;
    throw std::runtime_error("ObjToFloat: an object cannot be converted to a number");
}

int32_t ConvertUtil::StrToInt(const std::optional<std::string>& str) {
    if (!str || Blank(*str)) return 0;
    return ParseIntegerText<int32_t>(Underscores(*str), "StrToInt");
}
int64_t ConvertUtil::StrToLong(const std::optional<std::string>& str) {
    if (!str || Blank(*str)) return 0;
    return ParseIntegerText<int64_t>(Underscores(*str), "StrToLong");
}
int16_t ConvertUtil::StrToShort(const std::optional<std::string>& str) {
    if (!str || Blank(*str)) return 0;
    return ParseIntegerText<int16_t>(Underscores(*str), "StrToShort");
}
uint8_t ConvertUtil::StrToByte(const std::optional<std::string>& str) {
    if (!str || Blank(*str)) return 0;
    // The text goes in without Underscores, so "_5" is a format error. So is "-5", because
    // from_chars takes no minus sign for an unsigned type, while "256" is a range error.
    return ParseIntegerText<uint8_t>(*str, "StrToByte");
}
double ConvertUtil::StrToFloat(const std::optional<std::string>& str) {
    if (!str || Blank(*str)) return 0;
    const std::string t = Trim(Underscores(*str));
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // strtod stops at the first character it cannot use, so an end pointer short of the text's end
    // means trailing rubbish. The text "nan" parses but is refused here.
    if (end != t.c_str() + t.size() || std::isnan(d)) throw std::runtime_error("StrToFloat: input string was not in a correct format");
    // strtod gives infinity for "inf" and for overflow such as "1e999". A finite 1e39 is also
    // refused, as it exceeds the largest float, about 3.4e38.
    if (std::isinf(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw std::runtime_error("StrToFloat: value was either too large or too small");
    return static_cast<float>(d);
}
