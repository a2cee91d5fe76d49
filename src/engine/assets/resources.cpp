/*
 * Finds asset files under one root directory, decodes them and keeps the results for reuse. Load
 * and LoadAll check that the path stays inside the root, classify the files there, and pass those
 * that serve the requested type to LoadCandidate, which answers from the cache or reads and
 * decodes the file. Decoding can call back into Load for sibling assets. All state sits in one
 * unlocked static Store, and UnloadUnusedAssets drops entries that only the store still holds.
 */
#include "engine/assets/resources.h"
#include "engine/io/json_limit.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_file_types.h"
#include "engine/assets/asset_registry.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/material.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/bundle_format.h"
#include "engine/io/file_io.h"
#include "engine/log/logger.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// One file can have several entries in loaded, one for each type it was served as: "UI/Logo" as a
// texture and as a sprite are two keys. Orphans have no key, so Load cannot find them; they are
// only held until a sweep.
struct Store {
    std::string root;
    std::map<std::string, std::shared_ptr<Object>> loaded;  // key: path + '\n' + served tag
    std::vector<std::shared_ptr<Object>> orphans;
};

Store& TheStore() {
    static Store store;
    return store;
}

// A relative '/' path that stays inside the root.
bool SafeRelativePath(const std::string& path) {
    // Empty stands for the root folder, which LoadAll accepts; Load refuses an empty path itself.
    if (path.empty()) return true;
    if (path.front() == '/' || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2, the
    // size, finds an empty segment and refuses the path.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view segment(path.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// Whether `path` lies inside the root once the links that exist are followed: a name from a script
// cannot reach other files through a link either.
bool InsideRoot(const std::string& root, const fs::path& path) {
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(fs::path(root), ec);
    if (ec) return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    // With root /data/res, a file resolving to /data/other/x gives "../other/x" and is refused.
    // The root itself gives "." and passes.
    const fs::path rel = real.lexically_relative(realRoot);
    return !rel.empty() && *rel.begin() != "..";
}

// Returns the joined path as it stands, not the resolved one; links are followed just for the
// check.
std::optional<fs::path> FolderInsideRoot(const std::string& root, const std::string& relative) {
    fs::path folder = fs::path(root) / relative;
    if (!InsideRoot(root, folder)) return std::nullopt;
    return folder;
}

bool IsTextLike(std::string_view tag) {
    return tag == TextAsset::kTypeTag || tag == ConfigAsset::kTypeTag || tag == Material::kTypeTag ||
           tag == AssetTypeTag<GameObject>();
}


struct Candidate {
    fs::path file;
    AssetFileType type;
};

// Files in `dir` whose asset name (or full file name) is `name`, in file-name order.
std::vector<Candidate> FindCandidates(const std::string& root, const fs::path& dir, const std::string& name) {
    std::vector<Candidate> out;
    std::error_code ec;
    // A missing or unreadable directory sets ec and ends the loop, so it simply yields no
    // candidates.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // The caller has already checked the directory, so only a link among its entries could
        // still lead outside.
        if (it->is_symlink(ec) && !InsideRoot(root, it->path())) continue;
        const std::string fileName = it->path().filename().string();
        AssetFileType type = ClassifyAssetFile(fileName);
        if (type.assetName == name || fileName == name) out.push_back({it->path(), std::move(type)});
    }
    // Directory iteration has no defined order. Sorting makes Load's choice repeatable when
    // several files share an asset name.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.file < b.file; });
    return out;
}

// Returns the object for one file as the requested type, or null after a failed read or decode. An
// empty request means the file's own type, so it shares a cache entry with a request that names
// that type.
std::shared_ptr<Object> LoadCandidate(const std::string& path, const Candidate& c, std::string_view requested,
                                      const std::string& folder) {
    Store& store = TheStore();
    const std::string servedTag = requested.empty() ? c.type.typeTag : std::string(requested);
    const std::string key = path + '\n' + servedTag;
    if (auto it = store.loaded.find(key); it != store.loaded.end()) return it->second;

    std::vector<uint8_t> bytes;
    std::string error;
    if (!io::ReadFileBytes(c.file.string(), bytes, error, bundle_format::kMaxRawSize)) {
        Debug::LogError("Resources.Load: cannot read " + error);
        return nullptr;
    }
    const std::string& name = c.type.assetName;
    auto& registry = AssetRegistry::Instance();
    std::shared_ptr<Object> object;
    // Text is taken before any JSON handling, so a configuration requested as text keeps its raw
    // bytes.
    if (servedTag == TextAsset::kTypeTag) {
        object = std::make_shared<TextAsset>(name, std::move(bytes));
    } else if (servedTag != c.type.typeTag) {
        // Derived kinds (a sprite over a texture) come from the stored kind's object.
        auto derive = registry.FindDerived(servedTag, c.type.typeTag);
        // The inner call asks for the stored type and caches that object under its own key, so
        // later requests for the texture and the sprite made from it share one texture.
        auto source = derive ? LoadCandidate(path, c, c.type.typeTag, folder) : nullptr;
        object = source ? derive(source) : nullptr;
        if (object) object->setName(name);
    } else {
        if (c.type.typeTag == ConfigAsset::kTypeTag) {
            if (bytes.size() > ConfigAsset::kMaxJsonBytes) {
                Debug::LogError("Resources.Load: " + c.file.string() + " is too large for a configuration");
                return nullptr;
            }
            auto data = engine::io::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (data.is_discarded()) {
                Debug::LogError("Resources.Load: " + c.file.string() + " is not valid JSON");
                return nullptr;
            }
            // The registry decodes configurations from their envelope form, so the plain JSON
            // source is wrapped first.
            bytes = ConfigAsset::EncodeEnvelope(c.type.configType, data);
        }
        // Siblings are looked up next to the asset first, then from the root: an asset in "UI"
        // asking for "Wood" tries "UI/Wood", then "Wood". The folder is captured by value, so the
        // loader does not depend on the caller's string.
        AssetSiblingLoader siblings = [folder](const std::string& sibling, std::string_view tag) {
            auto found = Resources::Load(folder.empty() ? sibling : folder + "/" + sibling, tag);
            return found ? found : Resources::Load(sibling, tag);
        };
        object = registry.Decode(name, c.type.typeTag, bytes, siblings, error);
        if (!object) {
            Debug::LogError("Resources.Load: cannot load " + c.file.string() + ": " + error);
            return nullptr;
        }
    }
    // Failures are not cached, so the next request tries the file again.
    if (object) store.loaded[key] = object;
    return object;
}

bool Serves(const AssetFileType& type, std::string_view requested) {
    // Lets JSON-based kinds be read as text without an entry in the registry; other pairings are
    // the registry's decision.
    if (requested == TextAsset::kTypeTag && IsTextLike(type.typeTag)) return true;
    return AssetRegistry::Instance().Serves(requested, type.typeTag);
}

}  // namespace

void Resources::SetRoot(std::string directory) {
    Store& store = TheStore();
    // Cached keys are relative to the old root and would name the wrong files under a new one.
    // Objects held elsewhere live on, and orphans stay because they do not depend on the root.
    if (store.root != directory) store.loaded.clear();
    store.root = std::move(directory);
}

const std::string& Resources::root() { return TheStore().root; }

std::shared_ptr<Object> Resources::Load(const std::string& path, std::string_view typeTag) {
    Store& store = TheStore();
    if (store.root.empty() || path.empty() || !SafeRelativePath(path)) return nullptr;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dir = FolderInsideRoot(store.root, folder);
    if (!dir) return nullptr;
    // The first serving file in name order decides: if it fails to load, the result is null and
    // later candidates are not tried.
    for (const Candidate& c : FindCandidates(store.root, *dir, name))
        if (Serves(c.type, typeTag)) return LoadCandidate(path, c, typeTag, folder);
    return nullptr;
}

std::vector<std::shared_ptr<Object>> Resources::LoadAll(const std::string& folder, std::string_view typeTag) {
    std::vector<std::shared_ptr<Object>> out;
    Store& store = TheStore();
    if (store.root.empty() || !SafeRelativePath(folder)) return out;
    const auto dir = FolderInsideRoot(store.root, folder);
    if (!dir) return out;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && (!it->is_symlink(ec) || InsideRoot(store.root, it->path())))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Candidate c{file, ClassifyAssetFile(file.filename().string())};
        if (!Serves(c.type, typeTag)) continue;
        // Built in the same form as a path given to Load, so "Fonts" and "UpdatePanelFont" become
        // "Fonts/UpdatePanelFont" and both calls share the cached object.
        const std::string path = folder.empty() ? c.type.assetName : folder + "/" + c.type.assetName;
        // A file that fails to load is left out and the rest still load.
        if (auto o = LoadCandidate(path, c, typeTag, folder)) out.push_back(std::move(o));
    }
    return out;
}

size_t Resources::UnloadUnusedAssets() {
    Store& store = TheStore();
    size_t freed = 0;
    // Freeing one object (a sprite) may leave another (its texture) unused: sweep until stable.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = store.loaded.begin(); it != store.loaded.end();) {
            // A count of one means the store is the last holder. An object that sorts before its
            // last user still counts two here in the first pass and goes in the next one.
            if (it->second.use_count() == 1) {
                it = store.loaded.erase(it);
                ++freed;
                changed = true;
            } else {
                ++it;
            }
        }
        // Orphans are swept in the same round, since an orphan and a loaded object may hold each
        // other's dependencies.
        const size_t before = store.orphans.size();
        std::erase_if(store.orphans, [](const std::shared_ptr<Object>& o) { return o.use_count() == 1; });
        if (store.orphans.size() != before) {
            freed += before - store.orphans.size();
            changed = true;
        }
    }
    return freed;
}

void Resources::AdoptOrphans(std::vector<std::shared_ptr<Object>> objects) {
    Store& store = TheStore();
    // Nulls must stay out: their use count is 0, so a sweep looking for 1 would keep them forever.
    for (auto& o : objects)
        if (o) store.orphans.push_back(std::move(o));
}

}  // namespace engine
