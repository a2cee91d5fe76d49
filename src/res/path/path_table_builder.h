#pragma once
// Builds the resource path table from an asset list (kvbpack pathtable).
//
// Asset list: a JSON array of records, or JSON lines (one record per line; blank lines and lines
// starting with '#' are skipped). One record per loadable asset:
//   {"name": "MainPanel",            flat asset name (no '/'), unique
//    "extension": ".prefab",         with the dot; may be "" or left out
//    "path": "Assets/UI",            the asset's directory in the build tree
//    "bundle": "lz4/ui/Main",        bundle key, with or without ".resbk"; the case is kept
//    "dependencies": ["lz4/common"]} optional; keys of bundles the asset's bundle needs
// Dependencies of the records of one bundle are merged (first appearance order). Bundle keys in
// dependency records are stored lower case with ".resbk", as the bundle manager asks for them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "res/path/resource_path_config.h"

namespace ResMgr {

struct PathTableEntry {
    std::string name;
    std::string extension;
    std::string path;
    std::string bundle;
    std::vector<std::string> dependencies;
};

class PathTableBuilder {
public:
    // None with `error` naming the record (its 1-based line or array position) when the text is
    // not a list of records.
    static std::optional<std::vector<PathTableEntry>> ParseAssetList(std::string_view text, std::string& error);
    // None with `error` set for a repeated or empty asset name, a name with '/', an unsafe bundle
    // key, or a bundle that depends on itself.
    static std::shared_ptr<ResourcePathConfig> Build(const std::vector<PathTableEntry>& entries, std::string& error);
    // The bytes of the bundle "lzma/resconfigs.resbk" holding the table as the asset
    // "ResourcePathConfig": `headerLength` zero bytes, then the bundle data. `crcOut` gets the CRC-32
    // of the bundle data. None with `error` set when the table does not fit or the header is above
    // kMaxHeaderLength.
    static std::optional<std::string> BuildBundle(const ResourcePathConfig& table, uint64_t headerLength,
                                                  std::string& error, uint32_t* crcOut = nullptr);
    // BuildBundle written atomically (engine::io::WriteFileAtomic: no half file, no ".tmp" left).
    static bool WriteBundle(const ResourcePathConfig& table, const std::string& outPath, uint64_t headerLength,
                            std::string& error, uint32_t* crcOut = nullptr);

    // The shell reads a 128-byte header; a header near this bound is a mistake.
    static constexpr uint64_t kMaxHeaderLength = 1u << 20;

    // "lz4/UI/Main.resbk" -> "lz4/UI/Main"; other keys unchanged.
    static std::string StripExtension(std::string_view key);
    // The form of a key in dependency records: lower case, with ".resbk".
    static std::string DependencyKey(std::string_view key);
};

}  // namespace ResMgr
