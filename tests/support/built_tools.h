#pragma once
// The programs built next to the tests (kvbpack, kvbshell, kvbdev), found and run as a user runs
// them, with their output captured.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

// The build directory: CTest's KVB_BINARY_DIR, else two levels above this test executable (a test
// run by hand).
inline std::string BinaryDir() {
    const char* dir = std::getenv("KVB_BINARY_DIR");
    if (dir && *dir) return dir;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path().string();
}

// Where the built program `name` is (it may not be built: check before running it).
inline std::string BuiltTool(const std::string& name) { return BinaryDir() + "/" + name; }

// Runs `command` through the shell with stdout and stderr into `logFile`; `output` gets their text.
// Returns the exit code, or -1 when the command did not exit by itself.
inline int RunCaptured(const std::string& command, const std::string& logFile, std::string& output) {
    const int status = std::system((command + " > " + logFile + " 2>&1").c_str());
    output = ReadFile(logFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
