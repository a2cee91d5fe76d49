/*
 * Drives Log inside the shell fixture and compares two outputs: the text that reaches the captured
 * engine log and the entries Log keeps in its own list. Level filtering touches only the first,
 * while isEnabled can stop both. The clock, level, switch, size limit and list belong to Log
 * itself and not to a test object, so calls on all threads share them. The gesture tests feed
 * queued mouse events through engine steps to turn that switch.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/game_manager.h"
#include "engine/app/application.h"
#include "engine/input/input.h"
#include "support/shell_fixture.h"
#include "base/log/base_logger.h"
#include "base/log/log.h"

using GameCore::BaseLogger;
using GameCore::LogLevel;
using XDebug::Log;

namespace {

class LogTest : public testsupport::ShellTest {
protected:
    // The clock gives seconds since midnight: 9 * 3600 + 5 * 60 + 7 = 32707, plus 0.1234. The
    // fraction is printed as four digits after a last colon, so each stamp in these tests is
    // 09:05:07:1234.
    LogTest() {
        // 09:05:07.1234 local time.
        Log::SetClockForTesting([] { return 9 * 3600 + 5 * 60 + 7 + 0.1234; });
    }
    std::vector<std::string> infos() const { return log->texts(engine::LogType::Log); }
};

TEST_F(LogTest, InformationLineIsStampedJoinedAndRecorded) {
    Log::l("a", 3);
    ASSERT_EQ(infos(), std::vector<std::string>{"[09:05:07:1234] : a , 3"});
    auto list = Log::logList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].str, "[09:05:07:1234] : a , 3");
    EXPECT_EQ(list[0].color, Log::WHITE);
}

TEST_F(LogTest, JoinedFormsOfMissingAndEmptyValues) {
    struct Case { const char* name; const XDebug::Args* args; std::string joined; std::string line; };
    XDebug::Args empty;
    XDebug::Args withNull{util::FormatArg(nullptr), "b"};
    XDebug::Args bools{true, 1.5};
    // In the rows with a non-empty joined text, the printed line is that text without its last
    // three characters: the " , " that follows the last value, or the three spaces after [NULL]. A
    // null value inside a list is still an entry with its own separator.
    const Case cases[] = {
        {"missing list", nullptr, "[NULL]   ", "[09:05:07:1234] : [NULL]"},
        {"empty list", &empty, "", "[09:05:07:1234] : "},
        {"missing value", &withNull, "[NULL] , b , ", "[09:05:07:1234] : [NULL] , b"},
        {"bool and double", &bools, "True , 1.5 , ", "[09:05:07:1234] : True , 1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        EXPECT_EQ(Log::getFormatStr(c.args), c.joined);
        Log::l(c.args);
        EXPECT_EQ(infos(), std::vector<std::string>{c.line});
    }
}

TEST_F(LogTest, WarningAndErrorPassTheJoinedTextUnstampedAndUnrecorded) {
    Log::error("x");
    Log::warning("w", 2);
    // Unlike an information line, the text keeps the separator after its last value.
    EXPECT_EQ(log->texts(engine::LogType::Error), std::vector<std::string>{"x , "});
    EXPECT_EQ(log->texts(engine::LogType::Warning), std::vector<std::string>{"w , 2 , "});
    EXPECT_EQ(Log::logCount(), 0u);
}

TEST_F(LogTest, LevelFiltersWhatReachesTheEngineLog) {
    struct Case { LogLevel level; bool info, warn, error; };
    // The level is a threshold: Warn stops information lines but lets warnings and errors through,
    // and Fatal stops even errors, just as Off does.
    const Case cases[] = {
        {LogLevel::All, true, true, true},   {LogLevel::Debug, true, true, true}, {LogLevel::Info, true, true, true},
        {LogLevel::Warn, false, true, true}, {LogLevel::Error, false, false, true}, {LogLevel::Fatal, false, false, false},
        {LogLevel::Off, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        log->Clear();
        // Log's own list must be emptied for each row as well, or the count of exactly 1 below
        // would fail from the second row on.
        Log::clear();
        BaseLogger::level = c.level;
        Log::l("i");
        Log::warning("w");
        Log::error("e");
        EXPECT_EQ(!infos().empty(), c.info);
        EXPECT_EQ(!log->texts(engine::LogType::Warning).empty(), c.warn);
        EXPECT_EQ(!log->texts(engine::LogType::Error).empty(), c.error);
        EXPECT_EQ(Log::logCount(), 1u) << "information lines are recorded whatever the level";
    }
}

TEST_F(LogTest, ListIsSafeUnderConcurrentWriters) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) Log::l("worker", i);
        });
    // Joining first makes the count final: 4 threads with 500 lines each give 2000, and a lost
    // insertion would show as less. The sum also needs maxCount to be high enough that the list is
    // not emptied on the way.
    for (auto& t : threads) t.join();
    EXPECT_EQ(Log::logCount(), 2000u);
}

TEST_F(LogTest, ListIsEmptiedWhenItGrowsPastMaxCount) {
    // The limit is tested before a line is added, so the list can hold maxCount + 1 entries for a
    // while.
    Log::maxCount = 2;
    for (int i = 0; i < 4; ++i) Log::l(i);
    // Entries 0,1,2 fill it past 2; the fourth line empties it first.
    EXPECT_EQ(Log::logCount(), 1u);
}

// The gesture: press in the bottom-left corner, release in the top-right corner.
class GestureTest : public LogTest {
protected:
    GestureTest() {
        // The size gives the coordinates their meaning: y grows upwards, so (10, 10) is 10 pixels
        // from the bottom-left corner and (990, 490) is 10 pixels from the top-right one.
        engine::Screen::setSize(1000, 500);
        GameLogic::GameManager::Instance();  // binds the gesture check
    }
    // Press and release each get a step of their own, so the check meets them in two separate
    // frames.
    void Gesture(float downX, float downY, float upX, float upY) {
        engine::Input::QueueMouseDown(0, downX, downY);
        engine->Step(1.0 / 60);
        engine::Input::QueueMouseUp(0, upX, upY);
        engine->Step(1.0 / 60);
    }
};

TEST_F(GestureTest, CompletedGestureSwitchesLoggingOffForGood) {
    Gesture(10, 10, 990, 490);
    EXPECT_EQ(Log::isEnabled.load(), -2);
    Log::l("after");
    EXPECT_TRUE(infos().empty());
    EXPECT_EQ(Log::logCount(), 0u);
    Log::isEnabled = -2;
    Gesture(10, 10, 990, 490);
    EXPECT_EQ(Log::isEnabled.load(), -2) << "no longer responds";
}

TEST_F(GestureTest, GesturesOutsideTheCornersChangeNothing) {
    struct Case { const char* name; float dx, dy, ux, uy; };
    const Case cases[] = {
        {"press in the middle", 500, 250, 990, 490},
        {"press top-left", 10, 490, 990, 490},
        {"release in the middle", 10, 10, 500, 250},
        {"release bottom-right", 10, 10, 990, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gesture(c.dx, c.dy, c.ux, c.uy);
        EXPECT_EQ(Log::isEnabled.load(), 1);
        // The release must clear the pressed state even when it misses its corner. Otherwise the
        // good press of "release in the middle" would still count in the next row.
        EXPECT_FALSE(Log::mIsDownOpenDebug);
    }
}

TEST_F(GestureTest, RecordedButNotPrintedAtMinusOne) {
    // Together with the tests above this gives three states: 1 prints and records, -1 only
    // records, -2 does neither.
    Log::isEnabled = -1;
    Log::l("quiet");
    EXPECT_TRUE(infos().empty());
    EXPECT_EQ(Log::logCount(), 1u);
}

}  // namespace
