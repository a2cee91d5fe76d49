/*
 * Checks the process-wide logger: which severities pass, how listeners connect and disconnect
 * across threads, what reaches the file and console sinks, and when stack traces are turned into
 * names. Messages enter through the Debug calls or Log and are observed through listeners, a
 * capture, a recording sink or the text of a temporary file. Since the logger and the console
 * switches are shared by all tests, the fixture resets them on both sides of each one. Several
 * tests compare a per-thread count of named frames to learn which thread did that work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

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
    // Assert ranks between Error and Warning, so the Error filter drops it while exceptions still
    // pass. Switching the logger off drops everything, exceptions included.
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
        // Made anew for each row, so it holds only that row's lines.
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
    // "unset" tells a listener that was handed an empty trace from one that was never called.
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
        // "first" makes one call, and the message logged from inside makes the second. That text
        // is not "first", so the recursion stops there, and it has finished before the outer Log
        // returns.
        EXPECT_EQ(calls, 2);
    }
    Debug::Log("after");
    EXPECT_EQ(calls, 2);
}

// Once Disconnect() returns, the listener's captures may go: a call under way on another thread
// is waited for. A listener disconnecting itself (also from a nested call) does not wait for itself.
TEST_F(LoggerTest, DisconnectWaitsForCallsOnOtherThreadsButNotForItself) {
    // Owned here and passed to the listener as a raw pointer, so only the wait inside Disconnect
    // keeps it alive for the call still running on the worker.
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
    // The loop above made sure that the call has begun. Disconnect must block until the sleeping
    // listener has pushed its line, which is why the vector can be read and freed before the
    // worker is joined.
    connection.Disconnect();
    EXPECT_EQ(*seen, std::vector<std::string>{"from a worker"});
    seen.reset();  // what the listener wrote to is gone now
    worker.join();

    int calls = 0;
    // Shared so that the listener can reach its own connection, which is assigned only after the
    // lambda has been made.
    auto self = std::make_shared<LogConnection>();
    *self = logger.AddListener([&calls, self](const std::string& text, const std::string&, LogType) {
        // "outer" counts 1 and logs "nested", which counts 2 and disconnects while both calls are
        // still on this thread's stack. Waiting for them would never end. "after" then finds no
        // listener, so the count stays 2.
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
            // Four threads with 50 lines each make the 200 expected below. A line broken up by
            // another thread's write would lose its marker and lower the count.
            for (int i = 0; i < 50; ++i) Debug::LogError("line " + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    logger.RemoveSink(sink);
    sink->Flush();
    std::string text = testsupport::ReadFile(path);
    size_t lines = 0;
    for (size_t pos = text.find("[Error] line "); pos != std::string::npos; pos = text.find("[Error] line ", pos + 1)) ++lines;
    EXPECT_EQ(lines, 200u);
    // At least, not exactly, 200: the stack traces of errors add line breaks of their own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') >= 200, true);
}

// Kept out of line so the trace has a frame of its own to name.
[[gnu::noinline]] void WarnFromANamedFunction() {
    Debug::LogWarning("traced");
    asm volatile("");  // no tail call: this frame stays on the stack
}

TEST_F(LoggerTest, StackTracesNameFunctionsAndSourceLinesWithoutTheLoggersOwnFrames) {
    std::string trace;
    auto connection = logger.AddListener([&](const std::string&, const std::string& t, LogType) { trace = t; });
    WarnFromANamedFunction();
    // The log call is inlined into the function: its line must still be the function's own source
    // line, not the header the inlined call came from.
    auto at = trace.find("WarnFromANamedFunction");
    ASSERT_NE(at, std::string::npos) << trace;
    // Cuts out the one trace line that names the function, so the source file is looked for in
    // that frame and not in a neighbouring one.
    std::string line = trace.substr(at, trace.find('\n', at) - at);
    EXPECT_NE(line.find("logger_test.cpp:"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("(+0x"), std::string::npos) << "unsymbolised frames:\n" << trace;
    // rfind with position 0 can match only at the very start, so this tests the first frame alone.
    EXPECT_EQ(trace.rfind("  at engine::", 0), std::string::npos) << "starts inside the logger:\n" << trace;
}

// The file keeps a full trace of every warning, but naming the frames is the file writer's work:
// the thread that logs only takes the return addresses.
[[gnu::noinline]] void WarnForTheFile(int i) {
    Debug::LogWarning("for the file " + std::to_string(i));
    asm volatile("");
}

TEST_F(LoggerTest, TheFileSinkNamesTracesOnItsOwnThreadInLineOrder) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "engine.log").string();
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->isOpen());
    logger.AddSink(sink);
    testsupport::LogCapture capture;  // a listener that does not read traces
    // The count belongs to the calling thread, so names produced on the file writer's thread do
    // not raise it.
    const size_t before = SymbolizedFramesOnThisThread();
    for (int i = 0; i < 20; ++i) WarnForTheFile(i);
    Debug::LogError("last");
    EXPECT_EQ(SymbolizedFramesOnThisThread(), before) << "the logging thread named frames";
    logger.RemoveSink(sink);
    sink->Flush();
    const std::string text = testsupport::ReadFile(path);
    size_t at = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Searching on from the last match enforces the order of the lines. The line break in the
        // pattern keeps message 1 from matching 10 to 19.
        at = text.find("[Warning] for the file " + std::to_string(i) + "\n", at);
        ASSERT_NE(at, std::string::npos) << text;
        // The line's own trace follows it, before the next line.
        const size_t next = text.find(" [", text.find('\n', at));
        const size_t named = text.find("WarnForTheFile(int) (", at);
        ASSERT_NE(named, std::string::npos) << text;
        // A name found beyond the next line's severity tag would belong to another message's
        // trace.
        EXPECT_LT(named, next) << text;
        EXPECT_NE(text.find("logger_test.cpp:", named), std::string::npos);
        // Moves past this match so that the next search cannot find it again.
        ++at;
    }
    EXPECT_NE(text.find("[Error] last\n", at), std::string::npos) << text;
    // Twenty warnings and the final error.
    EXPECT_EQ(capture.lines().size(), 21u);
}

// An error may be the last thing before a crash: its line (and every line before it) is in the
// file when the log call returns, without a Flush.
TEST_F(LoggerTest, AnErrorLineIsInTheFileWhenTheLogCallReturns) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "engine.log").string();
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->isOpen());
    logger.AddSink(sink);
    struct Case { LogType type; const char* text; };
    for (const Case c : {Case{LogType::Error, "an error"}, Case{LogType::Assert, "an assertion"},
                         Case{LogType::Exception, "an exception"}}) {
        SCOPED_TRACE(c.text);
        // Warnings queued just ahead of the severe line, to show that it carries earlier lines
        // into the file with it.
        for (int i = 0; i < 5; ++i) Debug::LogWarning(std::string("before ") + c.text + " " + std::to_string(i));
        logger.Log(c.type, c.text);
        // Read while the sink is still attached and with no Flush, so the text can only be there
        // because Log itself waited for it.
        const std::string text = testsupport::ReadFile(path);
        EXPECT_NE(text.find(std::string("[") + LogTypeName(c.type) + "] " + c.text + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("before ") + c.text + " 4\n"), std::string::npos) << text;
    }
    logger.RemoveSink(sink);
}

TEST_F(LoggerTest, ListenersThatDoNotReadTracesCostNoNaming) {
    std::string skipped = "unset", taken;
    auto quiet = logger.AddListener([&](const std::string&, const std::string& t, LogType) { skipped = t; },
                                    /*wantsStackTrace=*/false);
    const size_t before = SymbolizedFramesOnThisThread();
    Debug::LogWarning("nobody reads the trace");
    // Empty and no longer "unset": the listener was called, but without a trace.
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(SymbolizedFramesOnThisThread(), before);
    auto reader = logger.AddListener([&](const std::string&, const std::string& t, LogType) { taken = t; });
    Debug::LogWarning("one listener reads it");
    EXPECT_TRUE(skipped.empty()) << "the other listener still gets none";
    EXPECT_NE(taken.find("  at "), std::string::npos);
    // Names for a listener are made on the thread that logs, unlike those for the file, so this
    // thread's count rises.
    EXPECT_GT(SymbolizedFramesOnThisThread(), before);
}

// A sink that records what it was handed.
struct RecordingSink : LogSink {
    bool wants = false;
    std::vector<std::string> traces;
    bool WantsStackTrace(LogType) const override { return wants; }
    void Write(LogType, const std::string&, const std::string& trace) override { traces.push_back(trace); }
};

TEST_F(LoggerTest, TracesAreNamedOnlyWhenASinkOrListenerTakesThem) {
    logger.ResetToDefaults();
    auto sink = std::make_shared<RecordingSink>();
    logger.AddSink(sink);
    ConsoleLogSink::SetQuiet(false);
    // The console takes part in this test but wants no trace, which leaves the recording sink as
    // the only possible taker.
    ConsoleLogSink::SetShowStackTraces(false);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ASSERT_NE(devnull, nullptr);
    // Keeps a copy of the real stderr. The assertion on devnull comes before the redirect, so its
    // early return cannot leave stderr pointing at the null device.
    int saved = dup(fileno(stderr));
    dup2(fileno(devnull), fileno(stderr));  // the console line itself is not the point here
    Debug::LogError("nobody takes the trace");
    sink->wants = true;
    Debug::LogError("the sink takes it");
    // Puts the real stderr back; the saved copy is then spare and is closed.
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(devnull);
    ConsoleLogSink::SetQuiet(true);
    logger.RemoveSink(sink);
    ASSERT_EQ(sink->traces.size(), 2u);
    EXPECT_TRUE(sink->traces[0].empty()) << "no symbolising when no one writes the trace";
    EXPECT_NE(sink->traces[1].find("  at "), std::string::npos);
}

TEST_F(LoggerTest, ConsoleShowsStackTracesOnlyWhenAsked) {
    const std::string trace = "  at Caller() (caller.cpp:12)\n";
    struct Case { bool show; LogType type; bool expectTrace; };
    // The last row shows that the switch alone is not enough: plain Log lines carry no trace even
    // with it on.
    const Case cases[] = {
        {false, LogType::Error, false},
        {true, LogType::Error, true},
        {true, LogType::Warning, true},
        {true, LogType::Log, false},
    };
    ConsoleLogSink::SetQuiet(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LogTypeName(c.type)) + (c.show ? " shown" : " hidden"));
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ConsoleLogSink console(out);
        ConsoleLogSink::SetShowStackTraces(c.show);
        // WantsStackTrace and Write must agree, since the first decides whether a trace is made
        // and the second whether it is printed.
        EXPECT_EQ(console.WantsStackTrace(c.type), c.expectTrace);
        console.Write(c.type, "message", trace);
        // C requires a reposition or flush between writing and reading the same stream, and the
        // read has to start at the beginning.
        std::rewind(out);
        char buf[256] = {};
        size_t n = std::fread(buf, 1, sizeof buf - 1, out);
        std::fclose(out);
        std::string text(buf, n);
        EXPECT_NE(text.find("message\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("caller.cpp:12") != std::string::npos, c.expectTrace) << text;
    }
    // The switches are static and outlive this console, so they are put back for the tests that
    // follow.
    ConsoleLogSink::SetShowStackTraces(false);
    ConsoleLogSink::SetQuiet(true);
}

}  // namespace
