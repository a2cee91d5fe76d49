#pragma once
// Running the built tools on the sample game from a widgets test: a release of the demo that never
// reaches a server (updates off in the runs), and commands run with their output captured.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "support/built_tools.h"

namespace widgetstest {

using testsupport::BinaryDir;

struct RunResult {
    int exitCode = -1;
    std::string out;
};

inline RunResult RunCommand(const std::string& command) {
    RunResult r;
    FILE* p = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `kvbpack release` of the sample game into `out` as 1.0.0, its agreement already accepted.
inline RunResult ReleaseDemo(const std::string& out) {
    return RunCommand(BinaryDir() + "/kvbpack release --out " + out +
                      " --version 1.0.0 --package-version 1.0.0 --res-url http://127.0.0.1:9/ --server-url "
                      "http://127.0.0.1:9/ --inactive-setting APP_START_USER_AGREE=0 " +
                      std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo");
}

// kvbshell on the release `rel` as the screen tests run it: data in `data`, updates off, any error
// failing the run, `frames` frames at 1280x720, input replayed from `inputFile`, and a screenshot
// of frame `shotFrame` into `shot`.
inline RunResult RunDemo(const std::string& rel, const std::string& data, int frames, const std::string& inputFile,
                         const std::string& shot, int shotFrame) {
    return RunCommand(BinaryDir() + "/kvbshell run --package " + rel + " --data " + data +
                      " --quiet --is-update false --fail-on-error --frames " + std::to_string(frames) + " --size 1280x720 --input " +
                      inputFile + " --screenshot " + shot + " --screenshot-frame " + std::to_string(shotFrame));
}

}  // namespace widgetstest
