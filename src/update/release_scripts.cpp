/*
 * Decides whether a bundle may supply scripts by comparing its SHA-256 with the entry the manifest
 * gives for its name. CheckBundle turns a bundle key into two paths and hands them to
 * CheckBundleFile, which answers from a table of earlier verdicts or calls Judge to read the
 * manifest and hash the bundle. An empty result means accepted, and text is the reason for a
 * refusal. The table has no lock, so calls must stay on one thread.
 */
#include "update/release_scripts.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "engine/assets/config_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "res/mencypt_util.h"
#include "res/path/path_helper.h"
#include "update/release_signature.h"
#include "update/resource_file.h"
#include "update/update_configs.h"

namespace ResUpdate {

namespace fs = std::filesystem;

namespace {

// What a file looked like when its verdict was formed.
struct Stamp {
    std::string path;
    std::uintmax_t size = 0;
    fs::file_time_type time{};
    bool operator==(const Stamp&) const = default;
};

// A file that cannot be queried gets size 0 and the default time in place of the library's error
// values, so a missing file has a stable stamp and its refusal can be reused until the file
// appears.
Stamp StampOf(const std::string& path) {
    Stamp s;
    s.path = path;
    std::error_code ec;
    s.size = fs::file_size(path, ec);
    if (ec) s.size = 0;
    s.time = fs::last_write_time(path, ec);
    if (ec) s.time = {};
    return s;
}

struct Verdict {
    Stamp bundle, manifest;
    std::optional<std::string> refusal;
};

std::map<std::string, Verdict>& Verdicts() {
    static std::map<std::string, Verdict> verdicts;
    return verdicts;
}

// The manifest's entries, or none with `error`.
std::optional<ResourceFiles> ReadManifest(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (ec) {
        error = "no manifest " + path;
        return std::nullopt;
    }
    // Tested before the load, so a file over 256 MiB is refused without being opened as a bundle.
    if (bytes > ResourceFiles::kMaxFileBytes) {
        error = "the manifest " + path + " is larger than " + std::to_string(ResourceFiles::kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    auto bundle = GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey, 0);
    if (!bundle) {
        error = "the manifest " + path + " cannot be opened";
        return std::nullopt;
    }
    auto asset = bundle->LoadAsset<engine::ConfigAsset>(ResourceFiles::kAssetName);
    std::optional<ResourceFiles> manifest;
    if (!asset) error = "the manifest " + path + " holds no configuration \"" + ResourceFiles::kAssetName + "\"";
    else if (!(manifest = ResourceFiles::FromJson(asset->json(), error))) error = "the manifest " + path + ": " + error;
    // FromJson has copied its strings into `manifest`, so the asset can be released here, before
    // the bundle it came from is unloaded.
    asset.reset();
    bundle->Unload(true);
    return manifest;
}

std::optional<std::string> Judge(const std::string& bundleKey, const std::string& bundlePath,
                                 const std::string& manifestPath) {
    std::string error;
    auto manifest = ReadManifest(manifestPath, error);
    if (!manifest) return error;
    const ResourceFile* entry = nullptr;
    // The match is exact, and the first entry with the name decides.
    for (const auto& f : manifest->files)
        if (f.fileName == bundleKey) {
            entry = &f;
            break;
        }
    if (!entry) return "the manifest in force (" + manifestPath + ") does not list " + bundleKey;
    if (entry->sha256.empty()) return "the manifest in force (" + manifestPath + ") gives no \"sha256\" for " + bundleKey;
    auto sha = ReleaseSignature::FileSha256(bundlePath, error);
    if (!sha) return error;
    if (*sha != entry->sha256)
        return bundlePath + " has sha256 " + *sha + ", the manifest in force (" + manifestPath + ") lists " +
               entry->sha256 + " (a bundle of another release)";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReleaseScripts::CheckBundle(const std::string& bundleKey) {
    if (!GameLogic::BuildSettings::Current().ReleaseVerifyKey) return std::nullopt;
    const auto bundlePath = ResMgr::PathHelper::GetFullPathChecked(bundleKey);
    if (!bundlePath) return "the bundle name " + ResourceFiles::QuoteName(bundleKey) + " is not a safe relative name";
    return CheckBundleFile(bundleKey, *bundlePath, ResMgr::PathHelper::GetFullPath(UpdateConfigs::FILES));
}

std::optional<std::string> ReleaseScripts::CheckBundleFile(const std::string& bundleKey, const std::string& bundlePath,
                                                           const std::string& manifestPath) {
    if (!GameLogic::BuildSettings::Current().ReleaseVerifyKey) return std::nullopt;
    // Both stamps are taken before Judge reads the files. If one is replaced while it is being
    // hashed, the verdict is stored under the old stamp and the next call judges again.
    const Stamp bundle = StampOf(bundlePath), manifest = StampOf(manifestPath);
    auto& verdicts = Verdicts();
    // The key joins all three strings, so one bundle name checked for two data directories keeps
    // two separate verdicts.
    const std::string slot = bundleKey + '\n' + bundlePath + '\n' + manifestPath;
    if (auto it = verdicts.find(slot); it != verdicts.end() && it->second.bundle == bundle && it->second.manifest == manifest)
        return it->second.refusal;
    Verdict v{bundle, manifest, Judge(bundleKey, bundlePath, manifestPath)};
    // Refusals are stored as well as acceptances; a stale verdict in the same slot is overwritten.
    verdicts[slot] = v;
    return v.refusal;
}

void ReleaseScripts::ForgetVerdicts() { Verdicts().clear(); }

}  // namespace ResUpdate
