/*
 * Turns a directory tree into a manifest and packs that manifest into a bundle file. Scan first
 * walks the tree and collects the names it accepts, then sorts them, and only then checksums the
 * files and numbers the entries. Any problem on the way stops it with `error` set, so a partial
 * manifest is never returned. Write takes such a manifest, converts it to JSON and stores it as
 * one object.
 */
#include "update/manifest_builder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle_writer.h"
#include "res/path/path_helper.h"
#include "update/file_to_crc32.h"
#include "update/update_configs.h"

namespace fs = std::filesystem;

namespace ResUpdate {

namespace {

// Resolves links and ".." as far as the paths exist, so different spellings of one file match,
// even for an output file not yet written.
bool SamePath(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

std::optional<ResourceFiles> ManifestBuilder::Scan(const std::string& dir, const std::string& version,
                                                   const std::vector<std::string>& skip, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = dir + ": not a directory";
        return std::nullopt;
    }
    std::vector<fs::path> skipped;
    skipped.push_back(fs::weakly_canonical(fs::path(dir) / UpdateConfigs::FILES, ec));
    for (const auto& s : skip) skipped.push_back(fs::weakly_canonical(s, ec));

    std::vector<std::pair<std::string, fs::path>> found;
    // Without skip_permission_denied, an unreadable subdirectory is an error rather than a silent
    // gap in the manifest.
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) {
        error = dir + ": " + ec.message();
        return std::nullopt;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            error = dir + ": " + ec.message();
            return std::nullopt;
        }
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;  // directories, sockets, dangling links
        const fs::path& p = it->path();
        // Computed from the text of the paths alone, with "/" as separator: for the directory
        // "/out/a", the file "/out/a/ui/x.bin" becomes "ui/x.bin".
        std::string name = p.lexically_relative(dir).generic_string();
        if (name.ends_with(UpdateConfigs::TMP_SUFFIX) || ResourceFiles::IsReservedName(name)) continue;
        bool skip = false;
        for (const auto& s : skipped) skip = skip || SamePath(p, s);
        if (skip) continue;
        if (!ResMgr::PathHelper::IsSafeKey(name)) {
            error = p.string() + ": the name " + ResourceFiles::QuoteName(name) + " cannot be listed (not a safe relative path)";
            return std::nullopt;
        }
        found.emplace_back(std::move(name), p);
        // Tested after the insertion, so exactly kMaxEntries files are accepted and one more
        // fails, before any file has been checksummed.
        if (found.size() > ResourceFiles::kMaxEntries) {
            error = dir + ": more than " + std::to_string(ResourceFiles::kMaxEntries) + " files";
            return std::nullopt;
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop also stops on an
    // error. Without this test a broken walk would pass for a complete one.
    if (ec) {
        error = dir + ": " + ec.message();
        return std::nullopt;
    }
    // Directory order varies between file systems; sorting by name makes the ids assigned below
    // repeatable for the same set of files.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    ResourceFiles manifest;
    manifest.version = version;
    manifest.files.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        uint32_t crc = 0;
        uint64_t size = 0;
        if (!FileToCRC32::FileCrc32Unlimited(found[i].second.string(), crc, size, error)) return std::nullopt;
        ResourceFile f(found[i].first, std::to_string(crc));
        f.id = static_cast<int32_t>(i + 1);
        f.size = static_cast<int64_t>(size);
        manifest.files.push_back(std::move(f));
    }
    return manifest;
}

bool ManifestBuilder::Write(const ResourceFiles& manifest, const std::string& path, std::string& error,
                            uint32_t* dataCrc) {
    engine::BundleWriter writer(UpdateConfigs::FILES);
    // A failed add returns before WriteFile is called, so nothing is written to `path` and
    // `dataCrc` is left alone.
    if (!writer.AddConfig(ResourceFiles::kAssetName, ResourceFiles::kConfigType, manifest.ToJson())) {
        error = path + ": cannot add the manifest object";
        return false;
    }
    return writer.WriteFile(path, 0, error, dataCrc);
}

}  // namespace ResUpdate
