#pragma once
// Puts the process-wide shell state (constants, logger, singletons, preferences, paths) back to
// its start values around each test, with package and data directories in a temp folder.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace testsupport {

void ResetShellState(const TempDir& root);

class ShellTest : public ::testing::Test {
protected:
    ShellTest();
    ~ShellTest() override;

    std::string packageDir() const { return (root.path() / "package").string(); }
    std::string dataDir() const { return (root.path() / "data").string(); }
    // The shell's paths in the temp folder as a device has them: AppConst's persistent path
    // data/Android/ and stream path package/Android/ (both made), built-in resources in builtin/.
    void UseDevicePaths();

    TempDir root;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<LogCapture> log;
};

}  // namespace testsupport
