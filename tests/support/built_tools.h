#pragma once
// The programs built next to the tests (kvbpack, kvbshell, kvbdev), found and run as a user runs
// them, with their output captured.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace testsupport {

// Built with AddressSanitizer: child runs get longer time bounds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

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

// One `kvbpack release` of a source tree as the update tests make them: package version 1.0.0, both
// addresses `url`, channel "test", the language packager empty, server version 1.
struct ReleaseArgs {
    ReleaseArgs(std::string tree, std::string into, std::string ver)
        : src(std::move(tree)), out(std::move(into)), version(std::move(ver)) {}
    std::string src, out, version;
    std::string url = "http://127.0.0.1:9/";
    std::string subChannel = "test";
    bool agree = true;        // the setting APP_START_USER_AGREE
    std::string toolOptions;  // kvbpack's own options, before "release"
    std::string extra;        // more release options, before the tree
};

inline std::string ReleaseCommand(const ReleaseArgs& a) {
    return BuiltTool("kvbpack") + (a.toolOptions.empty() ? "" : " " + a.toolOptions) + " release --out " + a.out +
           " --version " + a.version + " --package-version 1.0.0 --res-url " + a.url + " --server-url " + a.url +
           " --channel test --sub-channel " + a.subChannel + " --setting APP_START_USER_AGREE=" + (a.agree ? "1" : "0") +
           " --setting LanguagePackager= --setting ServerVersion=1 --setting NOTICE_CHANNEL=test " +
           (a.extra.empty() ? "" : a.extra + " ") + a.src;
}

}  // namespace testsupport
