/*
 * Hands analytics events to a shared set of sinks and turns an event into a single line of JSON.
 * Emit takes a reference to the current list under the lock, lets the lock go and then calls the
 * sinks, so a slow Record does not hold up other callers. SetSinks swaps in a whole new list
 * instead of editing the old one, so an Emit already running finishes on the list it started with.
 * The JSON half keeps no state: AppendJsonLine adds to the caller's string and sends names and
 * text through AppendEscaped.
 */
#include "platform/analytics/analytics_sink.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace platform::analytics {

namespace {

struct SinkList {
    std::mutex mutex;
    // The vector is const and starts out empty rather than null, so readers can dereference the
    // pointer without a check and share it after unlocking.
    std::shared_ptr<const std::vector<std::shared_ptr<Sink>>> sinks = std::make_shared<std::vector<std::shared_ptr<Sink>>>();
};
SinkList& List() {
    static SinkList l;
    return l;
}

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8Length(const std::string& s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms and anything above 0xF4 lies past
    // U+10FFFF, so they get 0, as does a stray continuation byte.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) > 0x9F))) return 0;  // overlong, surrogate
    // Four bytes must encode U+10000 to U+10FFFF: F0 followed by less than 90 would be overlong,
    // F4 followed by more than 8F too large.
    if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) > 0x8F))) return 0;
    return n;
}

// A JSON string: control characters escaped, bytes that are not UTF-8 replaced by U+FFFD, so every
// line parses.
void AppendEscaped(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (size_t n = Utf8Length(s, i)) {
                    out.append(s, i, n);
                    // The loop's own ++i takes the last byte: a three-byte sequence at 4 moves i
                    // to 6, and the next turn reads 7.
                    i += n - 1;
                } else {
                    // One byte is consumed per replacement, so decoding picks up again at the next
                    // byte; a sequence cut off after two of its three bytes gives two
                    // replacements.
                    out += "\\ufffd";
                }
        }
    }
    out += '"';
}

}  // namespace

void SetSinks(std::vector<std::shared_ptr<Sink>> sinks) {
    auto list = std::make_shared<const std::vector<std::shared_ptr<Sink>>>(std::move(sinks));
    std::lock_guard lock(List().mutex);
    List().sinks = std::move(list);
}

std::vector<std::shared_ptr<Sink>> Sinks() {
    std::lock_guard lock(List().mutex);
    return *List().sinks;
}

void Emit(Event event) {
    std::shared_ptr<const std::vector<std::shared_ptr<Sink>>> sinks;
    {
        std::lock_guard lock(List().mutex);
        sinks = List().sinks;
    }
    // The call on back() below needs at least one sink.
    if (sinks->empty()) return;
    // Stamped before the fan-out, so each sink sees the same time.
    if (event.timeMs == 0)
        event.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // All sinks but the last get a copy; the last takes the event itself, which saves a copy when
    // there is just one.
    for (size_t i = 0; i + 1 < sinks->size(); ++i) (*sinks)[i]->Record(event);
    sinks->back()->Record(std::move(event));
}

void FlushAll() {
    // Works on a copy of the list with no lock held, so Emit can go on while a sink blocks in
    // Flush.
    for (auto& s : Sinks()) s->Flush();
}

std::string LocalIsoTime(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    // The sign is taken off before dividing, so hours and minutes both come out positive: -12600
    // seconds gives "-03:30".
    if (off < 0) off = -off;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 3600, (off % 3600) / 60);
}

void AppendJsonLine(std::string& out, const Event& e) {
    // Appends without clearing, so a caller can reuse one buffer. The doubled brace is fmt's
    // escape for a single one.
    fmt::format_to(std::back_inserter(out), "{{\"time\":{},\"service\":", e.timeMs);
    AppendEscaped(out, e.service);
    out += ",\"op\":";
    AppendEscaped(out, e.op);
    if (!e.name.empty()) {
        out += ",\"event\":";
        AppendEscaped(out, e.name);
    }
    out += ",\"properties\":{";
    bool first = true;
    for (const auto& p : e.properties) {
        if (!first) out += ',';
        first = false;
        AppendEscaped(out, p.name);
        out += ":{";
        // The type becomes the key, so a reader can tell an int 3 from a number 3. For doubles, a
        // float 0.1 widened to 0.10000000149011612 passes the round trip through float and is
        // written as 0.1.
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    out += "\"string\":";
                    AppendEscaped(out, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    // JSON has no NaN or infinity.
                    // A value that is a single-precision number is written as its shortest float text.
                    if (!std::isfinite(v)) out += "\"number\":null";
                    else if (static_cast<double>(static_cast<float>(v)) == v)
                        fmt::format_to(std::back_inserter(out), "\"number\":{}", static_cast<float>(v));
                    else fmt::format_to(std::back_inserter(out), "\"number\":{}", v);
                } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                    out += "\"list\":[";
                    for (size_t i = 0; i < v.size(); ++i) {
                        if (i) out += ',';
                        AppendEscaped(out, v[i]);
                    }
                    out += ']';
                } else if constexpr (std::is_same_v<T, DateTime>) {
                    out += "\"date\":";
                    AppendEscaped(out, LocalIsoTime(v.secondsSinceEpoch));
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += v ? "\"bool\":true" : "\"bool\":false";
                } else {
                    // Takes whatever the branches above leave, which is int64_t; a type added to
                    // PropertyValue would land here too.
                    fmt::format_to(std::back_inserter(out), "\"int\":{}", v);
                }
            },
            p.value);
        out += '}';
    }
    out += "}}";
}

std::string ToJsonLine(const Event& event) {
    std::string out;
    AppendJsonLine(out, event);
    return out;
}

}  // namespace platform::analytics
