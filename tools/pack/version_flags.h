#pragma once
// The version.txt and config.txt options that `kvbpack version` and `kvbpack release` share, and
// the one place their texts are built from them.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kvbpack {

struct VersionFileFlags {
    std::string version;
    std::string packageVersion, resUrl, serverUrl, channel, subChannel, encyptKey;
    std::vector<std::string> members, settings, inactiveSettings;
    bool noConfig = false;
};

// Registers --version (required) and the optional members and settings; --no-config is the
// caller's (its help text differs).
void AddVersionFileFlags(CLI::App* cmd, VersionFileFlags& flags);

struct VersionFileTexts {
    std::string versionText;
    std::optional<std::string> configText;  // absent with --no-config
    size_t settingCount = 0;
};

// The texts the flags describe: only the flags given on `cmd` become members. Absent with `error`
// naming the bad value.
std::optional<VersionFileTexts> BuildVersionFileTexts(const VersionFileFlags& flags, const CLI::App& cmd, std::string& error);

}  // namespace kvbpack
