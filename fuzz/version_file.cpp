// Fuzzes the readers of the configuration files: version.txt, config.txt, env_override.txt and the
// language table all arrive from a server or a tester, so every byte is outside input. The
// write-back splice must stay inside the text whatever it holds, and deep nesting must never
// overflow the stack.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_manager.h"
#include "config/config_text.h"
#include "config/version.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    GameLogic::Version version{text};
    for (const auto& key : GameLogic::Version::WriteBackKeys) {
        (void)version.GetInfo(key);
        std::string copy = text;
        GameLogic::Version::Splice(copy, key, "1.0.0");
        GameLogic::Version::Splice(copy, key, "a\\b");
    }
    (void)version.ToJson();

    GameLogic::MConfig config{text};
    (void)config.GetInfo("Setting.A.value");
    (void)config.GetInfo("Setting..x");
    config.SetInfo("Setting.A.value", "x");
    (void)config.ToJson();

    // The replacement gives well-formed UTF-8 (the strict encoder throws otherwise) and is stable.
    size_t replaced = 0, again = 0;
    const std::string repaired = GameLogic::configtext::ReplaceInvalidUtf8(text, replaced);
    (void)nlohmann::json(repaired).dump();
    if (GameLogic::configtext::ReplaceInvalidUtf8(repaired, again) != repaired || again != 0) __builtin_trap();
    const auto trimmed = GameLogic::configtext::TrimWhiteSpace(text);
    if (trimmed.data() < text.data() || trimmed.data() + trimmed.size() > text.data() + text.size()) __builtin_trap();

    (void)GameLogic::configtext::FirstChars(text, 100);
    (void)GameLogic::configtext::ParseInt32(text);
    return 0;
}
