// Fuzzes the readers of operating-system text the desktop device services parse (routing tables,
// wireless statistics, os-release).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/desktop/network_probe.h"
#include "platform/desktop/os_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& route : platform::desktop::ParseDefaultRoutes(text)) (void)platform::desktop::LooksCellular(route.iface);
    (void)platform::desktop::ParseDefaultRoutesV6(text);
    (void)platform::desktop::ParseWirelessSignal(text, "wlan0");
    (void)platform::desktop::ParseOsRelease(text);
    return 0;
}
