// kvbpack release: a whole release from one source tree, as a package data directory or a resource
// server directory (both are DIR/<platform>/...). Source tree and output: docs/formats/release.md.
//
//   kvbpack release --out DIR --version V [--platform Android] [--header-length N]
//                   [the version and config options of kvbpack version]... SRC_DIR
//
// Each part is made by the subcommand that owns it, run in this process with the arguments the
// release gives it: every bundle (kvbpack bundle), the path table (kvbpack pathtable), the plain
// files, version.txt and config.txt (kvbpack version), the scripts of Lua/ (kvbpack scripts: compiled
// while planning, so a syntax error stops the release before anything is written, and listed in
// the path table), and last the manifest, so a release that
// fails part-way never leaves a manifest that lists files of two releases. A tree without an asset
// list gets its path table made here from the bundle folders (one record per asset, dependencies
// from each folder's .deps), planned and checked before anything is written.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/app_const.h"
#include "engine/assets/asset_file_types.h"
#include "engine/io/file_io.h"
#include "pack_commands.h"
#include "version_flags.h"
#include "verify_release.h"
#include "pack_io.h"
#include "scripts.h"
#include "proto.h"
#include "lua/lua_script_signature.h"
#include "res/path/path_helper.h"
#include "res/path/path_table_builder.h"
#include "update/manifest_builder.h"
#include "update/release_signature.h"
#include "update/resource_file.h"
#include "update/update_configs.h"

namespace kvbpack {

namespace fs = std::filesystem;

namespace {

// A plain file is read whole before its atomic write; far above this it is no game resource.
constexpr uint64_t kMaxPlainFileBytes = 1ull << 30;
// Stale files named in the refusal before "...".
constexpr size_t kMaxNamedStale = 10;

const char* const kBundlesDir = "bundles";
const char* const kAssetList = "assets.jsonl";
const char* const kFilesDir = "files";
const char* const kLuaDir = "Lua";
const char* const kPathTableKey = "lzma/resconfigs.resbk";
const char* const kDepsFile = ".deps";
// Build-tree directory of the assets of a table made from the bundle folders.
const char* const kBuildTreeRoot = "Assets/ManagedResources/";
// A .deps file is a short list of bundle keys; far above this it is something else.
constexpr uint64_t kMaxDepsBytes = 1u << 20;
// Same bound as kvbpack pathtable's.
constexpr uint64_t kMaxAssetListBytes = 256u << 20;

struct ReleaseOptions {
    std::string source;
    std::string out;
    std::string platform = GameLogic::AppConst::PlatformPath;
    int64_t headerLength = GameLogic::AppConst::EncyptBytesLength;
    // The scripts' signing key file; empty for the build setting "LuaSigningKeyFile".
    std::string signingKey;
    // The release signing key (PEM PKCS#8 Ed25519) and the release number; empty: an unsigned release.
    std::string releaseSigningKey;
    int64_t releaseNumber = -1;
    // "on" (the default for a new package): the package's version.txt gets "stagedUpdate": "1", so
    // the shell stages each update and switches it in whole; "off": "0", updates in place.
    std::string stagedUpdate = "on";
    // Handed to kvbpack version as they were given.
    VersionFileFlags file;
};

// One output file of the release and where it comes from.
struct Part {
    enum class Kind { Bundle, PathTable, Plain, Scripts, Proto } kind;
    std::string key;     // name below the platform directory, "/"-separated
    fs::path source;     // bundle folder, asset list (or bundles/ for a table made from it) or plain file
    // The path table built while planning (from the bundle folders, or the asset list with .deps
    // merged in); absent: kvbpack pathtable reads the asset list itself.
    std::shared_ptr<ResMgr::ResourcePathConfig> table = nullptr;
    // The compiled scripts of Lua/ (Kind::Scripts).
    std::shared_ptr<ScriptSet> scripts = nullptr;
};

bool Hidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// Prints the reason; absent, for the planning steps' results.
std::nullopt_t Fail(const std::string& message) {
    std::cerr << "kvbpack release: " << message << "\n";
    return std::nullopt;
}

// Runs one of kvbpack's own subcommands in this process, as `kvbpack ARGS...` would.
int RunSubcommand(AddCommandFn add, const std::vector<std::string>& args) {
    CLI::App app{"kvbpack"};
    app.require_subcommand(1);
    int exitCode = 0;
    add(app, exitCode);
    std::vector<const char*> argv{"kvbpack"};
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        std::cerr << "kvbpack " << args.front() << ": " << e.what() << "\n";
        return 1;
    }
    return exitCode;
}

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Text from an input file as a message shows it: control bytes as '?', long text cut.
std::string Printable(std::string_view text) {
    constexpr size_t kMaxShown = 80;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMaxShown) out += "...";
    return out;
}

// The extension a table record gives the asset: the source file's last one, except for the JSON
// descriptions of prefabs, materials, meshes, mixers, clips and controllers, which stand for a
// ".prefab", ".mat", ".mesh", ".mixer", ".anim" or ".controller" of the build tree.
std::string RecordExtension(const fs::path& file, const engine::AssetFileType& type) {
    if (type.typeTag == "GameObject") return ".prefab";
    if (type.typeTag == "Material") return ".mat";
    if (type.typeTag == "Mesh") return ".mesh";
    if (type.typeTag == "AudioMixer") return ".mixer";
    if (type.typeTag == "AnimationClip") return ".anim";
    if (type.typeTag == "AnimatorController") return ".controller";
    return file.extension().string();
}

// One bundle folder as the table sees it.
struct BundleSource {
    std::string key;     // "<family>/<name>", as the folders spell it
    fs::path folder;
    std::vector<std::string> deps;  // from .deps, in file order, each once
    bool hasDeps = false;           // a .deps file exists
};

// The bundle keys named in the folder's .deps: one per line, blank lines and lines starting with '#'
// skipped, ".resbk" optional. Every key must be a bundle folder of the tree.
bool ReadDeps(BundleSource& b, const std::set<std::string>& treeKeys) {
    const fs::path file = b.folder / kDepsFile;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return true;
    b.hasDeps = true;
    if (!fs::is_regular_file(file, ec)) {
        Fail(file.string() + ": not a regular file");
        return false;
    }
    auto read = engine::io::ReadFile(file.string(), kMaxDepsBytes);
    if (!read) {
        Fail("cannot read " + read.error);
        return false;
    }
    std::string_view text = read.data;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t nl = text.find('\n');
        std::string_view line = TrimSpace(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::string dep = ResMgr::PathTableBuilder::StripExtension(line);
        if (!treeKeys.count(dep)) {
            Fail(file.string() + " line " + std::to_string(lineNo) + ": \"" + Printable(line) +
                 "\" is no bundle of this tree (no folder bundles/" + Printable(dep) + "/)");
            return false;
        }
        if (std::find(b.deps.begin(), b.deps.end(), dep) == b.deps.end()) b.deps.push_back(dep);
    }
    return true;
}

// Refuses a dependency cycle, naming it ("lz4/a -> lz4/b -> lz4/a"). `graph` maps each bundle's
// lower-case key to the keys it needs; the bundle manager would chase a cycle for ever.
bool CheckNoCycle(const std::map<std::string, std::vector<std::string>>& graph) {
    enum class Mark { Open, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> stack;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        marks[node] = Mark::Open;
        stack.push_back(node);
        if (auto it = graph.find(node); it != graph.end()) {
            for (const auto& next : it->second) {
                auto m = marks.find(next);
                if (m != marks.end() && m->second == Mark::Open) {
                    auto from = std::find(stack.begin(), stack.end(), next);
                    for (auto s = from; s != stack.end(); ++s) cycle += *s + " -> ";
                    cycle += next;
                    return false;
                }
                if (m == marks.end() && !visit(next)) return false;
            }
        }
        stack.pop_back();
        marks[node] = Mark::Done;
        return true;
    };
    for (const auto& [node, deps] : graph) {
        if (!marks.count(node) && !visit(node)) {
            Fail("dependency cycle: " + cycle);
            return false;
        }
    }
    return true;
}

// Lower-case keys without ".resbk", the form the table's dependency records reduce to.
std::string GraphKey(std::string_view key) {
    return ResMgr::PathTableBuilder::StripExtension(ResMgr::PathTableBuilder::DependencyKey(key));
}

// A record for every asset of every bundle folder, named as kvbpack bundle names it.
bool CollectRecords(const std::vector<BundleSource>& bundles, std::vector<ResMgr::PathTableEntry>& entries) {
    struct Origin {
        std::string bundle;
        fs::path file;
    };
    std::map<std::string, Origin> seen;
    for (const auto& b : bundles) {
        std::vector<fs::path> files;
        std::error_code ec;
        // The walk kvbpack bundle makes: recursive, names starting with '.' skipped, path order.
        for (fs::recursive_directory_iterator it(b.folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (Hidden(it->path())) {
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            std::error_code typeEc;
            if (it->is_regular_file(typeEc)) files.push_back(it->path());
        }
        if (ec) {
            Fail("cannot read " + b.folder.string() + ": " + ec.message());
            return false;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const engine::AssetFileType type = engine::ClassifyAssetFile(file.filename().string());
            if (auto it = seen.find(type.assetName); it != seen.end()) {
                if (it->second.bundle == b.key)
                    Fail("asset name \"" + type.assetName + "\" comes from both " + it->second.file.string() + " and " +
                         file.string() + " in bundle " + b.key);
                else
                    Fail("asset name \"" + type.assetName + "\" is in two bundles: " + it->second.bundle + " (" +
                         it->second.file.string() + ") and " + b.key + " (" + file.string() + ")");
                return false;
            }
            seen.emplace(type.assetName, Origin{b.key, file});
            std::string path = kBuildTreeRoot + b.key;
            const std::string subdir = file.parent_path().lexically_relative(b.folder).generic_string();
            if (!subdir.empty() && subdir != ".") path += "/" + subdir;
            entries.push_back({type.assetName, RecordExtension(file, type), path, b.key, b.deps});
        }
        if (files.empty() && !b.deps.empty())
            std::cout << "kvbpack release: warning: bundle " << b.key
                      << " has no assets, so the table has no record of its dependencies\n";
    }
    return true;
}

// The path table of a release, planned before anything is written. Without an asset list it is made
// from the bundle folders; with one, the folders' .deps are added to the records of their bundle.
// Absent with the message printed when the tree is refused; a null table when kvbpack pathtable
// reads the asset list as it is (no .deps anywhere).
std::optional<std::shared_ptr<ResMgr::ResourcePathConfig>> PlanPathTable(const std::vector<Part>& bundleParts,
                                                                          const fs::path* assetList,
                                                                          const ScriptSet* scripts,
                                                                          const std::vector<ResMgr::PathTableEntry>& extra) {
    std::vector<BundleSource> bundles;
    std::set<std::string> treeKeys;
    // A bundle may need the script bundle like any other.
    if (scripts) treeKeys.insert(ResMgr::PathTableBuilder::StripExtension(kScriptBundleKey));
    for (const auto& part : bundleParts) {
        bundles.push_back({ResMgr::PathTableBuilder::StripExtension(part.key), part.source, {}, false});
        treeKeys.insert(bundles.back().key);
    }
    bool anyDeps = false;
    for (auto& b : bundles) {
        if (!ReadDeps(b, treeKeys)) return std::nullopt;
        anyDeps = anyDeps || b.hasDeps;
    }
    if (assetList && !anyDeps && !scripts && extra.empty()) return std::shared_ptr<ResMgr::ResourcePathConfig>();

    std::vector<ResMgr::PathTableEntry> entries;
    const std::string source = assetList ? assetList->string() : "the bundle folders";
    if (assetList) {
        auto read = engine::io::ReadFile(assetList->string(), kMaxAssetListBytes);
        if (!read) return Fail("cannot read " + read.error);
        std::string error;
        auto parsed = ResMgr::PathTableBuilder::ParseAssetList(read.data, error);
        if (!parsed) return Fail(assetList->string() + ": " + error);
        entries = std::move(*parsed);
        for (const auto& b : bundles) {
            if (b.deps.empty()) continue;
            bool listed = false;
            for (auto& e : entries) {
                if (GraphKey(e.bundle) != GraphKey(b.key)) continue;
                listed = true;
                e.dependencies.insert(e.dependencies.end(), b.deps.begin(), b.deps.end());
            }
            if (!listed)
                return Fail((b.folder / kDepsFile).string() + ": " + assetList->string() + " lists no asset of " +
                            b.key + ", so its dependencies would be lost");
        }
    } else if (!CollectRecords(bundles, entries)) {
        return std::nullopt;
    }
    if (scripts) {
        // Asset names are unique across the whole table: a bundle asset named like a script would
        // hide one of them from the shell.
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        for (auto& e : ScriptTableEntries(*scripts)) {
            if (names.count(e.name))
                return Fail("asset name \"" + e.name + "\" is both in " + source + " and a script of " +
                            scripts->source.string());
            entries.push_back(std::move(e));
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());

    std::map<std::string, std::vector<std::string>> graph;
    for (const auto& e : entries)
        for (const auto& d : e.dependencies) graph[GraphKey(e.bundle)].push_back(GraphKey(d));
    if (!CheckNoCycle(graph)) return std::nullopt;

    std::string error;
    auto table = ResMgr::PathTableBuilder::Build(entries, error);
    if (!table) return Fail(source + ": " + error);
    return table;
}

// The release's parts from the source tree, in the order they are written; absent with a message
// printed when the tree breaks the convention.
std::optional<std::vector<Part>> PlanParts(const fs::path& src, const std::string& signingKey) {
    std::vector<Part> parts;
    std::error_code ec;
    bool any = false;

    const fs::path bundles = src / kBundlesDir;
    if (fs::exists(bundles, ec)) {
        any = true;
        if (!fs::is_directory(bundles, ec)) return Fail(bundles.string() + " is not a directory");
        std::vector<fs::path> families;
        for (fs::directory_iterator it(bundles, ec), end; !ec && it != end; it.increment(ec))
            if (!Hidden(it->path())) families.push_back(it->path());
        if (ec) return Fail("cannot read " + bundles.string() + ": " + ec.message());
        std::sort(families.begin(), families.end());
        for (const auto& family : families) {
            if (!fs::is_directory(family, ec))
                return Fail(family.string() + ": expected a folder bundles/<family>/<name>/");
            std::vector<fs::path> names;
            for (fs::directory_iterator it(family, ec), end; !ec && it != end; it.increment(ec))
                if (!Hidden(it->path())) names.push_back(it->path());
            if (ec) return Fail("cannot read " + family.string() + ": " + ec.message());
            std::sort(names.begin(), names.end());
            for (const auto& name : names) {
                if (!fs::is_directory(name, ec))
                    return Fail(name.string() + ": expected a folder bundles/<family>/<name>/");
                const std::string key = family.filename().string() + "/" + name.filename().string() + ".resbk";
                if (!ResMgr::PathHelper::IsSafeKey(key))
                    return Fail(name.string() + ": \"" + key + "\" is not a usable bundle key");
                // The shell asks for bundles by lower-case key: "lz4/UI.resbk" would never be found.
                if (std::any_of(key.begin(), key.end(), [](unsigned char c) { return std::isupper(c); }))
                    return Fail(name.string() + ": bundle folder names must be lower case (the shell opens \"" + key +
                                "\" as a lower-case key)");
                parts.push_back({Part::Kind::Bundle, key, name});
            }
        }
    }

    // The scripts: compiled now, so a script that does not compile stops the release here.
    std::shared_ptr<ScriptSet> scripts;
    const fs::path lua = src / kLuaDir;
    if (fs::exists(lua, ec)) {
        any = true;
        if (!fs::is_directory(lua, ec)) return Fail(lua.string() + " is not a directory");
        std::string error;
        auto set = PackScripts(lua, signingKey, error);
        if (!set) return Fail(error);
        scripts = std::make_shared<ScriptSet>(std::move(*set));
    }

    // Proto/: compiled now so that a broken .proto stops the release before anything is written;
    // kvbpack proto compiles it again when it writes the bundle.
    std::vector<ResMgr::PathTableEntry> extraRecords;
    const fs::path proto = src / kProtoSourceDir;
    if (fs::exists(proto, ec)) {
        any = true;
        if (!CompileProtoTree(proto.string(), "kvbpack release")) return std::nullopt;
        const std::string key = ResMgr::PathTableBuilder::StripExtension(kProtoBundleKey);
        parts.push_back({Part::Kind::Proto, kProtoBundleKey, proto});
        extraRecords.push_back({kProtoAssetName, ".bytes", kBuildTreeRoot + key, key, {}});
    }

    // The path table: from the asset list, else from the bundle folders, unless the tree ships the
    // table's bundle itself as bundles/lzma/resconfigs/.
    std::vector<Part> bundleParts = parts;
    std::erase_if(bundleParts, [](const Part& p) { return p.kind != Part::Kind::Bundle; });
    const bool tableBundle =
        std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.key == kPathTableKey; });
    const fs::path assets = src / kAssetList;
    const bool haveList = fs::exists(assets, ec);
    if (haveList) any = true;
    if (tableBundle && !extraRecords.empty())
        return Fail(proto.string() + ": the tree ships its own path table (bundles/" +
                    ResMgr::PathTableBuilder::StripExtension(kPathTableKey) + "/), which would not list \"" +
                    kProtoAssetName + "\"");
    if (haveList || ((!bundleParts.empty() || scripts || !extraRecords.empty()) && !tableBundle)) {
        std::erase_if(bundleParts, [](const Part& p) { return p.key == kPathTableKey; });
        auto table = PlanPathTable(bundleParts, haveList ? &assets : nullptr, scripts.get(), extraRecords);
        if (!table) return std::nullopt;
        parts.push_back({Part::Kind::PathTable, kPathTableKey, haveList ? assets : bundles, *table});
    } else if (tableBundle) {
        if (scripts)
            return Fail(lua.string() + ": the tree ships its own path table (bundles/" +
                        ResMgr::PathTableBuilder::StripExtension(kPathTableKey) +
                        "/), which would not list these scripts");
        // The shipped table knows nothing of the folders' dependencies; dropping them silently
        // would ship bundles without what they need.
        for (const auto& part : bundleParts) {
            const fs::path deps = part.source / kDepsFile;
            if (fs::exists(fs::symlink_status(deps, ec)))
                return Fail(deps.string() + ": the tree ships its own path table (bundles/" +
                            ResMgr::PathTableBuilder::StripExtension(kPathTableKey) +
                            "/), which these dependencies would not reach");
        }
    }

    if (scripts) {
        // The script bundle is written among the bundles, in name order, before the path table.
        auto at = std::find_if(parts.begin(), parts.end(),
                               [](const Part& p) { return p.kind != Part::Kind::Bundle || p.key > kScriptBundleKey; });
        parts.insert(at, Part{Part::Kind::Scripts, kScriptBundleKey, lua, nullptr, scripts});
    }

    const fs::path files = src / kFilesDir;
    if (fs::exists(files, ec)) {
        any = true;
        if (!fs::is_directory(files, ec)) return Fail(files.string() + " is not a directory");
        std::vector<Part> plain;
        for (fs::recursive_directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
            if (Hidden(it->path())) {
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            std::error_code typeEc;
            if (it->is_directory(typeEc)) continue;
            if (!it->is_regular_file(typeEc))
                return Fail(it->path().string() + ": not a regular file");
            const std::string key = it->path().lexically_relative(files).generic_string();
            if (!ResMgr::PathHelper::IsSafeKey(key))
                return Fail(it->path().string() + ": \"" + key + "\" is not a usable file name");
            if (key.ends_with(ResUpdate::UpdateConfigs::TMP_SUFFIX))
                return Fail(it->path().string() + ": names ending in \".tmp\" are partial downloads to the shell");
            if (ResUpdate::ResourceFiles::IsReservedName(key))
                return Fail(it->path().string() + ": \"" + key +
                            "\" is one of the shell's own files; version.txt and config.txt come from the options");
            plain.push_back({Part::Kind::Plain, key, it->path()});
        }
        if (ec) return Fail("cannot read " + files.string() + ": " + ec.message());
        std::sort(plain.begin(), plain.end(), [](const Part& a, const Part& b) { return a.key < b.key; });
        parts.insert(parts.end(), plain.begin(), plain.end());
    }

    if (!any)
        return Fail(src.string() + " holds none of " + kBundlesDir + "/, " + kAssetList + ", " + kFilesDir + "/, " +
                    kLuaDir + "/, " + kProtoSourceDir + "/");
    // Two sources for one output file would leave the one written last.
    std::map<std::string, const Part*> byKey;
    for (const auto& part : parts) {
        auto [it, fresh] = byKey.emplace(part.key, &part);
        if (!fresh)
            return Fail("\"" + part.key + "\" comes from both " + it->second->source.string() + " and " +
                        part.source.string());
    }
    // A file where a folder must be ("lz4" and "lz4/a.resbk") cannot be written.
    for (const auto& part : parts) {
        for (size_t slash = part.key.find('/'); slash != std::string::npos; slash = part.key.find('/', slash + 1)) {
            auto it = byKey.find(part.key.substr(0, slash));
            if (it != byKey.end())
                return Fail("\"" + it->first + "\" (" + it->second->source.string() + ") is also the folder of \"" +
                            part.key + "\"");
        }
    }
    return parts;
}

// "YYYY-MM-DDTHH:MM:SSZ" of now.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Files already in the platform folder that this release would not write: a manifest lists every
// file there, so they would be shipped as part of it.
std::optional<std::vector<std::string>> StaleFiles(const fs::path& platformDir, const std::set<std::string>& written) {
    std::vector<std::string> stale;
    std::error_code ec;
    if (!fs::exists(platformDir, ec)) return stale;
    if (!fs::is_directory(platformDir, ec)) {
        return Fail(platformDir.string() + " is not a directory");
    }
    for (fs::recursive_directory_iterator it(platformDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc) && !it->is_symlink(typeEc)) continue;
        const std::string name = it->path().lexically_relative(platformDir).generic_string();
        if (name == ResUpdate::UpdateConfigs::FILES || name == ResUpdate::ReleaseSignature::kSignatureFile ||
            written.count(name))
            continue;
        stale.push_back(name);
    }
    if (ec) {
        return Fail("cannot read " + platformDir.string() + ": " + ec.message());
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

bool CopyPlainFile(const Part& part, const std::string& dest) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!engine::io::ReadFileBytes(part.source.string(), bytes, error, kMaxPlainFileBytes)) {
        Fail("cannot read " + error);
        return false;
    }
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!WriteOutput(dest, view, error)) {
        Fail("cannot write " + error);
        return false;
    }
    return true;
}

bool WriteTable(const ResMgr::ResourcePathConfig& table, const std::string& dest, int64_t headerLength) {
    std::string error;
    uint32_t crc = 0;
    auto bytes = ResMgr::PathTableBuilder::BuildBundle(table, static_cast<uint64_t>(headerLength), error, &crc);
    if (!bytes || !WriteOutput(dest, *bytes, error)) {
        Fail("cannot write " + error);
        return false;
    }
    std::cout << "kvbpack release: path table: " << table.resInfoList.size() << " assets in "
              << table.resAbNameList.size() << " bundles, " << table.assetBundleList.size() << " with dependencies -> "
              << dest << " (header " << headerLength << " bytes, data crc " << crc << ")\n";
    return true;
}

bool WriteScripts(const ScriptSet& set, const std::string& dest, int64_t headerLength) {
    std::string error;
    uint32_t crc = 0;
    auto bytes = BuildScriptBundle(set, static_cast<uint64_t>(headerLength), error, &crc);
    if (!bytes || !WriteOutput(dest, *bytes, error)) {
        Fail("cannot write " + error);
        return false;
    }
    std::cout << "kvbpack release: scripts: " << set.scripts.size() << " scripts and " << kScriptListAsset << " from "
              << set.source.string() << " -> " << dest << " (header " << headerLength << " bytes, data crc " << crc
              << "), signed with " << set.signingKeyFile << "\n";
    return true;
}

// The version and config texts are built once here, before anything is written, so a mistyped
// address or setting fails the release while the folder still holds the earlier one; kvbpack
// version builds them again from the same options when it writes them.
bool CheckVersionOptions(const ReleaseOptions& o, const CLI::App& cmd) {
    std::string error;
    if (!BuildVersionFileTexts(o.file, cmd, error)) {
        Fail(error);
        return false;
    }
    return true;
}

int RunRelease(const ReleaseOptions& o, const CLI::App& cmd) {
    if (o.platform.empty() || o.platform.find_first_of("/\\") != std::string::npos || o.platform == "." ||
        o.platform == "..") {
        Fail("--platform must be a single folder name");
        return 1;
    }
    if (!CheckVersionOptions(o, cmd)) return 1;
    std::error_code ec;
    const fs::path src(o.source);
    if (!fs::is_directory(src, ec)) {
        Fail(o.source + " is not a directory");
        return 1;
    }
    std::optional<GameLogic::LuaScriptSigner> releaseSigner;
    if (!o.releaseSigningKey.empty()) {
        if (o.releaseNumber < 0) {
            Fail("--release-signing-key needs --release-number (the release's number, higher than the last one's)");
            return 1;
        }
        std::string keyError;
        releaseSigner = GameLogic::LuaScriptSigner::FromPemFile(o.releaseSigningKey, keyError);
        if (!releaseSigner) {
            Fail("release signing key: " + keyError);
            return 1;
        }
    } else if (o.releaseNumber >= 0) {
        Fail("--release-number is only written into a signed release: give --release-signing-key too");
        return 1;
    }
    auto parts = PlanParts(src, o.signingKey);
    if (!parts) return 1;

    std::string out = o.out;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    const fs::path platformDir = fs::path(out) / o.platform;
    // The source tree must not be the output: a release reading its own earlier output would ship it.
    const fs::path srcCanonical = fs::weakly_canonical(src, ec);
    const fs::path outCanonical = fs::weakly_canonical(platformDir, ec);
    for (fs::path p = outCanonical; !p.empty(); p = p.parent_path()) {
        if (p == srcCanonical) {
            Fail("the output " + platformDir.string() + " lies inside the source tree " + o.source);
            return 1;
        }
        if (p == p.parent_path()) break;
    }

    std::set<std::string> written{"version.txt"};
    if (!o.file.noConfig) written.insert("config.txt");
    for (const auto& part : *parts) written.insert(part.key);
    auto stale = StaleFiles(platformDir, written);
    if (!stale) return 1;
    if (!stale->empty()) {
        std::string names;
        for (size_t i = 0; i < stale->size() && i < kMaxNamedStale; ++i) names += (i ? ", " : "") + (*stale)[i];
        if (stale->size() > kMaxNamedStale) names += ", ...";
        Fail(platformDir.string() + " holds " + std::to_string(stale->size()) +
             " file(s) this release does not write (" + names +
             "); release into an empty folder or one that holds an earlier release");
        return 1;
    }

    // A signed release never goes below the one it replaces: clients that applied that one would
    // refuse it.
    if (releaseSigner && fs::exists(platformDir / ResUpdate::UpdateConfigs::FILES, ec)) {
        std::string readError;
        auto earlier = ReadManifestFile((platformDir / ResUpdate::UpdateConfigs::FILES).string(), readError);
        if (earlier && earlier->release && earlier->release->number > o.releaseNumber) {
            Fail("--release-number " + std::to_string(o.releaseNumber) + " is lower than " +
                 std::to_string(earlier->release->number) + ", the number of the release in " + platformDir.string() +
                 " (clients that applied it would refuse this one)");
            return 1;
        }
    }
    fs::create_directories(platformDir, ec);
    if (ec) {
        Fail("cannot create " + platformDir.string() + ": " + ec.message());
        return 1;
    }
    // An earlier release's manifest goes first: until the new one is written last, a reader finds
    // none rather than one that names files of two releases.
    const fs::path manifestPath = platformDir / ResUpdate::UpdateConfigs::FILES;
    if (fs::remove(manifestPath, ec); ec) {
        Fail("cannot remove the earlier manifest " + manifestPath.string() + ": " + ec.message());
        return 1;
    }
    // Its signature too: it signs the earlier manifest only.
    const fs::path signaturePath = platformDir / ResUpdate::ReleaseSignature::kSignatureFile;
    if (fs::remove(signaturePath, ec); ec) {
        Fail("cannot remove the earlier signature " + signaturePath.string() + ": " + ec.message());
        return 1;
    }

    const std::string root = platformDir.string() + "/";
    const std::string header = "--header-length=" + std::to_string(o.headerLength);
    size_t bundles = 0, plainFiles = 0;
    for (const auto& part : *parts) {
        // Links already in the output folder must not carry a write out of it.
        auto dest = ResMgr::PathHelper::JoinChecked(root, part.key);
        if (!dest) {
            Fail(root + part.key + ": leaves the output folder through a symbolic link");
            return 1;
        }
        int code = 0;
        switch (part.kind) {
            case Part::Kind::Bundle:
                code = RunSubcommand(AddBundleCommand, {"bundle", "--key=" + part.key, "--out=" + *dest, header, "--",
                                                        part.source.string()});
                ++bundles;
                break;
            case Part::Kind::PathTable:
                if (part.table)
                    code = WriteTable(*part.table, *dest, o.headerLength) ? 0 : 1;
                else
                    code = RunSubcommand(AddPathTableCommand,
                                         {"pathtable", "--assets=" + part.source.string(), "--out=" + *dest, header});
                break;
            case Part::Kind::Scripts:
                code = WriteScripts(*part.scripts, *dest, o.headerLength) ? 0 : 1;
                ++bundles;
                break;
            case Part::Kind::Proto:
                code = RunSubcommand(AddProtoCommand, {"proto", "--out=" + *dest, header, "--", part.source.string()});
                ++bundles;
                break;
            case Part::Kind::Plain:
                code = CopyPlainFile(part, *dest) ? 0 : 1;
                ++plainFiles;
                break;
        }
        if (code != 0) {
            Fail("stopped at " + part.key + " (from " + part.source.string() + "); no manifest written");
            return 1;
        }
    }
    if (plainFiles) std::cout << "kvbpack release: " << plainFiles << " plain files copied from " << (src / kFilesDir).string() << "\n";

    std::vector<std::string> versionArgs{"version", "--out=" + out, "--version=" + o.file.version, "--platform=" + o.platform};
    auto forward = [&](const char* flag, const std::string& value) {
        if (cmd.count(flag)) versionArgs.push_back(std::string(flag) + "=" + value);
    };
    forward("--package-version", o.file.packageVersion);
    forward("--res-url", o.file.resUrl);
    forward("--server-url", o.file.serverUrl);
    forward("--channel", o.file.channel);
    forward("--sub-channel", o.file.subChannel);
    forward("--encypt-key", o.file.encyptKey);
    for (const auto& m : o.file.members) versionArgs.push_back("--member=" + m);
    // A member of that name given by hand wins (kvbpack version refuses a name given twice).
    bool stagedGiven = false;
    for (const auto& m : o.file.members) stagedGiven = stagedGiven || m.starts_with("stagedUpdate=");
    if (!stagedGiven || cmd.count("--staged-update"))
        versionArgs.push_back(std::string("--member=stagedUpdate=") + (o.stagedUpdate == "off" ? "0" : "1"));
    for (const auto& s : o.file.settings) versionArgs.push_back("--setting=" + s);
    for (const auto& s : o.file.inactiveSettings) versionArgs.push_back("--inactive-setting=" + s);
    if (o.file.noConfig) versionArgs.push_back("--no-config");
    if (RunSubcommand(AddVersionCommand, versionArgs) != 0) {
        Fail("stopped at version.txt / config.txt; no manifest written");
        return 1;
    }

    // Last: the manifest of exactly what was written.
    std::string error;
    auto manifest = ResUpdate::ManifestBuilder::Scan(platformDir.string(), o.file.version, {}, error);
    if (!manifest) {
        Fail("manifest: " + error);
        return 1;
    }
    std::set<std::string> listed;
    for (const auto& f : manifest->files) listed.insert(f.fileName);
    std::set<std::string> expected;
    for (const auto& part : *parts) expected.insert(part.key);
    if (listed != expected) {
        // Something else wrote into the folder while the release ran.
        Fail("manifest: " + platformDir.string() + " changed during the release (" + std::to_string(listed.size()) +
             " files found, " + std::to_string(expected.size()) + " written); no manifest written");
        return 1;
    }
    if (releaseSigner) {
        for (auto& f : manifest->files) {
            auto sha = ResUpdate::ReleaseSignature::FileSha256(root + f.fileName, error);
            if (!sha) {
                Fail("manifest: " + error + "; no manifest written");
                return 1;
            }
            f.sha256 = *sha;
        }
        manifest->release = ResUpdate::ReleaseRecord{o.file.version, UtcNow(), o.releaseNumber};
    }
    uint32_t crc = 0;
    if (!ResUpdate::ManifestBuilder::Write(*manifest, manifestPath.string(), error, &crc)) {
        Fail("manifest: " + error);
        return 1;
    }
    if (releaseSigner) {
        // The signature goes last: a reader that finds it finds the manifest it signs.
        std::vector<uint8_t> bytes;
        std::optional<std::vector<uint8_t>> signature;
        if (engine::io::ReadFileBytes(manifestPath.string(), bytes, error, ResUpdate::ResourceFiles::kMaxFileBytes))
            signature = releaseSigner->SignMessage(ResUpdate::ReleaseSignature::SignedMessage(bytes));
        else
            error = "cannot read back " + error;
        if (!signature) {
            fs::remove(manifestPath, ec);
            Fail("release signature: " + (error.empty() ? std::string("signing failed") : error) +
                 "; the unsigned manifest was removed");
            return 1;
        }
        if (!engine::io::WriteFileAtomic(signaturePath.string(),
                                         std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()),
                                         error)) {
            fs::remove(manifestPath, ec);
            Fail("release signature: " + error + "; the unsigned manifest was removed");
            return 1;
        }
        std::cout << "kvbpack release: release " << o.releaseNumber << " signed: " << signaturePath.string() << "\n";
    }
    uint64_t total = 0;
    for (const auto& f : manifest->files) total += static_cast<uint64_t>(f.size);
    std::cout << "kvbpack release: version " << o.file.version << " -> " << platformDir.string() << ": " << bundles
              << " bundles" << (expected.count(kPathTableKey) ? ", the path table" : "") << ", " << plainFiles
              << " plain files, version.txt" << (o.file.noConfig ? "" : ", config.txt") << "; manifest "
              << ResUpdate::UpdateConfigs::FILES << " lists " << manifest->files.size() << " files, " << total
              << " bytes (data crc " << crc << ")\n";
    return 0;
}

}  // namespace

void AddReleaseCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<ReleaseOptions>();
    CLI::App* cmd = app.add_subcommand("release", "write a whole release (bundles, path table, files, version.txt, "
                                                  "config.txt, manifest) from a source tree");
    cmd->add_option("--out", o->out, "package data directory or resource server root; the release goes to OUT/<platform>/")
        ->required();
    AddVersionFileFlags(cmd, o->file);
    cmd->add_option("--platform", o->platform, "platform folder")->capture_default_str();
    cmd->add_option("--header-length", o->headerLength, "zero bytes written before each bundle's data")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, kMaxHeaderLength));
    cmd->add_flag("--no-config", o->file.noConfig, "write no config.txt");
    cmd->add_option("--signing-key", o->signingKey,
                    "Ed25519 private key (PEM PKCS#8) the scripts of Lua/ are signed with; default: the build setting "
                    "\"LuaSigningKeyFile\"");
    cmd->add_option("--release-signing-key", o->releaseSigningKey,
                    "Ed25519 private key (PEM PKCS#8) that signs the manifest (files.resbk.sig); the manifest then "
                    "gives every file's SHA-256 and a release record");
    cmd->add_option("--release-number", o->releaseNumber,
                    "the signed release's number (0..2^53): clients that applied a higher one refuse this release")
        ->check(CLI::Range(int64_t{0}, int64_t{1} << 53));
    cmd->add_option("--staged-update", o->stagedUpdate,
                    "on: the shell downloads each update of this package into .staging/ and switches it in whole "
                    "(version.txt member \"stagedUpdate\": \"1\"); off: updates in place, as packages without the "
                    "member do")
        ->capture_default_str()
        ->check(CLI::IsMember({"on", "off"}));
    cmd->add_option("SRC_DIR", o->source, "source tree: bundles/<family>/<name>/, assets.jsonl, files/, Lua/")->required();
    cmd->callback([o, cmd, &exitCode] { exitCode = RunRelease(*o, *cmd); });
}

}  // namespace kvbpack
