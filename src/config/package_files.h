#pragma once
// The texts of "version.txt" and "config.txt" as the packaging tool writes them for a package data
// directory or a resource server directory (kvbpack version). Every value is checked here, so a
// written file always reads back as written.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GameLogic::packagefiles {

struct SettingSpec {
    std::string name;
    std::string value;
    bool active = true;
    std::optional<int> versionCode;
};

struct VersionFileSpec {
    std::string version;
    std::optional<std::string> packageVersion;
    std::optional<std::string> resUrl;
    std::optional<std::string> serverUrl;
    std::optional<std::string> channel;
    std::optional<std::string> subChannel;
    std::optional<std::string> encyptKey;
    // Further members (the package-update members of a server copy, buglyId, ...), in order.
    std::vector<std::pair<std::string, std::string>> extra;
};

// "NAME=VALUE", or "NAME@CODE=VALUE" with CODE a version code 0..2147483647; the value is taken
// whole. Without a code, a value ending in ":digits" is refused as ambiguous (it reads both as an
// address with a port and as the old VALUE:CODE form): "NAME@0=host:port" keeps such a value.
std::optional<SettingSpec> ParseSetting(const std::string& text, bool active, std::string& error);
// "NAME=VALUE" for a further version member.
std::optional<std::pair<std::string, std::string>> ParseMember(const std::string& text, std::string& error);

// Dotted decimal integers, each part 0..2147483647 ("1.0.10").
bool IsVersionString(const std::string& text);

// The texts, or absent with `error` saying which value is refused.
std::optional<std::string> VersionFileText(const VersionFileSpec& spec, std::string& error);
std::optional<std::string> ConfigFileText(const std::vector<SettingSpec>& settings, std::string& error);

}  // namespace GameLogic::packagefiles
