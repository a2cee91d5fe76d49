// Runs the built kvbshell binary the way a user does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

std::string BinaryDir() {
    const char* dir = std::getenv("KVB_BINARY_DIR");
    if (dir && *dir) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

RunResult RunShell(const std::string& args) {
    RunResult r;
    std::string cmd = BinaryDir() + "/kvbshell " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class KvbshellRunTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string package() const { return (dir.path() / "package").string(); }
    std::string data() const { return (dir.path() / "data").string(); }
    void SetUp() override { std::filesystem::create_directories(dir.path() / "package/Android"); }
};

TEST_F(KvbshellRunTest, BootsWithoutASplashAndQuitsCleanlyAtTheFrameBound) {
    for (const char* build : {"", "--release"}) {
        SCOPED_TRACE(build);
        RunResult r = RunShell("run --package " + package() + " --data " + data() + " --frames 10 --quiet " + build);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("10 frames"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("start routine reached the update flow"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("clean quit"), std::string::npos) << r.out;
        std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
        EXPECT_NE(logFile.find("lz4/splashpanel.resbk"), std::string::npos) << "the missing splash is logged with its path";
        EXPECT_TRUE(std::filesystem::exists(data() + "/prefs.sqlite"));
    }
}

TEST_F(KvbshellRunTest, SplashKeepsTheStartRoutineWaitingForItsFourSeconds) {
    std::string pack = BinaryDir() + "/kvbpack bundle --key lz4/splashpanel.resbk --out " + package() +
                       "/Android/lz4/splashpanel.resbk " + std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/splash >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    RunResult r = RunShell("run --package " + package() + " --data " + data() + " --seconds 1 --quiet");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("start routine not reached"), std::string::npos) << r.out;
}

TEST_F(KvbshellRunTest, BadArgumentsFailWithoutRunning) {
    EXPECT_NE(RunShell("run --package " + package() + "/missing --data " + data() + " --frames 1").exitCode, 0);
    EXPECT_NE(RunShell("run --package " + package() + " --reachability sometimes --frames 1").exitCode, 0);
    EXPECT_NE(RunShell("").exitCode, 0);
}

}  // namespace
