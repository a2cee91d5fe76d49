#pragma once
// kvbpack proto: the .proto files of a folder compiled into one FileDescriptorSet, packed as a text
// asset the game's scripts hand to pb.load. Format and names: docs/formats/proto.md.
#include <cstddef>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace kvbpack {

// The bundle and the asset the shell's scripts look for, and the release's source folder.
inline constexpr const char* kProtoBundleKey = "lzma/proto.resbk";
inline constexpr const char* kProtoAssetName = "ProtoDescriptors";
inline constexpr const char* kProtoSourceDir = "Proto";

struct CompiledProtos {
    std::string set;       // serialized FileDescriptorSet, every file after the files it imports
    size_t compiled = 0;   // .proto files found under the folder
    size_t imported = 0;   // files they import from outside it (the well-known google/protobuf ones)
};

// Compiles every .proto under `root` (names starting with '.' skipped), imports resolved from
// `root` and the well-known types. Absent with every error printed to stderr as
// "FILE:LINE:COLUMN: message", prefixed by `tool`.
std::optional<CompiledProtos> CompileProtoTree(const std::string& root, const std::string& tool);

// kvbpack proto --out FILE [--key KEY] [--header-length N] [--set-out FILE] SRC_DIR
void AddProtoCommand(CLI::App& app, int& exitCode);

}  // namespace kvbpack
