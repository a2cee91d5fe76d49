/*
 * Compares each message's severity with the shared `level` and hands the text to the engine log
 * only when it passes. The text is built after that test, so a filtered message costs no
 * formatting.
 */
#include "base/log/base_logger.h"

#include "engine/log/logger.h"

namespace GameCore {

namespace {
// A null value logs as the engine logs a null object.
std::string Text(const util::FormatArg& v) { return v.missing() ? std::string("Null") : v.text(); }
}  // namespace

// Passes while `level` is Info (2) or lower; at Warn (3) the message is dropped.
void BaseLogger::Log(const util::FormatArg& content) {
    if (Allows(LogLevel::Info)) engine::Debug::Log(Text(content));
}
void BaseLogger::Log(const util::FormatArg& message, const engine::Object*) {
    if (Allows(LogLevel::Info)) engine::Debug::Log(Text(message));
}
// A missing argument becomes empty text here, not "Null", because CsFormat renders the arguments
// without going through Text.
void BaseLogger::LogFormat(const std::string& format, const std::vector<util::FormatArg>& args) {
    if (Allows(LogLevel::Info)) engine::Debug::Log(util::CsFormat(format, args));
}
void BaseLogger::LogWarning(const util::FormatArg& content) {
    if (Allows(LogLevel::Warn)) engine::Debug::LogWarning(Text(content));
}
void BaseLogger::LogWarning(const util::FormatArg& message, const engine::Object*) {
    if (Allows(LogLevel::Warn)) engine::Debug::LogWarning(Text(message));
}
void BaseLogger::LogWarningFormat(const std::string& format, const std::vector<util::FormatArg>& args) {
    if (Allows(LogLevel::Warn)) engine::Debug::LogWarning(util::CsFormat(format, args));
}
// Still written at level Error (4), but silenced by Fatal (5) and Off (6).
void BaseLogger::LogError(const util::FormatArg& content) {
    if (Allows(LogLevel::Error)) engine::Debug::LogError(Text(content));
}
void BaseLogger::LogError(const util::FormatArg& message, const engine::Object*) {
    if (Allows(LogLevel::Error)) engine::Debug::LogError(Text(message));
}
void BaseLogger::LogErrorFormat(const std::string& format, const std::vector<util::FormatArg>& args) {
    if (Allows(LogLevel::Error)) engine::Debug::LogError(util::CsFormat(format, args));
}

}  // namespace GameCore
