/*
 * Turns the kernel's interface list and route tables into plain records, then answers from them
 * which interface carries traffic, whether it looks cellular and which address to report.
 * ReadNetworkSnapshot gathers the input; the route parsers cut the text into lines and
 * whitespace-separated fields and drop what does not fit. ActiveInterface matches routes to
 * interfaces, and both ClassifyReachability and LocalAddress build on its choice. Nothing is kept
 * between calls, so an answer is as fresh as the snapshot it was given.
 */
#include "platform/desktop/network_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>

#include "engine/io/file_io.h"

namespace platform::desktop {

namespace {

constexpr uint32_t kRouteUp = 0x0001;
constexpr uint32_t kRouteReject = 0x0200;

// The pieces are views into the caller's text, which must outlive them; the route parsers copy the
// interface name before returning it. Runs of separators give no empty fields, so column numbers
// hold in padded tables.
std::vector<std::string_view> SplitWs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class F>
void ForEachLine(std::string_view text, F&& fn) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(pos, end - pos));
        // Steps over the newline; after a last line without one, pos ends up past the size and the
        // loop stops. A blank line in the middle still reaches fn, as an empty view.
        pos = end + 1;
    }
}

template <class T>
std::optional<T> ParseNumber(std::string_view s, int base) {
    T value{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The whole field must be a number: "12x" stops early and gives none, as do an empty field and
    // a value too large for T.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

bool AllZeroHex(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

void SortByMetric(std::vector<DefaultRoute>& routes) {
    // Stable, so routes of equal metric keep the order of the table.
    std::stable_sort(routes.begin(), routes.end(), [](const DefaultRoute& a, const DefaultRoute& b) { return a.metric < b.metric; });
}

}  // namespace

std::vector<DefaultRoute> ParseDefaultRoutes(std::string_view text) {
    std::vector<DefaultRoute> out;
    ForEachLine(text, [&](std::string_view line) {
        auto f = SplitWs(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (f.size() < 8 || f[0] == "Iface") return;
        auto dest = ParseNumber<uint32_t>(f[1], 16);
        auto flags = ParseNumber<uint32_t>(f[3], 16);
        auto metric = ParseNumber<uint32_t>(f[6], 10);
        auto mask = ParseNumber<uint32_t>(f[7], 16);
        if (!dest || !flags || !metric || !mask) return;
        if (*dest != 0 || *mask != 0 || !(*flags & kRouteUp) || (*flags & kRouteReject)) return;
        out.push_back({std::string(f[0]), *metric});
    });
    SortByMetric(out);
    return out;
}

std::vector<DefaultRoute> ParseDefaultRoutesV6(std::string_view text) {
    std::vector<DefaultRoute> out;
    ForEachLine(text, [&](std::string_view line) {
        auto f = SplitWs(line);
        // dest plen src plen nexthop metric refcnt use flags iface
        if (f.size() < 10 || f[0].size() != 32) return;
        auto plen = ParseNumber<uint32_t>(f[1], 16);
        // Hexadecimal here, unlike the decimal metric of the IPv4 table: "00000400" is 1024.
        auto metric = ParseNumber<uint32_t>(f[5], 16);
        auto flags = ParseNumber<uint32_t>(f[8], 16);
        // The 32-digit destination is too long for a uint32_t, so it is checked as text.
        if (!plen || !metric || !flags || !AllZeroHex(f[0])) return;
        if (*plen != 0 || !(*flags & kRouteUp) || (*flags & kRouteReject)) return;
        out.push_back({std::string(f[9]), *metric});
    });
    SortByMetric(out);
    return out;
}

bool LooksCellular(std::string_view iface) {
    for (std::string_view prefix : {"wwan", "wwp", "rmnet", "ppp", "ccmni", "pdp"})
        if (iface.substr(0, prefix.size()) == prefix) return true;
    return false;
}

const InterfaceInfo* ActiveInterface(const NetworkSnapshot& s) {
    for (const auto& route : s.routes)
        for (const auto& i : s.interfaces)
            if (i.name == route.iface && i.up && i.running && !i.loopback) return &i;
    return nullptr;
}

engine::NetworkReachability ClassifyReachability(const NetworkSnapshot& s) {
    const InterfaceInfo* active = ActiveInterface(s);
    if (!active) return engine::NetworkReachability::NotReachable;
    if (LooksCellular(active->name)) return engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    return engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

std::string LocalAddress(const NetworkSnapshot& s) {
    const InterfaceInfo* active = ActiveInterface(s);
    if (active && !active->ipv4.empty()) return active->ipv4.front();
    // Another interface's IPv4 address is preferred to the active interface's IPv6 one. These
    // fallbacks do not ask for a carrier or a route.
    for (const auto& i : s.interfaces)
        if (i.up && !i.loopback && !i.ipv4.empty()) return i.ipv4.front();
    if (active && !active->ipv6.empty()) return active->ipv6.front();
    for (const auto& i : s.interfaces)
        if (i.up && !i.loopback && !i.ipv6.empty()) return i.ipv6.front();
    return {};
}

std::string ReadTextFile(const std::string& path, size_t limit) {
    // A cut table would parse as a shorter one; a file above the limit reads as none instead.
    auto read = engine::io::ReadFile(path, limit);
    return read ? std::move(read.data) : std::string();
}

std::vector<InterfaceInfo> ReadInterfaces() {
    std::vector<InterfaceInfo> out;
    std::map<std::string, size_t> index;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        // getifaddrs gives one entry per address, so a name can come up several times. The map
        // holds a position in out, not a pointer, because push_back may move the records.
        auto [it, added] = index.emplace(a->ifa_name, out.size());
        if (added) {
            InterfaceInfo info;
            info.name = a->ifa_name;
            info.up = a->ifa_flags & IFF_UP;
            info.running = a->ifa_flags & IFF_RUNNING;
            info.loopback = a->ifa_flags & IFF_LOOPBACK;
            std::error_code ec;
            info.wireless = std::filesystem::exists("/sys/class/net/" + info.name + "/wireless", ec);
            out.push_back(std::move(info));
        }
        InterfaceInfo& info = out[it->second];
        // An entry can lack an address; its interface has been recorded by now and stays in the
        // list without one.
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) info.ipv4.emplace_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text)) info.ipv6.emplace_back(text);
        }
    }
    freeifaddrs(list);
    return out;
}

// The three reads happen one after another, so a route may name an interface that the list lacks;
// ActiveInterface passes over it. An unreadable table counts as having no routes.
NetworkSnapshot ReadNetworkSnapshot() {
    NetworkSnapshot s;
    s.interfaces = ReadInterfaces();
    s.routes = ParseDefaultRoutes(ReadTextFile("/proc/net/route"));
    auto v6 = ParseDefaultRoutesV6(ReadTextFile("/proc/net/ipv6_route"));
    s.routes.insert(s.routes.end(), v6.begin(), v6.end());
    return s;
}

int SignalLevelFromDbm(int dbm) {
    // Five bars over -100 .. -55 dBm, as phones draw them.
    if (dbm <= -100) return 0;
    if (dbm >= -55) return 4;
    // Integer division rounds down: -70 gives 30 * 4 / 45 = 2, and -89 gives 44 / 45 = 0.
    return (dbm + 100) * 4 / 45;
}

std::optional<int> ParseWirelessSignal(std::string_view text, std::string_view iface) {
    std::optional<int> found;
    ForEachLine(text, [&](std::string_view line) {
        if (found) return;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto name = SplitWs(line.substr(0, colon));
        if (name.size() != 1 || name[0] != iface) return;
        // status link level noise ...; level is "-56." (dBm) on current drivers.
        auto f = SplitWs(line.substr(colon + 1));
        if (f.size() < 3) return;
        std::string_view level = f[2];
        while (!level.empty() && level.back() == '.') level.remove_suffix(1);
        // A reading such as "-56." arrives here as "-56". If it does not parse, found stays empty
        // and later lines are still tried.
        if (auto v = ParseNumber<int>(level, 10)) found = *v;
    });
    return found;
}

}  // namespace platform::desktop
