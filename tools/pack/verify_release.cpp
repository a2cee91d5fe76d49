// Release verification (docs/release-verify.md): the manifest against the files, every bundle
// opened, the path table against the bundles' contents, the scripts decoded and their signatures
// checked, and the update from an older release worked out from both manifests.
#include "verify_release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "lua/lua_byte_crypto.h"
#include "lua/lua_script_signature.h"
#include "res/mencypt_util.h"
#include "res/path/resource_path_config.h"
#include "update/file_to_crc32.h"
#include "update/release_signature.h"
#include "update/resource_file.h"
#include "update/update_configs.h"

namespace kvbpack {

namespace fs = std::filesystem;

namespace {

// These repeat the values of kScriptBundleKey and kScriptListAsset in scripts.h, which name what
// the packer writes. Change them together, or the scripts are looked for under the wrong name.
constexpr const char* kScriptBundle = "lzma/luabytes.resbk";
constexpr const char* kInitList = "InitLuas";

std::string Lower(std::string s) {
    // The lambda takes `unsigned char` because passing a negative `char` to std::tolower is
    // undefined, which bytes above 127 in a name could cause.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A bundle of the release, opened as the shell opens it, closed with the object.
class OpenBundle {
public:
    // `offset` is where the bundle data starts in the file: this file passes 0 for the manifest
    // and EncyptBytesLength for every other bundle. A failed open leaves the pointer null, so
    // callers test the object before using `->`.
    OpenBundle(const std::string& path, uint64_t offset)
        : bundle_(GameLogic::MEncyptUtil::LoadAssetBundle(path, GameLogic::AppConst::EncyptKey, offset)) {}
    ~OpenBundle() {
        if (bundle_) bundle_->Unload(true);
    }
    // A copy would share the same bundle, and the first of the two to be destroyed would unload it
    // under the other.
    OpenBundle(const OpenBundle&) = delete;
    OpenBundle& operator=(const OpenBundle&) = delete;
    engine::AssetBundle* operator->() const { return bundle_.get(); }
    explicit operator bool() const { return bundle_ != nullptr; }

private:
    std::shared_ptr<engine::AssetBundle> bundle_;
};

// Gives the parsed manifest, or nothing with `error` set to one line naming the path. Each step
// depends on the one before: size, opening, the configuration asset, its JSON, then the file
// names.
std::optional<ResUpdate::ResourceFiles> ReadManifest(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (ec) {
        error = "no manifest " + path;
        return std::nullopt;
    }
    // Tested from the file's size alone, so an oversized manifest is refused before it is opened.
    if (bytes > ResUpdate::ResourceFiles::kMaxFileBytes) {
        error = "manifest " + path + " is larger than " + std::to_string(ResUpdate::ResourceFiles::kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    OpenBundle bundle(path, 0);
    if (!bundle) {
        error = "manifest " + path + " does not open as a bundle";
        return std::nullopt;
    }
    // Declared after `bundle`, so it is released first when the function returns, before the
    // bundle's destructor unloads it.
    auto asset = bundle->LoadAsset<engine::ConfigAsset>(ResUpdate::ResourceFiles::kAssetName);
    if (!asset) {
        error = "manifest " + path + " has no configuration \"" + ResUpdate::ResourceFiles::kAssetName + "\"";
        return std::nullopt;
    }
    std::string why;
    auto manifest = ResUpdate::ResourceFiles::FromJson(asset->json(), why);
    // A manifest that parses but fails the name check is dropped whole, and `why` then carries the
    // reason to the same error line. CheckRelease joins these names to the release directory, so
    // it must not receive ones that were refused.
    if (manifest && !ResUpdate::ResourceFiles::CheckNames(manifest->files, why)) manifest.reset();
    if (!manifest) error = "manifest " + path + ": " + why;
    return manifest;
}

// CheckRelease passes one object as both `r` and `out`. That works because only `r.crcs` is read
// and only the two counters in `out` are written, so keep writes to `crcs` out of here.
void CheckPathTable(const std::string& dir, const ReleaseCheck& r, std::vector<std::string>& problems, ReleaseCheck& out) {
    const std::string key = ResMgr::ResourcePathConfig::kBundleKey;
    if (!r.crcs.count(key)) {
        problems.push_back("the manifest lists no path table " + key);
        return;
    }
    std::error_code ec;
    if (!fs::is_regular_file(dir + "/" + key, ec)) return;  // reported with the manifest
    OpenBundle table(dir + "/" + key, GameLogic::AppConst::EncyptBytesLength);
    if (!table) return;  // already reported as a bundle that does not open
    auto asset = table->LoadAsset<engine::ConfigAsset>(ResMgr::ResourcePathConfig::kAssetName);
    std::string error;
    std::shared_ptr<ResMgr::ResourcePathConfig> config;
    if (asset) config = ResMgr::ResourcePathConfig::FromConfigAsset(*asset, error);
    if (!config) {
        problems.push_back(key + ": no readable path table" + (error.empty() ? std::string() : ": " + error));
        return;
    }
    // Bundles are opened once each, in name order.
    std::map<std::string, std::vector<std::string>> byBundle;  // bundle key -> asset names
    for (const auto& info : config->resInfoList) {
        // The index comes from the file, so it is range-checked before use: with 3 bundle names,
        // -1 and 3 are both reported and 0 to 2 pass.
        if (info.resAbNameIndex < 0 || static_cast<size_t>(info.resAbNameIndex) >= config->resAbNameList.size()) {
            problems.push_back(key + ": asset \"" + info.resName + "\" names no bundle");
            continue;
        }
        // The table's bundle name becomes a manifest key by lowercasing it and adding the
        // extension: "UI/Login" gives "ui/login.resbk".
        byBundle[Lower(config->resAbNameList[static_cast<size_t>(info.resAbNameIndex)]) + ".resbk"].push_back(info.resName);
    }
    for (const auto& [bundleKey, names] : byBundle) {
        out.pathRecords += names.size();
        // One problem is reported per unlisted bundle, naming its first asset as an example: 40
        // assets in such a bundle give one line, though all 40 are counted as records.
        if (!r.crcs.count(bundleKey)) {
            problems.push_back(key + ": asset \"" + names.front() + "\" is in bundle " + bundleKey +
                               ", which the manifest does not list");
            continue;
        }
        std::error_code ec;
        if (!fs::is_regular_file(dir + "/" + bundleKey, ec)) continue;  // reported with the manifest
        OpenBundle bundle(dir + "/" + bundleKey, GameLogic::AppConst::EncyptBytesLength);
        if (!bundle) continue;  // reported with the bundles
        for (const auto& name : names)
            if (!bundle->Contains(name))
                problems.push_back(key + ": asset \"" + name + "\" is not in bundle " + bundleKey);
    }
    for (const auto& ab : config->assetBundleList) {
        for (const auto& dep : ab.dependences) {
            ++out.dependencies;
            // Dependencies are looked up lowercased but with no extension added, unlike the bundle
            // names above, so `dep` has to carry ".resbk" already.
            if (!r.crcs.count(Lower(dep)))
                problems.push_back(key + ": bundle " + ab.assetBundleName + " depends on " + dep +
                                   ", which the manifest does not list");
        }
    }
}

void CheckScripts(const std::string& dir, std::vector<std::string>& problems, ReleaseCheck& out) {
    std::error_code ec;
    if (!fs::is_regular_file(dir + "/" + kScriptBundle, ec)) return;  // reported with the manifest
    OpenBundle bundle(dir + "/" + kScriptBundle, GameLogic::AppConst::EncyptBytesLength);
    if (!bundle) return;  // reported with the bundles
    const auto& verifyKey = GameLogic::BuildSettings::Current().LuaVerifyKey;
    // Without the key no script is examined, not even decoded: the whole bundle gets this one
    // problem and the script count stays 0.
    if (!verifyKey) {
        problems.push_back(std::string(kScriptBundle) + ": the build settings hold no \"LuaVerifyKey\" to check signatures with");
        return;
    }
    const auto names = bundle->GetAllAssetNames();
    const std::set<std::string> all(names.begin(), names.end());
    for (const auto& name : names) {
        // The list and the signatures are not scripts themselves. The list carries no signature,
        // so without this skip it would be reported as an unsigned script.
        if (name == kInitList || name.ends_with(GameLogic::LuaScriptSignature::Suffix)) continue;
        // Counted before the checks, so the total includes scripts that fail them.
        ++out.scripts;
        const std::string where = std::string(kScriptBundle) + ": script \"" + name + "\"";
        auto script = bundle->LoadAsset<engine::TextAsset>(name);
        const std::string sigName = GameLogic::LuaScriptSignature::SignatureAssetName(name);
        // The signature is loaded only if the bundle lists it, so a missing one ends up as null
        // and gets its own message below.
        auto sig = all.count(sigName) ? bundle->LoadAsset<engine::TextAsset>(sigName) : nullptr;
        if (!script) {
            problems.push_back(where + " does not load");
            continue;
        }
        if (!sig) {
            problems.push_back(where + " has no signature " + sigName);
            continue;
        }
        // The asset name is part of what was signed, so a validly signed script stored under
        // another name fails here. Decoding is tried only on scripts that pass, which keeps each
        // script to one problem at most.
        if (!GameLogic::LuaScriptSignature::Verify(*verifyKey, name, script->bytes(), sig->bytes())) {
            problems.push_back(where + ": the signature does not verify (changed after signing, or signed with another key)");
            continue;
        }
        std::vector<std::uint8_t> plain;
        if (!GameLogic::LuaByteCrypto::TryDecrypt(script->bytes(), plain))
            problems.push_back(where + " does not decode to LuaJIT bytecode (another \"LuaMasterKey\", or damaged)");
    }
}

}  // namespace

std::optional<ResUpdate::ResourceFiles> ReadManifestFile(const std::string& path, std::string& error) {
    return ReadManifest(path, error);
}

// Keeps the manifest's order but carries only name, CRC and size; callers that need the SHA-256 or
// the version use ReadManifestFile.
std::optional<std::vector<ManifestEntry>> ReadReleaseManifest(const std::string& path, std::string& error) {
    auto manifest = ReadManifest(path, error);
    if (!manifest) return std::nullopt;
    std::vector<ManifestEntry> entries;
    entries.reserve(manifest->files.size());
    for (const auto& f : manifest->files) entries.push_back({f.fileName, f.crc, f.size});
    return entries;
}

// Collects problems instead of stopping at the first one, except when the directory or its
// manifest cannot be read, since nothing can be compared then. The loop over the manifest has to
// finish before the later steps, which look names up in the `crcs` it fills.
ReleaseCheck CheckRelease(const std::string& root, const std::string& platform) {
    ReleaseCheck r;
    r.dir = (fs::path(root) / platform).lexically_normal().string();
    while (r.dir.size() > 1 && r.dir.back() == '/') r.dir.pop_back();
    std::error_code ec;
    if (!fs::is_directory(r.dir, ec)) {
        r.problems.push_back("no release directory " + r.dir);
        return r;
    }
    std::string error;
    auto manifest = ReadManifest(r.dir + "/" + ResUpdate::UpdateConfigs::FILES, error);
    if (!manifest) {
        r.problems.push_back(error);
        return r;
    }
    r.version = manifest->version;
    r.files = manifest->files.size();
    for (const auto& f : manifest->files) {
        r.crcs[f.fileName] = f.crc;
        // The total comes from the manifest's sizes, not from the files on disk, so missing files
        // are included in it.
        r.bytes += static_cast<uint64_t>(f.size);
        const std::string path = r.dir + "/" + f.fileName;
        if (!fs::is_regular_file(path, ec)) {
            r.problems.push_back("the manifest names " + f.fileName + ", which is not in the release");
            continue;
        }
        uint64_t size = 0;
        const std::string crc = ResUpdate::FileToCRC32::GetFileCRC32(path, &size);
        // A manifest size of 0 is not compared, and the CRC decides alone. The tests form a chain
        // that reports only the first mismatch: a file of 90 bytes listed as 100 gets the size
        // problem and no CRC problem as well.
        if (f.size > 0 && size != static_cast<uint64_t>(f.size))
            r.problems.push_back(f.fileName + ": " + std::to_string(size) + " bytes, the manifest says " + std::to_string(f.size));
        else if (crc != f.crc)
            r.problems.push_back(f.fileName + ": CRC " + crc + ", the manifest says " + f.crc);
        else if (!f.sha256.empty()) {
            // A signed release's hash is what a client with a release key checks.
            std::string shaError;
            const auto sha = ResUpdate::ReleaseSignature::FileSha256(path, shaError);
            if (!sha) r.problems.push_back(f.fileName + ": " + shaError);
            else if (*sha != f.sha256)
                r.problems.push_back(f.fileName + ": SHA-256 " + *sha + ", the manifest says " + f.sha256);
        }
        // Runs whatever the comparison above found, so a damaged bundle can be reported twice:
        // once for its size or hash and once for not opening.
        if (f.fileName.ends_with(".resbk")) {
            OpenBundle bundle(path, GameLogic::AppConst::EncyptBytesLength);
            if (bundle) ++r.bundles;
            else r.problems.push_back(f.fileName + " does not open as a bundle (truncated or damaged)");
        }
    }
    // A file the manifest does not list is never downloaded: a release that needs it is broken.
    for (fs::recursive_directory_iterator it(r.dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Made relative and given "/" separators so that it has the form of the manifest's names,
        // such as "lzma/luabytes.resbk", on every platform.
        const std::string name = it->path().lexically_relative(r.dir).generic_string();
        if (!ResUpdate::ResourceFiles::IsReservedName(name) && !r.crcs.count(name))
            r.problems.push_back(name + " is in the release but not in its manifest");
    }
    // Collected apart from `r` and appended at the end, because CheckPathTable receives `r` as a
    // const reference as well as its output.
    std::vector<std::string> problems;
    CheckPathTable(r.dir, r, problems, r);
    if (r.crcs.count(kScriptBundle)) CheckScripts(r.dir, problems, r);
    r.problems.insert(r.problems.end(), problems.begin(), problems.end());
    return r;
}

// Compares the manifests by CRC. Take old a.txt=1, b.txt=2, c.resbk=3, d.txt=4 and new a.txt=1,
// b.txt=5: a.txt is unchanged, b.txt is downloaded, c.resbk is removed and d.txt is left behind.
UpgradePlan PlanUpgrade(const ReleaseCheck& oldRelease, const ReleaseCheck& newRelease) {
    UpgradePlan p;
    // In force after the update: the old files, then what the new manifest fetches over them.
    std::map<std::string, std::string> inForce = oldRelease.crcs;
    // A name the old release lacks and one whose CRC differs are treated alike: both are
    // whole-file downloads.
    for (const auto& [name, crc] : newRelease.crcs) {
        auto it = oldRelease.crcs.find(name);
        if (it != oldRelease.crcs.end() && it->second == crc) {
            ++p.unchanged;
            continue;
        }
        ++p.download;
        std::error_code ec;
        const auto size = fs::file_size(newRelease.dir + "/" + name, ec);
        // On failure file_size returns the largest value of its type, which would corrupt the sum,
        // so a missing file adds nothing. It still counts as a download.
        if (!ec) p.downloadBytes += size;
        inForce[name] = crc;
    }
    for (const auto& [name, crc] : oldRelease.crcs) {
        if (newRelease.crcs.count(name)) continue;
        // The client deletes the bundles the new manifest does not name; other files stay.
        if (Lower(name).ends_with(".resbk")) {
            p.removed.push_back(name);
            inForce.erase(name);
        } else {
            p.left.push_back(name);
        }
    }
    for (const auto& [name, crc] : newRelease.crcs)
        if (inForce[name] != crc) p.problems.push_back(name + ": after the update " + inForce[name] + ", the release has " + crc);
    // Faults of the old release are not added to the plan; RunVerify brings them into its result
    // separately.
    if (!newRelease.ok()) p.problems.push_back("the new release is not consistent: a client cannot end with it in force");
    return p;
}

}  // namespace kvbpack
