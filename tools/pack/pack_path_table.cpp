// kvbpack pathtable: the resource path table from an asset list (format: res/path/path_table_builder.h).
//
//   kvbpack pathtable --assets LIST [--out FILE] [--json FILE] [--header-length N]
//
// --out writes the bundle "lzma/resconfigs.resbk" holding the table as the asset
// "ResourcePathConfig" (--header-length zero bytes first, default 128, the shell's bundle header).
// --json writes the table as text instead; name the file "ResourcePathConfig.ResourcePathConfig.json"
// and `kvbpack bundle --key lzma/resconfigs.resbk DIR` packs it into the same asset.
#include <iostream>
#include <memory>
#include <string>

#include "base/app_const.h"
#include "engine/io/file_io.h"
#include "pack_commands.h"
#include "pack_io.h"
#include "res/path/path_table_builder.h"

namespace kvbpack {

namespace {

struct PathTableOptions {
    std::string assets;
    std::string out;
    std::string json;
    int64_t headerLength = GameLogic::AppConst::EncyptBytesLength;
};

int RunPathTable(const PathTableOptions& o) {
    if (o.out.empty() && o.json.empty()) {
        std::cerr << "kvbpack pathtable: give --out, --json or both\n";
        return 1;
    }
    // An asset list is text a build script writes; far above this it is not one.
    constexpr uint64_t kMaxAssetListBytes = 256u << 20;
    auto read = engine::io::ReadFile(o.assets, kMaxAssetListBytes);
    if (!read) {
        std::cerr << "kvbpack pathtable: cannot read " << read.error << "\n";
        return 1;
    }
    const std::string& text = read.data;
    std::string error;
    auto entries = ResMgr::PathTableBuilder::ParseAssetList(text, error);
    if (!entries) {
        std::cerr << "kvbpack pathtable: " << o.assets << ": " << error << "\n";
        return 1;
    }
    auto table = ResMgr::PathTableBuilder::Build(*entries, error);
    if (!table) {
        std::cerr << "kvbpack pathtable: " << o.assets << ": " << error << "\n";
        return 1;
    }
    if (!o.json.empty() && !WriteOutput(o.json, table->ToJsonText() + "\n", error)) {
        std::cerr << "kvbpack pathtable: cannot write " << error << "\n";
        return 1;
    }
    uint32_t crc = 0;
    if (!o.out.empty()) {
        auto bytes = ResMgr::PathTableBuilder::BuildBundle(*table, static_cast<uint64_t>(o.headerLength), error, &crc);
        if (!bytes || !WriteOutput(o.out, *bytes, error)) {
            std::cerr << "kvbpack pathtable: cannot write " << error << "\n";
            return 1;
        }
    }
    std::cout << "kvbpack pathtable: " << table->resInfoList.size() << " assets in " << table->resAbNameList.size()
              << " bundles, " << table->assetBundleList.size() << " with dependencies";
    if (!o.out.empty()) std::cout << " -> " << o.out << " (header " << o.headerLength << " bytes, data crc " << crc << ")";
    if (!o.json.empty()) std::cout << " -> " << o.json;
    std::cout << "\n";
    return 0;
}

}  // namespace

void AddPathTableCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<PathTableOptions>();
    CLI::App* cmd = app.add_subcommand("pathtable", "write the resource path table from an asset list");
    cmd->add_option("--assets", options->assets, "asset list: a JSON array or JSON lines of "
                                                  "{name, extension, path, bundle, dependencies}")
        ->required();
    cmd->add_option("--out", options->out, "bundle file to write (lzma/resconfigs.resbk)");
    cmd->add_option("--json", options->json, "the table as JSON, for kvbpack bundle");
    cmd->add_option("--header-length", options->headerLength, "zero bytes written before the bundle data")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, kMaxHeaderLength));
    cmd->callback([options, &exitCode] { exitCode = RunPathTable(*options); });
}

}  // namespace kvbpack
