#pragma once
// The download queue on a stepped engine, with the writable directory in a temp folder, a local
// network and short waits. Each test's server must be declared in the test body (or after the
// fixture's members) and the queue goes first in TearDown, so no connection outlives its server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/log/base_logger.h"
#include "engine/net/web_request.h"
#include "platform/desktop/reachability.h"
#include "support/shell_fixture.h"
#include "update/download/resource_download_manager.h"
#include "update/update_configs.h"

namespace testsupport {

struct DownloadOutcome {
    int finishCalls = 0;
    bool success = false;
    std::string errorMsg;
    int progressCalls = 0;
    int64_t lastSize = 0;
    int64_t lastTotal = 0;
    long long finishFrame = -1;
};

class DownloadTest : public ShellTest {
protected:
    static constexpr int kShortWaitMs = 400;

    void SetUp() override {
        platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        root_ = dataDir() + "/Android/";
        std::filesystem::create_directories(root_);
        ResUpdate::UpdateConfigs::PersistentDataPath = root_;
        ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(kShortWaitMs);
        GameCore::BaseLogger::isDebug = true;
    }
    void TearDown() override {
        engine.reset();  // stops the queue's worker: no transfer outlives the test's server
        ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(0);
        ResUpdate::UpdateConfigs::ResetForTesting();
        engine::WebRequestSettings::Reset();
        platform::desktop::SetReachabilityOverride(std::nullopt);
    }

    ResUpdate::ResourceDownloadManager* queue() { return ResUpdate::ResourceDownloadManager::Instance(); }
    std::string pathOf(const std::string& file) const { return root_ + file; }
    // A file under the writable directory.
    void Write(const std::string& relative, const std::string& content) const {
        auto p = std::filesystem::path(root_ + relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    // Fresh or resumable request whose outcome is recorded under its file name.
    std::shared_ptr<ResUpdate::ThreadDownloader> Fetch(const std::string& file, const std::string& baseUrl,
                                                        const std::string& saveDir = "") {
        queue()->StartDownload(file, baseUrl, saveDir, ProgressFor(file), FinishFor(file));
        return Last(file);
    }
    std::shared_ptr<ResUpdate::ThreadDownloader> FetchPost(const std::string& file, const std::string& baseUrl,
                                                            const std::string& form) {
        queue()->StartDownload(file, baseUrl, "", ProgressFor(file), FinishFor(file), form);
        return Last(file);
    }
    std::shared_ptr<ResUpdate::ThreadDownloader> FetchResumable(const std::string& file, const std::string& baseUrl, int64_t size,
                                                                 const std::string& crc) {
        queue()->StartDownload(file, baseUrl, "", size, crc, ProgressFor(file), FinishFor(file));
        return Last(file);
    }
    // Fresh download checked against a manifest entry (or bounded).
    std::shared_ptr<ResUpdate::ThreadDownloader> FetchExpecting(const std::string& file, const std::string& baseUrl,
                                                                 const ResUpdate::DownloadExpectation& expect) {
        queue()->StartDownload(file, baseUrl, "", expect, ProgressFor(file), FinishFor(file));
        return Last(file);
    }
    ResUpdate::ThreadDownloader::ProgressAction ProgressFor(const std::string& file) {
        return [this, file](const std::string& name, const ResUpdate::DownLoadProgress& p) {
            EXPECT_EQ(name, file);
            auto& o = outcomes[file];
            ++o.progressCalls;
            o.lastSize = p.Size;
            o.lastTotal = p.TotalSize;
        };
    }
    ResUpdate::ThreadDownloader::FinishAction FinishFor(const std::string& file) {
        return [this, file](const std::string& name, bool ok) {
            EXPECT_EQ(name, file);
            auto& o = outcomes[file];
            ++o.finishCalls;
            o.success = ok;
            o.finishFrame = engine::Time::frameCount();
            if (auto it = tracked_.find(file); it != tracked_.end() && it->second) o.errorMsg = it->second->errorMsg();
        };
    }

    // Steps frames (with a real pause between them, the transfers run in real time) until `done`
    // holds; false after `bound` of real time.
    template <class Pred>
    bool StepUntil(Pred done, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool Finished(const std::string& file) { return outcomes[file].finishCalls > 0; }
    bool WaitFinished(const std::string& file) {
        return StepUntil([&] { return Finished(file); });
    }

    std::map<std::string, DownloadOutcome> outcomes;
    std::string root_;

private:
    std::shared_ptr<ResUpdate::ThreadDownloader> Last(const std::string& file) {
        std::shared_ptr<ResUpdate::ThreadDownloader> found;
        for (auto& d : queue()->downloadRequestList())
            if (d->fileName == file) found = d;
        if (found) tracked_[file] = found;
        return found;
    }
    std::map<std::string, std::shared_ptr<ResUpdate::ThreadDownloader>> tracked_;
};

inline std::string Pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace testsupport
