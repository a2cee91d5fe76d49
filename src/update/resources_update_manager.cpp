#include "update/resources_update_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "config/config_manager.h"
#include "config/config_text.h"
#include "config/language_manager.h"
#include "config/version.h"
#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/io/file_io.h"
#include "engine/net/web_request.h"
#include "engine/net/web_rules.h"
#include "engine/time/time.h"
#include "update/download/download_progress.h"
#include "update/download/res_update_progress.h"
#include "update/download/resource_download_manager.h"
#include "update/file_to_crc32.h"
#include "update/release_signature.h"
#include "update/file_util.h"
#include "update/resource_manifest.h"
#include "update/staged_update.h"
#include "update/update_configs.h"
#include "util/thread_manager.h"

namespace ResUpdate {

using GameCore::BaseLogger;
using GameLogic::AppConst;
using GameLogic::VersionManager;

namespace {

// The rules' bound for text answers is what the version and configuration parser takes.
static_assert(engine::WebRequestSettings::kDefaultMaxTextBytes == GameLogic::configtext::kMaxJsonFileBytes);

// The engine's clock: the machine's on a running shell, the stepped one under a stepped engine,
// so the overall speed follows the same time as every other timing rule.
double NowSeconds() { return engine::Time::realtimeSinceStartup(); }

// Uses the steady clock, so a change of the system time during an update does not distort the
// logged durations.
long long MillisSince(std::chrono::steady_clock::time_point start) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// Turns an absent value into "" for joining and logging. The difference between absent and empty
// is lost, so decisions that need it test the optional itself.
std::string Or(const std::optional<std::string>& s) { return s.value_or(""); }

// Absent and present-but-blank count as the same here: a key with no value in a version file is as
// good as missing.
bool Empty(const std::optional<std::string>& s) { return !s || s->empty(); }

// Byte counts never wrap: a sum past the int64 range stays at its end.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// The manifest comparison keeps its lookup tables for the whole process.
ResourceManifest& Manifest() {
    // Built on the first call and kept until the process ends, so every manager instance works
    // with the same object.
    static ResourceManifest manifest;
    return manifest;
}

}  // namespace

const char* ToString(ResourcesUpdateState state) {
    // There is no default branch, so compilers can warn when a new state lacks a name. A value
    // outside the enumerators falls through to "?". The results are string literals and need no
    // freeing.
    switch (state) {
        case ResourcesUpdateState::GetGameConfigs: return "GetGameConfigs";
        case ResourcesUpdateState::GetGameConfigsFailed: return "GetGameConfigsFailed";
        case ResourcesUpdateState::DownLoadVersionFiles: return "DownLoadVersionFiles";
        case ResourcesUpdateState::DownLoadVersionFilesFailed: return "DownLoadVersionFilesFailed";
        case ResourcesUpdateState::DownLoadFromNoWifi: return "DownLoadFromNoWifi";
        case ResourcesUpdateState::DownLoadWithWifi: return "DownLoadWithWifi";
        case ResourcesUpdateState::UpdateResourcesProgress: return "UpdateResourcesProgress";
        case ResourcesUpdateState::UpdateResourcesFailed: return "UpdateResourcesFailed";
        case ResourcesUpdateState::Success: return "Success";
        case ResourcesUpdateState::OldPackageNeedChange: return "OldPackageNeedChange";
    }
    return "?";
}

// Shared ownership lets a queued progress state keep the object alive on its own. It is created
// once and then reset in place, never replaced, so progress_ can be used without a null check.
ResourcesUpdateManager::ResourcesUpdateManager() : progress_(std::make_shared<ResUpdateProgress>()) {}
ResourcesUpdateManager::~ResourcesUpdateManager() = default;

void ResourcesUpdateManager::BeginUpdate(std::optional<std::string> localVersion, ResourcesUpdateAction action) {
    ++generation_;
    if (routine_) StopCoroutine(routine_);
    // The states travel through the main-thread queue; its component must be there to drain it.
    GameCore::ThreadManager::Instance();
    localVersion_ = std::move(localVersion);
    resourcsUpdateAction_ = std::move(action);
    downLoadFiles_.clear();
    downLoadOrder_.clear();
    progressInfo_.clear();
    downloadsStarted_ = false;
    awaitingManifest_ = false;
    staged_ = false;
    stagedDeletes_.clear();
    stagedReady_.clear();
    lastState_ = ResourcesUpdateState::GetGameConfigs;
    updateRunning_ = true;
    progress_->SuccessNum = 0;
    progress_->FailedNum = 0;
    progress_->TotalNum = 0;
    progress_->Size = 0;
    progress_->TotalSize = 0;
    progress_->LoadSpeed = 0;
    routine_ = StartCoroutine(GetGameVersion());
}

engine::Routine ResourcesUpdateManager::GetGameVersion() {
    const auto started = std::chrono::steady_clock::now();
    const uint64_t generation = generation_;
    SetResourcesUpdateState(false, ResourcesUpdateState::GetGameConfigs);
    // A switch an earlier run committed is finished before anything else looks at the files.
    if (!RecoverStagedSwitch()) {
        SetResourcesUpdateState(true, ResourcesUpdateState::UpdateResourcesFailed);
        co_return;
    }
    if (!AppConst::isUpdate) {
        UpdateSuccess();
        co_return;
    }
    VersionManager& versions = VersionManager::Instance();
    // The package decides: a package made before staged updates has no such member and keeps
    // updating in place.
    staged_ = versions.GetStreamInfo("stagedUpdate").value_or("") == "1";
    downLoadURL_ = Or(versions.GetVersionInfo("resUrl")) + AppConst::PlatformPath + "/";

    {
        const std::string url = downLoadURL_ + "config.txt";
        BaseLogger::Log("Download_Resouces_Url:" + url);
        auto request = engine::WebRequest::Get(url);
        request->timeout = 10;
        // A text answer: read no further than the rules' bound for those (what its parser takes).
        request->maxResponseBytes = engine::WebRules::Current().maxTextBytes;
        co_await engine::WaitForOperation(request->SendWebRequest());
        // An error page is not a configuration: only a successful answer with a body is used.
        if (request->result() != engine::WebRequestResult::Success || request->text().empty()) {
            BaseLogger::Log("config.txt 下载失败/为空, 跳过 config 步骤继续走 version.txt");
        } else {
            BaseLogger::Log("www.text.config:" + request->text());
            GameLogic::ConfigManager::Instance().SetNetInfo(request->text());
            GameLogic::SLanguageMoreLanguageMgr::Instance().InitData();
        }
    }
    if (generation != generation_) co_return;

    std::optional<GameLogic::Version> server;
    {
        const std::string url = downLoadURL_ + "version.txt";
        BaseLogger::Log("Download_Resouces_Url:" + url);
        auto request = engine::WebRequest::Get(url);
        // A stalled server must not hold the update forever: the same wait as config.txt.
        request->timeout = 10;
        request->maxResponseBytes = engine::WebRules::Current().maxTextBytes;
        co_await engine::WaitForOperation(request->SendWebRequest());
        if (request->result() == engine::WebRequestResult::Success) {
            server.emplace(request->text());
            if (!server->info) server.reset();
            // The server copy carries the bundle key: logged as the version manager logs it.
            else BaseLogger::Log("www.text.version:" + GameLogic::Version::Redacted(request->text()));
        }
    }
    if (generation != generation_) co_return;
    if (!server) {
        SetResourcesUpdateState(true, ResourcesUpdateState::GetGameConfigsFailed);
        co_return;
    }
    // Without a version there is nothing to decide on, and Success would record "" as the
    // resource version: the file is as unusable as one that does not parse.
    if (Empty(server->GetInfo("version"))) {
        BaseLogger::LogError("[ResUpdate] version.txt 缺少 version, 无法决定资源版本");
        SetResourcesUpdateState(true, ResourcesUpdateState::GetGameConfigsFailed);
        co_return;
    }
    const auto serverPackageVersion = server->GetInfo("packageVersion");
    const auto serverSubChannel = server->GetInfo("subChannel");
    const auto serverChannel = server->GetInfo("channel");
    const auto serverUrl = server->GetInfo("serverUrl");

    // Identity and address: a package keeps its own channel, and a development package its own
    // addresses, whatever the shared resource line announces.
    std::string packageAddress = versions.StreamServerUrl();
    if (packageAddress.empty()) packageAddress = Or(versions.GetVersionInfo("serverUrl"));
    const bool localPack = versions.IsLocalPack();
    if (localPack) {
        BaseLogger::LogWarning("[ResUpdate] 本地联调包：保留包内地址，忽略服务器下发 [包内 serverUrl=" + packageAddress +
                               ", 服务器 serverUrl=" + Or(serverUrl) + ", 包内 channel/subChannel=" +
                               Or(versions.GetVersionInfo("channel")) + "/" + Or(versions.GetVersionInfo("subChannel")) + "]");
    } else {
        const auto packageChannel = versions.GetStreamInfo("channel");
        const auto packageSubChannel = versions.GetStreamInfo("subChannel");
        if (Empty(packageChannel) || Empty(packageSubChannel)) {
            versions.SetInfo("subChannel", Or(serverSubChannel));
            versions.SetInfo("channel", Or(serverChannel));
            BaseLogger::LogWarning("[ResUpdate] 包内 channel/subChannel 缺失，用服务器下发值兜底: " + Or(serverChannel) + "/" +
                                   Or(serverSubChannel));
        } else if (packageChannel != serverChannel || packageSubChannel != serverSubChannel) {
            BaseLogger::LogWarning("[ResUpdate] 包身份冲突，保留包内 channel/subChannel=" + *packageChannel + "/" +
                                   *packageSubChannel + "，忽略服务器下发 " + Or(serverChannel) + "/" + Or(serverSubChannel) +
                                   "（资源线共享，覆盖会串区服）");
        }
        if (VersionManager::IsPrivateHost(packageAddress) && !VersionManager::IsPrivateHost(Or(serverUrl))) {
            BaseLogger::LogWarning("[ResUpdate] 包内 serverUrl 是本机/内网地址(" + packageAddress + ")，服务器配置给的是公网(" +
                                   Or(serverUrl) + ")，保留包内值不覆盖");
        } else if (!Empty(serverUrl)) {
            // A version file that names no game server leaves the address in force: blanking it
            // would break the login.
            versions.SetInfo("serverUrl", *serverUrl);
        }
    }
    BaseLogger::Log(std::string("[DIAG-Update] localPack=") + (localPack ? "True" : "False") + " serverUrl 包内=" +
                    packageAddress + " 服务器=" + Or(serverUrl) + " 生效=" + Or(versions.GetVersionInfo("serverUrl")));

    if (!VersionManager::PackageVersionAccepted(serverPackageVersion)) {
        SetResourcesUpdateState(true, ResourcesUpdateState::OldPackageNeedChange);
        co_return;
    }

    const auto v = server->GetInfo("version");
    BaseLogger::Log(util::CsFormat("ResUpdate=====>InitDownLoadURL,Version:{0},loadVersion:{1}", Or(v), Or(localVersion_)));
    const int shape = VersionManager::VersionCompare(v, localVersion_);
    BaseLogger::Log(util::CsFormat("Version Compare result:{0}", shape));
    const int order = VersionManager::CompareVersionValue(v, localVersion_);
    bool download;
    if (order > 0) {
        download = true;
    } else if (order == 0) {
        download = shape != 0;
    } else {
        const bool builtin = versions.CanUseBuiltinRes();
        download = !builtin;
        BaseLogger::LogWarning(util::CsFormat("version:{0} 低于本地 {1}；包内资源可读={2} → {3}", Or(v), Or(localVersion_),
                                              builtin ? "True" : "False",
                                              builtin ? "不下载（用包内资源，防止反向降级）" : "必须下载（没有包内回落）"));
    }
    if (!download && HasUnfinishedMarker()) {
        // An earlier update stopped half way (failed, killed): files of another release may be in
        // force, so the manifest is compared even though the versions agree.
        BaseLogger::LogWarning(util::CsFormat("[ResUpdate] 上次更新未完成, 版本 {0} 仍需比对清单", Or(v)));
        download = true;
    }
    if (!download) {
        BaseLogger::Log(util::CsFormat("version:{0},无需更新，更新完成", Or(v)));
        SetResourcesUpdateState(true, ResourcesUpdateState::Success, Or(localVersion_));
    } else {
        localVersion_ = v;
        DownLoadVersionFiles();
    }
    BaseLogger::Log(util::CsFormat("[DIAG-Update] GetGameVersion 总耗时: {0}ms", MillisSince(started)));
}

void ResourcesUpdateManager::DownLoadVersionFiles() {
    // Partial downloads of an earlier run belong to this update only when that run was applying
    // the same version (its marker says which); any other ".tmp" is a stray.
    const auto previous = ReadUnfinishedMarker();
    resumeEarlierPartials_ = previous && !previous->empty() && *previous == Or(localVersion_);
    // From here on files may change: the marker says so until every selected file is in force.
    WriteUnfinishedMarker(Or(localVersion_));
    SetResourcesUpdateState(false, ResourcesUpdateState::DownLoadVersionFiles);
    awaitingManifest_ = true;
    RequestManifest();
}

void ResourcesUpdateManager::RequestManifest() {
    const uint64_t generation = generation_;
    // The manifest has no size of its own to be checked against: it is bounded by what its reader
    // takes.
    DownloadExpectation manifestBound;
    manifestBound.maxBytes = static_cast<int64_t>(ResourceFiles::kMaxFileBytes);
    ResourceDownloadManager::Instance()->StartDownload(
        UpdateConfigs::FILES, downLoadURL_, "", manifestBound, nullptr,
        [this, generation](const std::string& fileName, bool isSuccess) {
            if (generation == generation_) {
                awaitingManifest_ = false;
                if (isSuccess && GameLogic::BuildSettings::Current().ReleaseVerifyKey) {
                    awaitingSignature_ = true;
                    RequestSignature();
                    return;
                }
                DownLoadVersionFilesFinishCallBack(fileName, isSuccess);
                return;
            }
            // An earlier update's request still held the name, so the queue ignored this update's
            // own: ask again once that one has left the queue (the next frame).
            if (!awaitingManifest_) return;
            engine::Ref<ResourcesUpdateManager> self = engine::Ref<ResourcesUpdateManager>::FromRaw(this);
            GameCore::ThreadManager::QueueOnMainThread([self, current = generation_] {
                ResourcesUpdateManager* manager = self.get();
                if (manager && manager->generation_ == current && manager->awaitingManifest_) manager->RequestManifest();
            });
        });
}

void ResourcesUpdateManager::RequestSignature() {
    const uint64_t generation = generation_;
    DownloadExpectation bound;
    bound.maxBytes = 4096;
    ResourceDownloadManager::Instance()->StartDownload(
        ReleaseSignature::kSignatureFile, downLoadURL_, "", bound, nullptr,
        [this, generation](const std::string&, bool isSuccess) {
            if (generation == generation_) {
                awaitingSignature_ = false;
                const bool accepted = AcceptSignedManifest(isSuccess);
                if (accepted) DownLoadVersionFilesFinishCallBack(UpdateConfigs::FILES, true);
                else SetResourcesUpdateState(true, ResourcesUpdateState::DownLoadVersionFilesFailed);
                return;
            }
            if (!awaitingSignature_) return;
            engine::Ref<ResourcesUpdateManager> self = engine::Ref<ResourcesUpdateManager>::FromRaw(this);
            GameCore::ThreadManager::QueueOnMainThread([self, current = generation_] {
                ResourcesUpdateManager* manager = self.get();
                if (manager && manager->generation_ == current && manager->awaitingSignature_) manager->RequestSignature();
            });
        });
}

bool ResourcesUpdateManager::AcceptSignedManifest(bool signatureArrived) {
    const auto& key = GameLogic::BuildSettings::Current().ReleaseVerifyKey;
    if (!key) return true;
    const std::string manifestPath = UpdateConfigs::PersistentDataPath + UpdateConfigs::FILES;
    const std::string signaturePath = UpdateConfigs::PersistentDataPath + ReleaseSignature::kSignatureFile;
    std::string error;
    bool ok = false;
    if (!signatureArrived) error = std::string("no ") + ReleaseSignature::kSignatureFile + " on the server (an unsigned release)";
    else ok = ReleaseSignature::CheckFiles(*key, manifestPath, signaturePath, error);
    if (ok) return true;
    // Nothing the refused manifest names is downloaded or deleted: the files in force stay.
    BaseLogger::LogError("[ResUpdate] release refused: " + error + "; the files in force are kept");
    FileUtil::DeleteFile(manifestPath);
    FileUtil::DeleteFile(signaturePath);
    return false;
}

void ResourcesUpdateManager::DownLoadVersionFilesFinishCallBack(const std::string& fileName, bool isSuccess) {
    BaseLogger::Log(util::CsFormat("ResUpdate=====>DownLoadVersionFilesFinishCallBack,FileName:{0},IsSuccess:{1}", fileName,
                                   isSuccess ? "True" : "False"));
    BaseLogger::Log("[DIAG-Update] === 进入 CalculateDownLoadFiles ===");
    // A failed transfer is reported as not finishing, so the receiver stays installed. A manifest
    // that arrives but cannot be read is reported as finishing in CalculateDownLoadFiles, which
    // drops the receiver.
    if (isSuccess) CalculateDownLoadFiles();
    else SetResourcesUpdateState(false, ResourcesUpdateState::DownLoadVersionFilesFailed);
}

void ResourcesUpdateManager::CalculateDownLoadFiles() {
    const std::string& root = UpdateConfigs::PersistentDataPath;
    if (staged_ && !resumeEarlierPartials_) {
        // What a killed run of another version staged is of no use to this one.
        std::string message;
        if (StagedUpdate::Recover(root, false, message) != StagedUpdate::Recovery::None)
            BaseLogger::LogWarning("[ResUpdate] " + message);
    }
    stagedDeletes_.clear();
    stagedReady_.clear();
    // A staged update deletes nothing in force before its switch.
    Manifest().DeferDeletes(staged_ ? &stagedDeletes_ : nullptr);
    auto plan = Manifest().CalculateDownLoadFiles();
    Manifest().DeferDeletes(nullptr);
    if (!plan.newFilesRead) {
        SweepStrayTemporaries({});
        SetResourcesUpdateState(true, ResourcesUpdateState::DownLoadVersionFilesFailed);
        return;
    }
    downLoadFiles_.clear();
    downLoadOrder_.clear();
    resumable_.clear();
    for (auto& [name, file] : plan.downLoadFiles) {
        if (staged_ && StagedCopyReady(file)) {
            // Staged and checked by an earlier run of this version: only the switch is left.
            stagedReady_.push_back(name);
            plan.totalSize -= std::min(plan.totalSize, file.size);
            continue;
        }
        downLoadOrder_.push_back(name);
        // A partial is only continued when the entry gives the size it must end at.
        if (resumeEarlierPartials_ && file.size > 0) resumable_.insert((staged_ ? StagedUpdate::kDir : std::string()) + name);
        downLoadFiles_.emplace(name, std::move(file));
    }
    // What an earlier run of this version left half way of a file still to download is continued;
    // every other ".tmp" goes.
    SweepStrayTemporaries(resumable_);
    if (!stagedReady_.empty())
        BaseLogger::Log("[ResUpdate] " + std::to_string(stagedReady_.size()) + " files already staged and checked");
    progress_->TotalSize = plan.totalSize;
    progress_->TotalNum = static_cast<int>(downLoadFiles_.size());
    BeginDownLoad(false);
}

// Answers only whether the download may go ahead without asking about mobile data. Any
// reachability other than the carrier network gives true, including no connection at all.
bool ResourcesUpdateManager::IsNetWorkReachable(bool allowDownLoadFromNoWifi) {
    return allowDownLoadFromNoWifi ||
           engine::Application::internetReachability() != engine::NetworkReachability::ReachableViaCarrierDataNetwork;
}

void ResourcesUpdateManager::BeginDownLoad(bool allowDownLoadFromNoWifi) {
    if (downLoadFiles_.empty()) {
        FinishInstalled();
        return;
    }
    const uint64_t generation = generation_;
    DownloadOffer offer;
    offer.totalSize = progress_->TotalSize;
    offer.startAction = [this, generation] {
        if (generation == generation_) StartFileDownloads();
    };
    SetResourcesUpdateState(false,
                            IsNetWorkReachable(allowDownLoadFromNoWifi) ? ResourcesUpdateState::DownLoadWithWifi
                                                                        : ResourcesUpdateState::DownLoadFromNoWifi,
                            std::move(offer));
}

void ResourcesUpdateManager::StartFileDownloads() {
    startTime_ = NowSeconds();
    progressInfo_.clear();
    progress_->Size = 0;
    downloadsStarted_ = true;
    // A name an earlier update is still fetching is not queued again: its transfer is taken over
    // (the callbacks below serve whichever update has started its downloads; the CRC check at the
    // end judges the bytes against this update's manifest).
    auto* queue = ResourceDownloadManager::Instance();
    queue->Reserve(downLoadOrder_.size());
    for (const auto& name : downLoadOrder_) {
        // Each file is checked against its manifest entry as it arrives and only put in force when
        // whole (an entry without a size is checked by its CRC alone).
        const ResourceFile& entry = downLoadFiles_.at(name);
        DownloadExpectation expect;
        expect.size = entry.size > 0 ? entry.size : -1;
        expect.crc = entry.crc;
        if (GameLogic::BuildSettings::Current().ReleaseVerifyKey) expect.sha256 = entry.sha256;
        expect.resume = resumable_.count((staged_ ? StagedUpdate::kDir : std::string()) + name) != 0;
        queue->StartDownload(
            name, downLoadURL_, staged_ ? StagedUpdate::kDir : std::string(), expect,
            [this](const std::string& fileName, const DownLoadProgress& p) {
                if (downloadsStarted_) OnDownLoadFileProgress(fileName, p);
            },
            [this](const std::string& fileName, bool ok) {
                if (downloadsStarted_) OnDownLoadFileFinish(fileName, ok);
            });
    }
}

void ResourcesUpdateManager::OnDownLoadFileProgress(const std::string& fileName, const DownLoadProgress& p) {
    if (!downLoadFiles_.count(fileName)) return;  // not of this update's set, or finished
    // The sum is kept as it goes: each report changes it by the file's own difference.
    int64_t& stored = progressInfo_[fileName];
    progress_->Size = SaturatingAdd(progress_->Size - stored, p.Size);
    stored = p.Size;
    const double s = NowSeconds() - startTime_;
    if (s > 0.0001) progress_->LoadSpeed = static_cast<float>(static_cast<double>(progress_->Size / 1024) / s);
    SetResourcesUpdateState(false, ResourcesUpdateState::UpdateResourcesProgress,
                            std::shared_ptr<const ResUpdateProgress>(progress_));
}

void ResourcesUpdateManager::OnDownLoadFileFinish(const std::string& fileName, bool result) {
    auto it = downLoadFiles_.find(fileName);
    if (it == downLoadFiles_.end()) return;  // not of this update's set
    if (result) {
        // The manifest names each file's CRC: a body that differs (a proxy's error page, a file
        // changed on the server mid-release) is a failed file, never a success.
        // Checked in full: the comparison's size limit would turn every large bundle into a
        // mismatch, and the update could then never succeed.
        const auto path = (staged_ ? StagedUpdate::Dir(UpdateConfigs::PersistentDataPath) : UpdateConfigs::PersistentDataPath) + fileName;
        uint32_t value = 0;
        uint64_t size = 0;
        std::string error;
        const std::string crc = FileToCRC32::FileCrc32Unlimited(path, value, size, error) ? std::to_string(value)
                                                                                          : FileToCRC32::kNoCrc;
        if (crc != it->second.crc) {
            BaseLogger::LogError("[ResUpdate] CRC 不一致: " + fileName + " 期望=" + it->second.crc + " 实际=" + crc);
            result = false;
        }
    }
    downLoadFiles_.erase(it);
    if (result) ++progress_->SuccessNum;
    else ++progress_->FailedNum;
    if (progress_->SuccessNum + progress_->FailedNum >= progress_->TotalNum) {
        if (progress_->FailedNum == 0) {
            FinishInstalled();
        } else {
            BaseLogger::LogError("load fail===============" + fileName);
            SetResourcesUpdateState(true, ResourcesUpdateState::UpdateResourcesFailed);
        }
    }
}

bool ResourcesUpdateManager::StagedCopyReady(const ResourceFile& entry) const {
    if (entry.size <= 0) return false;
    const std::string path = StagedUpdate::Dir(UpdateConfigs::PersistentDataPath) + entry.fileName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != entry.size) return false;
    uint32_t value = 0;
    uint64_t size = 0;
    std::string error;
    if (!FileToCRC32::FileCrc32Unlimited(path, value, size, error) || std::to_string(value) != entry.crc) return false;
    if (GameLogic::BuildSettings::Current().ReleaseVerifyKey && !entry.sha256.empty()) {
        const auto sha = ReleaseSignature::FileSha256(path, error);
        if (!sha || *sha != entry.sha256) return false;
    }
    return true;
}

bool ResourcesUpdateManager::RecoverStagedSwitch() {
    std::string message;
    switch (StagedUpdate::Recover(UpdateConfigs::PersistentDataPath, true, message)) {
        case StagedUpdate::Recovery::None: return true;
        case StagedUpdate::Recovery::Finished: BaseLogger::Log("[ResUpdate] " + message); return true;
        case StagedUpdate::Recovery::Discarded: BaseLogger::LogWarning("[ResUpdate] " + message); return true;
        case StagedUpdate::Recovery::Damaged: BaseLogger::LogError("[ResUpdate] " + message); return true;
        case StagedUpdate::Recovery::Failed: BaseLogger::LogError("[ResUpdate] " + message); return false;
    }
    return true;
}

bool ResourcesUpdateManager::SwitchStaged() {
    StagedJournal journal;
    journal.version = Or(localVersion_);
    journal.moves = stagedReady_;
    journal.moves.insert(journal.moves.end(), downLoadOrder_.begin(), downLoadOrder_.end());
    journal.deletes = stagedDeletes_;
    std::string error;
    if (journal.moves.empty() && journal.deletes.empty()) {
        // Nothing to switch: whatever an earlier run staged is not of this release.
        if (!StagedUpdate::RemoveDir(UpdateConfigs::PersistentDataPath, error))
            BaseLogger::LogWarning("[ResUpdate] staging folder not removed: " + error);
        return true;
    }
    if (!StagedUpdate::Switch(UpdateConfigs::PersistentDataPath, journal, error)) {
        BaseLogger::LogError("[ResUpdate] staged update " + journal.version + " not switched in: " + error);
        return false;
    }
    BaseLogger::Log("[ResUpdate] staged update " + journal.version + " switched in: " + std::to_string(journal.moves.size()) +
                    " files moved in, " + std::to_string(journal.deletes.size()) + " deleted");
    return true;
}

void ResourcesUpdateManager::FinishInstalled() {
    // Every file is staged and checked: the journaled switch puts them in force together.
    if (staged_ && !SwitchStaged()) {
        SetResourcesUpdateState(true, ResourcesUpdateState::UpdateResourcesFailed);
        return;
    }
    // The release number is stored before the update counts as done: a later manifest with a
    // lower one is refused from now on.
    if (const auto& release = Manifest().newRelease(); release && GameLogic::BuildSettings::Current().ReleaseVerifyKey) {
        std::string error;
        const auto highest = ReleaseSignature::ReadHighestRelease(UpdateConfigs::PersistentDataPath, error);
        if (!highest || (release->number > *highest &&
                         !ReleaseSignature::WriteHighestRelease(UpdateConfigs::PersistentDataPath, release->number, error))) {
            BaseLogger::LogError("[ResUpdate] cannot store release number " + std::to_string(release->number) + ": " + error);
            SetResourcesUpdateState(true, ResourcesUpdateState::UpdateResourcesFailed);
            return;
        }
        BaseLogger::Log("[ResUpdate] release " + std::to_string(release->number) + " (" + release->version + ", " +
                        release->time + ") applied");
    }
    RemoveUnfinishedMarker();
    UpdateSuccess();
}

bool ResourcesUpdateManager::HasUnfinishedMarker() {
    if (UpdateConfigs::PersistentDataPath.empty()) return false;
    struct stat st {};
    return ::lstat((UpdateConfigs::PersistentDataPath + UpdateConfigs::UNFINISHED_MARKER).c_str(), &st) == 0;
}

void ResourcesUpdateManager::WriteUnfinishedMarker(const std::string& version) {
    if (UpdateConfigs::PersistentDataPath.empty()) return;
    std::string error;
    if (!engine::io::WriteFileAtomic(UpdateConfigs::PersistentDataPath + UpdateConfigs::UNFINISHED_MARKER, version + "\n", error))
        BaseLogger::LogError("[ResUpdate] 无法写入更新未完成标记: " + error);
}

void ResourcesUpdateManager::RemoveUnfinishedMarker() {
    if (UpdateConfigs::PersistentDataPath.empty()) return;
    const std::string path = UpdateConfigs::PersistentDataPath + UpdateConfigs::UNFINISHED_MARKER;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        BaseLogger::LogError("[ResUpdate] 无法删除更新未完成标记: " + path + ": " + std::strerror(errno));
}

void ResourcesUpdateManager::SweepStrayTemporaries(const std::unordered_set<std::string>& keep) {
    const std::string& root = UpdateConfigs::PersistentDataPath;
    if (root.empty()) return;
    auto* queue = ResourceDownloadManager::Instance();
    std::vector<bool> plain;
    const auto paths = FileUtil::GetAllFiles(root, plain);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!path.ends_with(UpdateConfigs::TMP_SUFFIX) || !path.starts_with(root)) continue;
        const std::string name = path.substr(root.size(), path.size() - root.size() - UpdateConfigs::TMP_SUFFIX.size());
        // A transfer still writes it (a staged one under its name without the folder).
        if (queue && (queue->IsQueued(name) || (name.starts_with(StagedUpdate::kDir) &&
                                                queue->IsQueued(name.substr(StagedUpdate::kDir.size())))))
            continue;
        if (plain[i] && keep.count(name)) {
            BaseLogger::Log("[ResUpdate] 续传上次未完成的下载: " + name + " (" + std::to_string(FileUtil::GetFileBytesSize(path)) +
                            " bytes)");
            continue;
        }
        if (FileUtil::DeleteFile(path)) BaseLogger::Log("[ResUpdate] 清理残留临时文件: " + path);
    }
}

std::optional<std::string> ResourcesUpdateManager::ReadUnfinishedMarker() {
    if (UpdateConfigs::PersistentDataPath.empty()) return std::nullopt;
    const std::string path = UpdateConfigs::PersistentDataPath + UpdateConfigs::UNFINISHED_MARKER;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // A version and a line break: anything larger or other than a plain file names no version.
    if (!S_ISREG(st.st_mode)) return std::string();
    auto read = engine::io::ReadFile(path, 4096);
    std::string text = read ? read.data : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void ResourcesUpdateManager::UpdateSuccess() {
    // localVersion_ is the server's version if a download was decided on, otherwise the one passed
    // to BeginUpdate.
    SetResourcesUpdateState(true, ResourcesUpdateState::Success, Or(localVersion_));
}

void ResourcesUpdateManager::SetResourcesUpdateState(bool isFinish, ResourcesUpdateState state, ResourcesUpdateParam param) {
    lastState_ = state;
    updateRunning_ = !isFinish;
    engine::Ref<ResourcesUpdateManager> self = engine::Ref<ResourcesUpdateManager>::FromRaw(this);
    // A state of an earlier update never reaches the receiver of a later one.
    const uint64_t generation = generation_;
    GameCore::ThreadManager::QueueOnMainThread([self, generation, isFinish, state, param = std::move(param)] {
        ResourcesUpdateManager* manager = self.get();
        if (!manager || manager->generation_ != generation || !manager->resourcsUpdateAction_) return;
        // Dropped before the call: a receiver that retries at once installs its new callback.
        ResourcesUpdateAction action = manager->resourcsUpdateAction_;
        if (isFinish) manager->resourcsUpdateAction_ = nullptr;
        action(isFinish, state, param);
    });
}

std::optional<std::string> ResourcesUpdateManager::GetServerFileCrc(const std::string& fileName) {
    // Absent for an empty or unknown name, and for every name until a new manifest has been read
    // in this process.
    return Manifest().GetServerFileCrc(fileName);
}

std::optional<std::string> ResourcesUpdateManager::GetPersistentFileCrc(const std::string& fileName) {
    // Answers from the last scan of the data directory, made before the downloads. Files fetched
    // or deleted since then still show their earlier state here.
    return Manifest().GetPersistentFileCrc(fileName);
}

}  // namespace ResUpdate
