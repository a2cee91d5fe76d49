// kvbpack manifest: the resource manifest of a platform directory (format: docs/formats/manifest.md).
//
//   kvbpack manifest --dir DIR [--out FILE] [--version V]
//
// Lists every file below DIR (the manifest itself and ".tmp" files excepted) sorted by name, with
// ids 1..N, CRC-32 and size, and writes the bundle "files.resbk" (no header) into DIR or at --out.
#include <iostream>
#include <memory>
#include <string>

#include "pack_commands.h"
#include "update/manifest_builder.h"
#include "update/update_configs.h"

namespace kvbpack {

namespace {

struct ManifestOptions {
    std::string dir;
    std::string out;
    std::string version;
};

int RunManifest(const ManifestOptions& o) {
    std::string dir = o.dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string out = o.out.empty() ? dir + "/" + ResUpdate::UpdateConfigs::FILES : o.out;
    std::string error;
    auto manifest = ResUpdate::ManifestBuilder::Scan(dir, o.version, {out}, error);
    if (!manifest) {
        std::cerr << "kvbpack manifest: " << error << "\n";
        return 1;
    }
    uint32_t crc = 0;
    if (!ResUpdate::ManifestBuilder::Write(*manifest, out, error, &crc)) {
        std::cerr << "kvbpack manifest: " << error << "\n";
        return 1;
    }
    uint64_t total = 0;
    for (const auto& f : manifest->files) total += static_cast<uint64_t>(f.size);
    std::cout << "kvbpack manifest: " << manifest->files.size() << " files, " << total << " bytes -> " << out
              << " (data crc " << crc << ")\n";
    return 0;
}

}  // namespace

void AddManifestCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ManifestOptions>();
    CLI::App* cmd = app.add_subcommand("manifest", "write the resource manifest files.resbk of a platform directory");
    cmd->add_option("--dir", options->dir, "platform directory to list, such as <root>/Android")->required();
    cmd->add_option("--out", options->out, "manifest file to write (default: DIR/files.resbk)");
    cmd->add_option("--version", options->version, "resource version recorded in the manifest");
    cmd->callback([options, &exitCode] { exitCode = RunManifest(*options); });
}

}  // namespace kvbpack
