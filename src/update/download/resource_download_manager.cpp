#include "update/download/resource_download_manager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "base/log/base_logger.h"
#include "res/path/path_helper.h"
#include "update/update_configs.h"

namespace ResUpdate {

using GameCore::BaseLogger;

namespace {

const char* ReachabilityName(engine::NetworkReachability r) {
    switch (r) {
        case engine::NetworkReachability::NotReachable: return "NotReachable";
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    return "NotReachable";
}

// A caller's callback that throws must not leave the queue half updated.
template <class Fn>
void Guarded(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& ex) {
        BaseLogger::LogError(std::string("[ResUpdate] ") + what + " callback failed: " + ex.what());
    } catch (...) {
        BaseLogger::LogError(std::string("[ResUpdate] ") + what + " callback failed");
    }
}

// Limits what a long name adds to the log: 250 bytes become the first 200 plus "...".
std::string ForLog(const std::string& name) {
    constexpr size_t kMax = 200;
    return name.size() <= kMax ? name : name.substr(0, kMax) + "...";
}

}  // namespace

ResourceDownloadManager::ResourceDownloadManager()
    : downloadRequestPool_(
          // The receive buffer is taken when the response arrives and the progress object at the
          // first report (ThreadDownloader), so a long queue of waiting requests holds neither.
          {}, [](const std::shared_ptr<ThreadDownloader>& d) { d->Reset(); }),
      curNetworkStatus_(engine::Application::internetReachability()),
      worker_(std::make_shared<DownloadTransferWorker>()),
      feed_(std::make_shared<DownloadFeed>()) {}

ResourceDownloadManager::~ResourceDownloadManager() { Shutdown(); }

void ResourceDownloadManager::OnDestroy() { Shutdown(); }

void ResourceDownloadManager::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Nothing new starts; the worker aborts whatever still runs. Nothing is reported after this.
    if (feed_) feed_->Stop();
    if (worker_) worker_->Stop();
}

void ResourceDownloadManager::StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory,
                                            ProgressAction progressAction, FinishAction finishAction, const std::string& postContent) {
    Enqueue(file, url, saveDirectory, DownLoadType::NewFile, 0, {}, std::move(progressAction), std::move(finishAction), postContent);
}

void ResourceDownloadManager::StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory,
                                            const DownloadExpectation& expect, ProgressAction progressAction,
                                            FinishAction finishAction) {
    if (expect.resume)
        Enqueue(file, url, saveDirectory, DownLoadType::CacheResumeFile, expect.size > 0 ? expect.size : 0, expect,
                std::move(progressAction), std::move(finishAction), "");
    else
        Enqueue(file, url, saveDirectory, DownLoadType::NewFile, 0, expect, std::move(progressAction), std::move(finishAction), "");
}

void ResourceDownloadManager::StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory,
                                            int64_t size, const std::string& crc, ProgressAction progressAction,
                                            FinishAction finishAction, const std::string& postContent) {
    DownloadExpectation expect;
    expect.size = size > 0 ? size : -1;  // 0: no size given
    expect.crc = crc;
    Enqueue(file, url, saveDirectory, DownLoadType::CacheResumeFile, size, expect, std::move(progressAction),
            std::move(finishAction), postContent);
}

bool ResourceDownloadManager::IsQueued(const std::string& file) const { return queuedNames_.count(file) != 0; }

void ResourceDownloadManager::Enqueue(const std::string& file, const std::string& url, const std::string& saveDirectory,
                                      DownLoadType type, int64_t size, const DownloadExpectation& expect,
                                      ProgressAction progressAction, FinishAction finishAction, const std::string& postContent) {
    // One probe both checks and claims the name.
    if (!queuedNames_.insert(file).second) return;
    if (auto it = finishedRequest.find(file); it != finishedRequest.end()) {
        finishedRequest.erase(it);
        if (BaseLogger::isDebug) BaseLogger::LogFormat("Re download file: {0}.", {file});
    }
    auto d = downloadRequestPool_.Get();
    d->url = url;
    d->fileName = file;
    d->downLoadType = type;
    d->postContent = postContent;
    if (!rules_) rules_ = std::make_shared<const engine::WebRules>(engine::WebRules::Current());
    d->rules = rules_;
    d->progressAction = std::move(progressAction);
    d->finishAction = std::move(finishAction);
    if (type == DownLoadType::CacheResumeFile) d->fileSize = size;
    d->expectedSize = expect.size;
    d->maxBytes = expect.maxBytes;
    d->fileCRC = expect.crc;
    d->fileSha256 = expect.sha256;
    std::optional<std::string> savePath;
    if (!UpdateConfigs::PersistentDataPath.empty() && size >= 0) savePath = CheckedSavePath(saveDirectory + file);
    d->SetQueued();
    if (!savePath) {
        BaseLogger::LogWarning("[ResUpdate] Refused download file name: " + ForLog(saveDirectory + file));
        d->FinishRefused("invalid file name");
        refusedRequests_.push_back(std::move(d));
        return;
    }
    d->savePath = *savePath;
    downloadRequestList_.push_back(std::move(d));
}

std::optional<std::string> ResourceDownloadManager::CheckedSavePath(const std::string& relative) {
    const std::string& root = UpdateConfigs::PersistentDataPath;
    if (!ResMgr::PathHelper::IsSafeKey(relative)) return std::nullopt;
    if (checkedRoot_ != root) {
        checkedParents_.clear();
        checkedRoot_ = root;
    }
    const size_t slash = relative.rfind('/');
    const std::string_view parent = slash == std::string::npos ? std::string_view{} : std::string_view(relative).substr(0, slash);
    auto it = checkedParents_.find(parent);
    if (it == checkedParents_.end()) {
        ParentDir dir;
        dir.inside = parent.empty() || ResMgr::PathHelper::JoinChecked(root, std::string(parent)).has_value();
        if (dir.inside) ListParent(root + std::string(parent), dir);
        it = checkedParents_.emplace(std::string(parent), std::move(dir)).first;
    }
    const ParentDir& dir = it->second;
    if (!dir.inside) return std::nullopt;
    std::string full = root + relative;
    // A link at the name itself gets the whole check (it may point out of the root). The parent's
    // listing of this frame says where one may be: nowhere when the directory did not exist.
    if (!dir.exists) return full;
    const std::string_view leaf = slash == std::string::npos ? std::string_view(relative) : std::string_view(relative).substr(slash + 1);
    if (!dir.everyName && dir.maybeLinks.find(leaf) == dir.maybeLinks.end()) return full;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ResMgr::PathHelper::JoinChecked(root, relative);
    return full;
}

void ResourceDownloadManager::ListParent(const std::string& path, ParentDir& dir) {
    DIR* stream = ::opendir(path.empty() ? "." : path.c_str());
    if (!stream) {
        // Missing (the common case of a first update) or unreadable: an unreadable one is looked
        // at name by name.
        dir.exists = errno != ENOENT && errno != ENOTDIR;
        dir.everyName = dir.exists;
        return;
    }
    dir.exists = true;
    while (dirent* e = ::readdir(stream)) {
        // Only entries that are or may be links (no type given) are remembered.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) dir.maybeLinks.emplace(e->d_name);
    }
    ::closedir(stream);
}

// False covers a failed file, one still queued and one never requested alike.
bool ResourceDownloadManager::IsDownloadSuccess(const std::string& file) const {
    auto it = finishedRequest.find(file);
    return it != finishedRequest.end() && it->second;
}

bool ResourceDownloadManager::IsNetworkReachable() const {
    return curNetworkStatus_ == engine::NetworkReachability::ReachableViaLocalAreaNetwork ||
           (curNetworkStatus_ == engine::NetworkReachability::ReachableViaCarrierDataNetwork && allowDowloadFromWWAN);
}

void ResourceDownloadManager::Update() {
    if (shutDown_) return;
    // Directories and the web rules are looked at again for what is queued from now on.
    checkedParents_.clear();
    rules_.reset();
    if (!downloadRequestList_.empty()) {
        UpdateCurNetworkStatus();
        ProcessDownloadList();
        PollDownloads();
        // Slots freed by this frame's completions are refilled now, not a frame later.
        ProcessDownloadList();
    }
    DeliverRefused();
}

void ResourceDownloadManager::UpdateCurNetworkStatus() {
    auto status = engine::Application::internetReachability();
    if (status == curNetworkStatus_) return;
    curNetworkStatus_ = status;
    if (BaseLogger::isDebug) BaseLogger::LogFormat("curNetworkStatus changed:{0}", {ReachabilityName(status)});
    // Carrier data counts as unreachable while allowDowloadFromWWAN is false, so a move from the
    // local network to carrier data drops the waiting files as well. Running downloads are left to
    // end by themselves.
    if (!IsNetworkReachable()) ClearDownloadRequestList();
}

void ResourceDownloadManager::ClearDownloadRequestList() {
    // What the feed has not started yet is waiting too.
    for (auto& d : feed_->TakeBack()) d->staged = false;
    curDownloadingCount_ = RunningPrefix();
    // Taken out first: a finish callback may queue new requests, which stay queued.
    std::vector<std::shared_ptr<ThreadDownloader>> waiting(downloadRequestList_.begin() + curDownloadingCount_,
                                                           downloadRequestList_.end());
    downloadRequestList_.resize(static_cast<size_t>(curDownloadingCount_));
    for (auto& d : waiting) queuedNames_.erase(d->fileName);
    for (auto& d : waiting) {
        Guarded("finish", [&] {
            if (d->finishAction) d->finishAction(d->fileName, false);
        });
        Release(d);
    }
    if (BaseLogger::isDebug) BaseLogger::Log("Remove all waiting download file");
}

int ResourceDownloadManager::RunningPrefix() const {
    // Requests start in queue order, so the started ones are the front of the list.
    int n = 0;
    for (const auto& d : downloadRequestList_) {
        if (d->downLoadState() == DownloadState::Init) break;
        ++n;
    }
    return n;
}

void ResourceDownloadManager::ProcessDownloadList() {
    // The waiting requests just behind the running ones go to the feed, which starts the next one
    // the moment a slot frees (on the worker, between frames); at most three run at once.
    int running = RunningPrefix();
    const size_t end = std::min(downloadRequestList_.size(), static_cast<size_t>(running) + kStagedAhead);
    for (size_t i = static_cast<size_t>(running); i < end; ++i) {
        auto& d = downloadRequestList_[i];
        if (d->staged) continue;
        d->staged = true;
        feed_->Stage(d);
    }
    feed_->StartWhileRoom(worker_.get());
    curDownloadingCount_ = RunningPrefix();
}

void ResourceDownloadManager::PollDownloads() {
    size_t i = 0;
    while (i < downloadRequestList_.size()) {
        auto d = downloadRequestList_[i];
        const DownloadState state = d->downLoadState();
        if (state == DownloadState::Init) break;
        if (state == DownloadState::Finished) {
            finishedRequest[d->fileName] = d->isSuccess();
            queuedNames_.erase(d->fileName);
            downloadRequestList_.erase(downloadRequestList_.begin() + static_cast<std::ptrdiff_t>(i));
            Deliver(d);
            // The next entry has moved into position i.
        } else {
            Guarded("progress", [&] { d->UpdateCallBack(); });
            ++i;
        }
    }
    curDownloadingCount_ = RunningPrefix();
}

void ResourceDownloadManager::DeliverRefused() {
    if (refusedRequests_.empty()) return;
    auto refused = std::move(refusedRequests_);
    refusedRequests_.clear();
    for (auto& d : refused) {
        finishedRequest[d->fileName] = false;
        queuedNames_.erase(d->fileName);
        Deliver(d);
    }
}

// A last progress call precedes the finish call, so the caller gets the final counts. Each is
// guarded separately: a throwing progress callback does not cost the caller the finish call.
// Release comes last because both calls still use the downloader.
void ResourceDownloadManager::Deliver(const std::shared_ptr<ThreadDownloader>& d) {
    Guarded("progress", [&] { d->UpdateCallBack(); });
    Guarded("finish", [&] { d->FinishCallback(); });
    Release(d);
}

void ResourceDownloadManager::Release(const std::shared_ptr<ThreadDownloader>& d) { downloadRequestPool_.Release(d); }

}  // namespace ResUpdate
