#include "res/path/path_helper.h"
#include "engine/io/json_limit.h"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/log/base_logger.h"
#include "engine/io/file_io.h"
#include "res/path/res_config.h"

namespace fs = std::filesystem;

namespace ResMgr {

using GameCore::BaseLogger;

namespace {

// Uses the error_code form, so an unreadable path answers false instead of throwing. A directory
// also answers false.
bool FileExists(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// The outcome of reading one version file: `present` is false when the file is missing or is not a
// JSON object; `version` is the "version" member when it is a string. Read and parse errors throw.
struct VersionRead {
    bool present = false;
    std::optional<std::string> version;
};

VersionRead ReadVersionFile(const std::string& path) {
    VersionRead out;
    if (!FileExists(path)) return out;
    auto read = engine::io::ReadFile(path, PathHelper::kMaxVersionFileBytes);
    if (!read) throw std::runtime_error(read.error);
    std::string& text = read.data;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::string why;
    nlohmann::json doc = engine::io::ParseJson(text, &why);
    if (doc.is_discarded()) throw std::runtime_error(why);  // a syntax error is a failure of the check
    if (!doc.is_object()) return out;
    out.present = true;
    if (auto it = doc.find("version"); it != doc.end() && it->is_string()) out.version = it->get<std::string>();
    return out;
}

}  // namespace

std::string PathHelper::GetFullPath(const std::string& keyPath) {
    std::string persistent = ResConfig::PersistentDataPath + keyPath;
    if (FileExists(persistent)) return persistent;
    return ResConfig::StreamPath + keyPath;
}

std::optional<std::string> PathHelper::GetFullPathChecked(std::string_view keyPath) {
    // The same rules as JoinChecked on whichever root the key resolves to: a writable copy that is a
    // link out of the writable directory is refused, not passed over for the package copy.
    if (!IsSafeKey(keyPath)) return std::nullopt;
    const std::string key(keyPath);
    if (FileExists(ResConfig::PersistentDataPath + key)) return JoinChecked(ResConfig::PersistentDataPath, key);
    return JoinChecked(ResConfig::StreamPath, key);
}

std::optional<std::string> PathHelper::JoinChecked(const std::string& root, std::string_view keyPath) {
    if (!IsSafeKey(keyPath)) return std::nullopt;
    std::string joined = root + std::string(keyPath);
    // A link inside the root may still point out of it; resolve what exists and compare.
    std::error_code ec;
    // weakly_canonical resolves the part of a path that exists and normalises the rest, so a file
    // that has yet to be written can be checked too. An empty root stands for the current
    // directory.
    fs::path realRoot = fs::weakly_canonical(root.empty() ? fs::path(".") : fs::path(root), ec);
    if (ec) return std::nullopt;
    fs::path realJoined = fs::weakly_canonical(joined, ec);
    if (ec) return std::nullopt;
    // With root "/data", a target of "/data/ui/a" gives "ui/a" and passes. If "ui" is a link to
    // "/etc", the target is "/etc/a", the relative path is "../etc/a", and the key is refused.
    auto rel = realJoined.lexically_relative(realRoot);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return joined;
}

bool PathHelper::IsSafeKey(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    if (key.find('\\') != std::string_view::npos || key.find('\0') != std::string_view::npos) return false;
    // A drive prefix ("C:", "C:x", "C:/x") names another root on the systems that have drives.
    if (key.size() >= 2 && key[1] == ':' && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z')))
        return false;
    size_t start = 0;
    while (true) {
        size_t slash = key.find('/', start);
        std::string_view segment = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A trailing slash is caught here too: for "a/" the second pass starts at the end of the
        // key and sees an empty segment. This test must stay ahead of the back() call below, which
        // needs a non-empty segment.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (start == 0 && segment.back() == ':') return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

void PathHelper::SetStreamVersion(const std::optional<std::string>& ver) {
    // An absent version is recorded as well. Together with the flag it makes
    // IsPersistentCacheStale answer false without reading a file, while before this call the files
    // are read.
    _lastValidatedVersion = ver;
    _versionChecked = true;
}

bool PathHelper::IsPersistentCacheStale() {
    if (_versionChecked && (!_lastValidatedVersion || _lastValidatedVersion->empty())) return false;
    try {
        VersionRead stream = ReadVersionFile(ResConfig::StreamPath + "version.txt");
        if (!stream.present) return false;
        VersionRead persistent = ReadVersionFile(ResConfig::PersistentDataPath + "version.txt");
        if (!persistent.present) return false;
        if (!stream.version || stream.version->empty() || !persistent.version || persistent.version->empty()) return false;
        // Any difference counts, in either direction: the strings are compared whole, with no
        // notion of newer or older.
        if (*stream.version == *persistent.version) return false;
        BaseLogger::LogWarning("[PathHelper] 缓存版本不一致: stream=" + *stream.version + " persistent=" + *persistent.version);
        return true;
    } catch (const std::exception& e) {
        BaseLogger::LogWarning(std::string("[PathHelper] 版本校验失败: ") + e.what());
        return false;
    }
}

void PathHelper::ResetForTesting() {
    _lastValidatedVersion.reset();
    _versionChecked = false;
}

}  // namespace ResMgr
