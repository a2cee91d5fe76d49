#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/log/logger.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    LoggerTest() {
        Debug::logger().ResetToDefaults();
        ConsoleLogSink::SetQuiet(true);
    }
    ~LoggerTest() override {
        Debug::logger().ResetToDefaults();
        ConsoleLogSink::SetQuiet(false);
    }
    Logger& logger = Debug::logger();
};

TEST_F(LoggerTest, FilterPassesSeveritiesUpToItAndExceptionsAlways) {
    struct Case { LogType filter; bool enabled; std::vector<LogType> passing; };
    const Case cases[] = {
        {LogType::Log, true, {LogType::Error, LogType::Assert, LogType::Warning, LogType::Log, LogType::Exception}},
        {LogType::Warning, true, {LogType::Error, LogType::Assert, LogType::Warning, LogType::Exception}},
        {LogType::Error, true, {LogType::Error, LogType::Exception}},
        {LogType::Log, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter));
        logger.setFilterLogType(c.filter);
        logger.setLogEnabled(c.enabled);
        testsupport::LogCapture capture;
        for (LogType t : {LogType::Error, LogType::Assert, LogType::Warning, LogType::Log, LogType::Exception})
            logger.Log(t, LogTypeName(t));
        std::vector<LogType> seen;
        for (auto& line : capture.lines()) seen.push_back(line.type);
        EXPECT_EQ(seen, c.passing);
    }
}

TEST_F(LoggerTest, StackTraceSwitchIsPerSeverity) {
    logger.SetStackTraceLogType(LogType::Log, StackTraceLogType::None);
    std::string infoTrace = "unset", warnTrace;
    auto connection = logger.AddListener([&](const std::string&, const std::string& trace, LogType type) {
        (type == LogType::Log ? infoTrace : warnTrace) = trace;
    });
    Debug::Log("info");
    Debug::LogWarning("warn");
    EXPECT_TRUE(infoTrace.empty());
    EXPECT_NE(warnTrace.find("at "), std::string::npos);
}

TEST_F(LoggerTest, ListenerConnectionDisconnectsWhenDestroyedAndListenersMayLog) {
    int calls = 0;
    {
        auto connection = logger.AddListener([&](const std::string& text, const std::string&, LogType) {
            ++calls;
            if (text == "first") Debug::Log("from inside a listener");  // no deadlock
        });
        Debug::Log("first");
        EXPECT_EQ(calls, 2);
    }
    Debug::Log("after");
    EXPECT_EQ(calls, 2);
}

// Once Disconnect() returns, the listener's captures may go: a call under way on another thread
// is waited for. A listener disconnecting itself (also from a nested call) does not wait for itself.
TEST_F(LoggerTest, DisconnectWaitsForCallsOnOtherThreadsButNotForItself) {
    auto seen = std::make_unique<std::vector<std::string>>();
    std::atomic<bool> entered{false};
    auto connection = logger.AddListener([raw = seen.get(), &entered](const std::string& text, const std::string&, LogType) {
        entered = true;
        // Widens the window in which the main thread disconnects while this call runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        raw->push_back(text);
    });
    std::thread worker([] { Debug::Log("from a worker"); });
    while (!entered) std::this_thread::yield();
    connection.Disconnect();
    EXPECT_EQ(*seen, std::vector<std::string>{"from a worker"});
    seen.reset();  // what the listener wrote to is gone now
    worker.join();

    int calls = 0;
    auto self = std::make_shared<LogConnection>();
    *self = logger.AddListener([&calls, self](const std::string& text, const std::string&, LogType) {
        ++calls;
        if (text == "outer") Debug::Log("nested");
        else self->Disconnect();
    });
    Debug::Log("outer");
    Debug::Log("after");
    EXPECT_EQ(calls, 2);
}

TEST_F(LoggerTest, FileSinkAppendsStampedLinesFromManyThreads) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "engine.log").string();
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->isOpen());
    logger.AddSink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) Debug::LogError("line " + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    logger.RemoveSink(sink);
    std::string text = testsupport::ReadFile(path);
    size_t lines = 0;
    for (size_t pos = text.find("[Error] line "); pos != std::string::npos; pos = text.find("[Error] line ", pos + 1)) ++lines;
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') >= 200, true);
}

}  // namespace
