// kvbpack scripts (see scripts.h).
#include "scripts.h"

#include <lua.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/bundle_format.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/io/file_io.h"
#include "lua/lua_byte_crypto.h"
#include "lua/lua_script_signature.h"
#include "pack_commands.h"
#include "pack_io.h"

namespace kvbpack {

namespace fs = std::filesystem;
using GameLogic::LuaByteCrypto;

namespace {

// A script far above this is no hand-written source; bytecode must also fit the container's
// signed 32-bit length and a bundle blob.
constexpr uint64_t kMaxScriptBytes = 64ull << 20;
// Build-tree directory of the script records (the form the release gives every bundle's assets).
const char* const kScriptRecordPath = "Assets/ManagedResources/lzma/luabytes";
// The extensions appear only in the path table records; the names given to the bundle writer carry
// neither.
const char* const kScriptExtension = ".bytes";
const char* const kListExtension = ".txt";

// Lets unique_ptr close the state on each of the early returns in PackScripts; unique_ptr does not
// call it for a null state.
struct LuaCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

// The shell's loader removes every ".lua" from a requested name, so the asset name does too.
std::string RemoveAll(std::string s, std::string_view what) {
    // The search resumes where the last piece was cut, so "Logic/Old.luac.lua" loses ".lua" at 9,
    // becomes "Logic/Oldc.lua" and ends as "Logic/Oldc". `what` must not be empty: it would be
    // found at the same place forever.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

// The script list splits at line breaks and '|' and drops pieces holding '@': a name with any of
// them could not be listed, and a control byte in a name is a mistake.
bool ListableName(std::string_view name) {
    // The bytes are taken as unsigned char because a signed char makes bytes from 0x80 up
    // negative, which is below 0x20, and each name with UTF-8 letters would be refused.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '|' || c == '@'; });
}

// LuaJIT says "Logic/Game.lua:3: msg" for the chunk "@Logic/Game.lua"; the message names the file
// as the user has it.
std::string CompileError(const fs::path& file, const std::string& chunk, std::string message) {
    // For chunk "Logic/Game.lua" (14 characters) the cut at 15 leaves "3: msg", giving
    // "src/Logic/Game.lua:3: msg". LuaJIT shortens long chunk names, so the prefix can fail to
    // match; the whole message is then kept after a space.
    if (message.starts_with(chunk + ":")) message = message.substr(chunk.size() + 1);
    else message = " " + message;
    return file.string() + ":" + message;
}

std::string SettingsFileText() {
    const std::string& settings = GameLogic::BuildSettings::LoadedPath();
    return "the build settings file" + (settings.empty() ? std::string() : " " + settings);
}

// The option's key file, else the build setting's. A key that is not the pair of the settings'
// "LuaVerifyKey" is refused: the shell built with these settings would refuse every script.
std::optional<GameLogic::LuaScriptSigner> LoadSigningKey(const std::string& option, std::string& keyFile,
                                                         std::string& error) {
    const auto& settings = GameLogic::BuildSettings::Current();
    // Set before the first check, since the caller needs the chosen path for its own signing error
    // and for ScriptSet.
    keyFile = option.empty() ? settings.LuaSigningKeyFile : option;
    if (keyFile.empty()) {
        error = "no script signing key: give --signing-key FILE or set \"LuaSigningKeyFile\" in " + SettingsFileText() +
                "; scripts are never packed unsigned";
        return std::nullopt;
    }
    std::string why;
    auto signer = GameLogic::LuaScriptSigner::FromPemFile(keyFile, why);
    if (!signer) {
        error = "cannot use the script signing key " + why;
        return std::nullopt;
    }
    // Settings without a "LuaVerifyKey" give nothing to compare with, and the key is then accepted
    // as loaded.
    if (settings.LuaVerifyKey && *settings.LuaVerifyKey != signer->publicKey()) {
        error = "the script signing key " + keyFile + " is not the pair of \"LuaVerifyKey\" in " + SettingsFileText() +
                ": the shell would refuse every script";
        return std::nullopt;
    }
    return signer;
}

}  // namespace

// The folder, master key and signing key are checked before the walk, so a setup mistake is
// reported without compiling anything. Each file then goes through naming, compiling, container
// and signature in turn. The first failure ends the run, and the partly filled set is dropped with
// it.
std::optional<ScriptSet> PackScripts(const fs::path& source, const std::string& signingKey, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        error = source.string() + " is not a directory";
        return std::nullopt;
    }
    const auto key = LuaByteCrypto::MasterKey();
    if (!key) {
        error = SettingsFileText() + " has no \"LuaMasterKey\"; scripts cannot be packed without it";
        return std::nullopt;
    }
    std::string keyFile;
    const auto signer = LoadSigningKey(signingKey, keyFile, error);
    if (!signer) return std::nullopt;
    std::vector<fs::path> files;
    // A failed increment sets `ec` and turns the iterator into the end iterator, so the loop stops
    // just as after a full walk. The test of `ec` below tells the two apart; without it a partly
    // read tree would be packed as if complete.
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Skipping the entry alone would still descend into it. This must come before the
            // increment, which is where the iterator enters a folder.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        std::error_code typeEc;
        // The type test keeps a folder named like "x.lua" out of the list, while the walk still
        // goes into it.
        if (name.ends_with(".lua") && it->is_regular_file(typeEc)) files.push_back(it->path());
    }
    if (ec) {
        error = "cannot read " + source.string() + ": " + ec.message();
        return std::nullopt;
    }
    if (files.empty()) {
        error = source.string() + " holds no .lua file";
        return std::nullopt;
    }
    // Directory order is unspecified; sorting makes the file reported first the same from run to
    // run.
    std::sort(files.begin(), files.end());

    // One state serves all files. No Lua library is opened in it because chunks are only compiled
    // here, never called.
    std::unique_ptr<lua_State, LuaCloser> L(luaL_newstate());
    if (!L) {
        error = "cannot create a Lua state";
        return std::nullopt;
    }
    ScriptSet set{source, {}, keyFile};
    // Asset name to the file that took it first, so that a clash can name both sources.
    std::map<std::string, fs::path> seen;
    for (const auto& file : files) {
        // Works on the text of the paths alone: the walk builds each path on top of `source`.
        // generic_string gives "/" on every platform, which the replacement below and the chunk
        // name rely on.
        const std::string rel = file.lexically_relative(source).generic_string();
        PackedScript script;
        script.file = file;
        script.name = RemoveAll(rel, ".lua");
        std::string flat = script.name;
        std::replace(flat.begin(), flat.end(), '/', '%');
        script.assetName = flat + "%64";
        if (script.name.empty() || !ListableName(script.name)) {
            error = file.string() + ": a script name cannot be empty or hold '@', '|' or control characters "
                                    "(the script list could not name it)";
            return std::nullopt;
        }
        // Different paths can meet in one asset name: "Logic/Game.lua" and "Logic%Game.lua" both
        // become "Logic%Game%64", and "Logic/Old.luac.lua" meets "Logic/Oldc.lua".
        if (auto [it, fresh] = seen.emplace(script.assetName, file); !fresh) {
            error = "\"" + script.assetName + "\" would come from both " + it->second.string() + " and " + file.string();
            return std::nullopt;
        }
        std::vector<uint8_t> text;
        if (!engine::io::ReadFileBytes(file.string(), text, error, kMaxScriptBytes)) {
            error = "cannot read " + error;
            return std::nullopt;
        }
        // The chunk name is the path below SRC_DIR: what error messages and tracebacks in the game
        // show, without the build machine's folders.
        const std::string chunk = "@" + rel;
        // Drops the previous file's function, so the stack does not grow with the number of
        // scripts and the collector can free it.
        lua_settop(L.get(), 0);
        // Success leaves the compiled function on top of the stack, where lua_dump takes it from;
        // failure leaves the message there instead. That text belongs to the Lua state, so it is
        // copied into `error` before the state closes.
        if (luaL_loadbuffer(L.get(), reinterpret_cast<const char*>(text.data()), text.size(), chunk.c_str()) != 0) {
            const char* msg = lua_tostring(L.get(), -1);
            error = CompileError(file, rel, msg ? msg : "does not compile");
            return std::nullopt;
        }
        std::vector<uint8_t> bytecode;
        lua_dump(
            L.get(),
            [](lua_State*, const void* p, size_t n, void* ud) {
                // lua_dump hands over the bytecode in pieces, and returning 0 asks for the next.
                // The lambda captures nothing, as it must convert to a plain function pointer, so
                // the vector comes in through `ud`.
                auto* out = static_cast<std::vector<uint8_t>*>(ud);
                out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
                return 0;
            },
            &bytecode);
        // The nonce depends on the final asset name and the length of the bytecode before
        // compression, so it can be derived only after both are settled.
        const uint64_t nonce = LuaByteCrypto::DeriveNonce(script.assetName, static_cast<uint32_t>(bytecode.size()));
        auto container = LuaByteCrypto::EncodeContainer(bytecode, nonce, LuaByteCrypto::AlgoDeflateChaCha20, *key);
        // The bundle's size limit is tested here as well, where the message can still give the
        // bytecode length.
        if (!container || container->size() > engine::bundle_format::kMaxRawSize) {
            error = file.string() + ": the bytecode (" + std::to_string(bytecode.size()) +
                    " bytes) cannot be wrapped in a script container";
            return std::nullopt;
        }
        // The signature covers the finished container, not the bytecode, so the container must not
        // change from here on. It is moved into `script` only afterwards, since a moved-from
        // vector would no longer hold the bytes to sign.
        auto signature = signer->Sign(script.assetName, *container);
        if (!signature) {
            error = file.string() + ": cannot sign the script with " + keyFile;
            return std::nullopt;
        }
        script.container = std::move(*container);
        script.signature = std::move(*signature);
        set.scripts.push_back(std::move(script));
    }
    // Path order is not asset name order. Paths compare folder by folder, so "a/b.lua" comes
    // before "a.lua", but "a%64" sorts before "a%b%64" because '6' is below 'b'.
    std::sort(set.scripts.begin(), set.scripts.end(),
              [](const PackedScript& a, const PackedScript& b) { return a.assetName < b.assetName; });
    return set;
}

std::string ScriptListText(const ScriptSet& set) {
    std::string text;
    for (const auto& s : set.scripts) text += s.name + "\n";
    return text;
}

// Adds the list first, then each script followed by its signature, and builds once everything is
// in. `crcOut` is written only when the build succeeds.
std::optional<std::string> BuildScriptBundle(const ScriptSet& set, uint64_t headerLength, std::string& error,
                                             uint32_t* crcOut) {
    engine::BundleWriter writer(kScriptBundleKey, engine::BundleWriter::CodecForKey(kScriptBundleKey));
    if (!writer.AddText(kScriptListAsset, ScriptListText(set))) {
        error = "the script list does not fit the bundle";
        return std::nullopt;
    }
    for (const auto& s : set.scripts) {
        // Encrypted bytes do not compress: stored as they are.
        if (!writer.Add(s.assetName, engine::TextAsset::kTypeTag, s.container, engine::BundleCodec::Stored)) {
            error = s.file.string() + ": asset name \"" + s.assetName + "\" or size out of bounds for a bundle";
            return std::nullopt;
        }
        const std::string sigName = GameLogic::LuaScriptSignature::SignatureAssetName(s.assetName);
        if (!writer.Add(sigName, engine::TextAsset::kTypeTag, s.signature, engine::BundleCodec::Stored)) {
            error = s.file.string() + ": asset name \"" + sigName + "\" out of bounds for a bundle";
            return std::nullopt;
        }
    }
    auto data = writer.Build(error);
    if (!data) return std::nullopt;
    // Taken before the header is put in front, so another header length leaves the CRC unchanged.
    // With a header of 16 the data starts at offset 16.
    if (crcOut) *crcOut = engine::Crc32(*data);
    std::string bytes(static_cast<size_t>(headerLength), '\0');
    bytes.append(reinterpret_cast<const char*>(data->data()), data->size());
    return bytes;
}

// Must name the same assets as BuildScriptBundle adds: one record for the list and two for each
// script, so 3 scripts give 7 records.
std::vector<ResMgr::PathTableEntry> ScriptTableEntries(const ScriptSet& set) {
    const std::string bundle = ResMgr::PathTableBuilder::StripExtension(kScriptBundleKey);
    std::vector<ResMgr::PathTableEntry> entries;
    entries.push_back({kScriptListAsset, kListExtension, kScriptRecordPath, bundle, {}});
    for (const auto& s : set.scripts) {
        entries.push_back({s.assetName, kScriptExtension, kScriptRecordPath, bundle, {}});
        entries.push_back({GameLogic::LuaScriptSignature::SignatureAssetName(s.assetName), kScriptExtension,
                           kScriptRecordPath, bundle, {}});
    }
    return entries;
}

namespace {

struct ScriptsOptions {
    std::string source;
    std::string out;
    std::string assets;
    std::string signingKey;
    int64_t headerLength = GameLogic::AppConst::EncyptBytesLength;
};

// The bundle and the record list are both complete in memory before the first write, so a packing
// error leaves no output behind.
int RunScripts(const ScriptsOptions& o) {
    std::string error;
    auto set = PackScripts(o.source, o.signingKey, error);
    if (!set) {
        std::cerr << "kvbpack scripts: " << error << "\n";
        return 1;
    }
    uint32_t crc = 0;
    auto bytes = BuildScriptBundle(*set, static_cast<uint64_t>(o.headerLength), error, &crc);
    if (!bytes) {
        std::cerr << "kvbpack scripts: " << error << "\n";
        return 1;
    }
    std::string list;
    if (!o.assets.empty()) {
        // dump() without an indent writes one line and escapes line breaks inside strings, which
        // keeps one record to a line.
        for (const auto& e : ScriptTableEntries(*set))
            list += nlohmann::json{{"name", e.name}, {"extension", e.extension}, {"path", e.path}, {"bundle", e.bundle}}
                        .dump() +
                    "\n";
    }
    // The bundle goes first, and if it cannot be written the list is not attempted.
    if (!WriteOutput(o.out, *bytes, error) || (!o.assets.empty() && !WriteOutput(o.assets, list, error))) {
        std::cerr << "kvbpack scripts: cannot write " << error << "\n";
        return 1;
    }
    std::cout << "kvbpack scripts: " << set->scripts.size() << " scripts and " << kScriptListAsset << " -> " << o.out
              << " (" << kScriptBundleKey << ", header " << o.headerLength << " bytes, data crc " << crc
              << "), signed with " << set->signingKeyFile;
    if (!o.assets.empty()) std::cout << "; path table records -> " << o.assets;
    std::cout << "\n";
    return 0;
}

}  // namespace

// Parsing happens after this function returns, and CLI11 writes into the option fields by
// reference. The callback's copy of the shared_ptr keeps them alive until then; `exitCode` is held
// by reference and must outlive the parse.
void AddScriptsCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ScriptsOptions>();
    CLI::App* cmd = app.add_subcommand("scripts", "compile every .lua under SRC_DIR into the script bundle "
                                                  "lzma/luabytes.resbk");
    cmd->add_option("--out", options->out, "output bundle file (lzma/luabytes.resbk of a release)")->required();
    cmd->add_option("--assets", options->assets, "also write the bundle's path table records as an asset list");
    // The lower bound of 0 is what lets RunScripts cast the signed length to uint64_t without a
    // negative turning into a huge size.
    cmd->add_option("--header-length", options->headerLength, "zero bytes written before the bundle data")
        ->capture_default_str()
        ->check(CLI::Range(int64_t{0}, kMaxHeaderLength));
    cmd->add_option("--signing-key", options->signingKey,
                    "Ed25519 private key (PEM PKCS#8) the scripts are signed with; default: the build setting "
                    "\"LuaSigningKeyFile\"");
    cmd->add_option("SRC_DIR", options->source, "the game's Lua folder")->required();
    cmd->callback([options, &exitCode] { exitCode = RunScripts(*options); });
}

}  // namespace kvbpack
