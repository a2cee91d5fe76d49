#pragma once
// The one interface every analytics back end takes: an event is a service name, the operation
// called on it, an optional event name and typed properties. Back ends on the desktop: JSON lines
// under <data>/analytics/ (analytics_jsonl.h) and batched posts to a collector (analytics_http.h).
//
// Thread rule: Emit may be called from any thread; sinks must take Record from any thread and
// return quickly (the main thread calls it).
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::analytics {

// A point in time as seconds since 1970-01-01 00:00 UTC, shown in the device's local time.
struct DateTime {
    int64_t secondsSinceEpoch = 0;
};

using PropertyValue = std::variant<std::string, double, std::vector<std::string>, DateTime, bool, int64_t>;

struct Property {
    std::string name;
    PropertyValue value;
};

struct Event {
    int64_t timeMs = 0;     // wall clock, milliseconds since the epoch (set by Emit when 0)
    std::string service;    // "ThinkingAnalytics", "TapDB", "Bugly", "SDK"
    std::string op;         // "track", "login", "onStart", ...
    std::string name;       // the event name, when the operation has one
    std::vector<Property> properties;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Record(Event event) = 0;
    // Blocks until what was recorded so far is written (or given up on); for quitting and tests.
    virtual void Flush() {}
};

// The sinks every Emit reaches; replaced as a whole.
void SetSinks(std::vector<std::shared_ptr<Sink>> sinks);
std::vector<std::shared_ptr<Sink>> Sinks();
void Emit(Event event);
void FlushAll();

// One line of JSON for the event (no line feed):
// {"time":1700000000123,"service":"ThinkingAnalytics","op":"track","event":"level_up",
//  "properties":{"a":{"number":1.5},"b":{"list":["x","y"]},"c":{"date":"1970-01-01T08:00:00+08:00"},
//  "d":{"string":"v"},"e":{"bool":true},"f":{"int":3}}}
std::string ToJsonLine(const Event& event);
void AppendJsonLine(std::string& out, const Event& event);
// The local time of a date as ISO 8601 with the zone offset.
std::string LocalIsoTime(int64_t secondsSinceEpoch);

}  // namespace platform::analytics
