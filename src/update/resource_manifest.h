#pragma once
// The manifest operations of the resource update: reading the new and the package manifest,
// scanning the writable directory, and the comparison that decides which files are downloaded,
// which cached copies give way to the package copy, and which stale bundles are removed. The
// resources update manager owns one instance, calls CalculateDownLoadFiles after the manifest
// download and acts on the returned plan (a failed state, or BeginDownLoad on the download set).
//
// Every path built from a manifest name goes through PathHelper::JoinChecked: a new manifest with
// an unsafe name, a name that would resolve outside the writable directory (through a link), or a
// name listed twice is refused as a whole, so nothing it names is downloaded or deleted.
//
// Thread rule: main thread only, like the bundle loader it reads the manifests with. The two CRC
// tables are written and read on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "update/resource_file.h"

namespace ResUpdate {

// A list of entries indexed by name, for the comparison's take-the-first-match-and-remove rule:
// each Take is a hash lookup instead of a walk over the list.
class ResourceFileList {
public:
    ResourceFileList() = default;
    explicit ResourceFileList(std::vector<ResourceFile> files);
    ResourceFileList(const ResourceFileList&) = delete;  // the index points into the entries
    ResourceFileList& operator=(const ResourceFileList&) = delete;
    ResourceFileList(ResourceFileList&&) = default;
    ResourceFileList& operator=(ResourceFileList&&) = default;

    // The first remaining entry with exactly that name (case-sensitive), removed from the list;
    // absent when there is none.
    std::optional<ResourceFile> Take(std::string_view fileName);
    // The entries not taken, in their original order.
    std::vector<ResourceFile> Remaining() const;
    size_t size() const { return remaining_; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<ResourceFile> files_;
    std::vector<uint32_t> next_;  // the next entry of the same name
    std::vector<bool> taken_;
    std::unordered_map<std::string_view, uint32_t> head_;
    size_t remaining_ = 0;
};

// What the comparison decided. `newFilesRead` false: the new manifest was unreadable (it has been
// deleted); the caller reports DownLoadVersionFilesFailed as finishing. Otherwise the caller sets
// its progress totals from `totalSize` and `totalNum` and calls BeginDownLoad(false).
struct DownLoadPlan {
    bool newFilesRead = false;
    // File name to entry, in manifest order.
    std::vector<std::pair<std::string, ResourceFile>> downLoadFiles;
    int64_t totalSize = 0;
    int totalNum = 0;
};

class ResourceManifest {
public:
    using Files = std::vector<ResourceFile>;

    // The new manifest (UpdateConfigs::PersistentDataPath + "files.resbk"); absent, after deleting
    // the file, when it cannot be opened or is refused. Refills serverFileCrc when read.
    std::optional<Files> GetNewResourceFiles();
    // The package manifest (UpdateConfigs::StreamPath + "files.resbk"); absent when unreadable.
    // Its names are only compared with the new manifest's, never turned into paths.
    std::optional<Files> GetStreamResourceFiles();
    // One entry (name, CRC) per file below UpdateConfigs::PersistentDataPath. Refills
    // persistentFileCrc.
    Files GetPersistentDataResourcesFiles();

    // The first entry with that name, removed from the list; absent when none or no list.
    static std::optional<ResourceFile> GetResourceFile(ResourceFileList* files, std::string_view fileName);
    // Whether the new entry must be downloaded; may delete the cached copy when the package copy is
    // current.
    bool CheckNeedDownLoad(const ResourceFile& newFile, const std::optional<ResourceFile>& streamFile,
                           const std::optional<ResourceFile>& persistentFile);
    // The whole comparison: the three reads, then CompareResourceFiles.
    DownLoadPlan CalculateDownLoadFiles();
    // The comparison of lists already read (steps after the reads): matches, download set, totals,
    // then DeleteUnUseFiles on the cached entries the new manifest does not name.
    DownLoadPlan CompareResourceFiles(const Files& newFiles, std::optional<Files> streamFiles, Files persistentFiles);
    // Deletes the leftover cached bundles (".resbk", any case), never the manifest itself.
    void DeleteUnUseFiles(const Files& files);

    // While set, the deletions the comparison decides (cached copies that give way to the package
    // copy, leftover bundles) are recorded here as names instead of done: a staged update does
    // them at its switch. Null: done at once.
    void DeferDeletes(std::vector<std::string>* sink) { deferredDeletes_ = sink; }

    // The release record of the new manifest last read, when the build settings hold a
    // "ReleaseVerifyKey" (the manifest was then checked against it).
    const std::optional<ReleaseRecord>& newRelease() const { return newRelease_; }

    static std::optional<std::string> GetServerFileCrc(std::string_view fileName);
    static std::optional<std::string> GetPersistentFileCrc(std::string_view fileName);

    // Empties both tables (tests only).
    static void ResetForTesting();

private:
    class CheckedRoot;
    class Scope;
    // UpdateConfigs::PersistentDataPath + name when that stays inside it, else absent. `isFile`
    // receives whether that is an existing file.
    std::optional<std::string> PathFor(std::string_view fileName, bool* isFile = nullptr);
    std::optional<Files> ReadManifest(const std::string& path, bool checkNames, std::string& error);

    // Deletes the cached file of that name now, or records it (DeferDeletes).
    void DeleteCached(const std::string& name, const std::string& path);

    CheckedRoot* scope_ = nullptr;
    std::vector<std::string>* deferredDeletes_ = nullptr;
    std::optional<ReleaseRecord> newRelease_;  // the path cache of the running operation

    static inline std::unordered_map<std::string, std::string> serverFileCrc;
    static inline std::unordered_map<std::string, std::string> persistentFileCrc;
};

}  // namespace ResUpdate
