/*
 * Resolves script names to files below a list of directories and keeps the chain of living
 * loaders. ReadFile goes through ReadFromSearchPaths, which checks the name, lets FindFile pick
 * the first match and reads it under a size limit. Directories and names are normalised before
 * use, so adding, removing and finding agree on one spelling. The chain runs from g_current
 * through previous_, and only construction and destruction change it.
 */
#include "lua/state/lua_file_loader.h"

#include <algorithm>
#include <filesystem>

#include "base/log/base_logger.h"
#include "engine/io/file_io.h"
#include "res/path/path_helper.h"

namespace luahost {

namespace {

// Loaders nest (a test may build one while the manager's is alive); the newest one is current and
// the one before it comes back when the newest goes.
LuaFileLoader* g_current = nullptr;

// "ui/main" becomes "ui/main.lua", while "ui/main.lua" stays as it is. The comparison is
// case-sensitive.
std::string WithLuaSuffix(const std::string& name) {
    constexpr std::string_view kSuffix = ".lua";
    if (name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        return name;
    return name + std::string(kSuffix);
}

std::string AsDirectory(const std::string& dir) {
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

}  // namespace

LuaFileLoader::LuaFileLoader() : previous_(g_current) { g_current = this; }

LuaFileLoader::~LuaFileLoader() {
    // previous_ may be null, in which case no loader is current afterwards.
    if (g_current == this) {
        g_current = previous_;
        return;
    }
    // Not the newest: unlink from the chain so no loader points at this one any more.
    for (LuaFileLoader* l = g_current; l; l = l->previous_)
        if (l->previous_ == this) {
            l->previous_ = previous_;
            break;
        }
}

LuaFileLoader* LuaFileLoader::Current() { return g_current; }

std::optional<Bytes> LuaFileLoader::ReadFile(const std::string& fileName) { return ReadFromSearchPaths(fileName); }

bool LuaFileLoader::AddSearchPath(const std::string& dir) {
    if (dir.empty()) return false;
    const std::string d = AsDirectory(dir);
    // Compared as text after the slash is added: "scripts" and "scripts/" are one entry, but
    // "./scripts" is another.
    if (std::find(searchPaths_.begin(), searchPaths_.end(), d) != searchPaths_.end()) return false;
    searchPaths_.push_back(d);
    return true;
}

bool LuaFileLoader::RemoveSearchPath(const std::string& dir) {
    auto it = std::find(searchPaths_.begin(), searchPaths_.end(), AsDirectory(dir));
    if (it == searchPaths_.end()) return false;
    searchPaths_.erase(it);
    return true;
}

std::optional<std::string> LuaFileLoader::FindFile(const std::string& fileName) const {
    const std::string key = WithLuaSuffix(fileName);
    if (!ResMgr::PathHelper::IsSafeKey(key)) return std::nullopt;
    for (const auto& dir : searchPaths_) {
        auto path = ResMgr::PathHelper::JoinChecked(dir, key);
        if (!path) continue;
        std::error_code ec;
        // The error_code overload makes a path that cannot be examined count as not found instead
        // of throwing. A directory with a matching name is passed over too.
        if (std::filesystem::is_regular_file(*path, ec)) return path;
    }
    return std::nullopt;
}

std::optional<Bytes> LuaFileLoader::ReadFromSearchPaths(const std::string& fileName) const {
    // FindFile gives the same empty result for a refused name and a missing file; checking here
    // first lets the refusal be logged, while a missing script stays silent.
    if (!ResMgr::PathHelper::IsSafeKey(WithLuaSuffix(fileName))) {
        GameCore::BaseLogger::LogError("[LuaFileLoader] refused script name that could leave its directory: " + fileName);
        return std::nullopt;
    }
    auto path = FindFile(fileName);
    if (!path) return std::nullopt;
    Bytes bytes;
    std::string error;
    if (!engine::io::ReadFileBytes(*path, bytes, error, kMaxScriptBytes)) {
        GameCore::BaseLogger::LogError("[LuaFileLoader] " + error);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace luahost
