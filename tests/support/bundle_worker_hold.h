#pragma once
// Keeps both bundle worker threads busy, so that an asynchronous open started meanwhile cannot end
// before the frames the test steps (a tiny bundle otherwise may open, and even hand out its asset,
// inside the requesting call): each worker blocks opening a named pipe until Release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bundle/asset_bundle.h"

namespace testsupport {

class WorkerHold {
public:
    explicit WorkerHold(const std::string& dir) {
        for (int i = 0; i < 2; ++i) {
            paths_.push_back(dir + "/hold" + std::to_string(i) + ".fifo");
            EXPECT_EQ(::mkfifo(paths_.back().c_str(), 0600), 0);
            requests_.push_back(engine::AssetBundle::LoadFromFileAsync(paths_.back()));
        }
    }
    ~WorkerHold() { Release(); }
    void Release() {
        if (released_) return;
        released_ = true;
        for (size_t i = 0; i < paths_.size(); ++i) {
            // The worker may not have reached its open yet: retry until a reader is there.
            for (int tries = 0; tries < 20000 && !requests_[i]->isDone(); ++tries) {
                int fd = ::open(paths_[i].c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        for (auto& r : requests_)
            for (int tries = 0; tries < 20000 && !r->isDone(); ++tries) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    std::vector<std::string> paths_;
    std::vector<std::shared_ptr<engine::AssetBundleCreateRequest>> requests_;
    bool released_ = false;
};


}  // namespace testsupport
