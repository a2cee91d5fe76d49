#pragma once
// Builds a manifest from a platform directory (`kvbpack manifest`): every file below it except
// manifests and partial ".tmp" downloads, sorted by name, numbered 1..N, with the CRC-32 and size
// of its bytes (no size limit: the client's 50 MiB rule is about what it checksums, not what a
// release lists).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/resource_file.h"

namespace ResUpdate {

class ManifestBuilder {
public:
    // The manifest of `dir`, or absent with `error` naming the path when a file cannot be read,
    // a name is not a safe relative key, or there are more entries than a manifest may hold.
    // `skip` lists full paths left out besides "<dir>/files.resbk" (the output file).
    static std::optional<ResourceFiles> Scan(const std::string& dir, const std::string& version,
                                             const std::vector<std::string>& skip, std::string& error);

    // Writes the manifest bundle (no header; the object "game" of type ResourceFiles) through a
    // temporary file renamed into place.
    static bool Write(const ResourceFiles& manifest, const std::string& path, std::string& error,
                      uint32_t* dataCrc = nullptr);
};

}  // namespace ResUpdate
