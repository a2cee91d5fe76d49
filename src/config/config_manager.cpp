/*
 * Loads the settings as JSON tables, answers dotted-path lookups on them and writes the effective
 * table back to disk. Init reads the package copy first, then fills NetInfo from the writable
 * copy, the package text or a further request, in that order, with an empty table as the last
 * resort. Setting queries go through GetConfigInfo, which tries packageConfig first for identity
 * keys and otherwise reads NetInfo. SetNetInfo replaces NetInfo, logs identity differences and
 * saves.
 */
#include "config/config_manager.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "base/package_request.h"
#include "config/config_text.h"
#include "engine/io/file_io.h"
#include "engine/log/logger.h"
#include "engine/net/web_request.h"
#include "sdk/device/android_device_info.h"

namespace fs = std::filesystem;
using GameCore::BaseLogger;

namespace GameLogic {

namespace {

// Yields at least one part, which lets Find call back() unchecked. Empty parts are kept: "A.b"
// gives {"A", "b"}, "A." gives {"A", ""} and "" gives {""}.
std::vector<std::string> SplitDots(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// ---- MConfig

MConfig::MConfig(const std::optional<std::string>& json) {
    if (!json || json->empty()) {
        BaseLogger::LogWarning("[MConfig] 构造时 json 为空, info 初始化为空表 (可能 config.txt 下载失败)");
        return;
    }
    // The parser refuses a document with ill-formed UTF-8, so a single bad byte would otherwise
    // cost the whole table.
    size_t bad = 0;
    const std::string decodable = configtext::ReplaceInvalidUtf8(*json, bad);
    if (bad > 0)
        BaseLogger::LogWarning("[MConfig] config.txt 含 " + std::to_string(bad) + " 个无效 UTF-8 字节, 已按 U+FFFD 读取");
    auto parsed = configtext::ParseJson(decodable, "[MConfig]");
    if (parsed && parsed->is_object()) {
        info = std::move(*parsed);
        decoded_ = true;
        return;
    }
    // The cut counts characters, so it does not split a multi-byte one; exactly 200 are shown
    // whole, 201 end in "...".
    std::string shown = configtext::CharCount(*json) > 200 ? configtext::FirstChars(*json, 200) + "..." : *json;
    BaseLogger::LogWarning("[MConfig] jsonDecode 失败或不是 Hashtable, 内容: " + shown);
}

// Returns the enclosing object, not the value, so that SetInfo and RemoveInfo can change the
// member through it. For "Setting.A.value" the loop steps into "Setting" and "A", then looks for
// "value" there; a key without dots is looked up in the root.
nlohmann::json* MConfig::Find(const std::string& key, std::string* last) {
    auto parts = SplitDots(key);
    nlohmann::json* table = &info;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = table->find(parts[i]);
        if (it == table->end() || !it->is_object()) return nullptr;
        table = &*it;
    }
    if (!table->contains(parts.back())) return nullptr;
    *last = parts.back();
    return table;
}

// The cast only lets the non-const Find be shared; nothing is written through the pointer. A leaf
// holding the number 1 gives no value, as StringMember does not convert.
std::optional<std::string> MConfig::GetInfo(const std::string& key) const {
    std::string last;
    auto* table = const_cast<MConfig*>(this)->Find(key, &last);
    if (!table) return std::nullopt;
    return configtext::StringMember(*table, last);
}

// The old leaf may be of any type and becomes a string. Only memory changes; SaveToFiles has to be
// called to keep it.
void MConfig::SetInfo(const std::string& key, const std::string& value) {
    std::string last;
    if (auto* table = Find(key, &last)) (*table)[last] = value;
}

void MConfig::RemoveInfo(const std::string& key) {
    std::string last;
    if (auto* table = Find(key, &last)) table->erase(last);
}

std::string MConfig::ToJson() const {
    // Values set by scripts may hold bytes that are not UTF-8; they must not stop the save.
    return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- ConfigManager

std::string ConfigManager::configFilePath() { return AppConst::PersistentDataPath + AppConst::GameConfigFile; }
std::string ConfigManager::configStreamFilePath() { return AppConst::StreamPath + AppConst::GameConfigFile; }

engine::Routine ConfigManager::LoadPackageConfig() {
    // A failed read leaves packageConfig null, so a later call tries again.
    if (packageConfig) co_return;
    auto request = RequestShellFile(AppConst::FilePathEx + configStreamFilePath());
    co_await engine::WaitForOperation(request->SendWebRequest());
    // The mark goes before the empty test, so a file holding nothing else counts as empty.
    std::string text = configtext::StripBom(request->text());
    if (request->result() != engine::WebRequestResult::Success || text.empty()) {
        BaseLogger::LogWarning("[ConfigLoader] 包内 config.txt 读取失败（编辑器 Play 属正常）: " + request->error());
        co_return;
    }
    // The text is kept so Init can build NetInfo as a separate table; changes to NetInfo then
    // leave packageConfig as it was.
    packageConfigRaw = text;
    packageConfig = std::make_unique<MConfig>(packageConfigRaw);
    BaseLogger::LogFormat("[ConfigLoader] 包内 config.txt 已读取, {0} 字节", {configtext::CharCount(packageConfigRaw)});
}

engine::Routine ConfigManager::Init() {
    // Has to come first: the fallbacks below use packageConfig and its raw text.
    co_await LoadPackageConfig();
    const std::string path = configFilePath();
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        auto size = fs::file_size(path, ec);
        if (!ec && size < 100) {
            BaseLogger::LogWarningFormat(
                "[ConfigLoader] PersistentDataPath/config.txt 太小 ({0} 字节), 视为下载失败残留, 删掉重下", {size});
            fs::remove(path, ec);
            if (ec) engine::Debug::LogError("[ConfigLoader] " + path + ": " + ec.message());
        }
    }
    bool cached = false;
    // Asked again because the file may just have been removed. If the removal failed, the short
    // file is still read here.
    if (fs::exists(path, ec)) {
        std::string error;
        if (auto text = configtext::ReadTextFile(path, error)) {
            BaseLogger::LogFormat("[ConfigLoader] 读 PersistentDataPath/config.txt, {0} 字节", {configtext::CharCount(*text)});
            NetInfo = std::make_unique<MConfig>(*text);
            // Set for a file that was read even if it did not decode, which keeps the request
            // below from running.
            cached = true;
            if (!NetInfo->decoded() && packageConfig) {
                // An empty table would switch every setting off; the package's settings are the
                // better guess until an update stores a good copy.
                BaseLogger::LogWarning("[ConfigLoader] PersistentDataPath/config.txt 解析失败, 改用包内 config.txt");
                NetInfo = std::make_unique<MConfig>(packageConfigRaw);
            }
        } else {
            // An unreadable copy is treated as no copy: the package copy (or an empty table) serves.
            engine::Debug::LogError("[ConfigLoader] " + error);
        }
    }
    if (!cached) {
        if (packageConfig) {
            BaseLogger::Log("[ConfigLoader] 无 persistent 缓存，用包内 config.txt 起步");
            NetInfo = std::make_unique<MConfig>(packageConfigRaw);
        } else {
            // Reached only when LoadPackageConfig left no package copy; the same address is asked
            // once more.
            const std::string address = AppConst::FilePathEx + configStreamFilePath();
            BaseLogger::Log("[ConfigLoader Start ]@" + address);
            auto request = RequestShellFile(address);
            co_await engine::WaitForOperation(request->SendWebRequest());
            if (request->result() == engine::WebRequestResult::Success) {
                std::string text = configtext::StripBom(request->text());
                BaseLogger::LogFormat("[ConfigLoader OK] 长度={0}, 前100字符={1}",
                                      {configtext::CharCount(text), configtext::FirstChars(text, 100)});
                BaseLogger::Log("[ConfigLoader OK ]=" + text);
                NetInfo = std::make_unique<MConfig>(text);
            } else {
                BaseLogger::LogError("[ConfigLoader ERR ]=" + request->error());
            }
        }
    }
    if (!NetInfo) {
        BaseLogger::LogError("[ConfigLoader] ⚠️ NetInfo 加载失败, 用空 MConfig 兜底");
        NetInfo = std::make_unique<MConfig>(std::string());
    }
    LogPackageIdentityDiff();
    co_await engine::NextFrame();
}

void ConfigManager::SetNetInfo(const std::string& info) {
    try {
        // The new table is built before the old one is released, so a throw while building keeps
        // the old settings. A failed save is logged, yet the new table stays in effect.
        NetInfo = std::make_unique<MConfig>(info);
        LogPackageIdentityDiff();
        SaveToFiles();
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("[ConfigLoader] SetNetInfo: ") + e.what());
    }
}

bool ConfigManager::SaveToFiles() const {
    if (!NetInfo) return false;
    std::string bytes(configtext::kBom);
    bytes += NetInfo->ToJson();
    std::string error;
    if (!engine::io::WriteFileAtomic(configFilePath(), bytes, error)) {
        engine::Debug::LogError("[ConfigLoader] 保存 config.txt 失败: " + error);
        return false;
    }
    return true;
}

bool ConfigManager::IsPackageIdentityKey(const std::string& key) {
    if (key.empty()) return false;
    for (const auto& name : PackageIdentityKeys) {
        const std::string exact = "Setting." + name;
        // The added dot limits the prefix match to whole names: "Setting.ServerVersion.value"
        // matches, "Setting.ServerVersion2.value" does not.
        if (key == exact || key.rfind(exact + ".", 0) == 0) return true;
    }
    return false;
}

std::optional<std::string> ConfigManager::GetConfigInfo(const std::string& key) const {
    // Decided for each full path: an identity key the package lacks, or holds as a non-string,
    // falls through to NetInfo.
    if (packageConfig && IsPackageIdentityKey(key)) {
        if (auto own = packageConfig->GetInfo(key)) return own;
    }
    return NetInfo ? NetInfo->GetInfo(key) : std::nullopt;
}

std::optional<std::string> ConfigManager::GetConfigNetInfo(const std::string& key) const {
    return NetInfo ? NetInfo->GetInfo(key) : std::nullopt;
}

void ConfigManager::LogPackageIdentityDiff() const {
    // Reports only; the precedence itself lies in GetConfigInfo. A value present in just one copy
    // is not a difference.
    if (!packageConfig || !NetInfo) return;
    for (const auto& name : PackageIdentityKeys) {
        const std::string key = "Setting." + name + ".value";
        auto remote = NetInfo->GetInfo(key);
        auto own = packageConfig->GetInfo(key);
        if (remote && own && *remote != *own)
            BaseLogger::LogWarningFormat("[ConfigLoader] 远程 config 的 {0}={1} 与包内 {2} 不一致 → 以包内为准（包身份不跟热更走）",
                                         {name, *remote, *own});
    }
}

bool ConfigManager::IsSettingActive(const std::string& settingType) const {
    auto active = GetConfigInfo("Setting." + settingType + ".isActive");
    // Needs the string "1"; a JSON number 1 or true reads as absent and leaves the setting off.
    if (!active || *active != "1") return false;
    if (!AppConst::isSDK) return true;
    // Without a code the minimum is 0, which any non-negative installed code meets.
    int32_t required = 0;
    if (auto code = GetConfigInfo("Setting." + settingType + ".versionCode")) {
        auto parsed = configtext::ParseInt32(*code);
        // A code that is no integer cannot be compared: the setting stays off.
        if (!parsed) return false;
        required = *parsed;
    }
    int installed = 0;
    try {
        installed = AndroidDeviceInfo::Instance().GetVersionCode();
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("[ConfigLoader] installed version code unavailable: ") + e.what());
        return false;
    }
    // The minimum is inclusive: with 120 required, 120 is active and 119 is not.
    return installed >= required;
}

std::optional<std::string> ConfigManager::GetSettingValue(const std::string& settingType) const {
    if (!IsSettingActive(settingType)) return std::nullopt;
    return GetConfigInfo("Setting." + settingType + ".value");
}

}  // namespace GameLogic

namespace GameCore {

// Any other shape gives an empty list. Order and duplicates are kept: ["a", 1, "a"] gives "a",
// "a".
StringArrayConfig StringArrayConfig::FromJson(const nlohmann::json& json) {
    StringArrayConfig out;
    if (!json.is_object()) return out;
    auto it = json.find("Configs");
    if (it == json.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.Configs.push_back(v.get<std::string>());
    return out;
}

}  // namespace GameCore
