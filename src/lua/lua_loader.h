#pragma once
// The source of every script the Lua state runs. In bundle mode (AppConst.luaBundleMode, the
// default) a script is a text asset of the resources facade, named after its module path with "/"
// turned into "%" ("Logic/Game" -> "Logic%Game"); a 64-bit process first asks for the 64-bit build,
// "Logic%Game%64". Every script asset must carry a valid Ed25519 signature, the asset
// "<asset name>.sig" (lua_script_signature.h), checked against the build setting "LuaVerifyKey"
// before anything decodes it; with a "ReleaseVerifyKey" in the build settings its bundle must also
// be the one the manifest in force lists by SHA-256 (no modules of two releases together). A
// refused "%64" asset does not fall back to the plain one. Script containers are then decoded; anything else is handed over as stored. Without bundle mode scripts
// are "<name>.lua" files below the search directories (the developer's own, not checked).
//
// Constructing one makes it the state's loader (see LuaFileLoader) and reads the "InitLuas" list.
//
// Thread rule: main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lua/state/lua_file_loader.h"

namespace GameLogic {

class LuaLoader : public luahost::LuaFileLoader {
public:
    static constexpr const char* ConfigsName = "InitLuas";

    LuaLoader();

    std::optional<luahost::Bytes> ReadFile(const std::string& fileName) override;
    // Bundle mode reads signed assets only.
    bool VerifiesScripts() const override { return beZip; }

    // Only checks that the script bundle's file is there (loading goes through the resources
    // facade and the path table); logs an error when it is not.
    void AddBundle(const std::string& bundleName);
    // Reads the "InitLuas" text asset into `list`.
    void InitConfigs();

    // Script names from "InitLuas" (pieces that are empty or hold "@" are skipped).
    std::vector<std::string> list;
    // False when "InitLuas" could not be read: the state cannot be started.
    bool hasList() const { return hasList_; }

    // "a/b/c" -> "a%b%c".
    static std::string AssetNameOf(const std::string& fileName);
    std::optional<luahost::Bytes> LoadFromAssetBundle(const std::string& fileName);
    // The text asset's bytes, decoded when they are a script container; none when the asset is
    // missing or its signature is missing or wrong (one error line naming the asset and the
    // reason). An accepted asset stays loaded (its reference is kept), as every script asset once
    // read does.
    std::optional<luahost::Bytes> LoadAssetBytes(const std::string& assetName);
    // Why the stored bytes of `assetName` must not run ("没有签名资源 X.sig", ...); none when its
    // signature asset verifies under "LuaVerifyKey".
    static std::optional<std::string> CheckSignature(const std::string& assetName,
                                                     const std::vector<std::uint8_t>& stored);

    // With a "ReleaseVerifyKey": why the script asset must not run because its bundle is not the one
    // the manifest in force lists (update/release_scripts.h); none when it is, or without the key.
    static std::optional<std::string> CheckRelease(const std::string& assetName);

    // Scratch state of the scripts' own load diagnostics (read and written by scripts).
    static inline int32_t _loadLogCount = 0;
    static inline std::vector<std::string> _loadLogRecords;
    static inline bool _loadLogSummaryPrinted = false;

private:
    enum class AssetRead { Missing, Refused, Ok };
    AssetRead ReadAsset(const std::string& assetName, luahost::Bytes& out);

    bool hasList_ = false;
};

}  // namespace GameLogic
