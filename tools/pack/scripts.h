#pragma once
// kvbpack scripts: a game's Lua sources as the script bundle the shell loads them from.
//
//   kvbpack scripts --out FILE [--header-length N] [--assets LIST] SRC_DIR
//
// Every ".lua" file under SRC_DIR (names starting with '.' skipped) is compiled with the linked
// LuaJIT, wrapped in the script container (raw Deflate + ChaCha20 with the build's "LuaMasterKey",
// nonce DeriveNonce(asset name, bytecode length)) and stored in the bundle "lzma/luabytes.resbk"
// under its asset name: the path below SRC_DIR with "/" separators, every ".lua" removed, "/"
// turned into "%", and "%64" appended (the linked LuaJIT is the 64-bit GC64 build). The text asset
// "InitLuas" lists the script names ("Logic/Game"), one per line. --assets writes the path table
// records of every asset of the bundle as an asset list (JSON lines, see kvbpack pathtable), for a
// table built outside kvbpack release. Format: docs/formats/lua_container.md.
//
// Everything is compiled before anything is written: a syntax error names the file and line and
// the tool exits 1 with no output file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "res/path/path_table_builder.h"

namespace kvbpack {

inline constexpr const char* kScriptBundleKey = "lzma/luabytes.resbk";
inline constexpr const char* kScriptListAsset = "InitLuas";

struct PackedScript {
    std::filesystem::path file;  // the source file
    std::string name;            // "Logic/Game": the script's name in InitLuas
    std::string assetName;       // "Logic%Game%64"
    std::vector<uint8_t> container;
};

struct ScriptSet {
    std::filesystem::path source;       // SRC_DIR
    std::vector<PackedScript> scripts;  // in asset name order
};

// Compiles and wraps every script under `source`. None with `error` (one line naming the file)
// when a script does not compile, two scripts get one asset name, a name cannot be listed, there
// is no script at all, or the build settings carry no key.
std::optional<ScriptSet> PackScripts(const std::filesystem::path& source, std::string& error);

// The InitLuas text: every script name, one per line.
std::string ScriptListText(const ScriptSet& set);

// The bundle file's bytes: `headerLength` zero bytes, then the bundle data. `crcOut` gets the
// CRC-32 of the bundle data.
std::optional<std::string> BuildScriptBundle(const ScriptSet& set, uint64_t headerLength, std::string& error,
                                             uint32_t* crcOut = nullptr);

// One path table record per asset of the bundle (the scripts and InitLuas).
std::vector<ResMgr::PathTableEntry> ScriptTableEntries(const ScriptSet& set);

}  // namespace kvbpack
