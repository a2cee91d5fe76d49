#pragma once
// One resource hot update from start to end: the server's config.txt and version.txt, identity and
// address reconciliation, the version decision, the manifest download, the comparison that selects
// what to fetch, permission, the file downloads and their progress. Every step is reported as a
// state; the manager never shows anything and never retries on its own (a retry is a new
// BeginUpdate).
//
// Thread rule: main thread only. States reach the callback through the main-thread queue, one
// per-frame drain after they were reported at the earliest, in the order reported.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/singleton.h"
#include "engine/routine/routine.h"
#include "update/resource_file.h"

namespace ResUpdate {

class ResUpdateProgress;
class DownLoadProgress;

enum class ResourcesUpdateState {
    GetGameConfigs = 0,
    GetGameConfigsFailed = 1,
    DownLoadVersionFiles = 2,
    DownLoadVersionFilesFailed = 3,
    DownLoadFromNoWifi = 4,
    DownLoadWithWifi = 5,
    UpdateResourcesProgress = 6,
    UpdateResourcesFailed = 7,
    Success = 8,
    OldPackageNeedChange = 9,
};

const char* ToString(ResourcesUpdateState state);

// The payload of DownLoadFromNoWifi / DownLoadWithWifi: the bytes to fetch and the action that
// starts the downloads once the receiver agrees.
struct DownloadOffer {
    int64_t totalSize = 0;
    std::function<void()> startAction;
};

// none | Success: the version to record | the update's progress object | a download offer.
using ResourcesUpdateParam =
    std::variant<std::monostate, std::string, std::shared_ptr<const ResUpdateProgress>, DownloadOffer>;

using ResourcesUpdateAction = std::function<void(bool isFinish, ResourcesUpdateState state, const ResourcesUpdateParam& param)>;

class ResourcesUpdateManager : public GameCore::ComponentSingleton<ResourcesUpdateManager> {
public:
    ResourcesUpdateManager();
    ~ResourcesUpdateManager() override;

    void BeginUpdate(std::optional<std::string> localVersion, ResourcesUpdateAction resourcsUpdateAction);
    void BeginDownLoad(bool allowDownLoadFromNoWifi);
    void OnDownLoadFileProgress(const std::string& fileName, const DownLoadProgress& downLoadProgress);
    void OnDownLoadFileFinish(const std::string& fileName, bool result);
    void DownLoadVersionFiles();
    void DownLoadVersionFilesFinishCallBack(const std::string& fileName, bool isSuccess);
    void UpdateSuccess();
    static bool IsNetWorkReachable(bool allowDownLoadFromNoWifi);
    void SetResourcesUpdateState(bool isFinish, ResourcesUpdateState state, ResourcesUpdateParam param = {});

    // Runs the comparison of the three manifests; reports the unreadable-manifest state or hands the
    // selection to BeginDownLoad(false).
    void CalculateDownLoadFiles();

    // The lookup tables the comparison fills (CRC text by file name); nothing for an empty or
    // unrecorded name.
    static std::optional<std::string> GetServerFileCrc(const std::string& fileName);
    static std::optional<std::string> GetPersistentFileCrc(const std::string& fileName);

    const std::shared_ptr<ResUpdateProgress>& progress() const { return progress_; }
    const std::optional<std::string>& localVersion() const { return localVersion_; }
    const std::string& downLoadURL() const { return downLoadURL_; }
    size_t pendingDownloads() const { return downLoadFiles_.size(); }
    // The state last reported for the current update (GetGameConfigs before the first); with
    // updateRunning() false once a finishing state was reported. For the run's summary.
    ResourcesUpdateState lastState() const { return lastState_; }
    bool updateRunning() const { return updateRunning_; }

    // Whether the unfinished-update marker is in the writable directory.
    static bool HasUnfinishedMarker();

private:
    engine::Routine GetGameVersion();
    // Every selected file is in force (staged: switched in): the marker goes, then Success.
    void FinishInstalled();
    // Staged updates (update/staged_update.h): the journaled switch of this update; finishing a
    // switch an earlier run committed (false when it cannot be finished); whether an entry's
    // staged copy is already whole and checked.
    bool SwitchStaged();
    static bool RecoverStagedSwitch();
    bool StagedCopyReady(const ResourceFile& entry) const;
    static void WriteUnfinishedMarker(const std::string& version);
    static void RemoveUnfinishedMarker();
    // Removes ".tmp" files below the writable directory that no queued download is writing, except
    // the plain files of the names in `keep` (partials this update continues).
    static void SweepStrayTemporaries(const std::unordered_set<std::string>& keep);
    // The version the unfinished-update marker names; absent without a marker.
    static std::optional<std::string> ReadUnfinishedMarker();
    void StartFileDownloads();
    void RequestManifest();
    // With a "ReleaseVerifyKey": fetches files.resbk.sig after the manifest, then checks it.
    void RequestSignature();
    // Whether the downloaded manifest may be read: always without a release key; with one, only
    // when its signature verifies (otherwise both downloads are deleted and the error logged).
    bool AcceptSignedManifest(bool signatureArrived);

    ResourcesUpdateAction resourcsUpdateAction_;
    // File name -> manifest entry, with the order of the manifest kept beside it.
    std::unordered_map<std::string, ResourceFile> downLoadFiles_;
    std::vector<std::string> downLoadOrder_;
    std::unordered_map<std::string, int64_t> progressInfo_;
    std::shared_ptr<ResUpdateProgress> progress_;
    std::string downLoadURL_;
    std::optional<std::string> localVersion_;
    double startTime_ = 0;
    // Bumped by every BeginUpdate: states and the manifest callback of an earlier update are
    // ignored (its file transfers still in the queue serve the update that has started its own).
    uint64_t generation_ = 0;
    // The current update has queued its file downloads / is waiting for its manifest.
    bool downloadsStarted_ = false;
    bool awaitingManifest_ = false;
    bool awaitingSignature_ = false;
    // The marker of an earlier run named the version this update applies: its partial downloads
    // of files still to fetch are continued (resumable_ holds their names).
    bool resumeEarlierPartials_ = false;
    std::unordered_set<std::string> resumable_;
    // The package asks for staged updates ("stagedUpdate": "1" in its version.txt): files are
    // fetched into the staging folder and switched in at the end; the comparison's deletions wait
    // for the switch (stagedDeletes_); stagedReady_ are entries an earlier run already staged.
    bool staged_ = false;
    std::vector<std::string> stagedDeletes_;
    std::vector<std::string> stagedReady_;
    engine::Coroutine routine_;
    ResourcesUpdateState lastState_ = ResourcesUpdateState::GetGameConfigs;
    bool updateRunning_ = false;
};

}  // namespace ResUpdate
