/*
 * Answers device questions (maker, model, system version, id, battery, Wi-Fi, screen shape) from
 * small system files, uname and the network probe. The Read* and *Answer functions fetch text
 * through ReadTextFile, trim it and fall back to a fixed or less specific value when a source is
 * missing, so callers get a usable string and no error. Only the device id and the screen ratio
 * can come back empty. Nothing is cached; each call reads the machine again.
 */
#include "platform/desktop/os_probe.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/desktop/network_probe.h"

namespace platform::desktop {

namespace {

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// Backslash escapes are resolved inside double quotes only: "a\"b" in double quotes becomes a"b,
// while single-quoted text keeps its backslashes. The length check keeps a lone quote character
// from counting as both opening and closing.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        char q = v.front();
        v = v.substr(1, v.size() - 2);
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

// DMI strings that firmware leaves as placeholders.
bool Meaningful(const std::string& s) {
    return !s.empty() && s != "To be filled by O.E.M." && s != "System manufacturer" && s != "System Product Name" &&
           s != "Default string" && s != "None";
}

}  // namespace

std::map<std::string, std::string> ParseOsRelease(std::string_view text) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // Splits at the first '=', so a value may contain more of them. A repeated key keeps its
        // last value.
        out[Trim(std::string_view(line).substr(0, eq))] = Unquote(Trim(std::string_view(line).substr(eq + 1)));
    }
    return out;
}

OsIdentity ReadOsIdentity() {
    OsIdentity id;
    utsname u{};
    bool haveUname = uname(&u) == 0;
    std::string osText = ReadTextFile("/etc/os-release", 64 * 1024);
    if (osText.empty()) osText = ReadTextFile("/usr/lib/os-release", 64 * 1024);
    auto os = ParseOsRelease(osText);

    std::string vendor = Trim(ReadTextFile("/sys/class/dmi/id/sys_vendor", 256));
    std::string product = Trim(ReadTextFile("/sys/class/dmi/id/product_name", 256));
    // Brand and model are chosen independently, so a real vendor can stand beside a bare
    // architecture such as "x86_64". Looking up a missing key with os[...] adds an empty entry,
    // which is harmless in this local map.
    if (Meaningful(vendor)) id.brand = vendor;
    else if (!os["ID"].empty()) id.brand = os["ID"];
    else id.brand = "linux";
    if (Meaningful(product)) id.model = product;
    else id.model = haveUname && u.machine[0] ? u.machine : "unknown";

    std::string distro = !os["PRETTY_NAME"].empty() ? os["PRETTY_NAME"] : os["NAME"];
    std::string kernel = haveUname ? fmt::format("{} {}", u.sysname, u.release) : std::string();
    if (!distro.empty() && !kernel.empty()) id.systemVersion = distro + "; " + kernel;
    else id.systemVersion = !distro.empty() ? distro : (!kernel.empty() ? kernel : "Linux");
    return id;
}

std::string HashDeviceId(std::string_view machineId, std::string_view packageName) {
    if (machineId.empty()) return {};
    std::string input = "kvbshell-device-id";
    // The NUL separators keep the parts apart: without them package "ab" with machine id "c" would
    // hash like "a" with "bc". Changing the prefix, the order or the separators changes the
    // resulting ids.
    input.push_back('\0');
    input.append(packageName);
    input.push_back('\0');
    input.append(machineId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr) || len < 8) return {};
    std::string out;
    // Eight bytes at two digits each give the 16 characters; the length check above guarantees
    // that they exist.
    for (int i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string ReadMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = Trim(ReadTextFile(path, 256));
        if (!id.empty()) return id;
    }
    return {};
}

std::string BatteryAnswer(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<int> percents;
    // With the error_code overloads a missing directory ends the loop at once and yields "1". An
    // error midway keeps the batteries read so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string dir = it->path().string();
        if (Trim(ReadTextFile(dir + "/type", 64)) != "Battery") continue;
        // Batteries of attached devices (mouse, headset) say "Device"; the machine's own say
        // "System" or nothing.
        if (Trim(ReadTextFile(dir + "/scope", 64)) == "Device") continue;
        std::string cap = Trim(ReadTextFile(dir + "/capacity", 64));
        int v = 0;
        auto [p, e] = std::from_chars(cap.data(), cap.data() + cap.size(), v);
        if (e != std::errc() || p != cap.data() + cap.size() || cap.empty()) continue;
        percents.push_back(std::clamp(v, 0, 100));
    }
    if (percents.empty()) return "1";
    double avg = std::accumulate(percents.begin(), percents.end(), 0.0) / static_cast<double>(percents.size());
    // Charges of 80 and 50 average 65 and give "0.65". A full battery reads "1.00", distinct from
    // the "1" for none.
    return fmt::format("{:.2f}", avg / 100.0);
}

std::string WifiAnswer() {
    NetworkSnapshot s = ReadNetworkSnapshot();
    const InterfaceInfo* active = ActiveInterface(s);
    int level = 4;
    std::string iface = active ? active->name : std::string();
    if (active && active->wireless) {
        auto dbm = ParseWirelessSignal(ReadTextFile("/proc/net/wireless", 64 * 1024), active->name);
        level = dbm ? SignalLevelFromDbm(*dbm) : 4;
    }
    // A wired machine gives "4||eth0", a Wi-Fi reading of -70 dBm "2||wlan0", and no active
    // interface "4||".
    return fmt::format("{}||{}", level, iface);
}

std::string ScreenRatio(int width, int height) {
    // Also keeps the divisor from being zero, as gcd(0, 0) is 0.
    if (width <= 0 || height <= 0) return {};
    int longSide = std::max(width, height), shortSide = std::min(width, height);
    // 1920x1080 and 1080x1920 both have gcd 120 and give "16:9"; 1366x768 gives "683:384".
    int g = std::gcd(longSide, shortSide);
    return fmt::format("{}:{}", longSide / g, shortSide / g);
}

}  // namespace platform::desktop
