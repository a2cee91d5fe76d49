#pragma once
// kvbpack scripts: a game's Lua sources as the script bundle the shell loads them from.
//
//   kvbpack scripts --out FILE [--header-length N] [--assets LIST] [--signing-key FILE] SRC_DIR
//
// Every ".lua" file under SRC_DIR (names starting with '.' skipped) is compiled with the linked
// LuaJIT, wrapped in the script container (raw Deflate + ChaCha20 with the build's "LuaMasterKey",
// nonce DeriveNonce(asset name, bytecode length)) and stored in the bundle "lzma/luabytes.resbk"
// under its asset name: the path below SRC_DIR with "/" separators, every ".lua" removed, "/"
// turned into "%", and "%64" appended (the linked LuaJIT is the 64-bit GC64 build). The text asset
// "InitLuas" lists the script names ("Logic/Game"), one per line. Every script asset is signed
// (Ed25519 over the container as stored and its asset name, lua_script_signature.h) and the
// signature stored beside it as the asset "<asset name>.sig"; the private key is --signing-key, else
// the build setting "LuaSigningKeyFile". InitLuas is not signed: it only names scripts, each of which
// is checked itself when it is read, and nothing runs because the list names it. --assets writes the path table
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
    std::vector<uint8_t> signature;  // of `container` under `assetName`
};

struct ScriptSet {
    std::filesystem::path source;       // SRC_DIR
    std::vector<PackedScript> scripts;  // in asset name order
    std::string signingKeyFile;         // the private key the scripts were signed with
};

// Compiles, wraps and signs every script under `source`. `signingKey`: the private key file, empty
// for the build setting "LuaSigningKeyFile". None with `error` (one line naming the file) when a
// script does not compile, two scripts get one asset name, a name cannot be listed, there is no
// script at all, the build settings carry no script key, or there is no usable signing key (none
// named, unreadable, not Ed25519, or not the pair of the settings' "LuaVerifyKey").
std::optional<ScriptSet> PackScripts(const std::filesystem::path& source, const std::string& signingKey,
                                     std::string& error);

// The InitLuas text: every script name, one per line.
std::string ScriptListText(const ScriptSet& set);

// The bundle file's bytes: `headerLength` zero bytes, then the bundle data. `crcOut` gets the
// CRC-32 of the bundle data.
std::optional<std::string> BuildScriptBundle(const ScriptSet& set, uint64_t headerLength, std::string& error,
                                             uint32_t* crcOut = nullptr);

// One path table record per asset of the bundle (the scripts, their signatures and InitLuas).
std::vector<ResMgr::PathTableEntry> ScriptTableEntries(const ScriptSet& set);

}  // namespace kvbpack
