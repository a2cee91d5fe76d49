/*
 * Settles at start-up which version record is in force and answers later queries from it.
 * Initialize reads the package copy and the cache copy, picks one by a first-match chain of rules,
 * may replace the cache file and delete downloaded bundles, then lays the tester's override over
 * the result. The override's original values stay in _beneathOverride, which SetInfo and
 * SaveToFiles consult so that override addresses do not reach the cache file. VersionInfo is null
 * until Initialize has read a record, and the queries and setters tolerate that. The static
 * helpers judge hosts and versions without touching the record in force, except the package
 * version checks.
 */
#include "config/version_manager.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "base/package_request.h"
#include "config/config_text.h"
#include "config/env_override.h"
#include "engine/app/application.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/io/file_io.h"
#include "engine/log/logger.h"
#include "engine/net/web_request.h"
#include "res/mencypt_util.h"
#include "res/path/path_helper.h"

namespace fs = std::filesystem;
using GameCore::BaseLogger;

namespace GameLogic {

namespace {

// An absent member and an empty one count as the same thing throughout the decision below.
bool Empty(const std::optional<std::string>& s) { return !s || s->empty(); }

// Keeps empty parts, so the count is always the number of dots plus one: "1.2." gives "1", "2" and
// "", and an empty string gives one empty part.
std::vector<std::string> SplitDots(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

// Whether the file begins with a UTF-8 byte-order mark; false when missing, short or unreadable.
bool FileHasBom(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto read = engine::io::ReadFile(path, configtext::kMaxJsonFileBytes);
    return read && configtext::HasBom(read.data);
}

// Accepts exactly four decimal parts of one to three digits, each at most 255, and nothing after
// them. "192.168.1" fails because a dot must follow the third part. On false, bytes may already be
// partly filled and must not be used.
bool IsIPv4Literal(const std::string& host, int bytes[4]) {
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t start = pos;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos]))) ++pos;
        // The limit of three digits also keeps std::stoi below from overflowing on a long run of
        // digits.
        if (pos == start || pos - start > 3) return false;
        int value = std::stoi(host.substr(start, pos - start));
        if (value > 255) return false;
        bytes[i] = value;
        if (i < 3) {
            if (pos >= host.size() || host[pos] != '.') return false;
            ++pos;
        }
    }
    return pos == host.size();
}

// The host of an absolute "scheme://authority/..." address; absent when the text is no such address.
std::optional<std::string> AbsoluteHost(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    size_t i = 1;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
        ++i;
    if (i >= url.size() || url[i] != ':') return std::nullopt;
    std::string rest = url.substr(i + 1);
    if (rest.rfind("//", 0) != 0) return std::string();  // absolute, but without an authority
    // The search starts at 2 to pass over the two slashes that open the authority; the first
    // slash, question mark or hash after them ends it.
    size_t end = rest.find_first_of("/?#", 2);
    std::string authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    for (char c : authority)
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    // The last '@' is the separator, so a user part that itself holds an '@' is dropped whole.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority, port;
    // A bracketed IPv6 host contains colons, so it has to be cut at the bracket before the search
    // for a port colon. The brackets stay in the result: "[::1]:80" gives "[::1]", which
    // IsPrivateHost does not match.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else if (auto colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // The digits were checked above and the length is tested first, so std::stoi can neither throw
    // on odd text nor overflow. An empty port, as in "host:", is accepted.
    if (port.size() > 5 || (!port.empty() && std::stoi(port) > 65535)) return std::nullopt;
    return host;
}

}  // namespace

// Directory and file name are joined as they stand; no separator is added here.
std::string VersionManager::VersionsFilePath() { return AppConst::PersistentDataPath + AppConst::GameVersionFile; }
std::string VersionManager::VersionsStreamFilePath() { return AppConst::StreamPath + AppConst::GameVersionFile; }

// ---- queries

std::optional<std::string> VersionManager::GetVersionInfo(const std::string& key) const {
    return VersionInfo ? VersionInfo->GetInfo(key) : std::nullopt;
}

// Without a record the call does nothing. A member under an override is not changed in
// VersionInfo: the value goes to _beneathOverride, from where SaveToFiles takes it.
void VersionManager::SetInfo(const std::string& key, const std::string& value) {
    if (!VersionInfo) return;
    if (auto beneath = _beneathOverride.find(key); beneath != _beneathOverride.end()) {
        // The override stays in force for this run; the value is what the cache keeps for the
        // runs after its file is gone.
        if (beneath->second != value)
            BaseLogger::Log("[EnvOverride] " + key + " 保持覆盖值 " + VersionInfo->GetInfo(key).value_or("") + ", 新值 " + value +
                            " 只写入缓存");
        beneath->second = value;
        return;
    }
    VersionInfo->SetInfo(key, value);
}

// Goes past _beneathOverride because Initialize puts only resUrl and serverUrl there, so the
// version can be set on the record directly.
void VersionManager::SaveVersion(const std::string& version) {
    if (!VersionInfo) return;
    VersionInfo->SetInfo("version", version);
    SaveToFiles(VersionInfo.get(), false);
}

// Three ways to write: forced writes the record's text unchanged, an ordinary record is spliced
// when something changed, and the record in force under an override is written through a copy that
// has the override taken out.
void VersionManager::SaveToFiles(Version* version, bool force) {
    if (!version) return;
    const std::string path = VersionsFilePath();
    // Must be read before the write, which replaces the file: the cache keeps its byte-order mark,
    // or its lack of one, across updates.
    bool hadBom = FileHasBom(path);
    if (force) {
        version->WriteBackForce(path, hadBom);  // the text as read: no override is ever in it
        return;
    }
    if (version != VersionInfo.get() || _beneathOverride.empty()) {
        version->WriteBackIfChanged(path, hadBom);
        return;
    }
    // The record in force carries the override's addresses; the file gets the record's own.
    Version stored = *version;
    // If the record's own resUrl is A and the override's is B, VersionInfo answers B while this
    // copy gets A back. A member the record never had is removed again, or the override's value
    // would be left behind in the copy.
    for (const auto& [key, value] : _beneathOverride) {
        if (value) stored.SetInfo(key, *value);
        else stored.RemoveInfo(key);
    }
    // Only the text is taken back, so the next comparison starts from what the file now holds
    // while VersionInfo->info still carries the override's addresses.
    if (stored.WriteBackIfChanged(path, hadBom)) version->RawJson = stored.RawJson;
}

std::optional<std::string> VersionManager::GetStreamInfo(const std::string& key) const {
    return _streamVersionInfo ? _streamVersionInfo->GetInfo(key) : std::nullopt;
}

std::optional<std::string> VersionManager::StreamVersion() const {
    if (_streamVersion.empty()) return std::nullopt;
    return _streamVersion;
}

// Judges the addresses kept from the package copy, not the ones in force, so an override does not
// change the answer. Before Initialize both are empty and the answer is false.
bool VersionManager::IsLocalPack() const { return IsPrivateHost(_streamServerUrl) || IsPrivateHost(_streamResUrl); }

// A failed probe is remembered like a successful one. Initialize may ask twice in one run, in
// PurgeHotfixCache and after the reload, and gets the same answer.
bool VersionManager::CanUseBuiltinRes() {
    if (!_probedBuiltin) {
        _canUseBuiltin = ProbeBuiltinRes();
        _probedBuiltin = true;
    }
    return _canUseBuiltin;
}

// A null bundle and an exception both mean "not usable", so callers need no error handling and
// fall back to keeping the downloaded bundles.
bool VersionManager::ProbeBuiltinRes() {
    const std::string path = AppConst::StreamPath + "files.resbk";
    try {
        // Opened as the release tools write it and the manifest readers read it: without a header.
        auto bundle = MEncyptUtil::LoadAssetBundle(path, AppConst::EncyptKey, kManifestHeaderLength);
        if (!bundle) {
            BaseLogger::LogWarning("[VersionManager] 包内资源探测: 读不到 " + path + " → 按「包内不可用」处理");
            return false;
        }
        // The bundle was opened only to learn whether it opens, so it is unloaded at once.
        bundle->Unload(true);
        BaseLogger::LogWarning("[VersionManager] 包内资源探测: 可读 " + path + " → 「包内版本更高就不更新」可用");
        return true;
    } catch (const std::exception& e) {
        BaseLogger::LogWarning(std::string("[VersionManager] 包内资源探测异常: ") + e.what() + " → 按「包内不可用」处理");
        return false;
    }
}

void VersionManager::PurgeHotfixCache(const std::string& reason) {
    if constexpr (engine::Application::isEditor) {
        BaseLogger::LogWarning("[VersionManager] 编辑器环境, 跳过清空热更缓存 (" + reason + ")");
        return;
    }
    // Without readable package bundles the downloaded ones are the only resources left, so
    // deleting them would leave nothing to load.
    if (!CanUseBuiltinRes()) {
        BaseLogger::LogWarning("[VersionManager] 包内 AB 读不到, 跳过清空热更缓存 (" + reason +
                               ") —— 保留旧缓存, 由热更按 CRC 覆盖");
        return;
    }
    const std::string root = AppConst::PersistentDataPath;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return;
    int count = 0;
    // Files are collected first and deleted after the walk, so the iterator never runs over a
    // directory that is changing, and a walk that fails part way deletes nothing.
    std::vector<fs::path> bundles;
    // Links are not followed: only files inside the data directory itself can go.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // A link named like a bundle is collected too; fs::remove takes away the link itself and
        // not its target.
        if (!it->is_regular_file(typeError) && !it->is_symlink(typeError)) continue;
        std::string ext = it->path().extension().string();
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".resbk") bundles.push_back(it->path());
    }
    if (ec) {
        BaseLogger::LogWarning("[VersionManager] 清空热更缓存失败: " + ec.message());
        bundles.clear();
    }
    for (const auto& file : bundles) {
        std::error_code removeError;
        // fs::remove returns false for a file that is already gone, so the count covers real
        // deletions only. One failure does not stop the rest.
        if (fs::remove(file, removeError) && !removeError) ++count;
    }
    BaseLogger::LogWarning("[VersionManager] 已清空热更缓存 " + std::to_string(count) + " 个文件, 回落到包内资源。原因: " + reason);
}

// ---- the reconciliation

engine::Routine VersionManager::Initialize() {
    const std::string streamPath = VersionsStreamFilePath();
    const std::string streamAddress = AppConst::FilePathEx + streamPath;
    const std::string cachePath = VersionsFilePath();

    // 1-2. The package copy.
    std::optional<std::string> streamText;
    std::optional<std::string> streamError;
    std::error_code ec;
    // A package copy that is visible as a plain file is read directly; otherwise it is fetched
    // through a request to the address form of the path. If both ways fail, streamText stays
    // absent and the package version counts as empty below.
    if (fs::exists(streamPath, ec)) {
        std::string error;
        streamText = configtext::ReadTextFile(streamPath, error);
        if (!streamText) streamError = error;
    } else {
        auto request = RequestShellFile(streamAddress);
        co_await engine::WaitForOperation(request->SendWebRequest());
        if (request->result() == engine::WebRequestResult::Success) streamText = configtext::StripBom(request->text());
        else BaseLogger::LogError("[DIAG-VersionMgr] ❌ WWW 读 StreamPath 失败: " + request->error());
    }
    std::optional<std::string> streamVer, streamResUrl, streamPackageVersion;
    if (streamText && !streamText->empty()) {
        auto record = std::make_shared<Version>(*streamText);
        streamVer = record->GetInfo("version");
        streamResUrl = record->GetInfo("resUrl");
        streamPackageVersion = record->GetInfo("packageVersion");
        // These three strings hold the package's own values for the rest of the run. They are set
        // here only, so they do not follow later changes to a record.
        _streamVersion = streamVer.value_or("");
        _streamServerUrl = record->GetInfo("serverUrl").value_or("");
        _streamResUrl = streamResUrl.value_or("");
        _streamVersionInfo = record;
    } else if (streamError) {
        BaseLogger::LogWarning("[DIAG-VersionMgr] 读 StreamPath version.txt 异常: " + *streamError);
    }

    std::string source;
    if (!fs::exists(cachePath, ec)) {
        // 3. No cache: the package copy, read once more the way the package data directory allows.
        BaseLogger::Log("[VersionLoader Start ]@" + streamAddress);
        auto request = RequestShellFile(streamAddress);
        co_await engine::WaitForOperation(request->SendWebRequest());
        if (request->result() == engine::WebRequestResult::Success) {
            std::string text = configtext::StripBom(request->text());
            BaseLogger::Log("[VersionLoader OK ]=" + Version::Redacted(text));
            VersionInfo = std::make_shared<Version>(text);
            // Both pointers now share one record, so a later SetInfo or override on VersionInfo
            // also shows through GetStreamInfo. _streamVersion and the two address strings are
            // separate copies and do not change.
            _streamVersionInfo = VersionInfo;
            AppConst::EncyptKey = VersionInfo->GetInfo("EncyptKey").value_or("");
            source = "包内 StreamingAssets（无缓存，首次加载）  " + streamPath;
        } else {
            BaseLogger::LogError("[VersionLoader ERR ]=" + request->error());
            source = "读取失败：既没有 PersistentDataPath 缓存，包内也读不到  " + streamPath;
        }
    } else {
        // 4. The cache copy.
        auto read = engine::io::ReadFile(cachePath, configtext::kMaxJsonFileBytes);
        // A failed read is logged and treated as an empty text, so the empty-version row below can
        // bring in the package copy instead of stopping the start-up.
        if (!read) BaseLogger::LogError("[DIAG-VersionMgr] 读 PersistentDataPath version.txt 失败: " + read.error);
        const bool cacheBom = read && configtext::HasBom(read.data);
        auto cacheRecord = std::make_shared<Version>(read ? configtext::StripBom(read.data) : std::string());
        VersionInfo = cacheRecord;
        source = "PersistentDataPath 缓存  " + cachePath;
        // The key has to be in place before PurgeHotfixCache, because its probe passes
        // AppConst::EncyptKey to LoadAssetBundle.
        AppConst::EncyptKey = cacheRecord->GetInfo("EncyptKey").value_or("");
        const auto cacheVer = cacheRecord->GetInfo("version");
        const auto cacheResUrl = cacheRecord->GetInfo("resUrl");
        const auto cacheServerUrl = cacheRecord->GetInfo("serverUrl");
        bool reload = false, rewriteCache = false, purgeCache = false;
        std::string reason;
        if (cacheBom) {
            rewriteCache = true;
            reason = "PersistentDataPath 缓存含 UTF-8 BOM, 重写为无 BOM";
        }
        const bool local = IsPrivateHost(_streamServerUrl) || IsPrivateHost(streamResUrl);

        // 5. The decision: the first row that holds.
        const int c = CompareVersionValue(streamVer, cacheVer);
        const std::string pkg = streamVer.value_or(""), cache = cacheVer.value_or("");
        // The order of the rows matters. Package 1.2.0 over cache 1.1.9 reloads and purges;
        // package 1.2.0 under cache 1.2.3 keeps the cache, unless the package is a local one. The
        // local row stands after the newer-package row so that a newer local package still purges,
        // and before the newer-cache row so that its own addresses win.
        if (Empty(cacheVer)) {
            reload = true;
            reason = "cacheVer 为空";
        } else if (Empty(streamVer)) {
            BaseLogger::LogWarning("[DIAG-VersionMgr] APK 内 streamVer 为空, 保留 PersistentDataPath 缓存 version=" + cache);
        } else if (c == 1) {
            reload = purgeCache = true;
            reason = "APK 内版本高于缓存 (" + pkg + " > " + cache + ")";
        } else if (local) {
            reload = true;
            reason = "本地联调包（包内地址为本机/内网）→ 强制使用包内地址 [包内 version=" + pkg + ", 缓存 version=" + cache +
                     ", 包内 serverUrl=" + _streamServerUrl + ", 缓存 serverUrl=" + cacheServerUrl.value_or("") + "]";
        } else if (c == -1) {
            BaseLogger::LogFormat("[DIAG-VersionMgr] 保留热更缓存 version={0}, APK 内 version={1}", {cache, pkg});
        } else if (!Empty(streamResUrl) && streamResUrl != cacheResUrl) {
            reload = true;
            reason = "version 一样但 resUrl 不一致 (" + *streamResUrl + " vs " + cacheResUrl.value_or("") + ")";
        } else if (!_streamServerUrl.empty() && _streamServerUrl != cacheServerUrl.value_or("") ) {
            reload = true;
            reason = "version 一样但 serverUrl 不一致 (" + _streamServerUrl + " vs " + cacheServerUrl.value_or("") + ")";
        }

        if (!reload) {
            // 6. The cache stays; a byte-order mark is written away once.
            if (rewriteCache) {
                BaseLogger::LogWarningFormat("[DIAG-VersionMgr] {0}", {reason});
                // The record's text had its mark stripped when it was read, so writing it
                // unchanged with keepBom false is enough to remove the mark.
                cacheRecord->WriteBackForce(cachePath, false);
            }
        } else {
            // 7. The package copy replaces the cache's record.
            BaseLogger::LogWarningFormat("[DIAG-VersionMgr] ⚠️ 强制覆盖缓存! 原因: {0}", {reason});
            if (purgeCache) PurgeHotfixCache(reason);
            BaseLogger::Log("[VersionLoader 强制重读 Stream ]@" + streamAddress);
            auto request = RequestShellFile(streamAddress);
            co_await engine::WaitForOperation(request->SendWebRequest());
            // On failure VersionInfo and the key are still those of the cache record, so the run
            // goes on with the cache.
            if (request->result() != engine::WebRequestResult::Success) {
                BaseLogger::LogError("[VersionLoader ERR ]=" + request->error());
            } else {
                const std::string text = configtext::StripBom(request->text());
                VersionInfo = std::make_shared<Version>(text);
                _streamVersionInfo = VersionInfo;
                AppConst::EncyptKey = VersionInfo->GetInfo("EncyptKey").value_or("");
                const auto packagePackageVersion = VersionInfo->GetInfo("packageVersion");
                // Example: cache 1.0.8 and package 1.1.0 share one packageVersion, but the
                // package's bundles do not open. The purge was skipped, so the files on disk
                // belong to 1.0.8 and the record in force must say so.
                if (purgeCache && !CanUseBuiltinRes() && !Empty(packagePackageVersion) &&
                    packagePackageVersion == cacheRecord->GetInfo("packageVersion")) {
                    // The package's bundles cannot be read, so the downloaded ones stay: keep the
                    // version they belong to, or the update would fetch them all again.
                    VersionInfo = std::make_shared<Version>(text);
                    // Set on a fresh record, because _streamVersionInfo still points at the first
                    // one and must go on showing the package's own version.
                    VersionInfo->SetInfo("version", cache);
                    BaseLogger::LogWarning("[VersionManager] 包内资源不可读，保留已更新缓存版本 " + cache + "，包内版本 " + pkg +
                                           "，避免重复更新");
                }
                SaveToFiles(VersionInfo.get(), false);
                if (purgeCache) StoreReloadedVersion(cachePath, cache);
                source = "包内 StreamingAssets（版本更高 / resUrl 不同，覆盖了缓存）  " + streamPath;
            }
        }
    }

    // 8. The tester's override, the path resolver's version, the addresses in use.
    EnvOverride::Load();
    _beneathOverride.clear();
    if (VersionInfo) {
        // The record's own addresses must be taken before Apply overwrites them. An absent one is
        // stored as absent, which later tells SaveToFiles to remove the member.
        const auto ownResUrl = VersionInfo->GetInfo("resUrl"), ownServerUrl = VersionInfo->GetInfo("serverUrl");
        EnvOverride::Apply(VersionInfo.get());
        if (EnvOverride::AppliedResUrl) _beneathOverride["resUrl"] = ownResUrl;
        if (EnvOverride::AppliedServerUrl) _beneathOverride["serverUrl"] = ownServerUrl;
    }
    if (VersionInfo) ResMgr::PathHelper::SetStreamVersion(VersionInfo->GetInfo("version"));
    LogEndpoints(source);
    co_await engine::NextFrame();
}

void VersionManager::StoreReloadedVersion(const std::string& cachePath, const std::string& cacheVersion) {
    // The write-back above changes the file only when the record differs from the package text; a
    // plain upgrade leaves the old version in the cache, and the same reload and purge would come
    // back at every start (throwing away what was downloaded since).
    auto read = engine::io::ReadFile(cachePath, configtext::kMaxJsonFileBytes);
    const auto stored = read ? Version(configtext::StripBom(read.data)).GetInfo("version") : std::nullopt;
    const auto current = VersionInfo->GetInfo("version");
    // If the file already names the version in force, or neither has one, there is nothing to
    // store. Otherwise the whole text is written, so the next start compares equal versions and
    // does not purge again.
    if (stored == current) return;
    if (VersionInfo->WriteBackForce(cachePath, read && configtext::HasBom(read.data)))
        BaseLogger::Log("[VersionManager] 缓存 version.txt 已改为包内版本 " + current.value_or("") + " (原 " + cacheVersion + ")");
}

void VersionManager::LogEndpoints(const std::string& source) {
    auto get = [&](const char* key) { return GetVersionInfo(key); };
    const auto serverUrl = get("serverUrl"), resUrl = get("resUrl"), version = get("version"),
               packageVersion = get("packageVersion"), channel = get("channel");
    const bool missing = Empty(serverUrl) || Empty(resUrl);
    // Outside development builds no address is logged; only the fact that one is missing is
    // reported.
    if (!engine::Application::isDevelopmentBuild()) {
        // Straight to the engine log: a release build turns the shell's own log lines off, and this
        // is the one line that tells why nothing works.
        if (missing) engine::Debug::LogError("[Version] version.txt 缺 serverUrl 或 resUrl，登录/更新会失败（非开发版包，不打印地址）");
        return;
    }
    const bool local = IsLocalPack();
    const bool overridden = !Empty(EnvOverride::AppliedServerUrl) || !Empty(EnvOverride::AppliedResUrl);
    std::error_code ec;
    std::string persistent = AppConst::PersistentDataPath;
    // When no absolute path can be formed, the path is printed as configured.
    if (auto absolute = fs::absolute(persistent, ec); !ec) persistent = absolute.string();
    std::string text = "[Version] ===== 本次启动连接 =====\n";
    text += "  serverUrl  " + (Empty(serverUrl) ? std::string("(空 —— 登录会失败，卡在更新界面)") : *serverUrl) +
            (Empty(EnvOverride::AppliedServerUrl) ? "" : "   ← env_override 覆盖") + "\n";
    text += "  resUrl     " + (Empty(resUrl) ? std::string("(空)") : *resUrl) +
            (Empty(EnvOverride::AppliedResUrl) ? "" : "   ← env_override 覆盖") + "\n";
    text += "  资源根     " + (Empty(resUrl) ? std::string("(空)") : *resUrl + AppConst::PlatformPath + "/") + "\n";
    text += "  version " + version.value_or("") + "   packageVersion " + packageVersion.value_or("") + "   channel " +
            channel.value_or("") + "\n";
    text += "  来源       " + (source.empty() ? std::string("(未知)") : source) + "\n";
    text += "  类型       " + std::string(local ? "本地联调包（强制用包内地址，服务器只影响资源版本号）" : "正式包") + "\n";
    if (local && overridden) text += "  注意       env_override.txt 优先级最高，已覆盖本地联调地址；不需要时请在 GM 面板清除\n";
    text += "  platform " + AppConst::PlatformPath + "   persistent " + persistent;
    if (missing) BaseLogger::LogError(text);
    else BaseLogger::Log(text);
}

// ---- static helpers

bool VersionManager::IsPrivateHost(const std::optional<std::string>& url) {
    if (Empty(url)) return false;
    auto host = AbsoluteHost(*url);
    if (!host || host->empty()) return false;
    std::string lower = *host;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost") return true;
    int b[4];
    if (!IsIPv4Literal(lower, b)) return false;
    return b[0] == 10 || b[0] == 127 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168);
}

// Tells where two versions differ, not which is newer: "1.2.3" against "1.2.5" gives 3, the
// position of the first differing part. 0 means equal, and -1 stands for an absent version, a
// different number of parts or a part that does not parse.
int VersionManager::VersionCompare(const std::optional<std::string>& ver1, const std::optional<std::string>& ver2) {
    if (!ver1 || !ver2) return -1;
    auto a = SplitDots(*ver1), b = SplitDots(*ver2);
    if (a.size() != b.size()) return -1;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = configtext::ParseInt32(a[i]), y = configtext::ParseInt32(b[i]);
        if (!x || !y) return -1;
        if (*x != *y) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Gives the direction: 1 when ver1 is higher, -1 when it is lower. Parts compare as numbers, so
// "1.10" is above "1.9", and missing parts count as 0, so "1.2" equals "1.2.0". An empty version,
// or an unparsable part reached before any difference, gives 0.
int VersionManager::CompareVersionValue(const std::optional<std::string>& ver1, const std::optional<std::string>& ver2) {
    if (Empty(ver1) || Empty(ver2)) return 0;
    auto a = SplitDots(*ver1), b = SplitDots(*ver2);
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        std::optional<int32_t> x = 0, y = 0;
        if (i < a.size()) x = configtext::ParseInt32(a[i]);
        if (i < b.size()) y = configtext::ParseInt32(b[i]);
        if (!x || !y) return 0;
        if (*x != *y) return *x > *y ? 1 : -1;
    }
    return 0;
}

// Absent equals absent: without a record, or without the member in it, only an absent checkVersion
// is the same.
bool VersionManager::CheckPackageVersionSame(const std::optional<std::string>& checkVersion) {
    auto& self = Instance();
    if (!self.VersionInfo) return !checkVersion.has_value();
    auto own = self.VersionInfo->GetInfo("packageVersion");
    if (own && checkVersion) return *own == *checkVersion;
    return !own && !checkVersion;
}

bool VersionManager::PackageVersionAccepted(const std::optional<std::string>& checkVersion) {
    if (CheckPackageVersionSame(checkVersion)) return true;
    // The declined version is kept in memory only, so the offer counts again after a restart.
    const auto& declined = Instance()._declinedPackageVersion;
    return declined && checkVersion && *declined == *checkVersion;
}

std::string VersionManager::GetEnvOverride() const { return EnvOverride::Describe(); }

// Saves the override through EnvOverride and leaves VersionInfo as it is; in this class Initialize
// is what applies it.
bool VersionManager::SetEnvOverride(const std::optional<std::string>& resUrl, const std::optional<std::string>& serverUrl) {
    std::optional<std::string> error;
    bool ok = EnvOverride::Save(resUrl, serverUrl, std::string("GM 面板"), error);
    if (!ok) BaseLogger::LogError("[EnvOverride] 写入失败: " + error.value_or(""));
    return ok;
}

bool VersionManager::ClearEnvOverride() {
    std::optional<std::string> error;
    bool ok = EnvOverride::Clear(error);
    if (!ok) BaseLogger::LogError("[EnvOverride] 清除失败: " + error.value_or(""));
    return ok;
}

}  // namespace GameLogic
