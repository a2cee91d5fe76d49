#include "base/build_settings.h"

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/io/file_io.h"
#include "engine/log/logger.h"

namespace GameLogic {

namespace fs = std::filesystem;

namespace {

std::string SourceTree() {
    if (const char* env = std::getenv("KVB_SOURCE_DIR"); env && *env) return env;
    return KVB_SOURCE_DIR;
}

bool IsKind(const fs::path& p, bool directory) {
    std::error_code ec;
    return directory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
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
        if (!ec) {
            candidates.push_back(exe.parent_path() / name);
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
    nlohmann::json j = nlohmann::json::parse(file.data, nullptr, false);
    if (!j.is_object()) {
        error = "not a JSON object: " + path;
        return false;
    }
    auto str = [&](const char* key, std::string& field) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) field = it->get<std::string>();
    };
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

std::vector<std::string> BuildSettings::MissingShellKeys() const {
    std::vector<std::string> missing;
    if (AppKey.empty()) missing.push_back("AppKey");
    if (PrivateKey.empty()) missing.push_back("PrivateKey");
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
    return where.found() ? where.path : where.tried.back();
}

}  // namespace GameLogic
