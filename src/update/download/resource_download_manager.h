#pragma once
// The download queue: requests in arrival order, at most three running at once, one per-frame step
// that checks the network, starts waiting requests and hands progress and results back to the
// callers on the main thread.
//
//   auto* q = ResUpdate::ResourceDownloadManager::Instance();
//   q->StartDownload("lz4/ui.resbk", baseUrl, "", onProgress, onFinish);           // fresh
//   q->StartDownload("lz4/ui.resbk", baseUrl, "", size, crc, onProgress, onFinish); // resumable
//   q->StartDownload("lz4/ui.resbk", baseUrl, "", {size, crc}, onProgress, onFinish); // fresh, checked
//
// Every download is written to "<file>.tmp" and replaces the file only when complete and checked
// (ThreadDownloader). The queue's network state starts as the one in force when the queue is made,
// so the first request of a run on carrier data is not dropped as if the network had just changed.
//
// File names come from manifests: the destination is built with PathHelper::JoinChecked under
// UpdateConfigs::PersistentDataPath, and a refused name fails on the next frame through the same
// callbacks without touching the file system.
//
// Thread rule: main thread only; the downloaders' threads never call back into the queue.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/singleton.h"
#include "engine/app/application.h"
#include "res/pool/object_pool.h"
#include "engine/net/web_rules.h"
#include "update/download/download_feed.h"
#include "update/download/download_transfer_worker.h"
#include "update/download/thread_downloader.h"

namespace ResUpdate {

// What a fresh download is checked against: the manifest's size and CRC text (-1 / empty: not
// checked), and a byte bound for a file without a known size (-1: none).
struct DownloadExpectation {
    int64_t size = -1;
    std::string crc;
    int64_t maxBytes = -1;
    // Lower-case hex SHA-256 the whole file must have; empty: not checked.
    std::string sha256;
    // Continue from "<file>.tmp" with a range request (a partial left by an earlier run); what
    // arrived stays there when the transfer fails, a CRC or SHA-256 mismatch removes it.
    bool resume = false;
};

class ResourceDownloadManager : public GameCore::ComponentSingleton<ResourceDownloadManager> {
public:
    static constexpr int MAX_DOWNLOAD_THREADS_COUNT = 3;
    using FinishAction = ThreadDownloader::FinishAction;
    using ProgressAction = ThreadDownloader::ProgressAction;

    ResourceDownloadManager();
    ~ResourceDownloadManager() override;

    // Fresh download of url + file to UpdateConfigs::PersistentDataPath + saveDirectory + file.
    void StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory,
                       ProgressAction progressAction, FinishAction finishAction, const std::string& postContent = "");
    // Download that must match `expect`: stopped as soon as it passes the size, and put in place
    // only when its size and CRC are right; fresh unless `expect.resume`.
    void StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory,
                       const DownloadExpectation& expect, ProgressAction progressAction, FinishAction finishAction);
    // Resumable download with the expected size and CRC text (empty = do not verify).
    void StartDownload(const std::string& file, const std::string& url, const std::string& saveDirectory, int64_t size,
                       const std::string& crc, ProgressAction progressAction, FinishAction finishAction,
                       const std::string& postContent = "");

    // Room for `more` requests beyond those queued (a caller about to queue a large set).
    void Reserve(size_t more) { queuedNames_.reserve(queuedNames_.size() + more); }
    // Whether a request for the name is waiting, running or about to report its refusal.
    bool IsQueued(const std::string& file) const;
    bool IsFinishDownload(const std::string& file) const { return finishedRequest.count(file) != 0; }
    bool IsDownloadSuccess(const std::string& file) const;
    bool IsNetworkReachable() const;
    // The server-certificate decision for https: only a certificate without any error is accepted.
    // The transfer layer applies the platform's chain and host-name checks with it on every request.
    static bool CheckValidationResult(SslPolicyErrors errors) { return errors == SslPolicyErrors::None; }

    void Update() override;
    void OnDestroy() override;

    // Inspection.
    const std::deque<std::shared_ptr<ThreadDownloader>>& downloadRequestList() const { return downloadRequestList_; }
    int curDownloadingCount() const { return curDownloadingCount_; }
    engine::NetworkReachability curNetworkStatus() const { return curNetworkStatus_; }
    const GameCore::ObjectPool<ThreadDownloader>& downloadRequestPool() const { return downloadRequestPool_; }
    bool allowDowloadFromWWAN = false;

private:
    void Enqueue(const std::string& file, const std::string& url, const std::string& saveDirectory, DownLoadType type,
                 int64_t size, const DownloadExpectation& expect, ProgressAction progressAction, FinishAction finishAction,
                 const std::string& postContent);
    // PersistentDataPath + relative when that stays inside it (PathHelper::JoinChecked), with each
    // parent directory resolved and listed once per frame: a large download set is queued in one
    // go, and only a name the listing shows as a (possible) link is looked at again.
    std::optional<std::string> CheckedSavePath(const std::string& relative);
    void UpdateCurNetworkStatus();
    void ClearDownloadRequestList();
    void ProcessDownloadList();
    int RunningPrefix() const;
    void PollDownloads();
    void DeliverRefused();
    void Deliver(const std::shared_ptr<ThreadDownloader>& d);
    void Release(const std::shared_ptr<ThreadDownloader>& d);
    void Shutdown();

    GameCore::ObjectPool<ThreadDownloader> downloadRequestPool_;
    std::deque<std::shared_ptr<ThreadDownloader>> downloadRequestList_;  // running ones first
    std::vector<std::shared_ptr<ThreadDownloader>> refusedRequests_;  // refused names, delivered next frame
    std::map<std::string, bool> finishedRequest;
    std::unordered_set<std::string> queuedNames_;  // names in downloadRequestList_ and refusedRequests_
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // A parent directory as this frame saw it: inside the root, present, and which of its entries
    // are or may be links (everyName: it could not be listed, every name is looked at).
    struct ParentDir {
        bool inside = false;
        bool exists = false;
        bool everyName = false;
        std::unordered_set<std::string, NameHash, std::equal_to<>> maybeLinks;
    };
    static void ListParent(const std::string& path, ParentDir& dir);
    std::string checkedRoot_;                                   // the root checkedParents_ was made for
    std::unordered_map<std::string, ParentDir, NameHash, std::equal_to<>> checkedParents_;  // parent directory -> what it holds
    int curDownloadingCount_ = 0;
    engine::NetworkReachability curNetworkStatus_ = engine::NetworkReachability::NotReachable;
    std::shared_ptr<DownloadTransferWorker> worker_;
    std::shared_ptr<DownloadFeed> feed_;
    std::shared_ptr<const engine::WebRules> rules_;  // read once per frame, shared by what is queued
    // Requests handed to the feed ahead of the running ones: enough for the completions of a frame.
    static constexpr size_t kStagedAhead = 256;
    bool shutDown_ = false;
};

}  // namespace ResUpdate
