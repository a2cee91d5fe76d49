/*
 * Finds the build's settings file, checks it and keeps its values in one process-wide instance.
 * Start-up goes through LoadForStartUp: the lookup yields a path, Load parses that file into
 * Current(), and only then is the path recorded for LoadedPath. Load fills a copy and assigns it
 * at the very end, so a refused file leaves the earlier settings whole. Keys in hex are checked
 * strictly and fail the load, while an ordinary text field of the wrong type just keeps its former
 * value.
 */
#include "base/build_settings.h"
#include "engine/io/json_limit.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/io/file_io.h"
#include "engine/log/logger.h"

namespace GameLogic {

namespace fs = std::filesystem;

namespace {

std::string SourceTree() {
    // A variable set to empty text counts as unset, so the compiled-in tree is used.
    if (const char* env = std::getenv("KVB_SOURCE_DIR"); env && *env) return env;
    return KVB_SOURCE_DIR;
}

bool IsKind(const fs::path& p, bool directory) {
    // The error_code overloads report a missing or unreadable path as false instead of throwing,
    // so the lookup moves on to its next candidate.
    std::error_code ec;
    return directory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One key word: 1 to 8 hex digits, with or without "0x".
bool ParseHexWord(const std::string& text, uint32_t& out) {
    std::string_view t = text;
    // The prefix goes only when something follows it: "0x1B2C3D4E" leaves eight digits, while a
    // bare "0x" stays and fails at the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Each digit shifts the earlier ones up by four bits: "1B" gives 1, then 16 + 11 = 27.
        // Eight digits fill the 32 bits exactly, hence the length limit.
        v = (v << 4) | uint32_t(d);
    }
    out = v;
    return true;
}

}  // namespace

std::string BuildFileLookup::NotFoundMessage(const std::string& what) const {
    std::string out = what + " not found; tried: ";
    for (size_t i = 0; i < tried.size(); ++i) out += (i ? ", " : "") + tried[i];
    return out;
}

BuildFileLookup LocateBuildFile(const std::string& explicitPath, const std::string& name,
                                const std::string& sourcePath, bool directory) {
    BuildFileLookup r;
    std::vector<fs::path> candidates;
    if (!explicitPath.empty()) {
        candidates.push_back(explicitPath);
    } else {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        // Without a readable link the two places next to the binary are left out and the source
        // tree alone is tried.
        if (!ec) {
            candidates.push_back(exe.parent_path() / name);
            // For /opt/kvb/bin/kvbshell this is /opt/kvb/share/kvbshell/ plus the name; the ".."
            // is folded as text, without asking the file system.
            candidates.push_back((exe.parent_path() / ".." / "share" / "kvbshell" / name).lexically_normal());
        }
        candidates.push_back((fs::path(SourceTree()) / sourcePath).lexically_normal());
    }
    for (const auto& c : candidates) {
        if (IsKind(c, directory)) {
            r.tried.push_back(c.string());
            r.path = c.string();
            break;
        }
        // Something of the other kind is there: say so, "not found" alone would mislead.
        std::error_code ec;
        // The kind test has already failed here, so anything that exists is of the other kind.
        const bool other = fs::exists(c, ec);
        r.tried.push_back(c.string() + (other ? (directory ? " (not a folder)" : " (not a regular file)") : ""));
    }
    return r;
}

BuildSettings& BuildSettings::Current() {
    static BuildSettings settings;
    return settings;
}

bool BuildSettings::Load(const std::string& path, BuildSettings& out, std::string& error) {
    // A settings file is a few kilobytes; a bound keeps a wrong path (a device, a huge file) harmless.
    engine::io::ReadResult file = engine::io::ReadFile(path, 1 << 20);
    if (!file) {
        error = file.error;
        return false;
    }
    nlohmann::json j = engine::io::ParseJson(file.data);
    if (!j.is_object()) {
        error = "not a JSON object: " + path;
        return false;
    }
    auto str = [&](const char* key, std::string& field) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
    };
    // Starting from the caller's values means a key absent from the file keeps what it had, the
    // built-in default on a first load.
    BuildSettings read = out;
    str("AppKey", read.AppKey);
    str("PrivateKey", read.PrivateKey);
    str("SpeakAppId", read.SpeakAppId);
    str("packageName", read.packageName);
    str("appName", read.appName);
    str("versionName", read.versionName);
    str("ServerInfoSalt", read.ServerInfoSalt);
    str("UserAgreementUrl", read.UserAgreementUrl);
    str("PrivacyPolicyUrl", read.PrivacyPolicyUrl);
    if (auto it = j.find("versionCode"); it != j.end() && it->is_number_integer()) read.versionCode = it->get<int>();
    if (auto it = j.find("TeaKey"); it != j.end()) {
        // A wrong key would only show as garbled traffic much later: refuse the file now.
        std::array<uint32_t, 4> words{};
        bool ok = it->is_array() && it->size() == words.size();
        for (size_t i = 0; ok && i < words.size(); ++i) {
            ok = (*it)[i].is_string() && ParseHexWord((*it)[i].get<std::string>(), words[i]);
        }
        if (!ok) {
            error = "\"TeaKey\" is not four hex words (like \"0x1B2C3D4E\"): " + path;
            return false;
        }
        read.TeaKey = words;
    }
    // A key that is there but unusable is a broken file, not a missing key: scripts packed or read
    // with it would fail one by one much later. The value is never echoed (it is a secret).
    if (auto it = j.find("LuaMasterKey"); it != j.end()) {
        // The type is tested first because get throws on a mismatch; a non-text value then ends in
        // the same error as bad hex.
        auto key = it->is_string() ? ParseLuaMasterKey(it->get<std::string>()) : std::nullopt;
        if (!key) {
            error = "\"LuaMasterKey\" must be 64 hex digits (the 256-bit script key): " + path;
            return false;
        }
        read.LuaMasterKey = key;
    }
    if (auto it = j.find("LuaVerifyKey"); it != j.end()) {
        auto key = it->is_string() ? ParseLuaVerifyKey(it->get<std::string>()) : std::nullopt;
        if (!key) {
            error = "\"LuaVerifyKey\" must be 64 hex digits (the Ed25519 public key of the script signatures): " + path;
            return false;
        }
        read.LuaVerifyKey = key;
    }
    if (auto it = j.find("ReleaseVerifyKey"); it != j.end()) {
        // Empty text and malformed text both yield no key, but only the second is an error; an
        // empty one also clears a key already held.
        const bool empty = it->is_string() && it->get_ref<const std::string&>().empty();
        auto key = it->is_string() && !empty ? ParseLuaVerifyKey(it->get<std::string>()) : std::nullopt;
        if (!empty && !key) {
            error = "\"ReleaseVerifyKey\" must be empty or 64 hex digits (the Ed25519 public key of signed releases): " +
                    path;
            return false;
        }
        read.ReleaseVerifyKey = key;
    }
    if (auto it = j.find("LuaSigningKeyFile"); it != j.end()) {
        // Empty text is refused because joining it to the folder below would name the folder
        // itself.
        if (!it->is_string() || it->get<std::string>().empty()) {
            error = "\"LuaSigningKeyFile\" must be a file name (relative to the settings file): " + path;
            return false;
        }
        // Relative to the settings file, so the build finds its key wherever it is run from.
        fs::path key = it->get<std::string>();
        // With settings in /work/settings/build_settings.json, "keys/a.pem" becomes
        // /work/settings/keys/a.pem; an absolute name stays.
        if (key.is_relative()) key = fs::path(path).parent_path() / key;
        read.LuaSigningKeyFile = key.lexically_normal().string();
    }
    out = std::move(read);
    return true;
}

bool BuildSettings::Load(const std::string& path, BuildSettings& out) {
    std::string error;
    if (Load(path, out, error)) return true;
    engine::Debug::LogError("[BuildSettings] " + error);
    return false;
}

namespace {
std::string& LoadedPathSlot() {
    static std::string path;
    return path;
}
}  // namespace

std::optional<std::array<std::uint32_t, 8>> BuildSettings::ParseLuaMasterKey(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<std::uint32_t, 8> key{};
    for (size_t byte = 0; byte < 32; ++byte) {
        const int hi = HexDigit(hex[2 * byte]), lo = HexDigit(hex[2 * byte + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first byte of a word lands in its lowest bits: "01020304" becomes 0x04030201. The
        // cast comes before the shift so that a high byte moved up by 24 cannot overflow a signed
        // int.
        key[byte / 4] |= static_cast<std::uint32_t>(hi * 16 + lo) << (8 * (byte % 4));
    }
    return key;
}

// Same digit pairs as the master key, but the bytes stay in text order with no grouping into
// words.
std::optional<std::array<std::uint8_t, 32>> BuildSettings::ParseLuaVerifyKey(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<std::uint8_t, 32> key{};
    for (size_t byte = 0; byte < key.size(); ++byte) {
        const int hi = HexDigit(hex[2 * byte]), lo = HexDigit(hex[2 * byte + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[byte] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

std::vector<std::string> BuildSettings::MissingShellKeys() const {
    std::vector<std::string> missing;
    if (AppKey.empty()) missing.push_back("AppKey");
    if (PrivateKey.empty()) missing.push_back("PrivateKey");
    // A key that parsed is complete, so being present is enough here; the text fields above are
    // tested for empty instead.
    if (!LuaMasterKey) missing.push_back("LuaMasterKey");
    if (!LuaVerifyKey) missing.push_back("LuaVerifyKey");
    return missing;
}

const std::string& BuildSettings::LoadedPath() { return LoadedPathSlot(); }

BuildFileLookup BuildSettings::Locate(const std::string& explicitPath) {
    return LocateBuildFile(explicitPath, "build_settings.json", "settings/build_settings.json", false);
}

bool BuildSettings::LoadForStartUp(const std::string& explicitPath, std::string& error) {
    BuildFileLookup where = Locate(explicitPath);
    if (!where.found()) {
        error = where.NotFoundMessage("build settings file");
        return false;
    }
    std::string why;
    if (!Load(where.path, Current(), why)) {
        error = "cannot use the build settings file: " + why;
        return false;
    }
    LoadedPathSlot() = where.path;
    return true;
}

std::string BuildSettings::DefaultPath() {
    BuildFileLookup where = Locate();
    // The lookup ran without an explicit path, so its last candidate is the source tree's and the
    // list is never empty; the returned file need not exist.
    return where.found() ? where.path : where.tried.back();
}

bool BuildSettings::UsesDevelopmentVerifyKey() const {
    // Parsed once, on the first call. Comparing bytes rather than text makes the case of the hex
    // digits irrelevant, and a missing key gives false.
    static const auto development = ParseLuaVerifyKey(kDevelopmentLuaVerifyKey);
    return LuaVerifyKey && development && *LuaVerifyKey == *development;
}

}  // namespace GameLogic
