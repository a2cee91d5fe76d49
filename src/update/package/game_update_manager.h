#pragma once
// The installation package check that runs before the resource update: is a newer package
// published, and may the player keep the installed one? On the caller's word it downloads the
// package through the system download service, reports the progress and starts the installer,
// falling back to the browser on the download address whenever the system path fails. A check that
// cannot be completed never blocks the game: it ends as Success.
//
// How the update flow uses it:
//
//   auto& gum = *GameUpdateManager::Instance();
//   gum.BeginUpdate([](bool isFinish, GameUpdateState state, const GameUpdateParam& param) {
//       switch (state) {
//           case GameUpdateState::NeedUpdateApp:        // not finishing: offer the package;
//               // gum.Info() has the versions, UpdateLog, ForceUpdate and HasDownloadUrl().
//               // Accept -> gum.StartDownload(); decline (only when !ForceUpdate) -> go on with
//               // the resource update (the callback stays in place but nothing more comes).
//           case GameUpdateState::DownLoadAPKProgress:  // std::get<ApkProgress>(param): Size,
//               // TotalSize (0 while unknown), LoadSpeed in KB/s; every half second.
//           case GameUpdateState::DownLoadAPKFailed:    // finishing: offer "retry" -> StartDownload()
//           case GameUpdateState::NeedInstallPermission:// finishing: the settings page is open;
//               // when the player is back -> RetryInstall()
//           case GameUpdateState::APKDownloaded:        // finishing: installer (or browser) started
//           case GameUpdateState::Success:              // finishing: no change; resource update next
//       }
//   });
//
// After a finishing state is delivered the callback is dropped: StartDownload / RetryInstall still
// act (download, installer, browser, settings page) but report nothing until the next BeginUpdate.
//
// Thread rule: main thread only. States reach the callback through the main-thread queue (one frame
// later at the earliest, in the order reported); a state reported before a later BeginUpdate never
// reaches that BeginUpdate's callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "base/singleton.h"
#include "engine/routine/routine.h"
#include "update/package/apk_downloader.h"

namespace ResUpdate {
class DownLoadProgress;
}

namespace GameLogic {

enum class GameUpdateState {
    DownLoadGameConfigs = 0,
    DownLoadGameConfigsFailed = 1,  // never reported: a failed check ends as Success
    NeedUpdateApp = 2,
    DownLoadAPKProgress = 3,
    DownLoadAPKFailed = 4,
    NeedInstallPermission = 5,
    APKDownloaded = 6,
    Success = 7,
};

const char* ToString(GameUpdateState state);

struct AppUpdateInfo {
    bool NeedUpdate = false;
    bool ForceUpdate = true;
    std::string LocalPackageVersion;
    std::string RemotePackageVersion;
    int32_t LocalVersionCode = 0;
    int32_t RemoteVersionCode = 0;
    std::string ApkUrl;
    std::string IosUrl;
    std::string UpdateLog;
    std::string DownloadFileName;

    bool HasDownloadUrl() const { return !ApkUrl.empty(); }
    const std::string& TargetUrl() const { return ApkUrl; }
};

// The payload of DownLoadAPKProgress: the download's progress object (the same object for the
// whole download, updated before each report).
using ApkProgress = std::shared_ptr<const ResUpdate::DownLoadProgress>;
using GameUpdateParam = std::variant<std::monostate, ApkProgress>;
using GameUpdateAction = std::function<void(bool isFinish, GameUpdateState state, const GameUpdateParam& param)>;

class GameUpdateManager : public GameCore::ComponentSingleton<GameUpdateManager> {
public:
    static inline const std::string TAG = "[GameUpdate]";
    // Seconds between two polls of the download, and the wait after which an unanswered query ends
    // it (counted over the whole download).
    static constexpr double kPollSeconds = 0.5;
    static constexpr double kQueryTimeoutSeconds = 10;

    GameUpdateManager();
    ~GameUpdateManager() override;

    // Stores the callback and starts the check (an earlier check still running is stopped).
    void BeginUpdate(GameUpdateAction action);
    const AppUpdateInfo& Info() const { return info; }
    // Starts the package download; ignored while one runs.
    void StartDownload();
    // After the player came back from the permission page: installs the downloaded package
    // (without a downloader: StartDownload). Ignored while the download still runs.
    void RetryInstall();

    // The decision rule: version codes first (when both are known), then the version texts.
    static bool NeedUpdate(const AppUpdateInfo& info);
    // The installed package's version code, 0 when it cannot be read.
    virtual int GetLocalVersionCode();
    // A member of the parsed version file in its text form (strings as they are, numbers and
    // booleans as written); absent for a missing or null member.
    static std::optional<std::string> GetStr(const nlohmann::json& table, const std::string& key);
    // A member as a decimal int32; 0 when absent, empty or not an integer.
    static int32_t GetInt(const nlohmann::json& table, const std::string& key);
    // The "forceUpdate" rule: absent or empty gives `whenAbsent`; "1" or "true" in any case gives true.
    static bool ParseForce(const std::optional<std::string>& text, bool whenAbsent);
    void SetUpdateState(bool isFinish, GameUpdateState result, GameUpdateParam param = {});

    bool downloading() const { return downloading_; }
    // The package address the browser fallback could not open ("" while none failed); the
    // address itself was shown to the player by the opener.
    const std::string& unopenedAddress() const { return unopenedAddress_; }
    ApkDownloader* downloader() const { return downloader_.get(); }
    bool hasCallback() const { return static_cast<bool>(gameUpdateAction); }

    void OnDestroy() override;

protected:
    // The download service's side (tests stand in their own).
    virtual std::unique_ptr<ApkDownloader> CreateDownloader();
    // The browser fallback; whether a browser took the address.
    virtual bool OpenInBrowser(const std::string& url);

private:
    engine::Routine CheckAppVersion();
    engine::Routine DownloadApkAndroid();
    // Install and report; the browser takes over when the installer cannot start.
    void InstallAndReport(const char* failedWarning);
    // The browser fallback and its outcome: APKDownloaded either way (the player is sent to the
    // address), with the failure logged and kept for the run's summary.
    void FallBackToBrowser();
    std::string unopenedAddress_;

    GameUpdateAction gameUpdateAction;
    AppUpdateInfo info;
    bool downloading_ = false;
    std::unique_ptr<ApkDownloader> downloader_;
    uint64_t generation_ = 0;
    engine::Coroutine check_;
    engine::Coroutine download_;
};

}  // namespace GameLogic
