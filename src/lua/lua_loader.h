#pragma once
// The source of every script the Lua state runs. In bundle mode (AppConst.luaBundleMode, the
// default) a script is a text asset of the resources facade, named after its module path with "/"
// turned into "%" ("Logic/Game" -> "Logic%Game"); a 64-bit process first asks for the 64-bit build,
// "Logic%Game%64". Script containers are decoded on the way; anything else is handed over as
// stored. Without bundle mode scripts are "<name>.lua" files below the search directories.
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
    // The text asset's bytes, decoded when they are a script container. The asset stays loaded
    // (its reference is kept), as every script asset once read does.
    std::optional<luahost::Bytes> LoadAssetBytes(const std::string& assetName);

    // Scratch state of the scripts' own load diagnostics (read and written by scripts).
    static inline int32_t _loadLogCount = 0;
    static inline std::vector<std::string> _loadLogRecords;
    static inline bool _loadLogSummaryPrinted = false;

private:
    bool hasList_ = false;
};

}  // namespace GameLogic
