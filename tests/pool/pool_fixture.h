#pragma once
// A stepped engine with the logger at its start values and every engine log line recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log/logger.h"
#include "support/log_capture.h"
#include "base/log/base_logger.h"

class PoolTest : public ::testing::Test {
protected:
    PoolTest() {
        engine::Debug::logger().ResetToDefaults();
        engine::ConsoleLogSink::SetQuiet(true);
        GameCore::BaseLogger::level = GameCore::LogLevel::All;
        GameCore::BaseLogger::isDebug = false;
    }
    ~PoolTest() override { engine::ConsoleLogSink::SetQuiet(false); }

    std::vector<std::string> errors() const { return log.texts(engine::LogType::Error); }
    std::vector<std::string> warnings() const { return log.texts(engine::LogType::Warning); }

    engine::Engine engine{true};
    testsupport::LogCapture log;
};
