// The desktop analytics back ends: JSON lines rotated by size, and batches posted to a local
// collector that fails, stalls and comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/desktop/analytics_http.h"
#include "platform/desktop/analytics_jsonl.h"
#include "support/local_servers.h"
#include "support/temp_dir.h"

namespace sdktest {
namespace {

namespace an = platform::analytics;
namespace fs = std::filesystem;

// Builds an event that can be traced by its number: 10 gives time 1010, name e10 and property i =
// 10.
an::Event Numbered(int i) {
    an::Event e;
    e.timeMs = 1000 + i;
    e.service = "ThinkingAnalytics";
    e.op = "track";
    e.name = "e" + std::to_string(i);
    // The tag holds a line break and quotes. Written unescaped, it would split the event over two
    // lines and break the one-line-per-event format.
    e.properties = {{"i", int64_t{i}}, {"tag", std::string("t\n\"x\"")}};
    return e;
}

std::vector<std::string> ReadLines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(JsonLinesSink, WritesOneParsableLinePerEventAndRotatesBySize) {
    testsupport::TempDir dir;
    std::string line = an::ToJsonLine(Numbered(10)) + "\n";
    platform::desktop::JsonLinesSink::Options o;
    o.directory = (dir.path() / "analytics").string();
    // The numbers 10 to 29 give lines of equal length, so one sample line is enough to measure by.
    // Three lines fit with a byte to spare, and a fourth has to start a new file.
    o.maxBytes = line.size() * 3 + 1;  // three lines per file
    o.keepFiles = 2;
    {
        platform::desktop::JsonLinesSink sink(o);
        // Twenty events at three per file fill six files and put two in a seventh. With two old
        // files kept, 22 to 24 end in events.2.jsonl, 25 to 27 in events.1.jsonl, and 28 and 29 in
        // events.jsonl.
        for (int i = 10; i < 30; ++i) sink.Record(Numbered(i));
        sink.Flush();
        EXPECT_EQ(sink.written(), 20u);
    }
    fs::path a = dir.path() / "analytics";
    EXPECT_TRUE(fs::exists(a / "events.jsonl"));
    EXPECT_TRUE(fs::exists(a / "events.1.jsonl"));
    EXPECT_TRUE(fs::exists(a / "events.2.jsonl"));
    EXPECT_FALSE(fs::exists(a / "events.3.jsonl")) << "past keepFiles the oldest goes";
    // Oldest kept file first: the kept lines are the newest events, in order, none torn.
    std::vector<int> seen;
    for (const char* f : {"events.2.jsonl", "events.1.jsonl", "events.jsonl"}) {
        EXPECT_LE(fs::file_size(a / f), o.maxBytes);
        for (const auto& l : ReadLines(a / f)) {
            auto j = nlohmann::json::parse(l);
            EXPECT_EQ(j["properties"]["tag"]["string"], "t\n\"x\"");
            seen.push_back(static_cast<int>(j["properties"]["i"]["int"].get<int64_t>()));
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 29);
    // Each number follows the one before it, across file borders too, so rotation neither lost nor
    // repeated a line.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1);
}

TEST(JsonLinesSink, AppendsToTheFileOfAnEarlierRun) {
    testsupport::TempDir dir;
    platform::desktop::JsonLinesSink::Options o;
    o.directory = dir.str();
    for (int run = 0; run < 2; ++run) {
        // The sink is destroyed at the end of each pass without a Flush, so closing must write
        // what is pending. The second sink opens the same file; truncating it would leave one line
        // instead of two.
        platform::desktop::JsonLinesSink sink(o);
        sink.Record(Numbered(run));
    }
    EXPECT_EQ(ReadLines(dir.path() / "events.jsonl").size(), 2u);
}

// A collector on 127.0.0.1 whose answer per request comes from a script of modes.
class Collector {
public:
    // Ok answers 200, Fail 503 and Refuse 400. Stall takes the events in, then answers 200 only
    // after 800 ms.
    enum Mode { Ok, Fail, Stall, Refuse };
    explicit Collector(std::vector<Mode> script) : script_(std::move(script)) {
        // A stalled handler keeps its thread for 800 ms, so the sender's next try needs another
        // one.
        server_.SetThreadCount(4);
        server_.server().Post("/collect", [this](const httplib::Request& req, httplib::Response& res) {
            Mode m;
            {
                // The lock ends before the sleep below. Held through it, a stall would also block
                // the other requests and the accessors.
                std::lock_guard lock(mutex_);
                size_t n = requests_++;
                // Requests past the end of the script are answered Ok, so an empty script means a
                // collector that works from the start.
                m = n < script_.size() ? script_[n] : Ok;
                seqs_.push_back(req.get_header_value("X-Batch-Seq"));
                if (req.get_header_value("Content-Type") != "application/x-ndjson") badType_ = true;
                // Names are kept only for bodies the collector accepts. A stalled body counts as
                // accepted although its sender may have given up, which is how one event can
                // appear twice.
                if (m == Ok || m == Stall) {
                    std::istringstream lines(req.body);
                    for (std::string l; std::getline(lines, l);)
                        names_.push_back(nlohmann::json::parse(l)["event"].get<std::string>());
                }
            }
            if (m == Stall) std::this_thread::sleep_for(std::chrono::milliseconds(800));
            res.status = m == Fail ? 503 : m == Refuse ? 400 : 200;
        });
        server_.Start();
    }
    std::string url() const { return server_.url("/collect"); }
    size_t requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    std::vector<std::string> seqs() {
        std::lock_guard lock(mutex_);
        return seqs_;
    }
    bool badType() {
        std::lock_guard lock(mutex_);
        return badType_;
    }

private:
    std::mutex mutex_;
    std::vector<Mode> script_;
    size_t requests_ = 0;
    std::vector<std::string> names_;
    std::vector<std::string> seqs_;
    bool badType_ = false;
    // Declared last and so destroyed first, while the mutex and lists its handlers use still
    // exist.
    testsupport::LocalHttpServer server_;
};

// Traces batch 1 through four requests: 503, a stall past the timeout, 503 again, then 200. The
// remaining 60 events follow as batches of 40 and 20.
TEST(HttpSink, NothingIsSentBeforeConsentAndNothingIsLostWhileTheCollectorFailsStallsAndComesBack) {
    Collector collector({Collector::Fail, Collector::Stall, Collector::Fail});
    std::atomic<bool> consent{false};
    std::mutex waitsMutex;
    std::vector<long long> waits;
    platform::desktop::HttpSink::Options o;
    o.url = collector.url();
    o.batchSize = 40;
    o.firstBackoff = std::chrono::milliseconds(500);
    o.maxBackoff = std::chrono::milliseconds(1500);
    // Shorter than the collector's 800 ms stall, so the second request counts as a failure on the
    // sending side.
    o.requestTimeout = std::chrono::milliseconds(300);
    o.consent = [&consent] { return consent.load(); };
    // The back-off is stepped: recorded, not slept.
    o.backoffWait = [&](std::chrono::milliseconds d) {
        std::lock_guard lock(waitsMutex);
        waits.push_back(d.count());
    };
    platform::desktop::HttpSink sink(o);
    for (int i = 0; i < 100; ++i) sink.Record(Numbered(i));
    sink.Flush();  // returns once the sender waits for consent
    EXPECT_EQ(collector.requests(), 0u) << "nothing before consent";
    EXPECT_EQ(sink.queued(), 100u);

    consent = true;
    // The sender is waiting for consent and has to be told to look at the flag again.
    sink.Wake();
    for (int tries = 0; tries < 20 && sink.queued() > 0; ++tries) sink.Flush();
    EXPECT_EQ(sink.queued(), 0u);
    EXPECT_EQ(sink.dropped(), 0u);
    EXPECT_EQ(sink.failures(), 3u);
    {
        std::lock_guard lock(waitsMutex);
        // The third wait would double to 2000 ms but is held at maxBackoff.
        EXPECT_EQ(waits, (std::vector<long long>{500, 1000, 1500})) << "doubling, capped";
    }
    // A set, because the 40 events of the stalled batch were recorded twice.
    std::set<std::string> got;
    for (auto& n : collector.names()) got.insert(n);
    EXPECT_EQ(got.size(), 100u) << "every event arrived";
    // The batch that stalled was received and then sent again under the same number.
    auto seqs = collector.seqs();
    ASSERT_GE(seqs.size(), 4u);
    EXPECT_EQ(seqs[0], "1");
    EXPECT_EQ(seqs[1], "1");
    EXPECT_EQ(seqs[3], "1");
    EXPECT_FALSE(collector.badType());
}

// Of 25 events the queue of 10 keeps e15 to e24 and drops 15. The batch e15 to e19 is answered 400
// and dropped without another try, unlike a 503, which makes 20 dropped. Then e20 to e24 go
// through.
TEST(HttpSink, TheQueueIsBoundedOldestFirstAndARefusedBatchIsDropped) {
    Collector collector({Collector::Refuse});
    std::atomic<bool> consent{false};
    platform::desktop::HttpSink::Options o;
    o.url = collector.url();
    o.capacity = 10;
    o.batchSize = 5;
    o.consent = [&consent] { return consent.load(); };
    o.backoffWait = [](std::chrono::milliseconds) {};
    platform::desktop::HttpSink sink(o);
    for (int i = 0; i < 25; ++i) sink.Record(Numbered(i));
    sink.Flush();
    EXPECT_EQ(sink.queued(), 10u);
    EXPECT_EQ(sink.dropped(), 15u);
    consent = true;
    sink.Wake();
    for (int tries = 0; tries < 10 && sink.queued() > 0; ++tries) sink.Flush();
    EXPECT_EQ(sink.dropped(), 20u) << "the refused batch of five";
    EXPECT_EQ(collector.names(), (std::vector<std::string>{"e20", "e21", "e22", "e23", "e24"}));
}

TEST(HttpSink, EventsUnsentAtTheEndAreSpooledAndSentByTheNextRun) {
    testsupport::TempDir dir;
    Collector collector({});
    std::string spool = (dir.path() / "analytics" / "unsent.jsonl").string();
    platform::desktop::HttpSink::Options o;
    o.url = collector.url();
    o.spoolPath = spool;
    o.backoffWait = [](std::chrono::milliseconds) {};
    {
        auto noConsent = o;
        noConsent.consent = [] { return false; };
        platform::desktop::HttpSink sink(noConsent);
        for (int i = 0; i < 7; ++i) sink.Record(Numbered(i));
        sink.Flush();
    }
    EXPECT_EQ(collector.requests(), 0u);
    ASSERT_TRUE(fs::exists(spool));
    EXPECT_EQ(ReadLines(spool).size(), 7u);
    {
        auto withConsent = o;
        withConsent.consent = [] { return true; };
        platform::desktop::HttpSink sink(withConsent);
        // The constructor loads the spool and removes the file, so the events now live in the
        // queue alone.
        EXPECT_FALSE(fs::exists(spool)) << "taken back";
        for (int tries = 0; tries < 10 && sink.queued() > 0; ++tries) sink.Flush();
        EXPECT_EQ(sink.queued(), 0u);
    }
    // Same order as recorded, each once: spooling neither shuffles nor repeats events.
    EXPECT_EQ(collector.names(), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4", "e5", "e6"}));
    EXPECT_FALSE(fs::exists(spool)) << "nothing left to keep";
}

TEST(HttpSink, OnlyHttpAddressesAreTaken) {
    // Another scheme, an address without a scheme and an empty address are each refused in the
    // constructor, before any event can be queued.
    for (const char* url : {"file:///etc/passwd", "collector.example/x", "", "ftp://x/y"}) {
        SCOPED_TRACE(url);
        platform::desktop::HttpSink::Options o;
        o.url = url;
        EXPECT_THROW(platform::desktop::HttpSink sink(o), std::invalid_argument);
    }
}

}  // namespace
}  // namespace sdktest
