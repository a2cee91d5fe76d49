#pragma once
// Device facts answered from the operating system for the emulated Android utility classes.
// Parsers are pure functions over text; Read* functions touch the machine.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

// KEY=VALUE lines of /etc/os-release; quotes and backslash escapes removed, comments skipped.
std::map<std::string, std::string> ParseOsRelease(std::string_view text);

struct OsIdentity {
    std::string brand;          // the maker: DMI system vendor, else the distribution id, else "linux"
    std::string model;          // DMI product name, else the machine architecture
    std::string systemVersion;  // "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64"
};
// From uname(2), /etc/os-release (or /usr/lib/os-release) and /sys/class/dmi/id.
OsIdentity ReadOsIdentity();

// The device id the game sees: an app-scoped digest of the machine id, never the id itself (the
// machine id is a stable cross-application identifier). 16 lowercase hex digits (the shape of an
// Android id), the first 64 bits of SHA-256("kvbshell-device-id" NUL packageName NUL machineId).
// Empty when the machine id is empty.
std::string HashDeviceId(std::string_view machineId, std::string_view packageName);
// /etc/machine-id, else /var/lib/dbus/machine-id; trimmed; empty when neither is readable.
std::string ReadMachineId();

// The battery answer of the activity's "MonitorBatteryState": the charge as a fraction with two
// decimals ("0.87"); "1" when the machine has no battery (mains power). `powerSupplyRoot` is
// /sys/class/power_supply on a real machine; every entry whose "type" is "Battery", whose "scope"
// is not "Device" (a mouse or headset) and which has a "capacity" (percent) counts, and several
// batteries are averaged.
std::string BatteryAnswer(const std::string& powerSupplyRoot = "/sys/class/power_supply");

// The Wi-Fi answer of the activity's "ObtainWifiInfo": "<level>|<ssid>|<interface>". Level 0-4 is
// the signal of the active Wi-Fi interface; anything not measured (wired, cellular, loopback only,
// a Wi-Fi driver without a reading) reads as 4. The SSID is never read on the desktop and stays empty.
std::string WifiAnswer();

// "16:9": the screen's long side to its short side, reduced.
std::string ScreenRatio(int width, int height);

}  // namespace platform::desktop
