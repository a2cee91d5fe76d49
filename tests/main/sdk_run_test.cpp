// The SDK layer as `kvbshell run` users meet it: --sdk-profile, the waiting crash report, the
// analytics folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built kvbshell as a child process and judges it from outside, by exit code, captured
// output and the files it leaves in its data folder. The fixture first lays out a small package by
// hand and packs the update screen into it; each test then writes its profile, passes the
// fixture's folder options to the shell helper and inspects the result. Package, data and profile
// share one temporary folder per test, so no state passes between tests.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Without a non-empty KVB_BINARY_DIR, the folder is two levels up from the running test:
// /b/tests/t gives /b.
std::string Bin() {
    const char* dir = std::getenv("KVB_BINARY_DIR");
    if (dir && *dir) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// Stdout comes through the pipe and stderr through a file, so the two stay separate and neither
// can block the other. exitCode stays -1 if popen fails or the command does not exit normally.
Result Shell(const std::string& args) {
    Result r;
    testsupport::TempDir errDir;
    std::string errFile = (errDir.path() / "stderr.txt").string();
    FILE* p = popen((Bin() + "/kvbshell " + args + " 2>" + errFile + " </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the command, so the text is complete.
    r.err = testsupport::ReadFile(errFile);
    return r;
}

class SdkRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("package/Android/version.txt",
                  R"({"version":"1.0.0","packageVersion":"1.0.0","resUrl":"http://127.0.0.1:9/res/","serverUrl":"http://127.0.0.1:9/"})");
        dir.Write("package/Android/config.txt", R"({"Setting":{}})");
        // The update screen, without which the start stops.
        std::string pack = Bin() + "/kvbpack bundle --key lz4/updatepanel.resbk --out " +
                           (dir.path() / "package/Android/lz4/updatepanel.resbk").string() + " " +
                           std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/updatepanel >/dev/null";
        // A fatal failure here makes gtest skip the test body.
        ASSERT_EQ(std::system(pack.c_str()), 0);
    }
    std::string dirs() const { return "--package " + (dir.path() / "package").string() + " --data " + data(); }
    std::string data() const { return (dir.path() / "data").string(); }
    testsupport::TempDir dir;
};

TEST_F(SdkRunTest, ABadProfileEndsTheStartNamingTheFileAndTheFault) {
    struct Case {
        const char* text;
        const char* fault;
    };
    // One case per kind of fault: an unknown key, a known key with a bad value, and text that is
    // not JSON.
    for (const Case& c : {Case{R"({"answer": {}})", "unknown key \"answer\""},
                          Case{R"({"answers": {"Login": {"result": "x", "thread": "gui"}}})", "\"thread\" must be"},
                          Case{"not json", "not a JSON object"}}) {
        SCOPED_TRACE(c.text);
        std::string profile = dir.Write("profile.json", c.text);
        Result r = Shell("run " + dirs() + " --quiet --frames 3 --sdk-profile " + profile);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(profile), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("frames;"), std::string::npos) << "never ran";
    }
    // For a file that does not exist, stderr must name the option, and any non-zero exit code will
    // do.
    Result missing = Shell("run " + dirs() + " --quiet --frames 3 --sdk-profile " + data() + "/none.json");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("--sdk-profile"), std::string::npos) << missing.err;
}

TEST_F(SdkRunTest, AGoodProfileRunsAndAWaitingCrashReportIsLogged) {
    std::string profile = dir.Write("profile.json", R"({"answers": {"Init": {"result": "1"}}})");
    // Must exist before the start, in the folder that --data names, for the run to find it
    // waiting.
    dir.Write("data/crashes/crash-1700000000-42.txt", "kvbshell crash report\nstack:\nend of report\n");
    Result r = Shell("run " + dirs() + " --quiet --frames 5 --sdk-profile " + profile);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    std::string log = testsupport::ReadFile(data() + "/kvbshell.log");
    EXPECT_NE(log.find("[Crash] a crash report is waiting: " + data() + "/crashes/crash-1700000000-42.txt"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[SDKManager] development SDK profile: " + profile), std::string::npos);
    EXPECT_TRUE(fs::is_directory(data() + "/analytics"));
}

}  // namespace
