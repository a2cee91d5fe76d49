// Queue rules of the download manager: duplicates, re-downloads, the three-transfer limit and its
// order, and the network check that drops waiting requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "download/download_fixture.h"
#include "download/raw_http_server.h"

namespace {

using namespace testsupport;
using ResUpdate::DownloadState;
using engine::NetworkReachability;

// Serves "/f/<name>" with a body of 2,000 bytes; names listed in `gated` wait for their gate first.
struct GatedFiles {
    std::map<std::string, Gate> gates;
    // Declared after the gates so that it is destroyed before them, as its handler waits on them.
    std::unique_ptr<RawHttpServer> server;
    explicit GatedFiles(const std::vector<std::string>& gated) {
        // Indexing creates the gate. The map is complete before the server starts, and the handler
        // only looks names up.
        for (auto& g : gated) gates[g];
        server = std::make_unique<RawHttpServer>([this](const RawRequest& req, RawConnection& c) {
            std::string name = req.path.substr(req.path.rfind('/') + 1);
            if (auto it = gates.find(name); it != gates.end()) it->second.Wait();
            // The seed is the length of the name, so names of equal length get the same body.
            c.SendResponse(200, Pattern(2000, static_cast<unsigned>(name.size())));
        });
        for (auto& [name, gate] : gates) server->Track(gate);
    }
    std::string base() const { return server->url("/f/"); }
    size_t hits(const std::string& name) const {
        size_t n = 0;
        // The comparison adds 1 for a matching path and 0 otherwise.
        for (auto& r : server->requests()) n += r.path == "/f/" + name;
        return n;
    }
};

TEST_F(DownloadTest, SameFileQueuedTwiceIsIgnoredWithItsCallbacks) {
    GatedFiles files({"a.bin"});
    Fetch("a.bin", files.base());
    int secondCalls = 0;
    // The name is already waiting in the list, so this request is dropped together with its
    // callbacks.
    queue()->StartDownload("a.bin", files.base(), "", [&](auto&, auto&) { ++secondCalls; }, [&](auto&, bool) { ++secondCalls; });
    EXPECT_EQ(queue()->downloadRequestList().size(), 1u);
    engine->Step(1.0 / 60.0);  // running now; queued again while running
    queue()->StartDownload("a.bin", files.base(), "", [&](auto&, auto&) { ++secondCalls; }, [&](auto&, bool) { ++secondCalls; });
    // Opened only now, so the file was certainly still running when it was queued again.
    files.gates["a.bin"].Open();
    ASSERT_TRUE(WaitFinished("a.bin"));
    // Gives a wrongly kept duplicate some frames in which to start and show up in the counts
    // below.
    engine->StepSeconds(0.1);
    EXPECT_EQ(outcomes["a.bin"].finishCalls, 1);
    EXPECT_TRUE(outcomes["a.bin"].success);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(files.hits("a.bin"), 1u);
}

TEST_F(DownloadTest, FinishedFileIsForgottenAndDownloadsAgain) {
    GatedFiles files({});
    // Holding the pointer lets the test inspect the downloader after the queue has put it back in
    // its pool.
    auto d = Fetch("a.bin", files.base());
    ASSERT_TRUE(WaitFinished("a.bin"));
    // Back in the pool without its receive buffer: a long queue of idle downloaders holds none.
    EXPECT_EQ(d->downLoadState(), ResUpdate::DownloadState::None);
    EXPECT_EQ(d->readBuffer.capacity(), 0u);
    EXPECT_TRUE(queue()->IsFinishDownload("a.bin"));
    EXPECT_TRUE(queue()->IsDownloadSuccess("a.bin"));
    EXPECT_FALSE(queue()->IsDownloadSuccess("never.bin"));

    // With the old file gone, the size check at the end can only pass on a newly written one.
    std::filesystem::remove(pathOf("a.bin"));
    // WaitFinished looks for a finish count above 0 and would return at once on the old outcome.
    outcomes.clear();
    Fetch("a.bin", files.base());
    EXPECT_TRUE(log->Contains("Re download file: a.bin."));
    // Queuing the name again discards its earlier result immediately, before the new transfer
    // starts.
    EXPECT_FALSE(queue()->IsFinishDownload("a.bin"));
    ASSERT_TRUE(WaitFinished("a.bin"));
    EXPECT_TRUE(outcomes["a.bin"].success);
    EXPECT_EQ(files.hits("a.bin"), 2u);
    EXPECT_EQ(ReadFile(pathOf("a.bin")).size(), 2000u);
}

TEST_F(DownloadTest, FiveFilesStartThreeAtATimeInQueueOrder) {
    GatedFiles files({"1", "2", "3", "4", "5"});
    for (auto name : {"1", "2", "3", "4", "5"}) Fetch(name, files.base());
    EXPECT_EQ(queue()->curDownloadingCount(), 0);  // nothing starts before the next frame

    engine->Step(1.0 / 60.0);
    EXPECT_EQ(queue()->curDownloadingCount(), 3);
    ASSERT_TRUE(StepUntil([&] { return files.server->requests().size() == 3; }));
    std::set<std::string> first;
    for (auto& r : files.server->requests()) first.insert(r.path);
    EXPECT_EQ(first, (std::set<std::string>{"/f/1", "/f/2", "/f/3"}));
    for (auto& d : queue()->downloadRequestList()) {
        if (d->fileName == "4" || d->fileName == "5") {
            EXPECT_EQ(d->downLoadState(), DownloadState::Init);
        }
    }

    files.gates["1"].Open();
    ASSERT_TRUE(WaitFinished("1"));
    // "4" takes the freed slot (started by the transfer side as "1" ends; the frame that delivers
    // "1" may run just before that); "5" still waits.
    ASSERT_TRUE(StepUntil([&] { return queue()->curDownloadingCount() == 3; }));
    ASSERT_EQ(queue()->downloadRequestList().size(), 4u);
    EXPECT_EQ(queue()->downloadRequestList()[2]->fileName, "4");
    EXPECT_NE(queue()->downloadRequestList()[2]->downLoadState(), DownloadState::Init);
    engine->Step(1.0 / 60.0);
    EXPECT_EQ(queue()->curDownloadingCount(), 3);
    EXPECT_EQ(queue()->downloadRequestList()[3]->fileName, "5");
    EXPECT_EQ(queue()->downloadRequestList()[3]->downLoadState(), DownloadState::Init);
    ASSERT_TRUE(StepUntil([&] { return files.hits("4") == 1; }));
    EXPECT_EQ(files.hits("5"), 0u);

    for (auto& [name, gate] : files.gates) gate.Open();
    ASSERT_TRUE(StepUntil([&] { return Finished("2") && Finished("3") && Finished("4") && Finished("5"); }));
    for (auto name : {"1", "2", "3", "4", "5"}) {
        EXPECT_TRUE(outcomes[name].success) << name;
        EXPECT_EQ(outcomes[name].finishCalls, 1) << name;
        EXPECT_GE(outcomes[name].progressCalls, 1) << name;  // at least the final one
        EXPECT_EQ(outcomes[name].lastSize, 2000) << name;
    }
    EXPECT_EQ(queue()->curDownloadingCount(), 0);
    EXPECT_TRUE(queue()->downloadRequestList().empty());
    // Every downloader is back in the pool, ready for reuse.
    EXPECT_EQ(queue()->downloadRequestPool().countAll(), 5);
    EXPECT_EQ(queue()->downloadRequestPool().countInactive(), 5);
}

// A freed slot is refilled by the transfer side at once: the next request reaches the server
// while no frame runs at all (a refill tied to frames capped small-file updates at the frame rate).
// Still never more than three at once, and the results arrive on frames as before.
TEST_F(DownloadTest, AFreedSlotIsRefilledWithoutWaitingForAFrame) {
    GatedFiles files({"1", "2", "3", "4", "5", "6"});
    for (auto name : {"1", "2", "3", "4", "5", "6"}) Fetch(name, files.base());
    engine->Step(1.0 / 60.0);
    ASSERT_TRUE(StepUntil([&] { return files.server->requests().size() == 3; }));
    const long long frame = engine::Time::frameCount();
    files.gates["1"].Open();
    files.gates["2"].Open();
    // No frame from here on: the worker alone starts "4" and "5".
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        started = files.hits("4") == 1 && files.hits("5") == 1;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(started) << "the freed slots waited for a frame";
    EXPECT_EQ(engine::Time::frameCount(), frame);
    EXPECT_EQ(files.hits("6"), 0u) << "more than three at once";
    EXPECT_EQ(outcomes["1"].finishCalls, 0);  // results still come on a frame
    for (auto& [name, gate] : files.gates) gate.Open();
    ASSERT_TRUE(StepUntil([&] {
        for (auto name : {"1", "2", "3", "4", "5", "6"})
            if (!Finished(name)) return false;
        return true;
    }));
    for (auto name : {"1", "2", "3", "4", "5", "6"}) EXPECT_TRUE(outcomes[name].success) << name;
}

TEST_F(DownloadTest, LosingTheNetworkDropsWaitingRequestsAndKeepsRunningOnes) {
    GatedFiles files({"r1", "r2", "r3", "w1"});
    for (auto name : {"r1", "r2", "r3", "w1", "w2", "w3"}) Fetch(name, files.base());
    engine->Step(1.0 / 60.0);
    // The queue was made on the LAN: no change to see yet.
    EXPECT_FALSE(log->Contains("curNetworkStatus changed:"));
    EXPECT_TRUE(queue()->IsNetworkReachable());
    files.gates["r1"].Open();
    ASSERT_TRUE(WaitFinished("r1"));
    Fetch("w4", files.base());  // r2, r3 and w1 (started in r1's place) running, three waiting now
    ASSERT_TRUE(StepUntil([&] { return queue()->curDownloadingCount() == 3; }));
    ASSERT_EQ(queue()->downloadRequestList().size(), 6u);

    platform::desktop::SetReachabilityOverride(NetworkReachability::NotReachable);
    const long long frame = engine::Time::frameCount() + 1;
    engine->Step(1.0 / 60.0);
    EXPECT_TRUE(log->Contains("curNetworkStatus changed:NotReachable"));
    EXPECT_TRUE(log->Contains("Remove all waiting download file"));
    EXPECT_FALSE(queue()->IsNetworkReachable());
    for (auto name : {"w2", "w3", "w4"}) {
        EXPECT_EQ(outcomes[name].finishCalls, 1) << name;
        EXPECT_FALSE(outcomes[name].success) << name;
        EXPECT_EQ(outcomes[name].finishFrame, frame) << name;
        EXPECT_EQ(files.hits(name), 0u) << name;
    }
    EXPECT_EQ(queue()->downloadRequestList().size(), 3u);

    files.gates["r2"].Open();
    files.gates["r3"].Open();
    files.gates["w1"].Open();
    ASSERT_TRUE(StepUntil([&] { return Finished("r2") && Finished("r3") && Finished("w1"); }));
    EXPECT_TRUE(outcomes["r2"].success);
    EXPECT_TRUE(outcomes["r3"].success);
    EXPECT_TRUE(outcomes["w1"].success);
}

// A queue made on carrier data starts from that state: its first requests run (they used to be
// dropped as a change from "not reachable"). A later change to carrier data drops what waits.
TEST_F(DownloadTest, CarrierDataAtStartRunsAndAChangeToItDropsWaitingRequests) {
    GatedFiles files({"r1", "r2", "r3"});
    platform::desktop::SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
    Fetch("a", files.base());
    Fetch("b", files.base());
    ASSERT_TRUE(StepUntil([&] { return Finished("a") && Finished("b"); }));
    EXPECT_TRUE(outcomes["a"].success);
    EXPECT_TRUE(outcomes["b"].success);
    EXPECT_EQ(files.server->requests().size(), 2u);

    platform::desktop::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    for (auto name : {"r1", "r2", "r3", "w1"}) Fetch(name, files.base());
    engine->Step(1.0 / 60.0);
    platform::desktop::SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
    engine->Step(1.0 / 60.0);
    EXPECT_TRUE(log->Contains("curNetworkStatus changed:ReachableViaCarrierDataNetwork"));
    EXPECT_EQ(outcomes["w1"].finishCalls, 1);
    EXPECT_FALSE(outcomes["w1"].success);
    EXPECT_FALSE(queue()->IsFinishDownload("w1"));  // dropped requests leave no result behind
    EXPECT_EQ(files.hits("w1"), 0u);
    for (auto& [name, gate] : files.gates) gate.Open();
    ASSERT_TRUE(StepUntil([&] { return Finished("r1") && Finished("r2") && Finished("r3"); }));
}

}  // namespace
