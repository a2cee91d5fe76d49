// `kvbshell run --dev-report FILE` on a real package: the report the copy button would copy.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A non-empty KVB_BINARY_DIR wins. Otherwise the answer is two levels above the running
// executable, so /b/tests/run gives /b; this fallback needs Linux's /proc.
std::string BinaryDir() {
    const char* dir = std::getenv("KVB_BINARY_DIR");
    if (dir && *dir) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// Appends the tool's output to `out` without clearing it, and returns the exit code, or -1 when
// the pipe cannot be opened or the child did not exit normally.
int RunTool(const std::string& args, std::string& out) {
    // The shell splits `args` at spaces, and its first word is the program's path below the binary
    // directory. stderr joins stdout so error messages can be checked too, and the empty stdin
    // gives a tool that reads input an immediate end of file.
    FILE* p = popen((BinaryDir() + "/" + args + " 2>&1 </dev/null").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

class DevReportRunTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string dirs() const {
        return "--package " + (dir.path() / "package").string() + " --data " + (dir.path() / "data").string();
    }
    void SetUp() override {
        fs::create_directories(dir.path() / "package/Android");
        // The two versions differ on purpose: the report must show 1.0.0 as the package version
        // and 1.0.3 as the resource version, so swapped fields would fail.
        dir.Write("package/Android/version.txt",
                  R"({"version":"1.0.3","packageVersion":"1.0.0","channel":"dev","subChannel":"qa","resUrl":"http://127.0.0.1:9/res/","serverUrl":"http://127.0.0.1:9/"})");
        dir.Write("package/Android/config.txt", R"({"Setting":{}})");
        std::string out;
        // A fatal failure here keeps the test body from running on a package without its bundle.
        ASSERT_EQ(RunTool("kvbpack bundle --key lz4/updatepanel.resbk --out " + (dir.path() / "package/Android/lz4/updatepanel.resbk").string() +
                          " " + std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/updatepanel",
                      out),
                  0)
            << out;
    }
};

TEST_F(DevReportRunTest, ADevelopmentRunWritesTheReportAtQuit) {
    const std::string report = (dir.path() / "report.txt").string();
    std::string out;
    RunTool("kvbshell run " + dirs() + " --frames 30 --quiet --dev-report " + report, out);
    EXPECT_TRUE(Has(out, "clean quit")) << out;
    const std::string text = testsupport::ReadFile(report);
    ASSERT_FALSE(text.empty()) << out;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("[DEV 信息] ", 0), 0u) << text;
    // The trailing newline pins the end of each value: "1.0.3\n" would not match 1.0.30.
    for (const char* want : {"\n构建: Development\n", "-- 性能 --\n", "-- 版本 --\n", "包版本: 1.0.0\n", "包内资源: 1.0.3\n",
                             "资源版本: 1.0.3\n", "资源状态: 与包内一致\n", "渠道: dev / qa\n", "资源地址: http://127.0.0.1:9/res/\n",
                             "登录服: http://127.0.0.1:9/\n", "环境覆盖: 无\n", "游戏服: -\n", "-- 日志 --\n", "-- 设备详情 --\n",
                             "\n-- 联调覆盖 --\n"})
        EXPECT_TRUE(Has(text, want)) << want << "\n" << text;
    // The overlay announced itself in the run's log.
    const std::string log = testsupport::ReadFile((dir.path() / "data/kvbshell.log").string());
    EXPECT_TRUE(Has(log, "[DevInfoHud] 开发包信息浮层已启用（Development Build），版本 ")) << log.substr(0, 2000);
}

TEST_F(DevReportRunTest, AReleaseRunHasNoOverlayAndRefusesTheOption) {
    const std::string report = (dir.path() / "report.txt").string();
    std::string out;
    EXPECT_EQ(RunTool("kvbshell run " + dirs() + " --frames 2 --quiet --release --allow-development-signing-key --dev-report " + report, out), 2)
        << out;
    EXPECT_TRUE(Has(out, "--dev-report needs a development build")) << out;
    EXPECT_FALSE(fs::exists(report));
    // RunTool appends, so the refused run's output would otherwise remain in front of this one's.
    out.clear();
    RunTool("kvbshell run " + dirs() + " --frames 5 --quiet --release --allow-development-signing-key", out);
    const std::string log = testsupport::ReadFile((dir.path() / "data/kvbshell.log").string());
    EXPECT_FALSE(Has(log, "[DevInfoHud]")) << "no overlay in a release run";
}

TEST_F(DevReportRunTest, AnUnwritableReportFailsTheRun) {
    std::string out;
    // The parent directories are never created, so the report file cannot be opened.
    const int code = RunTool("kvbshell run " + dirs() + " --frames 5 --quiet --dev-report " + (dir.path() / "no/such/dir/r.txt").string(), out);
    EXPECT_NE(code, 0) << out;
    EXPECT_TRUE(Has(out, "--dev-report: cannot write")) << out;
}

}  // namespace
