#pragma once
// Package and data roots in a temp folder, the path state back at its start values, and every
// engine log line recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "base/log/base_logger.h"

class PathsTest : public ::testing::Test {
protected:
    PathsTest() {
        engine::Debug::logger().ResetToDefaults();
        engine::ConsoleLogSink::SetQuiet(true);
        GameCore::BaseLogger::level = GameCore::LogLevel::All;
        ResMgr::ResConfig::ResetForTesting();
        ResMgr::PathHelper::ResetForTesting();
        ResMgr::ResConfig::StreamPath = (dir.path() / "package" / "Android").string() + "/";
        ResMgr::ResConfig::PersistentDataPath = (dir.path() / "data" / "Android").string() + "/";
    }
    ~PathsTest() override {
        ResMgr::ResConfig::ResetForTesting();
        ResMgr::PathHelper::ResetForTesting();
        engine::ConsoleLogSink::SetQuiet(false);
    }
    std::string stream(const std::string& key, const std::string& content) const {
        return dir.Write("package/Android/" + key, content);
    }
    std::string persistent(const std::string& key, const std::string& content) const {
        return dir.Write("data/Android/" + key, content);
    }
    std::vector<std::string> warnings() const { return log.texts(engine::LogType::Warning); }

    testsupport::TempDir dir;
    testsupport::LogCapture log;
};
