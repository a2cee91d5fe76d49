#include "config/package_files.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

#include "config/config_text.h"
#include "config/env_override.h"
#include "config/version.h"

namespace GameLogic::packagefiles {

namespace {

bool IsName(const std::string& s) {
    if (s.empty() || s.size() > 128) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

std::optional<int> VersionCode(const std::string& s) {
    // 2147483647 has ten digits, so longer text is refused before parsing, leading zeros included:
    // "00000000001" fails. Ten-digit values above the limit are left to ParseInt32.
    if (!AllDigits(s) || s.size() > 10) return std::nullopt;
    auto v = configtext::ParseInt32(s);
    if (!v || *v < 0) return std::nullopt;
    return *v;
}

bool HasQuote(const std::string& s) { return s.find_first_of("\"'") != std::string::npos; }

bool ValidUtf8(const std::string& s) {
    // With its default strict handler dump throws on bytes that are not UTF-8, so a trial dump
    // serves as the check.
    try {
        (void)nlohmann::json(s).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

// Walks the parts between dots, each of which must pass VersionCode. An empty part fails, which
// rules out empty text, "1." and "1..2".
bool IsVersionString(const std::string& text) {
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!VersionCode(part)) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

std::optional<SettingSpec> ParseSetting(const std::string& text, bool active, std::string& error) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = "setting \"" + text + "\": expected NAME=VALUE or NAME@CODE=VALUE";
        return std::nullopt;
    }
    SettingSpec s;
    std::string head = text.substr(0, eq);
    s.value = text.substr(eq + 1);
    s.active = active;
    std::optional<std::string> codeText;
    if (size_t at = head.find('@'); at != std::string::npos) {
        codeText = head.substr(at + 1);
        head.resize(at);
    }
    s.name = head;
    if (!IsName(s.name)) {
        error = "setting \"" + text + "\": the name must be letters, digits or '_'";
        return std::nullopt;
    }
    if (codeText) {
        if (!AllDigits(*codeText)) {
            error = "setting \"" + text + "\": the version code after '@' must be a decimal number 0..2147483647";
            return std::nullopt;
        }
        auto code = VersionCode(*codeText);
        if (!code) {
            error = "setting \"" + text + "\": version code out of range 0..2147483647";
            return std::nullopt;
        }
        s.versionCode = *code;
    } else if (size_t colon = s.value.rfind(':'); colon != std::string::npos && AllDigits(s.value.substr(colon + 1))) {
        // Once read as VALUE:CODE. Taking it either way would silently store something else for
        // half the people who write it (an address with a port, or a value with a code).
        const std::string before = s.value.substr(0, colon), digits = s.value.substr(colon + 1);
        error = "setting \"" + text + "\": a value ending in \":" + digits + "\" is ambiguous; write " + s.name + "@" +
                digits + "=" + before + " for version code " + digits + ", or " + s.name + "@0=" + s.value +
                " to keep the value whole";
        return std::nullopt;
    }
    if (!ValidUtf8(s.value)) {
        error = "setting \"" + text + "\": the value is not UTF-8";
        return std::nullopt;
    }
    return s;
}

std::optional<std::pair<std::string, std::string>> ParseMember(const std::string& text, std::string& error) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || !IsName(text.substr(0, eq))) {
        error = "member \"" + text + "\": expected NAME=VALUE with a name of letters, digits or '_'";
        return std::nullopt;
    }
    std::pair<std::string, std::string> m{text.substr(0, eq), text.substr(eq + 1)};
    if (!ValidUtf8(m.second)) {
        error = "member \"" + text + "\": the value is not UTF-8";
        return std::nullopt;
    }
    return m;
}

std::optional<std::string> VersionFileText(const VersionFileSpec& spec, std::string& error) {
    if (!IsVersionString(spec.version)) {
        error = "version \"" + spec.version + "\": expected dotted numbers such as 1.0.3";
        return std::nullopt;
    }
    if (spec.packageVersion && !IsVersionString(*spec.packageVersion)) {
        error = "packageVersion \"" + *spec.packageVersion + "\": expected dotted numbers such as 1.0.0";
        return std::nullopt;
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    std::set<std::string> used;
    auto put = [&](const std::string& key, const std::optional<std::string>& value) {
        if (!value) return true;
        // The shell splices these members back into the text; a quote would break that.
        bool writtenBack = std::find(Version::WriteBackKeys.begin(), Version::WriteBackKeys.end(), key) != Version::WriteBackKeys.end();
        // Members outside WriteBackKeys, "EncyptKey" among them, may hold quotes; dump escapes
        // those.
        if ((writtenBack && HasQuote(*value)) || !ValidUtf8(*value)) {
            error = key + " \"" + *value + "\": quotes and bytes that are not UTF-8 are not allowed";
            return false;
        }
        // The set covers spec.extra as well, so an extra named like a fixed member already written
        // is refused instead of overwriting it. A fixed member left out does not reserve its name.
        if (!used.insert(key).second) {
            error = "member " + key + " given twice";
            return false;
        }
        j[key] = *value;
        return true;
    };
    auto url = [&](const char* key, const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        auto clean = EnvOverride::Clean(*value);
        if (!clean || !EnvOverride::IsHttp(clean)) {
            error = std::string(key) + " \"" + *value + "\": expected an http:// or https:// address";
            return std::nullopt;
        }
        return clean;
    };
    std::optional<std::string> resUrl, serverUrl;
    if (spec.resUrl && !(resUrl = url("resUrl", spec.resUrl))) return std::nullopt;
    if (spec.serverUrl) {
        // The login address is handed to scripts as given; only its scheme is checked.
        if (!EnvOverride::IsHttp(*spec.serverUrl)) {
            error = "serverUrl \"" + *spec.serverUrl + "\": expected an http:// or https:// address";
            return std::nullopt;
        }
        serverUrl = spec.serverUrl;
    }
    // The chain stops at the first refusal, so error describes that one. Its sequence is also the
    // member order in the file.
    if (!put("version", spec.version) || !put("packageVersion", spec.packageVersion) || !put("resUrl", resUrl) ||
        !put("serverUrl", serverUrl) || !put("channel", spec.channel) || !put("subChannel", spec.subChannel) ||
        !put("EncyptKey", spec.encyptKey))
        return std::nullopt;
    for (const auto& [k, v] : spec.extra)
        if (!put(k, v)) return std::nullopt;
    return j.dump(2) + "\n";
}

// Precondition: names and values are valid UTF-8, as ParseSetting ensures; they are not checked
// again here, and dump throws on other bytes. An empty list gives an empty "Setting" object.
std::optional<std::string> ConfigFileText(const std::vector<SettingSpec>& settings, std::string& error) {
    nlohmann::ordered_json setting = nlohmann::ordered_json::object();
    for (const auto& s : settings) {
        if (setting.contains(s.name)) {
            error = "setting " + s.name + " given twice";
            return std::nullopt;
        }
        nlohmann::ordered_json one = nlohmann::ordered_json::object();
        one["value"] = s.value;
        // Flags and codes are written as strings: the language setup, for one, compares isActive
        // with the text "1".
        one["isActive"] = s.active ? "1" : "0";
        if (s.versionCode) one["versionCode"] = std::to_string(*s.versionCode);
        setting[s.name] = std::move(one);
    }
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["Setting"] = std::move(setting);
    return j.dump(2) + "\n";
}

}  // namespace GameLogic::packagefiles
