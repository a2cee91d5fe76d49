#pragma once
// What the machine's network looks like: its interfaces (getifaddrs) and default routes
// (/proc/net/route, /proc/net/ipv6_route). The parsers and the classification are pure functions
// over text and plain records so that tests feed them fixtures; Read* functions touch the machine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/application.h"

namespace platform::desktop {

struct InterfaceInfo {
    std::string name;
    bool up = false;        // administratively up
    bool running = false;   // has a carrier
    bool loopback = false;
    bool wireless = false;  // a Wi-Fi device (/sys/class/net/<name>/wireless)
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
};

struct DefaultRoute {
    std::string iface;
    uint32_t metric = 0;
};

// Default routes that are up, from the text of /proc/net/route (header line, then tab- or
// space-separated "Iface Destination Gateway Flags RefCnt Use Metric Mask ..." with hexadecimal
// fields). Malformed lines are skipped. Ordered by metric, lowest first.
std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view procNetRoute);
// The same for the text of /proc/net/ipv6_route (no header; "dest plen src plen nexthop metric
// refcnt use flags iface"); rejected (unreachable) routes are skipped.
std::vector<DefaultRoute> ParseDefaultRoutesV6(std::string_view procNetIpv6Route);

// Interface names the kernel gives cellular modems (wwan0, wwp0s20u4, rmnet_data0, ppp0, ccmni0).
bool LooksCellular(std::string_view iface);

struct NetworkSnapshot {
    std::vector<InterfaceInfo> interfaces;
    std::vector<DefaultRoute> routes;  // IPv4 first, then IPv6, each by metric
};

// The interface carrying the traffic: the first default route whose interface is up, has a
// carrier and is not loopback. None without such a route.
const InterfaceInfo* ActiveInterface(const NetworkSnapshot& snapshot);

// None without an active interface; carrier data when it looks cellular; local area otherwise.
engine::NetworkReachability ClassifyReachability(const NetworkSnapshot& snapshot);

// The address to report as the device's own: the active interface's first IPv4 address, else any
// up, non-loopback interface's, else the same for IPv6; empty when there is none.
std::string LocalAddress(const NetworkSnapshot& snapshot);

// The machine's current state.
NetworkSnapshot ReadNetworkSnapshot();
std::vector<InterfaceInfo> ReadInterfaces();

// Wi-Fi signal level 0-4 from a dBm reading (-100 dBm or weaker: 0, -55 dBm or stronger: 4).
int SignalLevelFromDbm(int dbm);
// The signal level in dBm of `iface` from the text of /proc/net/wireless; none when absent.
std::optional<int> ParseWirelessSignal(std::string_view procNetWireless, std::string_view iface);

// The whole file; empty when it cannot be read (missing, a directory, ...) or is above `limit`.
std::string ReadTextFile(const std::string& path, size_t limit = 1 << 20);

}  // namespace platform::desktop
