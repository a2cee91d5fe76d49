#pragma once
// The manifest: every downloadable resource file of a resource version with its CRC-32 and size.
// Stored as the configuration object "game" (type "ResourceFiles") inside the bundle "files.resbk";
// format in docs/formats/manifest.md.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ResUpdate {

struct ResourceFile {
    int32_t id = 0;
    std::string fileName;
    std::string crc;
    int64_t size = 0;
    // Lower-case hex SHA-256 of the file's bytes; empty when the release did not give one.
    std::string sha256;
    // Set by the scan of the writable directory: its listing showed a regular file (no link) at
    // this name a moment ago. Not part of the entry's value (equality ignores it).
    bool scannedPlainFile = false;

    ResourceFile() = default;
    ResourceFile(std::string fileName, std::string crc) : fileName(std::move(fileName)), crc(std::move(crc)) {}

    // "id:{0},fileName:{1},crc:{2},size:{3}"
    std::string ToString() const;
    bool operator==(const ResourceFile& o) const {
        return id == o.id && fileName == o.fileName && crc == o.crc && size == o.size && sha256 == o.sha256;
    }
};

// What a signed release says about itself: its resource version, when it was packed (UTC,
// "YYYY-MM-DDTHH:MM:SSZ") and its release number, which only grows from one release to the next.
struct ReleaseRecord {
    std::string version;
    std::string time;
    int64_t number = 0;
    bool operator==(const ReleaseRecord&) const = default;
};

struct ResourceFiles {
    static constexpr const char* kConfigType = "ResourceFiles";
    static constexpr const char* kAssetName = "game";
    // What a manifest may hold; anything larger is refused as unreadable.
    static constexpr size_t kMaxEntries = 1000000;
    static constexpr uint64_t kMaxFileBytes = 256ull << 20;
    // The largest "size" an entry may give (1 TiB): no bundle comes near it, and a sum of a
    // million such entries still fits an int64 (totals saturate anyway).
    static constexpr int64_t kMaxEntryBytes = int64_t{1} << 40;
    static constexpr size_t kMaxNameBytes = 4096;
    static constexpr size_t kMaxCrcBytes = 64;

    static constexpr size_t kSha256HexBytes = 64;

    std::vector<ResourceFile> files;
    std::string version;
    // Present in the manifest of a signed release.
    std::optional<ReleaseRecord> release;

    // The object's fields ("files", "version"). Refuses (absent, `error` set) anything that is not
    // that shape: a non-object, "files" missing or not an array, more than kMaxEntries entries, an
    // entry that is not an object, a "fileName" or "crc" that is missing, not a string or too long,
    // an "id" outside int32, a "size" that is negative, above kMaxEntryBytes or not an integer. "version" may be absent.
    static std::optional<ResourceFiles> FromJson(const nlohmann::json& data, std::string& error);
    nlohmann::json ToJson() const;

    // The shell's own files in the platform directory: fetched separately (config.txt, version.txt),
    // the manifest itself, or written only by the shell or the tester (env_override.txt,
    // Language.json, the unfinished-update marker), and temporary files (any name ending ".tmp"). A manifest never lists them: downloading version.txt with the bundles would put
    // the new version in force before the last file arrived.
    static bool IsReservedName(std::string_view name);
    static bool IsSha256Hex(std::string_view text);
    // Whether every name may become a path below a root: each passes PathHelper::IsSafeKey, is not
    // reserved, and no name occurs twice. `error` names the first offending entry.
    static bool CheckNames(const std::vector<ResourceFile>& files, std::string& error);
    // A name as it appears in an error line: quoted, control characters escaped, cut after 200
    // bytes, so a hostile name cannot forge log lines.
    static std::string QuoteName(std::string_view name);
};

}  // namespace ResUpdate
