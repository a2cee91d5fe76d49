#pragma once
// The one place that renders the .NET-style format strings the shell's texts are written in:
// "{0}", "{1:F2}", "{0:P0}", "{0:d2}", "{0:N0}", with "{{" and "}}" as literal braces.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace util {

// A value as it appears in a log or a formatted text. Missing values render as empty text in a
// format and as "[NULL]" in the log's joined form.
class FormatArg {
public:
    FormatArg() = default;
    FormatArg(std::nullptr_t) {}
    FormatArg(const char* s) { if (s) str_ = s; }
    FormatArg(std::string s) : str_(std::move(s)) {}
    FormatArg(std::string_view s) : str_(std::string(s)) {}
    FormatArg(const std::optional<std::string>& s) { if (s) str_ = *s; }
    FormatArg(bool b) : str_(b ? "True" : "False") {}
    FormatArg(int v) : int_(v), str_(std::to_string(v)) {}
    FormatArg(unsigned v) : int_(v), str_(std::to_string(v)) {}
    FormatArg(long v) : int_(v), str_(std::to_string(v)) {}
    FormatArg(long long v) : int_(v), str_(std::to_string(v)) {}
    FormatArg(unsigned long v) : FormatArg(static_cast<unsigned long long>(v)) {}
    // Above the long long range the value is kept as a number and as its exact text.
    FormatArg(unsigned long long v) : str_(std::to_string(v)) {
        if (v <= static_cast<unsigned long long>(LLONG_MAX)) int_ = static_cast<long long>(v);
        else num_ = static_cast<double>(v);
    }
    FormatArg(double v);
    FormatArg(float v);

    bool missing() const { return !str_.has_value(); }
    // The value's plain text form ("True"/"False" for booleans, shortest round-trip for numbers).
    const std::string& text() const { static const std::string empty; return str_ ? *str_ : empty; }
    std::string Format(const std::string& spec) const;

private:
    std::optional<double> num_;
    std::optional<long long> int_;
    std::optional<std::string> str_;
};

std::string CsFormat(const std::string& format, const std::vector<FormatArg>& args);

template <class... A>
    requires(!(sizeof...(A) == 1 && (std::is_same_v<std::decay_t<A>, std::vector<FormatArg>> && ...)))
std::string CsFormat(const std::string& format, A&&... args) {
    return CsFormat(format, std::vector<FormatArg>{FormatArg(std::forward<A>(args))...});
}

}  // namespace util
