/*
 * The tests feed the desktop network probe literal route tables, wireless status text and
 * hand-built interface snapshots, and compare the answers. They follow the probe's own path: route
 * text becomes an ordered list of default routes, and those routes plus the interface list decide
 * the reachability class and the local address. Most inputs are fixed, so the results do not
 * depend on the host. The exceptions are the file-reading test, which uses /proc, and the end of
 * the override test, which compares the engine's answer with a live probe.
 */
#include <gtest/gtest.h>

#include "engine/app/application.h"
#include "platform/desktop/network_probe.h"
#include "platform/desktop/reachability.h"

namespace desktop = platform::desktop;
using engine::NetworkReachability;

namespace {

// The column order matters to each row appended below: the flags are the fourth field, the metric
// the seventh and the mask the eighth.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Keeps the order of the routes, so one comparison checks both which routes survived parsing and
// how they were sorted.
std::vector<std::string> Names(const std::vector<desktop::DefaultRoute>& routes) {
    std::vector<std::string> out;
    for (const auto& r : routes) out.push_back(r.iface);
    return out;
}

// The flags field is hexadecimal. A default route counts when its low bit is set and 0x200 is not:
// 0003 is kept, 0002 is dropped as not up, and 0201 is dropped as rejected although it is up. A
// zero destination alone is therefore not enough.
TEST(RouteParserTest, DefaultRoutesThatAreUpOrderedByMetric) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> ifaces;
    };
    // In the malformed case four rows fail for different reasons: a lone word, a destination that
    // is not hexadecimal, a negative metric and a row cut off after the flags. The ppp0 row is
    // separated by spaces instead of tabs and still counts, so any whitespace must split the
    // fields, and a bad row must not stop the ones after it.
    const std::vector<Case> cases = {
        {"typical wired machine",
         std::string(kRouteHeader) +
             "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
             "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         {"eth0"}},
        {"header only", kRouteHeader, {}},
        {"empty file", "", {}},
        {"only a subnet route", std::string(kRouteHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", {}},
        {"default route not up", std::string(kRouteHeader) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", {}},
        {"rejected default route", std::string(kRouteHeader) + "lo\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", {}},
        {"laptop on Wi-Fi and a modem, lowest metric first",
         std::string(kRouteHeader) +
             "wwan0\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
             "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         {"wlp2s0", "wwan0"}},
        {"malformed lines are skipped",
         std::string(kRouteHeader) +
             "garbage\n"
             "eth1\tZZZZZZZZ\t00000000\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
             "eth2\t00000000\t00000000\t0003\t0\t0\t-5\t00000000\t0\t0\t0\n"
             "eth3\t00000000\t00000000\t0003\n"
             "ppp0 00000000 00000000 0003 0 0 0 00000000 0 0 0\n",
         {"ppp0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(desktop::ParseDefaultRoutes(c.text)), c.ifaces);
    }
}

// The first row has prefix length 40, so it is a subnet and not a default route. The lo row has
// zero destination and prefix, but its flags 00200200 contain 0x200. That leaves eth0 with metric
// 0x400 and wwan0 with 0x100, which come out in the reverse of their order in the text.
TEST(RouteParserTest, Ipv6DefaultRoutesSkipRejectedOnes) {
    const std::string text =
        "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 00000100 00000001 00000000 00000003    wwan0\n"
        "short line\n";
    auto routes = desktop::ParseDefaultRoutesV6(text);
    EXPECT_EQ(Names(routes), (std::vector<std::string>{"wwan0", "eth0"}));
    // The IPv6 table writes metrics in hexadecimal, so 00000100 must be read as 256 and not as
    // 100.
    EXPECT_EQ(routes[0].metric, 0x100u);
}

TEST(ReachabilityTest, ClassificationFromInterfacesAndRoutes) {
    auto iface = [](std::string name, bool up, bool running, bool loopback = false) {
        desktop::InterfaceInfo i;
        i.name = std::move(name);
        i.up = up;
        i.running = running;
        i.loopback = loopback;
        return i;
    };
    const auto lo = iface("lo", true, true, true);
    struct Case {
        const char* what;
        desktop::NetworkSnapshot snapshot;
        NetworkReachability expected;
    };
    // Each snapshot lists the interfaces first and then the routes as name and metric, best route
    // first. A route counts only if its interface exists, is up and running, and is not loopback.
    // In the last case wlan0 at 600 is up but not running, so the choice moves on to wwan0 at 700
    // and the answer is the carrier network.
    const std::vector<Case> cases = {
        {"wired with a default route", {{lo, iface("eth0", true, true)}, {{"eth0", 0}}}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"Wi-Fi", {{lo, iface("wlan0", true, true)}, {{"wlan0", 600}}}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"cellular modem", {{lo, iface("wwan0", true, true)}, {{"wwan0", 700}}}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"phone-style modem", {{iface("rmnet_data0", true, true)}, {{"rmnet_data0", 0}}}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"interface up but no default route", {{lo, iface("eth0", true, true)}, {}}, NetworkReachability::NotReachable},
        {"default route over a cable that is out", {{lo, iface("eth0", true, false)}, {{"eth0", 0}}}, NetworkReachability::NotReachable},
        {"default route over a down interface", {{lo, iface("eth0", false, false)}, {{"eth0", 0}}}, NetworkReachability::NotReachable},
        {"loopback only", {{lo}, {{"lo", 0}}}, NetworkReachability::NotReachable},
        {"route to an interface that is gone", {{lo}, {{"eth9", 0}}}, NetworkReachability::NotReachable},
        {"no interfaces at all", {{}, {}}, NetworkReachability::NotReachable},
        {"best route wins: Wi-Fi before the modem",
         {{lo, iface("wwan0", true, true), iface("wlan0", true, true)}, {{"wlan0", 600}, {"wwan0", 700}}},
         NetworkReachability::ReachableViaLocalAreaNetwork},
        {"modem when the Wi-Fi lost its link",
         {{lo, iface("wwan0", true, true), iface("wlan0", true, false)}, {{"wlan0", 600}, {"wwan0", 700}}},
         NetworkReachability::ReachableViaCarrierDataNetwork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(desktop::ClassifyReachability(c.snapshot), c.expected);
    }
}

// Reading a table that is not a readable file answers empty (no routes), never throws.
TEST(RouteParserTest, UnreadableTablesReadAsEmpty) {
    // This path leads to a directory, so the failure can come from reading and not only from
    // opening.
    EXPECT_EQ(platform::desktop::ReadTextFile("/proc/self"), "");
    EXPECT_EQ(platform::desktop::ReadTextFile("/nonexistent/route"), "");
    // Text longer than the limit is refused as a whole; the first two bytes are not returned.
    EXPECT_EQ(platform::desktop::ReadTextFile("/proc/self/cmdline", 2), "");  // above the limit
    // Files under /proc report a size of zero, so a reader that relied on the reported size would
    // wrongly return nothing here.
    EXPECT_FALSE(platform::desktop::ReadTextFile("/proc/self/status").empty());
}

// The name alone decides. The pair wwp0s20f0u6 and wlp2s0 shows that the second letter matters,
// and the empty name must answer false.
TEST(ReachabilityTest, CellularNames) {
    for (const char* name : {"wwan0", "wwp0s20f0u6", "rmnet0", "rmnet_data1", "ppp0", "ccmni0", "pdp_ip0"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(desktop::LooksCellular(name));
    }
    for (const char* name : {"eth0", "enp3s0", "wlan0", "wlp2s0", "lo", "docker0", "tun0", "usb0", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(desktop::LooksCellular(name));
    }
}

TEST(ReachabilityTest, LocalAddressPrefersTheActiveInterfaceAndIpv4) {
    // The brace lists fill the fields of InterfaceInfo in declaration order, so moving or
    // inserting a field there means revisiting these four lines.
    desktop::InterfaceInfo lo{"lo", true, true, true, false, {"127.0.0.1"}, {"::1"}};
    desktop::InterfaceInfo docker{"docker0", true, true, false, false, {"172.17.0.1"}, {}};
    desktop::InterfaceInfo eth{"eth0", true, true, false, false, {"192.0.2.2"}, {"fd00::2"}};
    desktop::InterfaceInfo v6only{"eth1", true, true, false, false, {}, {"fd00::9"}};
    // The interface with the default route wins over docker0, which is listed earlier, and its
    // IPv4 address wins over its IPv6 one. Without a route the first interface that is not
    // loopback is used; an IPv6 address serves when there is no IPv4, and loopback is never
    // reported.
    EXPECT_EQ(desktop::LocalAddress({{lo, docker, eth}, {{"eth0", 0}}}), "192.0.2.2");
    EXPECT_EQ(desktop::LocalAddress({{lo, docker, eth}, {}}), "172.17.0.1");
    EXPECT_EQ(desktop::LocalAddress({{lo, v6only}, {{"eth1", 0}}}), "fd00::9");
    EXPECT_EQ(desktop::LocalAddress({{lo}, {}}), "");
}

TEST(ReachabilityTest, WirelessSignalFromProcNetWireless) {
    const std::string text =
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        "wlp2s0: 0000   54.  -56.  -256        0      0      0      0     12        0\n"
        " wlan1: 0000   10.  -97.  -256        0      0      0      0      0        0\n";
    // The value comes from the level column, after link, and is written with a trailing dot:
    // "-56." must give -56. The row may or may not start with a space.
    EXPECT_EQ(desktop::ParseWirelessSignal(text, "wlp2s0"), -56);
    EXPECT_EQ(desktop::ParseWirelessSignal(text, "wlan1"), -97);
    // A name must match in full; "wlan" is only a prefix of wlan1.
    EXPECT_EQ(desktop::ParseWirelessSignal(text, "wlan"), std::nullopt);
    EXPECT_EQ(desktop::ParseWirelessSignal("", "wlan0"), std::nullopt);
    // The pairs sit on both sides of each threshold: level 1 starts at -88, 2 at -77, 3 at -66 and
    // 4 at -55. Values far outside the range stay at 0 or 4.
    const std::vector<std::pair<int, int>> levels = {{-120, 0}, {-100, 0}, {-89, 0}, {-88, 1}, {-78, 1}, {-77, 2},
                                                     {-67, 2}, {-66, 3}, {-56, 3}, {-55, 4}, {-30, 4}};
    for (auto [dbm, level] : levels) {
        SCOPED_TRACE(dbm);
        EXPECT_EQ(desktop::SignalLevelFromDbm(dbm), level);
    }
}

// The provider has to be installed first, because the engine call reaches the override through it.
TEST(ReachabilityTest, OverridePinsTheEngineAnswerUntilCleared) {
    desktop::InstallReachabilityProvider();
    for (auto pinned : {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
                        NetworkReachability::ReachableViaLocalAreaNetwork}) {
        desktop::SetReachabilityOverride(pinned);
        EXPECT_EQ(engine::Application::internetReachability(), pinned);
    }
    // Clearing matters beyond this test: the override is kept outside it and would otherwise keep
    // answering for later callers in the same process.
    desktop::SetReachabilityOverride(std::nullopt);
    EXPECT_EQ(desktop::ReachabilityOverride(), std::nullopt);
    EXPECT_EQ(engine::Application::internetReachability(), desktop::ProbeReachability());
}

}  // namespace
