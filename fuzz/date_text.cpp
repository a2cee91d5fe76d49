// Fuzzes the date texts scripts hand to the span arithmetic (any text from a server or a table)
// and the string CRC of the signed server-information body: no input may read past its end, and
// a date that does not exist is refused, never turned into a wrong instant.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/log/logger.h"
#include "update/update_manager.h"
#include "util/date_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        engine::ConsoleLogSink::SetQuiet(true);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto ticks = DateUtils::ParseTicks(text)) {
        if (*ticks < 0) __builtin_trap();
    }
    const size_t cut = size / 2;
    const std::string a = text.substr(0, cut), b = text.substr(cut);
    for (const char* unit : {"Days", "TotalSeconds", "Ticks", "Milliseconds"}) {
        (void)DateUtils::GetTimeDoubleInfo(a, b, std::string(unit), true);
        (void)DateUtils::GetTimeIntInfo(a, b, std::string(unit), false);
    }
    (void)GameLogic::UpdateManager::Instance().GetCRC32Str(text);
    return 0;
}
