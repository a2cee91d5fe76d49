#pragma once
// Which version file is in force: the package copy or the copy cached by earlier updates. A newer
// package wins over an older cache (and throws the downloaded bundles away when its own bundles are
// readable), a newer cache wins over the package, and a development package pointing at a private
// network always runs on its own addresses. Then the tester's override, the path resolver's version
// and a log of the addresses in use. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/singleton.h"
#include "config/version.h"
#include "engine/routine/routine.h"

namespace GameLogic {

class VersionManager : public GameCore::Singleton<VersionManager> {
public:
    virtual ~VersionManager() = default;

    static inline const std::string VersionsFile = "version";
    // The package manifest "files.resbk" carries no bundle header: the release tools write it so
    // and the update's manifest readers open it so.
    static constexpr uint64_t kManifestHeaderLength = 0;
    static std::string VersionsFilePath();        // the cache copy
    static std::string VersionsStreamFilePath();  // the package copy

    // The start-up reconciliation (resumable; ends one frame after the last step).
    virtual engine::Routine Initialize();
    void InitVersions() {}

    std::optional<std::string> GetVersionInfo(const std::string& key) const;
    std::optional<std::string> GetLocalVersion() const { return GetVersionInfo("version"); }
    void SetInfo(const std::string& key, const std::string& value);
    // Called when the resource update succeeded.
    void SaveVersion(const std::string& version);
    void SaveToFiles(Version* version, bool force);

    std::optional<std::string> GetStreamInfo(const std::string& key) const;
    // The package's own version file (none before Initialize read it).
    const Version* StreamVersionInfo() const { return _streamVersionInfo.get(); }
    std::optional<std::string> StreamVersion() const;
    const std::string& StreamServerUrl() const { return _streamServerUrl; }
    const std::string& StreamResUrl() const { return _streamResUrl; }
    bool IsLocalPack() const;
    // Whether the package's own manifest bundle opens; probed once per process.
    bool CanUseBuiltinRes();
    virtual bool ProbeBuiltinRes();
    void PurgeHotfixCache(const std::string& reason);
    void LogEndpoints(const std::string& source);

    static bool IsPrivateHost(const std::optional<std::string>& url);
    static int VersionCompare(const std::optional<std::string>& ver1, const std::optional<std::string>& ver2);
    static int CompareVersionValue(const std::optional<std::string>& ver1, const std::optional<std::string>& ver2);
    static bool CheckPackageVersionSame(const std::optional<std::string>& checkVersion);
    // The resource update's package rule: the same package version, or the one of an optional
    // package offer the player declined in this session (the server lets the installed package on).
    static bool PackageVersionAccepted(const std::optional<std::string>& checkVersion);
    void AcceptDeclinedPackageVersion(const std::string& version) { _declinedPackageVersion = version; }

    std::string GetEnvOverride() const;
    bool SetEnvOverride(const std::optional<std::string>& resUrl, const std::optional<std::string>& serverUrl);
    bool ClearEnvOverride();

    std::shared_ptr<Version> VersionInfo;

private:
    std::optional<std::string> _declinedPackageVersion;
    // After a reload for a newer package: the cache file gets the record in force when its version
    // is another.
    void StoreReloadedVersion(const std::string& cachePath, const std::string& cacheVersion);

    std::string _streamVersion;
    std::string _streamServerUrl;
    std::string _streamResUrl;
    std::shared_ptr<Version> _streamVersionInfo;
    // The members the override replaced in VersionInfo, with the values the record would hold
    // without it (absent: no such member); SetInfo updates these, write-backs store these.
    std::map<std::string, std::optional<std::string>> _beneathOverride;
    bool _probedBuiltin = false;
    bool _canUseBuiltin = false;
};

}  // namespace GameLogic
