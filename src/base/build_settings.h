#pragma once
// Values a build bakes in (application key, signing key, voice service key, script key, package
// identity).
// They live in a settings file of the build ("build_settings.json"), never as literals in code.
//
// Where a build's own files are found (the settings file, the built-in resources folder), in this
// order, the first that exists winning:
//   1. the path given on the command line (then only that one);
//   2. beside the binary: <exe dir>/<name>;
//   3. the installed data directory: <exe dir>/../share/kvbshell/<name>;
//   4. the source tree of a development build: $KVB_SOURCE_DIR/<source path>, where the environment
//      variable, when set, replaces the tree the build was configured in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GameLogic {

struct BuildFileLookup {
    std::string path;                // the file or folder found; empty when none was
    std::vector<std::string> tried;  // every candidate, in order
    bool found() const { return !path.empty(); }
    // "<what> not found; tried: a, b, c"
    std::string NotFoundMessage(const std::string& what) const;
};

// `name`: the file or folder name beside the binary and in the data directory; `sourcePath`: its
// path relative to the source tree. `directory`: a folder is looked for, else a regular file.
BuildFileLookup LocateBuildFile(const std::string& explicitPath, const std::string& name,
                                const std::string& sourcePath, bool directory);

struct BuildSettings {
    std::string AppKey;
    std::string PrivateKey;
    std::string SpeakAppId;
    // "LuaMasterKey": the 256-bit key of the script containers, shared by kvbpack and kvbshell.
    // Written as 64 hex digits, the 32 key bytes in order; word i is bytes 4i..4i+3 read
    // little-endian (the cipher's own key layout). None when the file has no such key.
    std::optional<std::array<std::uint32_t, 8>> LuaMasterKey;
    // "LuaVerifyKey": the Ed25519 public key every script asset's signature is checked against in
    // bundle mode (64 hex digits, the 32 key bytes in order). None when the file has no such key.
    std::optional<std::array<std::uint8_t, 32>> LuaVerifyKey;
    // "LuaSigningKeyFile": the private key kvbpack signs scripts with (PEM PKCS#8), resolved
    // against the settings file's folder. Empty when the file names none. The shell never reads it.
    std::string LuaSigningKeyFile;
    // "ReleaseVerifyKey": the Ed25519 public key of signed releases (64 hex digits). When set, the
    // resource update accepts only a manifest whose "files.resbk.sig" verifies under it, checks every
    // downloaded file's SHA-256, and never goes back to a lower release number. Empty (the default):
    // none, and updates work as they always did.
    std::optional<std::array<std::uint8_t, 32>> ReleaseVerifyKey;
    std::string packageName = "com.plumora.kvb";
    std::string appName = "GameShell";
    std::string versionName = "1.0.0";
    int versionCode = 1;
    // The game-server message key ("TeaKey": four words as hex text, e.g. "0x1B2C3D4E"), shared with
    // the server. Absent when the file has none; a malformed value makes Load fail.
    std::optional<std::array<uint32_t, 4>> TeaKey;
    // The salt appended before the server-information body is signed (UpdateManager.PostServerInfo).
    std::string ServerInfoSalt;
    // The publisher's user-agreement and privacy-policy pages, linked from the agreement dialog.
    std::string UserAgreementUrl;
    std::string PrivacyPolicyUrl;

    // The settings in force (loaded at start-up; the defaults above until then).
    static BuildSettings& Current();
    // Reads a settings file; false (and one error line) when it is missing or malformed.
    static bool Load(const std::string& path, BuildSettings& out);
    // The same without logging: false with `error` naming the path and the fault.
    static bool Load(const std::string& path, BuildSettings& out, std::string& error);
    // Where the settings file is (see the lookup order above).
    static BuildFileLookup Locate(const std::string& explicitPath = {});
    // Locates and loads into Current(): false with one message naming the paths tried, or the file
    // and its fault. Both binaries start with this.
    static bool LoadForStartUp(const std::string& explicitPath, std::string& error);
    // "LuaMasterKey" text to key words; none unless exactly 64 hex digits.
    static std::optional<std::array<std::uint32_t, 8>> ParseLuaMasterKey(std::string_view hex);
    // "LuaVerifyKey" text to key bytes; none unless exactly 64 hex digits.
    static std::optional<std::array<std::uint8_t, 32>> ParseLuaVerifyKey(std::string_view hex);
    // The keys the shell cannot run without ("AppKey", "PrivateKey", "LuaMasterKey",
    // "LuaVerifyKey") that are missing or empty. A malformed key already fails Load.
    std::vector<std::string> MissingShellKeys() const;
    // The public half of the sample game's development script-signing pair (settings/
    // build_settings.json, settings/lua_signing_key.dev.pem). Its private key ships with the
    // sources, so scripts it verifies prove nothing: a release run refuses to start with it.
    static constexpr std::string_view kDevelopmentLuaVerifyKey =
        "52c96c4959ae9ff99d6b50e08c470567ad913c3a757c53adc80cbdb082d91675";
    // Whether "LuaVerifyKey" is that development key.
    bool UsesDevelopmentVerifyKey() const;
    // The file LoadForStartUp read; empty before.
    static const std::string& LoadedPath();
    // The file the lookup finds, else the source tree's (for tests and tools that only need a path).
    static std::string DefaultPath();
};

}  // namespace GameLogic
