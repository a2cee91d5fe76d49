#pragma once
// Level filter in front of the engine log. Callable from any thread (the engine log is).
#include <atomic>
#include <string>
#include <vector>

#include "base/cs_format.h"

namespace engine { class Object; }

namespace GameCore {

enum class LogLevel : int { All = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

class BaseLogger {
public:
    // Other modules consult this before writing verbose diagnostic lines.
    static inline std::atomic<bool> isDebug{false};
    static inline std::atomic<LogLevel> level{LogLevel::All};

    static void Log(const util::FormatArg& content);
    static void Log(const util::FormatArg& message, const engine::Object* context);
    static void LogFormat(const std::string& format, const std::vector<util::FormatArg>& args);
    static void LogWarning(const util::FormatArg& content);
    static void LogWarning(const util::FormatArg& message, const engine::Object* context);
    static void LogWarningFormat(const std::string& format, const std::vector<util::FormatArg>& args);
    static void LogError(const util::FormatArg& content);
    static void LogError(const util::FormatArg& message, const engine::Object* context);
    static void LogErrorFormat(const std::string& format, const std::vector<util::FormatArg>& args);

    static bool Allows(LogLevel atMost) { return static_cast<int>(level.load()) <= static_cast<int>(atMost); }
};

}  // namespace GameCore
