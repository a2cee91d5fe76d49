#pragma once
// Which copy of a bundle a relative key resolves to: the hot-updated copy in the writable data
// directory wins, file by file, over the copy shipped in the package. Main thread only.
//
// The rule for names: a name that comes from outside the shell's own code (a manifest entry, a
// record of the resource path table, a script argument, anything read from a bundle or a file)
// reaches the file system only through GetFullPathChecked or JoinChecked, which refuse keys that
// could leave their root. GetFullPath is plain concatenation, kept for the shell's built-in names
// ("version.txt", "lzma/resconfigs.resbk"); never hand it an outside name. Built-in resources
// (engine/assets/resources.cpp, below this layer) apply the same rule on their own root.
#include <optional>
#include <string>
#include <string_view>

namespace ResMgr {

class PathHelper {
public:
    // ResConfig::PersistentDataPath + key when such a file exists, else ResConfig::StreamPath + key
    // without testing it (a package copy inside the installation archive is no plain file; the
    // bundle loader reads such paths). The key is not checked here: built-in names only.
    static std::string GetFullPath(const std::string& keyPath);

    // The checked entry for keys that come from outside (manifest entries, scripts, the path table):
    // GetFullPath of the key, or absent when the key fails IsSafeKey or when the path it resolves to
    // leads out of its root through a link (the rule of JoinChecked). Built-in names may keep using
    // GetFullPath.
    static std::optional<std::string> GetFullPathChecked(std::string_view keyPath);

    // root + key for a key from outside, or absent when the key fails IsSafeKey or when the result,
    // following symbolic links that already exist, would lie outside the root. The root ends with "/".
    static std::optional<std::string> JoinChecked(const std::string& root, std::string_view keyPath);

    // A relative key that cannot leave the root it is appended to: not empty, not absolute, no
    // backslash, no NUL, no drive prefix, no first segment ending in ':', no empty, "." or ".."
    // segment ("lz4/ui/main.resbk" passes, "a//b", "../x", "/etc/x", "a\\b", "C:x", "c:/x" and "a/"
    // do not).
    static bool IsSafeKey(std::string_view key);

    // The "version" the version manager settled at start-up (may be absent); called once.
    static void SetStreamVersion(const std::optional<std::string>& ver);
    // Whether the cached "version.txt" in the writable directory names another non-empty version
    // than the package's. Any read failure answers false after one warning. Path resolution does not
    // consult it; purging a stale cache is the version manager's decision.
    static bool IsPersistentCacheStale();

    static const std::optional<std::string>& lastValidatedVersion() { return _lastValidatedVersion; }
    static bool versionChecked() { return _versionChecked; }
    // Back to the start values (tests only).
    static void ResetForTesting();

    // A version file larger than this is refused rather than read.
    static constexpr size_t kMaxVersionFileBytes = 4u << 20;

private:
    static inline std::optional<std::string> _lastValidatedVersion;
    static inline bool _versionChecked = false;
};

}  // namespace ResMgr
