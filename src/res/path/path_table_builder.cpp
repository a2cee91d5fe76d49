/*
 * Turns the text of an asset list into the resource path table and then into a bundle file, in
 * stages that a caller runs in order. ParseAssetList makes entries from the text, Build checks
 * them and assigns list indexes, BuildBundle serialises the finished table, and WriteBundle does
 * the same and puts the bytes on disk. The first failure stops a stage, which returns an empty
 * result with the reason in `error`. No state is kept between calls, but the key helpers read
 * ResConfig::ABExtName, so it must not change between stages.
 */
#include "res/path/path_table_builder.h"
#include "engine/io/json_limit.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/io/file_io.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"

namespace ResMgr {

namespace {

// Fills `e` from one record. On failure `why` holds the reason and `e` may be half filled, so
// callers must discard it. Members with other names are ignored.
bool ReadRecord(const nlohmann::json& j, PathTableEntry& e, std::string& why) {
    if (!j.is_object()) { why = "not a JSON object"; return false; }
    // A JSON null counts as a missing member: fine for an optional one, whose `out` keeps its
    // default, and an error for a required one.
    auto str = [&](const char* member, std::string& out, bool required) {
        auto it = j.find(member);
        if (it == j.end() || it->is_null()) {
            if (required) why = std::string("\"") + member + "\" is missing";
            return !required;
        }
        if (!it->is_string()) { why = std::string("\"") + member + "\" is not a string"; return false; }
        out = it->get<std::string>();
        return true;
    };
    // The chain stops at the first failing member, so `why` describes that one and is not
    // overwritten by a later one.
    if (!str("name", e.name, true) || !str("extension", e.extension, false) || !str("path", e.path, true) ||
        !str("bundle", e.bundle, true))
        return false;
    if (auto it = j.find("dependencies"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) { why = "\"dependencies\" is not an array"; return false; }
        for (const auto& d : *it) {
            if (!d.is_string()) { why = "\"dependencies\" holds a value that is not a string"; return false; }
            e.dependencies.push_back(d.get<std::string>());
        }
    }
    return true;
}

// Returns a view into the caller's text, which must outlive it. The cast to unsigned char is
// needed because std::isspace is undefined for negative values, which UTF-8 bytes can give where
// char is signed.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// The strict size test keeps a key that is nothing but the extension from becoming empty.
std::string PathTableBuilder::StripExtension(std::string_view key) {
    const std::string& ext = ResConfig::ABExtName;
    if (key.size() > ext.size() && key.ends_with(ext)) key.remove_suffix(ext.size());
    return std::string(key);
}

// Stripping before appending gives both spellings one form: "lz4/UI/Main" and "lz4/UI/Main.resbk"
// both become "lz4/ui/main.resbk".
std::string PathTableBuilder::DependencyKey(std::string_view key) {
    std::string out = StripExtension(key) + ResConfig::ABExtName;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::vector<PathTableEntry>> PathTableBuilder::ParseAssetList(std::string_view text, std::string& error) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<PathTableEntry> out;
    std::string why;
    // The first non-blank character selects the format. A line record has to be an object and so
    // starts with '{', which leaves '[' free to mean an array.
    if (Trim(text).starts_with('[')) {
        auto doc = engine::io::ParseJson(text);
        if (doc.is_discarded() || !doc.is_array()) {
            error = "the asset list is not a valid JSON array";
            return std::nullopt;
        }
        for (size_t i = 0; i < doc.size(); ++i) {
            PathTableEntry e;
            if (!ReadRecord(doc[i], e, why)) {
                error = "record " + std::to_string(i + 1) + ": " + why;
                return std::nullopt;
            }
            out.push_back(std::move(e));
        }
        return out;
    }
    // Counts blank and comment lines too, so the number in an error matches the one an editor
    // shows.
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        size_t nl = text.find('\n');
        // Trimming also drops the '\r' of CRLF line ends. Without a further newline, substr takes
        // the whole rest.
        std::string_view line = Trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        auto doc = engine::io::ParseJson(line);
        PathTableEntry e;
        if (doc.is_discarded()) {
            error = "line " + std::to_string(lineNo) + ": not valid JSON";
            return std::nullopt;
        }
        if (!ReadRecord(doc, e, why)) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return std::nullopt;
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::shared_ptr<ResourcePathConfig> PathTableBuilder::Build(const std::vector<PathTableEntry>& entries,
                                                            std::string& error) {
    std::vector<std::string> paths, bundles;
    std::unordered_map<std::string, int32_t> pathIndex, bundleIndex;
    std::map<std::string, ResPathInfo> infos;
    std::map<std::string, AssetBundleInfo> deps;

    // Returns the position of `value` in `list`, appending it on first sight; emplace leaves an
    // existing index alone. The values A, B, A yield 0, 1, 0 and a list of two.
    auto indexOf = [](std::vector<std::string>& list, std::unordered_map<std::string, int32_t>& index,
                      const std::string& value) {
        auto [it, added] = index.emplace(value, static_cast<int32_t>(list.size()));
        if (added) list.push_back(value);
        return it->second;
    };

    for (const auto& e : entries) {
        if (e.name.empty() || e.name.find('/') != std::string::npos) {
            error = "asset name \"" + e.name + "\" must be non-empty and carry no directory";
            return nullptr;
        }
        if (infos.count(e.name)) {
            error = "asset name \"" + e.name + "\" is listed twice";
            return nullptr;
        }
        // Stripped before indexing, so a bundle written with and without its extension shares one
        // slot in `bundles`.
        const std::string bundle = StripExtension(e.bundle);
        if (!PathHelper::IsSafeKey(bundle + ResConfig::ABExtName)) {
            error = "asset \"" + e.name + "\": bundle key \"" + e.bundle + "\" is not a safe relative key";
            return nullptr;
        }
        ResPathInfo info{e.name, e.extension, indexOf(paths, pathIndex, e.path), indexOf(bundles, bundleIndex, bundle)};
        infos.emplace(e.name, std::move(info));

        if (e.dependencies.empty()) continue;
        const std::string key = DependencyKey(bundle);
        // Finds or creates the record, so later assets of the same bundle add to the same
        // dependency list.
        AssetBundleInfo& record = deps[key];
        record.assetBundleName = key;
        for (const auto& d : e.dependencies) {
            std::string depKey = DependencyKey(d);
            if (!PathHelper::IsSafeKey(depKey)) {
                error = "asset \"" + e.name + "\": dependency \"" + d + "\" is not a safe relative key";
                return nullptr;
            }
            // Both sides are already in DependencyKey form, so a self-reference is caught despite
            // different case or a left-out extension.
            if (depKey == key) {
                error = "bundle \"" + key + "\" depends on itself";
                return nullptr;
            }
            if (std::find(record.dependences.begin(), record.dependences.end(), depKey) == record.dependences.end())
                record.dependences.push_back(std::move(depKey));
        }
    }
    // The maps hand records over sorted by name, while paths and bundles keep first-appearance
    // order, which the stored indexes rely on.
    auto table = std::make_shared<ResourcePathConfig>();
    table->Init(std::move(paths), std::move(bundles), infos, deps);
    return table;
}

std::optional<std::string> PathTableBuilder::BuildBundle(const ResourcePathConfig& table, uint64_t headerLength,
                                                         std::string& error, uint32_t* crcOut) {
    if (headerLength > kMaxHeaderLength) {
        error = "header length " + std::to_string(headerLength) + " is above " + std::to_string(kMaxHeaderLength);
        return std::nullopt;
    }
    const std::string key = ResourcePathConfig::kBundleKey;
    engine::BundleWriter writer(key, engine::BundleWriter::CodecForKey(key));
    if (!writer.AddConfig(ResourcePathConfig::kAssetName, ResourcePathConfig::kConfigType, table.ToJson())) {
        error = "the table is too large for one bundle asset";
        return std::nullopt;
    }
    auto data = writer.Build(error);
    if (!data) return std::nullopt;
    // Taken before the header is put in front, so the checksum does not depend on `headerLength`.
    if (crcOut) *crcOut = engine::Crc32(*data);
    // With a header of 128 and 1000 bytes of data the result has 1128 bytes, and the data starts
    // at offset 128.
    std::string bytes(static_cast<size_t>(headerLength), '\0');
    bytes.append(reinterpret_cast<const char*>(data->data()), data->size());
    return bytes;
}

// A failed build skips the write. `crcOut` may already be set when the write itself fails, so rely
// on the return value.
bool PathTableBuilder::WriteBundle(const ResourcePathConfig& table, const std::string& outPath, uint64_t headerLength,
                                   std::string& error, uint32_t* crcOut) {
    auto bytes = BuildBundle(table, headerLength, error, crcOut);
    return bytes && engine::io::WriteFileAtomic(outPath, *bytes, error);
}

}  // namespace ResMgr
