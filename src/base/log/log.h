#pragma once
// The logging facade most shell code calls: joins its arguments into one line, stamps information
// lines with the local time, keeps them in memory with a colour, and lets the hidden two-corner
// gesture switch logging off. l/warning/error may be called from any thread; the gesture check runs
// on the main thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/math.h"
#include "base/cs_format.h"


namespace XDebug {

struct LogInfo {
    std::string str;
    engine::Color color;
};

using Args = std::vector<util::FormatArg>;

// Values to join, as opposed to an already built list (which goes to the pointer overloads).
template <class... A>
concept LogValues = (!(std::is_same_v<std::decay_t<A>, Args*> || std::is_same_v<std::decay_t<A>, const Args*> ||
                       std::is_same_v<std::decay_t<A>, std::nullptr_t> || std::is_same_v<std::decay_t<A>, engine::Color>) && ...);

class Log {
public:
    static inline const engine::Color BLUE{0, 0, 1, 1};
    static inline const engine::Color RED{1, 0, 0, 1};
    static inline const engine::Color YELLOW{1, 1, 0, 1};
    static inline const engine::Color WHITE{1, 1, 1, 1};
    static inline const engine::Color GREEN{0, 1, 0, 1};
    static inline const engine::Color BLACK{0, 0, 0, 1};

    static inline std::atomic<int> isEnabled{1};
    static inline int maxCount = 2147483647;
    static inline bool mIsDownOpenDebug = false;
    static inline bool mIsUpdateBound = false;

    // A missing list is passed as nullptr.
    static void l(const Args* args);
    static void l(std::nullptr_t) { l(static_cast<const Args*>(nullptr)); }
    static void l(const engine::Color& color, const Args* args);
    template <class... A>
        requires LogValues<A...>
    static void l(A&&... values) { Args a{util::FormatArg(std::forward<A>(values))...}; l(&a); }
    template <class... A>
        requires LogValues<A...>
    static void lc(const engine::Color& color, A&&... values) { Args a{util::FormatArg(std::forward<A>(values))...}; l(color, &a); }

    static void warning(const Args* args);
    static void error(const Args* args);
    template <class... A>
        requires LogValues<A...>
    static void warning(A&&... values) { Args a{util::FormatArg(std::forward<A>(values))...}; warning(&a); }
    template <class... A>
        requires LogValues<A...>
    static void error(A&&... values) { Args a{util::FormatArg(std::forward<A>(values))...}; error(&a); }

    static std::string getFormatStr(const Args* args);
    static void clear();
    static std::vector<LogInfo> logList();  // a copy, taken under the list's lock
    static size_t logCount();

    // The owner of the per-frame callback list passes its "add" call, so the log never depends on it.
    static void BindUpdateEvent(const std::function<void(std::function<void()>)>& addUpdateEvent);
    static void UpdateLog();

    // Tests pin the clock; the argument is seconds since midnight, local time.
    static void SetClockForTesting(std::function<double()> secondsSinceMidnight);
    static void ResetForTesting();

private:
    static std::string Stamp();
    static inline std::mutex listMutex_;
    static inline std::vector<LogInfo> list_;
};

}  // namespace XDebug
