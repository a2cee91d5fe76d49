#pragma once
// Release verification: whether a release directory (what `kvbpack release` writes) is consistent,
// and whether updating a client from an older release to it ends with exactly its files in force.
// Format of the report and the exit codes: docs/release-verify.md.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/resource_file.h"

namespace kvbpack {

// What was checked in one release's platform directory, and every fault found.
struct ReleaseCheck {
    std::string dir;  // the platform directory
    std::string version;
    size_t files = 0;         // manifest entries
    uint64_t bytes = 0;       // their sizes
    size_t bundles = 0;       // entries ending ".resbk" that opened as bundles
    size_t pathRecords = 0;   // path table records checked
    size_t dependencies = 0;  // dependency keys checked
    size_t scripts = 0;       // script assets decoded and verified
    std::map<std::string, std::string> crcs;  // manifest name -> CRC text
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// What updating a client holding `old` to `new` does, worked out from both manifests as the client's
// comparison does it (a file is fetched when its name is new or its CRC changed; bundles the new
// release drops are deleted; other dropped files stay in the data directory).
struct UpgradePlan {
    size_t download = 0;
    uint64_t downloadBytes = 0;
    size_t unchanged = 0;
    std::vector<std::string> removed;  // bundles of the old release the client deletes
    std::vector<std::string> left;     // plain files of the old release that stay behind
    std::vector<std::string> problems; // what keeps the result from being the new release
    bool ok() const { return problems.empty(); }
};

// Reads a manifest file as the client reads a new one (names checked). None with `error` set.
struct ManifestEntry {
    std::string name;
    std::string crc;
    int64_t size = 0;
};
// The whole manifest of a release (entries, hashes, release record); none with `error`.
std::optional<ResUpdate::ResourceFiles> ReadManifestFile(const std::string& path, std::string& error);
std::optional<std::vector<ManifestEntry>> ReadReleaseManifest(const std::string& path, std::string& error);

// `root` is a release directory holding `<platform>/files.resbk`.
ReleaseCheck CheckRelease(const std::string& root, const std::string& platform);
UpgradePlan PlanUpgrade(const ReleaseCheck& oldRelease, const ReleaseCheck& newRelease);

}  // namespace kvbpack
