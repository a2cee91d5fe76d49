#pragma once
// Where the Lua state gets the bytes of a script. Every script the state runs by name (DoFile,
// require, the scripts' own dofile / loadfile) is read through the current loader: the one
// constructed last and not yet destroyed. A subclass overrides ReadFile to read from bundles; the
// base reads "<name>.lua" below its search directories.
//
// Script names come from scripts and lists, so they reach the file system only through
// PathHelper::JoinChecked: a name that could leave its search directory reads nothing.
//
// Thread rule: main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace luahost {

using Bytes = std::vector<std::uint8_t>;

class LuaFileLoader {
public:
    LuaFileLoader();
    virtual ~LuaFileLoader();
    LuaFileLoader(const LuaFileLoader&) = delete;
    LuaFileLoader& operator=(const LuaFileLoader&) = delete;

    // The loader the state consults, or null.
    static LuaFileLoader* Current();

    // The script's bytes, or none when there is no such script (or the name is refused).
    virtual std::optional<Bytes> ReadFile(const std::string& fileName);
    // True when every script ReadFile hands over has been verified (signed bundle assets): only
    // then may a script be bytecode. Search-path files are not.
    virtual bool VerifiesScripts() const { return false; }

    // Directories searched in order when the bundle flag is off. A directory is kept once; the
    // stored form ends with "/". Return whether the list changed.
    bool AddSearchPath(const std::string& dir);
    bool RemoveSearchPath(const std::string& dir);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }

    // The checked path of the first "<name>.lua" found below the search directories.
    std::optional<std::string> FindFile(const std::string& fileName) const;

    // Bundle mode: scripts come from bundles (the subclass) instead of the search directories.
    bool beZip = false;

    // A script file larger than this is refused rather than read.
    static constexpr std::uint64_t kMaxScriptBytes = 64ull << 20;

protected:
    std::optional<Bytes> ReadFromSearchPaths(const std::string& fileName) const;

private:
    std::vector<std::string> searchPaths_;
    LuaFileLoader* previous_ = nullptr;
};

}  // namespace luahost
