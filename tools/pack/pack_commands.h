#pragma once
// kvbpack's subcommands. Each lives in its own file and adds itself to the command line through one
// entry in the table in main.cpp. A command sets `exitCode` when it fails.
#include <CLI/CLI.hpp>

namespace kvbpack {

using AddCommandFn = void (*)(CLI::App& app, int& exitCode);

// kvbpack bundle --key KEY --out FILE [--header-length N] SRC_DIR
void AddBundleCommand(CLI::App& app, int& exitCode);
// kvbpack pathtable --assets LIST [--out FILE] [--json FILE] [--header-length N]
void AddPathTableCommand(CLI::App& app, int& exitCode);
// kvbpack version --out DIR --version V [--setting NAME[@CODE]=VALUE]... (see pack_version.cpp)
void AddVersionCommand(CLI::App& app, int& exitCode);
// kvbpack manifest --dir DIR [--out FILE] [--version V]
void AddManifestCommand(CLI::App& app, int& exitCode);
// kvbpack scripts --out FILE [--assets LIST] [--header-length N] SRC_DIR (see scripts.h)
void AddScriptsCommand(CLI::App& app, int& exitCode);
// kvbpack release --out DIR --version V [version options...] SRC_DIR (see pack_release.cpp)
void AddReleaseCommand(CLI::App& app, int& exitCode);
// kvbpack verify --new DIR [--old DIR] [--json] (see verify.cpp)
void AddVerifyCommand(CLI::App& app, int& exitCode);

}  // namespace kvbpack
