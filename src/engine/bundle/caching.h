#pragma once
// The engine's download cache of bundles. On the desktop no such cache exists: bundles are read
// straight from the package and data directories, and the shell's own downloader keeps its files in
// the data directory (which it manages itself). So there is never anything to clear, and clearing
// succeeds.
namespace engine {

struct Caching {
    // Always true: there is no engine-side cache to fail to clear.
    static bool ClearCache() { return true; }
};

}  // namespace engine
