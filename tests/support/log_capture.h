/*
 * A listener on the engine's shared logger appends each line's type and text to a vector under a
 * mutex, so logging from other threads is fine. Queries work on a copy taken under that mutex, and
 * their loops run without holding it.
 */
#pragma once
// Records every engine log line while alive.
#include <mutex>
#include <string>
#include <vector>

#include "engine/log/logger.h"

namespace testsupport {

struct LogLine {
    engine::LogType type;
    std::string text;
};

class LogCapture {
public:
    LogCapture() {
        connection_ = engine::Debug::logger().AddListener(
            [this](const std::string& condition, const std::string&, engine::LogType type) {
                std::lock_guard lock(mutex_);
                lines_.push_back({type, condition});
            },
            /*wantsStackTrace=*/false);
    }
    std::vector<LogLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts(engine::LogType type) const {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (l.type == type) out.push_back(l.text);
        return out;
    }
    bool Contains(const std::string& fragment) const {
        for (auto& l : lines())
            if (l.text.find(fragment) != std::string::npos) return true;
        return false;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    // Declared last and so destroyed first, while the mutex and lines that the listener reaches
    // through `this` still exist.
    engine::LogConnection connection_;
};

}  // namespace testsupport
