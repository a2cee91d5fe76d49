/*
 * Turns a Lua module name into the bytes the Lua state will run. ReadFile cleans and checks the
 * name, then goes either to the search directories or to the bundled text assets. The bundle path
 * runs through LoadFromAssetBundle into ReadAsset, which checks the signature, then the release,
 * and last tries the decoder. The checks answer in reverse: an empty optional means accepted, a
 * string is the reason for refusal. Constructing the loader also reads the start-up script list,
 * and hasList() tells whether that worked.
 */
#include "lua/lua_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "engine/assets/text_asset.h"
#include "base/build_settings.h"
#include "lua/lua_byte_crypto.h"
#include "lua/lua_script_signature.h"
#include "res/path/path_helper.h"
#include "res/path/resource_path_config.h"
#include "res/res_resources_manager.h"
#include "res/resources_manager.h"
#include "update/release_scripts.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {

// An empty `from` would match at each position without end, hence the early return. The search
// resumes behind the inserted text, so a replacement that itself contains `from` is not replaced
// again.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// Filled in by ReadFile: {0} script name, {1} asset name, {2} platform directory, {3} path table
// bundle, {4} script bundle. The order must match the arguments there.
constexpr const char* kMissingScript =
    "[LuaLoader] 加载 Lua 文件失败:{0} (assetName={1})\n"
    "可能原因:\n"
    "  1. 包内的资源路径表 {3} 过旧，没有登记 {1} 或 {1}%64；\n"
    "  2. 脚本包 {4} 里没有资源 {1}（或 {1}%64）；\n"
    "  3. 包内 {2}/ 目录缺少资源清单，脚本包没有随包发布；\n"
    "  4. 脚本所在目录没有标记为打进 {4}；\n"
    "  5. 开启了 luaBundleMode，但没有打出脚本包 {4}。";

}  // namespace

LuaLoader::LuaLoader() {
    // Taken once per loader. ReadFile and VerifiesScripts look at this copy, so changing
    // AppConst::luaBundleMode later does not switch a loader that already exists.
    beZip = AppConst::luaBundleMode;
    InitConfigs();
}

void LuaLoader::InitConfigs() {
    auto& res = ResourcesManager::Instance();
    auto asset = res.LoadAsset<engine::TextAsset>(ConfigsName);
    if (!asset) {
        hasList_ = false;
        BaseLogger::LogError(std::string("[LuaLoader] 读取脚本清单 ") + ConfigsName + " 失败，Lua 无法启动");
        return;
    }
    res.UnLoadAsset(ConfigsName);
    std::string text = asset->text();
    ReplaceAll(text, "\r\n", "\n");
    ReplaceAll(text, "\n", "|");
    size_t start = 0;
    // Line breaks have become "|" by now, so "A\r\nB|x@y||C" is cut as "A|B|x@y||C" and gives A, B
    // and C. The last piece needs no closing "|": `bar` is then set to the text's end and `start`
    // steps past it, which ends the loop. An asset with empty text adds no names but still counts
    // as a list that was read.
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        std::string piece = text.substr(start, bar - start);
        if (!piece.empty() && piece.find('@') == std::string::npos) list.push_back(std::move(piece));
        start = bar + 1;
    }
    hasList_ = true;
}

std::string LuaLoader::AssetNameOf(const std::string& fileName) {
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '/', '%');
    return name;
}

std::optional<luahost::Bytes> LuaLoader::ReadFile(const std::string& fileName) {
    std::string name = fileName;
    ReplaceAll(name, ".lua", "");
    // Module names are keys below a root in both modes: no "..", no absolute or empty names.
    if (!ResMgr::PathHelper::IsSafeKey(name)) {
        BaseLogger::LogError("[LuaLoader] 拒绝加载脚本名: " + fileName + "（不是安全的相对路径）");
        return std::nullopt;
    }
    if (!beZip) return ReadFromSearchPaths(name);
    if (auto bytes = LoadFromAssetBundle(name)) return bytes;
    // Reached for refused scripts as well as missing ones. After a refusal, ReadAsset has already
    // logged the actual reason, so this list of causes comes as a second error line.
    BaseLogger::LogError(util::CsFormat(kMissingScript, name, AssetNameOf(name), AppConst::PlatformPath,
                                        "lzma/resconfigs.resbk", "lzma/luabytes.resbk"));
    return std::nullopt;
}

std::optional<luahost::Bytes> LuaLoader::LoadFromAssetBundle(const std::string& fileName) {
    const std::string assetName = AssetNameOf(fileName);
    luahost::Bytes bytes;
    if constexpr (sizeof(void*) == 8) {
        // Only a missing "%64" build falls back to the plain one: a refused one does not, or a
        // tampered 64-bit script would quietly give way to whatever plain asset the bundle holds.
        switch (ReadAsset(assetName + "%64", bytes)) {
            case AssetRead::Ok: return bytes;
            case AssetRead::Refused: return std::nullopt;
            case AssetRead::Missing: break;
        }
    }
    // Missing and refused look the same to the caller from here on; just the log tells them apart.
    if (ReadAsset(assetName, bytes) == AssetRead::Ok) return bytes;
    return std::nullopt;
}

// Takes the asset name as it stands: no "/" to "%" conversion and no "%64" attempt, unlike
// LoadFromAssetBundle.
std::optional<luahost::Bytes> LuaLoader::LoadAssetBytes(const std::string& assetName) {
    luahost::Bytes bytes;
    if (ReadAsset(assetName, bytes) == AssetRead::Ok) return bytes;
    return std::nullopt;
}

// `out` is written only when the result is Ok. Both refusals give the asset's reference back
// before returning.
LuaLoader::AssetRead LuaLoader::ReadAsset(const std::string& assetName, luahost::Bytes& out) {
    auto& res = ResourcesManager::Instance();
    auto asset = res.LoadAsset<engine::TextAsset>(assetName);
    if (!asset) return AssetRead::Missing;
    const auto& stored = asset->bytes();
    // The signature is checked on the bytes as stored, before the decoder or LuaJIT sees them:
    // neither verifies what it reads.
    if (auto refusal = CheckSignature(assetName, stored)) {
        BaseLogger::LogError("[LuaLoader] 脚本签名校验失败，拒绝加载 " + assetName + ": " + *refusal);
        res.UnLoadAsset(assetName);
        return AssetRead::Refused;
    }
    if (auto refusal = CheckRelease(assetName)) {
        BaseLogger::LogError("[LuaLoader] script refused, not of the release in force: " + assetName + ": " + *refusal);
        res.UnLoadAsset(assetName);
        return AssetRead::Refused;
    }
    std::vector<std::uint8_t> plain;
    // False from the decoder is not an error here: the bytes, already verified, are passed on
    // unchanged.
    if (LuaByteCrypto::TryDecrypt(stored, plain)) out = std::move(plain);
    else out = stored;
    return AssetRead::Ok;
}

std::optional<std::string> LuaLoader::CheckSignature(const std::string& assetName,
                                                     const std::vector<std::uint8_t>& stored) {
    // A build without the key refuses the script, whereas CheckRelease lets it pass when its own
    // key is absent.
    const auto& key = BuildSettings::Current().LuaVerifyKey;
    if (!key) return std::string("构建设置里没有 \"LuaVerifyKey\"，无法校验脚本签名");
    const std::string sigName = LuaScriptSignature::SignatureAssetName(assetName);
    auto& res = ResourcesManager::Instance();
    auto sig = res.LoadAsset<engine::TextAsset>(sigName);
    if (!sig) return "没有签名资源 " + sigName;
    // Copied, because the signature asset is unloaded on the next line while the bytes are still
    // needed for the size check and Verify.
    const std::vector<std::uint8_t> signature = sig->bytes();
    res.UnLoadAsset(sigName);
    if (signature.size() != LuaScriptSignature::SignatureSize)
        return "签名资源 " + sigName + " 长度 " + std::to_string(signature.size()) + " 字节，应为 " +
               std::to_string(LuaScriptSignature::SignatureSize);
    if (!LuaScriptSignature::Verify(*key, assetName, stored, signature))
        return std::string("签名不符（内容在签名后被改动，或签名来自另一把密钥）");
    return std::nullopt;
}

std::optional<std::string> LuaLoader::CheckRelease(const std::string& assetName) {
    if (!BuildSettings::Current().ReleaseVerifyKey) return std::nullopt;
    auto* manager = ResMgr::ResourcesManager::Existing();
    // A missing manager, loader or path table does not wave the script through: each leaves
    // `bundleKey` empty, which is a refusal below.
    auto* loader = manager && manager->Loader() ? manager->Loader()->loader() : nullptr;
    const auto& table = loader ? loader->ResPathConfig() : nullptr;
    const std::string bundleKey = table ? table->GetABName(assetName) : std::string();
    if (bundleKey.empty()) return std::string("the resource path table names no bundle for it");
    return ResUpdate::ReleaseScripts::CheckBundle(bundleKey);
}

void LuaLoader::AddBundle(const std::string& bundleName) {
    std::string key = bundleName;
    // The bundle's file name is lower case, so "lzma/LuaBytes" becomes "lzma/luabytes.resbk". The
    // lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    key += ".resbk";
    auto path = ResMgr::PathHelper::GetFullPathChecked(key);
    // With an error code, exists() reports a file system failure as false instead of throwing, so
    // it ends in the same log line as an absent file.
    std::error_code ec;
    if (path && std::filesystem::exists(*path, ec)) return;
    BaseLogger::LogError(util::CsFormat("[LuaLoader] AddBundle({0}) 未找到文件: {1}（将回落到 APK 包内资源）", bundleName,
                                        path ? *path : key));
}

}  // namespace GameLogic
