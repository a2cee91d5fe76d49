// Runs the built kvbshell binary the way a user does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "base/build_settings.h"
#include <thread>
#include <vector>

#include "base/build_settings.h"
#include "child_process.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// An exitCode of -1 means the tool gave no exit status: the pipe could not be opened or the
// process did not end by exiting. Real statuses lie in 0..255, so -1 matches none of the codes the
// tests expect.
struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

using testsupport::BinaryDir;

// `env`: "NAME=value ..." put before the command.
RunResult RunTool(const std::string& tool, const std::string& args, const std::string& env = "") {
    RunResult r;
    // popen offers one pipe, taken here by standard output, so standard error goes to a file in a
    // directory made for this call. Calls running at once on several threads therefore do not mix
    // their error text.
    testsupport::TempDir errDir;
    std::string errFile = (errDir.path() / "stderr.txt").string();
    // The line is handed to a command shell: quotes inside `args` work ('' passes an empty value),
    // while paths are pasted in unquoted and so must hold no spaces. Standard input is /dev/null,
    // so a tool that reads it gets end of file instead of waiting.
    std::string cmd = (env.empty() ? "" : "env " + env + " ") + BinaryDir() + "/" + tool + " " + args + " 2>" + errFile +
                      " </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // The pipe is read to its end before pclose. A tool that prints more than the pipe can hold
    // would otherwise block on its write while this side waits for it to finish.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command and returns a wait status, not the exit code, hence the
    // decoding. The error file is read only after this, when its writer has finished.
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadFile(errFile);
    return r;
}

RunResult RunShell(const std::string& args, const std::string& env = "") { return RunTool("kvbshell", args, env); }

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Each test gets a new fixture object and so its own `dir`. SetUp fills the package but does not
// create data(), which lets a test read files found there as proof that a run got far enough to
// make them.
class KvbshellRunTest : public ::testing::Test {
public:
    testsupport::TempDir dir;
    std::string package() const { return (dir.path() / "package").string(); }
    std::string data() const { return (dir.path() / "data").string(); }
    std::string splash() const { return package() + "/Android/lz4/splashpanel.resbk"; }
    std::string updatePanel() const { return package() + "/Android/lz4/updatepanel.resbk"; }
    std::string dirs() const { return "--package " + package() + " --data " + data(); }
    // A package whose configuration and version files are in order, so the only errors a case sees
    // are the ones it makes.
    void SetUp() override {
        // Only package/Android is made here. No splash bundle is packed, so a run in the default
        // bundle mode logs one error line for it, and the tests that count errors rely on exactly
        // that.
        fs::create_directories(dir.path() / "package/Android");
        dir.Write("package/Android/version.txt",
                  R"({"version":"1.0.0","packageVersion":"1.0.0","resUrl":"http://127.0.0.1:9/res/","serverUrl":"http://127.0.0.1:9/"})");
        dir.Write("package/Android/config.txt", R"({"Setting":{}})");
        PackUpdatePanel();
    }
    // The update screen: without it the start stops (a case below).
    void PackUpdatePanel() {
        // system blocks until the packer is done, so the bundle is ready when this returns. The
        // lz4 folder need not exist: SetUp does not make it, and one test deletes it before
        // packing again. A failure while SetUp runs is fatal, and gtest then skips the test body.
        std::string pack = BinaryDir() + "/kvbpack bundle --key lz4/updatepanel.resbk --out " + updatePanel() + " " +
                           std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/updatepanel >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0);
    }
    // Not part of SetUp: a test that wants the splash to play calls this before its run.
    void PackSplash() {
        std::string pack = BinaryDir() + "/kvbpack bundle --key lz4/splashpanel.resbk --out " + splash() + " " +
                           std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/splashpanel >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0);
    }
    // The file exists but 64 letters x are no bundle, so the run takes the "could not be opened"
    // path and not the "not found" one.
    void CorruptSplash() { dir.Write("package/Android/lz4/splashpanel.resbk", std::string(64, 'x')); }
};

TEST_F(KvbshellRunTest, BootsWithoutASplashAndQuitsCleanlyAtTheFrameBound) {
    // The release pass needs the extra flag because the default build settings carry the
    // development verify key, which a release run refuses. Both passes use one data directory, so
    // the second starts on what the first left behind.
    for (const char* build : {"", "--release --allow-development-signing-key"}) {
        SCOPED_TRACE(build);
        RunResult r = RunShell("run " + dirs() + " --frames 10 --quiet " + build);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("10 frames"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("start routine reached the update flow"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("clean quit"), std::string::npos) << r.out;
        std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
        EXPECT_NE(logFile.find("lz4/splashpanel.resbk"), std::string::npos) << "the missing splash is logged with its path";
        EXPECT_TRUE(fs::exists(data() + "/prefs.sqlite"));
    }
}

TEST_F(KvbshellRunTest, SplashKeepsTheStartRoutineWaitingForItsFourSeconds) {
    PackSplash();
    // The one-second bound ends the run while the splash still holds the start routine. Being
    // stopped there is still an ordinary end, with exit code 0.
    RunResult r = RunShell("run " + dirs() + " --seconds 1 --quiet");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("start routine not reached"), std::string::npos) << r.out;
}

// The sample's development script-verify key has its private half in the sources: a release run
// refuses it unless told to allow it, and then warns; a deployment's own key starts silently.
TEST_F(KvbshellRunTest, AReleaseRunRefusesTheDevelopmentVerifyKey) {
    RunResult refused = RunShell("run " + dirs() + " --frames 2 --quiet --release");
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("release run refused"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("LuaVerifyKey"), std::string::npos) << refused.err;
    // This has to be checked before the allowed run below, which uses the same data directory and
    // creates the file.
    EXPECT_FALSE(fs::exists(data() + "/prefs.sqlite")) << "nothing runs before the check";

    RunResult allowed = RunShell("run " + dirs() + " --frames 2 --quiet --release --allow-development-signing-key");
    EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    EXPECT_NE(allowed.err.find("WARNING: release run with the DEVELOPMENT script-verify key"), std::string::npos) << allowed.err;

    // A deployment's own key: the same settings with another verify key.
    std::string settings = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
    // The key is searched for as plain text. If the settings file did not hold it, find would
    // return npos and replace would throw, failing the test instead of quietly running with
    // unchanged settings.
    const std::string dev(GameLogic::BuildSettings::kDevelopmentLuaVerifyKey);
    // Sixty-four letters a are valid hex digits, so the new key passes the format check and
    // differs from the development key in value alone.
    settings.replace(settings.find(dev), dev.size(), std::string(64, 'a'));
    const std::string own = dir.Write("own_settings.json", settings);
    RunResult ownKey = RunShell("run " + dirs() + " --frames 2 --quiet --release --build-settings " + own);
    EXPECT_EQ(ownKey.exitCode, 0) << ownKey.out << ownKey.err;
    EXPECT_EQ(ownKey.err.find("DEVELOPMENT"), std::string::npos) << ownKey.err;
    // A development run keeps working with the sample's key.
    EXPECT_EQ(RunShell("run " + dirs() + " --frames 2 --quiet").exitCode, 0);
}

TEST_F(KvbshellRunTest, BadArgumentsFailWithoutRunning) {
    // A package folder that does not exist, a word the option does not know, and no arguments at
    // all. Only failure is asked for here; BadArgumentsExitWithTheDocumentedCode pins the number
    // for argument mistakes.
    EXPECT_NE(RunShell("run --package " + package() + "/missing --data " + data() + " --frames 1").exitCode, 0);
    EXPECT_NE(RunShell("run --package " + package() + " --reachability sometimes --frames 1").exitCode, 0);
    EXPECT_NE(RunShell("").exitCode, 0);
}

// "-1", overflowing and non-finite values once meant "run forever".
TEST_F(KvbshellRunTest, NumericOptionsOutsideTheirRangeAreRefused) {
    // The values fail in different ways. 99999999999999999999 is above the largest unsigned 64-bit
    // number, about 1.8e19; 1e999 is above the largest double, about 1.8e308; 1e12 is an ordinary
    // finite number but outside the option's range; nan compares false with every bound, so a
    // range test has to be written to catch it; 10x and 2s start with a good number.
    const char* bad[] = {
        "--frames -1", "--frames 99999999999999999999", "--frames 1.5", "--frames 10x", "--frames ''",
        "--seconds -1", "--seconds nan", "--seconds inf", "--seconds -inf", "--seconds 1e999", "--seconds 1e12",
        "--seconds 2s", "--is-debug 5", "--bundle-mode -1", "--log-level Loud",
    };
    for (const char* arg : bad) {
        SCOPED_TRACE(arg);
        RunResult r = RunShell("run " + dirs() + " --quiet " + arg);
        EXPECT_NE(r.exitCode, 0) << r.out;
        // The option is the text before the first space: "--frames -1" gives "--frames". An entry
        // in the table must therefore start with its option.
        std::string option = std::string(arg).substr(0, std::string(arg).find(' '));
        EXPECT_TRUE(Has(r.err, option)) << "the error names the option: " << r.err;
        // "frames;" comes from the summary printed at the end of a run, so its absence shows that
        // the arguments were refused before a frame was played.
        EXPECT_FALSE(Has(r.out, "frames;")) << "never ran: " << r.out;
    }
    // The accepted side of the same options: a fraction of a second, and both a word and a digit
    // for the switches. With two bounds given the first one reached ends the run, here 3 frames
    // long before 30.5 seconds.
    RunResult ok = RunShell("run " + dirs() + " --quiet --frames 3 --seconds 30.5 --is-debug true --bundle-mode 0");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(Has(ok.out, "3 frames")) << ok.out;
}

TEST_F(KvbshellRunTest, UnknownWordsAreNamedAndHelpListsLevelNames) {
    for (const char* word : {"--bogus", "frob"}) {
        SCOPED_TRACE(word);
        RunResult r = RunShell(word);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(Has(r.err, word)) << r.err;
        // The parser's general complaint about a missing subcommand would hide the word the user
        // mistyped, so it must not appear in place of that word.
        EXPECT_FALSE(Has(r.err, "A subcommand is required")) << r.err;
    }
    RunResult sub = RunShell("run " + dirs() + " --frobnicate --frames 1");
    EXPECT_NE(sub.exitCode, 0);
    EXPECT_TRUE(Has(sub.err, "--frobnicate")) << sub.err;

    RunResult help = RunShell("run --help");
    EXPECT_EQ(help.exitCode, 0);
    // Cuts the help down to the entry of one option: from its name to the next line that starts
    // with two spaces and two dashes. If it is the last option the second find gives npos and the
    // rest of the text is kept; if the option is gone, substr throws and the test fails.
    std::string levelLine = help.out.substr(help.out.find("--log-level"));
    levelLine = levelLine.substr(0, levelLine.find("\n  --", 1));
    EXPECT_TRUE(Has(levelLine, "All, Debug, Info, Warn, Error, Fatal or Off")) << levelLine;
    // An arrow would mean the names are listed as a mapping to numbers and not as plain words the
    // user can type.
    EXPECT_FALSE(Has(levelLine, "->")) << levelLine;
    // The package layout is summarised below the options.
    for (const char* file : {"lz4/splashpanel.resbk", "lzma/resconfigs.resbk", "version.txt", "config.txt", "files.resbk",
                             "lzma/luabytes.resbk", "Res/PackConfig.txt", "env_override.txt", "Language.json",
                             "docs/package-layout.md"})
        EXPECT_TRUE(Has(help.out, file)) << file;
}

// Every mistake in the arguments ends with the documented code 2, whatever the argument
// library's own number for it (105 for a value it refuses, 106 for a missing option, 114 for a
// repeated one); help is not a mistake.
TEST_F(KvbshellRunTest, BadArgumentsExitWithTheDocumentedCode) {
    // Each entry makes one mistake in an otherwise usable command line, so the message has one
    // thing to name. For a missing option or subcommand that is the name of what is absent:
    // "--package" and "run".
    const struct {
        std::string args;
        std::string named;  // what the message names
    } cases[] = {
        {"run " + dirs() + " --answer foo", "--answer"},
        {"run " + dirs() + " --frames abc", "--frames"},
        {"run " + dirs() + " --seconds nan", "--seconds"},
        {"run " + dirs() + " --reachability wifi", "--reachability"},
        {"run " + dirs() + " --update-retries 101", "--update-retries"},
        {"run " + dirs() + " --log-level Loud", "--log-level"},
        {"run --data " + data() + " --frames 1", "--package"},
        {"run " + dirs() + " --frames 1 --frames 2", "--frames"},
        {"run " + dirs() + " --frobnicate", "--frobnicate"},
        {"frob", "frob"},
        {"", "run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Because of the added --quiet the last case is not an empty command line but an option
        // without a subcommand, and the message must still name "run".
        RunResult r = RunShell(c.args + " --quiet");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.named)) << r.err;
        EXPECT_FALSE(Has(r.out, "frames;")) << "never ran: " << r.out;
    }
    // Help wins over the checks for required parts: "--help" has no subcommand and "run --help"
    // has no --package, yet both exit with 0.
    for (const char* help : {"--help", "run --help", "run -h"}) {
        SCOPED_TRACE(help);
        RunResult r = RunShell(help);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // Every code is documented where the user looks.
    RunResult help = RunShell("run --help");
    for (const char* line : {"0 clean quit", "1 start-up failed", "2 bad arguments", "3 error lines logged",
                             "4 the update failed", "5 quit chosen", "6 the update screen bundle is missing",
                             "7 a stop signal (Ctrl-C, SIGTERM, SIGHUP) interrupted the update",
                             "8 the update finished but the game's scripts did not start",
                             "9 a new package is needed but its address could not be opened"})
        EXPECT_TRUE(Has(help.out, line)) << line << "\n" << help.out;
    // The document lists each code in a table row of its own, so code 5 is searched as "| 5 |";
    // the spaces keep it from matching inside a longer number. A new exit code needs a row there,
    // a line in the help and a higher bound in this loop.
    const std::string docs = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/docs/update-screen.md");
    for (int code = 0; code <= 9; ++code)
        EXPECT_TRUE(Has(docs, "| " + std::to_string(code) + " |")) << "docs/update-screen.md documents exit code " << code;
}

// A hand-over whose scripts never start (no script bundle, or one signed with a key this build does
// not trust) is not a clean success: its own words and exit code.
TEST_F(KvbshellRunTest, ScriptsThatNeverStartEndWithTheirOwnCode) {
    const std::string src = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    // A small source tree is put together from the demo's scripts and its update screen, so that
    // the release holds only these.
    fs::create_directories(dir.path() / "tree/bundles/lz4");
    fs::copy(src + "/Lua", dir.path() / "tree/Lua", fs::copy_options::recursive);
    fs::copy(src + "/bundles/lz4/updatepanel", dir.path() / "tree/bundles/lz4/updatepanel", fs::copy_options::recursive);
    const std::string out = (dir.path() / "release").string();
    // Packed with the build's usual settings, so the script signatures match the usual verify key
    // and fail against the changed one made below. The inactive setting keeps the agreement
    // question away, which would otherwise need an answer.
    const std::string cmd = BinaryDir() + "/kvbpack release --out " + out +
                            " --version 1.0.0 --package-version 1.0.0 --res-url http://127.0.0.1:9/ --server-url "
                            "http://127.0.0.1:9/ --inactive-setting APP_START_USER_AGREE=0 " + (dir.path() / "tree").string() +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A build that trusts another key: the same settings with its own verify key.
    const std::string settingsPath = std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json";
    std::string settings = testsupport::ReadFile(settingsPath);
    // Group 1 is the 64 hex digits alone, without the quotes, so its position can be used to
    // replace just the key.
    const std::regex verifyKey("\"LuaVerifyKey\"\\s*:\\s*\"([0-9a-f]{64})\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(settings, m, verifyKey));
    // The match refers into `settings`, so the digits are copied out here, and the position is
    // taken, before the text is changed.
    std::string other = m[1].str();
    // Changes one digit and keeps it a hex digit: 0 becomes 1, anything else becomes 0. The result
    // is always a different key of the same length, so the file stays well formed.
    other[0] = other[0] == '0' ? '1' : '0';
    settings.replace(static_cast<size_t>(m.position(1)), 64, other);
    const std::string foreign = dir.Write("foreign/build_settings.json", settings);

    // Bounded by frames, and with --quit-when-scripts-start, which ends each run at the start with
    // the same verdict long before its frame bound. Each on its own data directory, all at once.
    struct Case {
        // A suffix to the package path: "-a" makes the data directory "release-a" next to
        // "release". The runs share the package and keep their logs and preferences apart.
        const char* data;
        std::string options;
        int code;
        const char* present;  // in the output
        const char* absent;   // not in the output (nullptr: no such check)
    };
    // The cases keep bare pointers into this string, so it must be declared before them and live
    // until the threads are joined.
    const std::string refusedWords = "resource update Success; game scripts not started; clean quit";
    const Case cases[] = {
        {"-a", "--frames 200", 0, "resource update Success; clean quit", "game scripts not started"},
        {"-b", "--frames 200 --build-settings " + foreign, 8, refusedWords.c_str(), nullptr},
        {"-c", "--frames 6000 --quit-when-scripts-start", 0, "resource update Success; clean quit", "kvbshell: 6000 frames"},
        {"-d", "--frames 6000 --quit-when-scripts-start --build-settings " + foreign, 8, refusedWords.c_str(),
         "kvbshell: 6000 frames"},
    };
    // Runs on several threads at once and captures by reference, so what it uses must outlive the
    // joins below. The trace is per thread, so a failure is labelled with its own case.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.data);
        RunResult r = RunShell("run --package " + out + " --data " + out + c.data + " --quiet " + c.options);
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.present)) << r.out;
        if (c.absent) {
            EXPECT_FALSE(Has(r.out, c.absent)) << r.out;
        }
    };
    std::vector<std::thread> runs;
    // A thread copies its arguments unless told otherwise; cref passes the case itself, which
    // stays alive until the joins.
    for (const auto& c : cases) runs.emplace_back(check, std::cref(c));
    for (auto& t : runs) t.join();
}

// A log file that opens but takes no line (a full disk) is an error of the run: the summary names
// it and --fail-on-error fails.
TEST_F(KvbshellRunTest, LogFileThatCannotBeWrittenIsNamedInTheSummary) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opening /dev/full works and each write to it fails with "no space left". With --bundle-mode
    // false the missing splash is no error, so the exit code 3 comes from the log file alone.
    RunResult r = RunShell("run " + dirs() + " --bundle-mode false --quiet --frames 2 --fail-on-error --log-file /dev/full");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_FALSE(Has(r.out, "no error lines logged")) << r.out;
    EXPECT_TRUE(Has(r.out, "log: /dev/full (not written: No space left on device)")) << r.out;
    EXPECT_TRUE(Has(r.out, "cannot write the log file /dev/full")) << r.out;
}

// The summary tells what went wrong; --fail-on-error turns it into the exit code.
TEST_F(KvbshellRunTest, SummaryCountsErrorLinesAndFailOnErrorMakesThemFatal) {
    struct Case {
        const char* name;
        // Called on the fixture before the case's runs; nullptr leaves the package as SetUp makes
        // it, without a splash.
        void (KvbshellRunTest::*prepare)();
        const char* extra;
        std::string errors;      // the summary's count, e.g. "1 error line logged"; empty: none expected
        std::string firstError;  // what the first one says
        std::string logLine;     // the shell's own line in the log file
    };
    const Case cases[] = {
        {"empty package", nullptr, "", "1 error line logged", "[GameStart] splash bundle not found: " + splash(),
         "[GameStart] splash bundle not found: " + splash()},
        // The engine's open failure comes first, then the shell's line with the same reason.
        {"corrupt splash", &KvbshellRunTest::CorruptSplash, "", "2 error lines logged",
         "AssetBundle.LoadFromFile failed for '" + splash() + "': ", "[GameStart] splash bundle " + splash() + " could not be opened: "},
        {"no splash wanted", nullptr, "--bundle-mode false", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a splash left by the case before. This takes the update screen's bundle with it,
        // which is why that is packed again on the next line; without it the run would stop with
        // code 6.
        fs::remove_all(package() + "/Android/lz4");
        PackUpdatePanel();
        if (c.prepare) (this->*c.prepare)();
        for (bool failOnError : {false, true}) {
            SCOPED_TRACE(failOnError ? "--fail-on-error" : "default");
            // Both runs of a case start on an empty data directory, so the log read below holds
            // the lines of this run only.
            fs::remove_all(data());
            RunResult r = RunShell("run " + dirs() + " --quiet --frames 3 " + c.extra + (failOnError ? " --fail-on-error" : ""));
            EXPECT_TRUE(Has(r.out, "clean quit")) << r.out;
            // With nothing logged, --fail-on-error changes nothing: both passes end with 0.
            if (c.errors.empty()) {
                EXPECT_EQ(r.exitCode, 0) << r.out;
                EXPECT_TRUE(Has(r.out, "; no error lines logged; ")) << r.out;
                continue;
            }
            // The error count is printed either way and the flag only decides the exit code: one
            // missing splash gives 0 without it and 3 with it.
            EXPECT_EQ(r.exitCode, failOnError ? 3 : 0) << r.out;
            EXPECT_TRUE(Has(r.out, "; " + c.errors + ", first: " + c.firstError)) << r.out;
            std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
            EXPECT_TRUE(Has(logFile, c.logLine)) << logFile;
            // The prepared case has a splash file that exists but is broken, so the log must not
            // call it missing.
            if (c.prepare) {
                EXPECT_FALSE(Has(logFile, "not found")) << logFile;
            }
        }
    }
}

// The update screen on the console: without its bundle the start stops with its own exit code;
// a dialog is printed with numbered buttons and answered by --answer (quit has its own code).
TEST_F(KvbshellRunTest, UpdateScreenOnTheConsole) {
    // Takes away the bundle SetUp packed. The splash is missing as well and is reported first, so
    // the summary names the splash and the update screen's own message has to be looked up in the
    // log file.
    fs::remove(updatePanel());
    RunResult missing = RunShell("run " + dirs() + " --quiet --frames 30");
    EXPECT_EQ(missing.exitCode, 6) << missing.out;
    EXPECT_TRUE(Has(missing.out, "first: [GameStart] splash bundle not found")) << missing.out;
    EXPECT_TRUE(Has(testsupport::ReadFile(data() + "/kvbshell.log"), updatePanel() + " 不存在，请检查"));

    PackUpdatePanel();
    // Replaces the empty configuration with one that turns the agreement question on, so the
    // update screen has a dialog to show.
    dir.Write("package/Android/config.txt",
              R"({"Setting":{"APP_START_USER_AGREE":{"value":"1","isActive":"1"},"LanguagePackager":{"value":"","isActive":"0"}}})");
    RunResult quit = RunShell("run " + dirs() + " --quiet --frames 200 --answer quit");
    EXPECT_EQ(quit.exitCode, 5) << quit.out << quit.err;
    // The left button is number 1 and the right one number 2, which is how "--answer right" below
    // comes to print "[2]".
    EXPECT_TRUE(Has(quit.out, "|  [1] 不同意  [2] 同意\n")) << quit.out;
    EXPECT_TRUE(Has(quit.out, "> quit (--answer quit)")) << quit.out;

    // Agreeing goes on to the hand-over; the next start does not ask again. The package has no
    // scripts, so the run ends saying the game never started.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunResult agree = RunShell("run " + dirs() + " --quiet --frames 200 --quit-when-scripts-start --answer right");
        EXPECT_EQ(agree.exitCode, 8) << agree.out << agree.err;
        EXPECT_TRUE(Has(agree.out, "resource update Success; game scripts not started; clean quit")) << agree.out;
        // Both passes use the same data directory, so the agreement given in pass 0 is remembered
        // and pass 1 must not show the dialog. The earlier quit left no agreement behind, or pass
        // 0 would not ask either.
        EXPECT_EQ(Has(agree.out, "> [2] 同意 (--answer right)"), run == 0) << agree.out;
        EXPECT_TRUE(Has(testsupport::ReadFile(data() + "/kvbshell.log"), "[UpdatePanel] App.StartUp"));
    }

    // Answers are matched exactly: an unknown word, an empty one and the right word in capitals
    // are refused before the run starts.
    for (const char* bad : {"--answer maybe", "--answer ''", "--answer RIGHT"}) {
        SCOPED_TRACE(bad);
        RunResult r = RunShell("run " + dirs() + " --quiet --frames 3 " + bad);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(Has(r.err, "--answer")) << r.err;
        EXPECT_FALSE(Has(r.out, "frames;")) << r.out;
    }
    RunResult help = RunShell("run --help");
    for (const char* text : {"--answer", "right, left, centre or quit", "5 quit chosen on the update screen",
                             "6 the update screen bundle is missing", "4 the update failed"})
        EXPECT_TRUE(Has(help.out, text)) << text;
}

TEST_F(KvbshellRunTest, UnusableDataDirectoryAndLogFileAreReported) {
    // Not writable even for root.
    RunResult proc = RunShell("run --package " + package() + " --data /proc/self --quiet --frames 1");
    EXPECT_NE(proc.exitCode, 0);
    EXPECT_TRUE(Has(proc.err, "/proc/self")) << proc.err;
    EXPECT_FALSE(Has(proc.out, "clean quit")) << proc.out;

    // A plain file stands where the data folder should be; the message must give the path so the
    // user can tell what is in the way.
    dir.Write("data-file", "a file, not a folder");
    RunResult file = RunShell("run --package " + package() + " --data " + (dir.path() / "data-file").string() + " --quiet --frames 1");
    EXPECT_NE(file.exitCode, 0);
    EXPECT_TRUE(Has(file.err, "data-file")) << file.err;

    // A log file that cannot be opened is an error line, and the summary does not name it.
    fs::create_directories(dir.path() / "a-folder");
    // A folder cannot be opened as a log file, so this fails at opening, unlike /dev/full, which
    // fails at writing. The summary shows the difference: here it says "not written" without a
    // path, there it gives the path with the reason.
    std::string badLog = (dir.path() / "a-folder").string();
    RunResult log = RunShell("run " + dirs() + " --bundle-mode false --quiet --frames 2 --fail-on-error --log-file " + badLog);
    EXPECT_EQ(log.exitCode, 3) << log.out;
    EXPECT_TRUE(Has(log.out, "log: not written")) << log.out;
    EXPECT_FALSE(Has(log.out, "log: " + badLog)) << log.out;
    EXPECT_TRUE(Has(log.out, "cannot open the log file")) << log.out;
}

TEST_F(KvbshellRunTest, ErrorStackTracesGoToTheLogFileAndToTheConsoleOnlyWhenAsked) {
    // The broken splash supplies the error lines whose stack traces are looked for.
    CorruptSplash();
    // Run without --quiet, since this test is about what reaches the console. The error text
    // itself must be there; only its trace lines, which start with "  at ", are held back.
    RunResult plain = RunShell("run " + dirs() + " --frames 2");
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(Has(plain.err, "Error: [GameStart]")) << plain.err;
    EXPECT_FALSE(Has(plain.err, "  at ")) << plain.err;
    EXPECT_FALSE(Has(plain.err, "(+0x")) << plain.err;

    RunResult traced = RunShell("run " + dirs() + " --frames 2 --console-stack-traces");
    EXPECT_TRUE(Has(traced.err, "  at ")) << traced.err;
    EXPECT_TRUE(Has(traced.err, "game_start.cpp:")) << traced.err;

    std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
    EXPECT_TRUE(Has(logFile, "  at ")) << logFile;
    EXPECT_TRUE(Has(logFile, "GameStart::PlaySplash")) << logFile;
    EXPECT_TRUE(Has(logFile, "game_start.cpp:")) << logFile;
    // Frames must be given by function and source file, as checked just above, and not as bare
    // "(+0x" offsets.
    EXPECT_FALSE(Has(logFile, "(+0x")) << logFile;
}

TEST_F(KvbshellRunTest, TrailingSlashesAndDotsInDirectoriesNeverDoubleASeparator) {
    // The data path ends in "/./data/." and must come out as plain data(), where the log is then
    // read.
    RunResult r = RunShell("run --package " + package() + "/ --data " + dir.str() + "/./data/. --quiet --frames 2");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
    EXPECT_TRUE(Has(logFile, package() + "/Android/lz4/splashpanel.resbk")) << logFile;
    // Looks at the whole log and not just at paths, so a logged web address, which also holds two
    // slashes, would fail it too.
    EXPECT_FALSE(Has(logFile, "//")) << logFile;
    EXPECT_FALSE(Has(logFile, "/./")) << logFile;
    EXPECT_TRUE(Has(r.out, "log: " + data() + "/kvbshell.log")) << r.out;
}

// A settings file the shell starts with: its keys, the script key included.
constexpr const char* kUsableSettings =
    R"({"AppKey": "k", "PrivateKey": "p", "LuaMasterKey": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", )"
    R"("LuaVerifyKey": "52c96c4959ae9ff99d6b50e08c470567ad913c3a757c53adc80cbdb082d91675"})";

// The build's own files: found in the documented places, and start-up stops when they are not.
class BuildFilesTest : public KvbshellRunTest {
protected:
    // A source tree of its own, so the build's real one is not found.
    std::string tree() const { return (dir.path() / "tree").string(); }
    // Given to RunShell or RunTool as the environment, so the source-tree lookup of that one
    // process goes to tree().
    std::string env() const { return "KVB_SOURCE_DIR=" + tree(); }
    void SetUp() override {
        KvbshellRunTest::SetUp();
        fs::create_directories(tree());
        // Copies beside the binary would be found whatever the test puts in tree(), and the
        // "nothing found" cases could not arise. A skip raised in SetUp keeps the test body from
        // running.
        if (fs::exists(BinaryDir() + "/build_settings.json") || fs::exists(BinaryDir() + "/resources"))
            GTEST_SKIP() << "the build directory has its own copies";
    }
    // The two parts are written separately so a test can leave one out. For the resources one
    // small file is enough, because it makes the folder exist.
    void WriteTree(bool settings, bool resources) {
        if (settings) dir.Write("tree/settings/build_settings.json", kUsableSettings);
        if (resources) dir.Write("tree/resources/README.md", "built-in resources");
    }
};

TEST_F(BuildFilesTest, MissingSettingsOrResourcesStopStartUpNamingEveryPathTried) {
    // The expected paths are compared as text, so the directory is brought to its normal form
    // first. It must not end in a slash: parent_path of "/x/bin" is "/x", but that of "/x/bin/" is
    // "/x/bin", and the share path would be wrong.
    const std::string bin = fs::path(BinaryDir()).lexically_normal().string();
    const std::string share = (fs::path(bin).parent_path() / "share/kvbshell").string();
    struct Case {
        const char* name;
        bool settings, resources;
        std::string args;
        std::vector<std::string> named;  // empty: start-up succeeds
        // The empty default lets the failing cases leave this field out.
        std::string usedSettings = {};   // then: the settings file it reports
    };
    const Case cases[] = {
        {"no settings anywhere", false, true, "",
         {"build settings file not found; tried: ", bin + "/build_settings.json", share + "/build_settings.json",
          tree() + "/settings/build_settings.json"}},
        {"no resources anywhere", true, false, "",
         {"built-in resources folder not found; tried: ", bin + "/resources", share + "/resources", tree() + "/resources"}},
        {"named settings file missing", true, true, "--build-settings " + dir.str() + "/nope.json", {dir.str() + "/nope.json"}},
        {"named resources missing", true, true, "--resources " + dir.str() + "/nores", {dir.str() + "/nores"}},
        {"both in the source tree", true, true, "", {}, tree() + "/settings/build_settings.json"},
        {"both named", false, false,
         "--build-settings " + std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json --resources " + tree(), {},
         std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree; settings left by the case before would hide that
        // this one has none.
        fs::remove_all(tree());
        fs::create_directories(tree());
        WriteTree(c.settings, c.resources);
        RunResult r = RunShell("run " + dirs() + " --quiet --frames 1 " + c.args, env());
        if (c.named.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Has(r.out, "clean quit")) << r.out;
            std::string logFile = testsupport::ReadFile(data() + "/kvbshell.log");
            EXPECT_TRUE(Has(logFile, "[kvbshell] build settings: " + c.usedSettings)) << logFile;
            // Two answers are right: a folder found in the source tree is tree()/resources, while
            // the last case names tree() itself with --resources. The line end in the pattern
            // keeps the second from matching a longer path.
            EXPECT_TRUE(Has(logFile, "[kvbshell] built-in resources: " + tree() + "/resources\n") ||
                        Has(logFile, "[kvbshell] built-in resources: " + tree() + "\n")) << logFile;
            continue;
        }
        // A settings or resources path that leads nowhere is a failed start, code 1, even when it
        // came from the command line; code 2 is kept for arguments the parser refuses.
        EXPECT_EQ(r.exitCode, 1) << r.out;
        for (const auto& n : c.named) EXPECT_TRUE(Has(r.err, n)) << n << " in:\n" << r.err;
        EXPECT_FALSE(Has(r.out, "frames;")) << r.out;
    }
}

TEST_F(BuildFilesTest, SettingsThatCannotBeUsedStopStartUp) {
    // The resources are in place and the settings come by --build-settings, so the settings file
    // is the only thing that can stop the start.
    WriteTree(false, true);
    // The files go from unreadable to nearly complete. Each has the keys that are checked before
    // its own mistake in good order, so that mistake is the one reported.
    const std::string broken = dir.Write("broken.json", "{ not json");
    const std::string notObject = dir.Write("array.json", "[1, 2]");
    const std::string noKeys = dir.Write("nokeys.json", R"({"appName": "Game"})");
    // An empty value counts as a missing key, and AppKey, which is present, is not named.
    const std::string emptyKey = dir.Write("emptykey.json", R"({"AppKey": "k", "PrivateKey": ""})");
    const std::string noScriptKey = dir.Write("noscriptkey.json", R"({"AppKey": "k", "PrivateKey": "p"})");
    const std::string shortScriptKey =
        dir.Write("shortscriptkey.json", R"({"AppKey": "k", "PrivateKey": "p", "LuaMasterKey": "00ff"})");
    // This value has the full 64 characters but starts with zz, so it gets past a length check and
    // fails on the digits.
    const std::string textScriptKey = dir.Write(
        "textscriptkey.json",
        R"({"AppKey": "k", "PrivateKey": "p", "LuaMasterKey": "zz1788e0010a06bb2f2ce450c9b1ba078e4ab5c9701dd38ddeaf7f331d705c38"})");
    // A fragment without braces, to be joined into the two files below, whose master key has to be
    // good for the verify key to be reached.
    const std::string scriptKeys =
        R"("LuaMasterKey": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")";
    const std::string noVerifyKey = dir.Write("noverifykey.json", R"({"AppKey": "k", "PrivateKey": "p", )" + scriptKeys + "}");
    const std::string shortVerifyKey = dir.Write(
        "shortverifykey.json", R"({"AppKey": "k", "PrivateKey": "p", "LuaVerifyKey": "52c96c", )" + scriptKeys + "}");
    struct Case { std::string path; std::string says; };
    const Case cases[] = {
        {broken, "not a JSON object"},
        {notObject, "not a JSON object"},
        {dir.str(), dir.str() + " (not a regular file)"},
        {noKeys, "has no \"AppKey\" or \"PrivateKey\""},
        {emptyKey, "has no \"PrivateKey\""},
        {noScriptKey, "has no \"LuaMasterKey\""},
        {shortScriptKey, "\"LuaMasterKey\" must be 64 hex digits"},
        {textScriptKey, "\"LuaMasterKey\" must be 64 hex digits"},
        {noVerifyKey, "has no \"LuaVerifyKey\"\n"},
        {shortVerifyKey, "\"LuaVerifyKey\" must be 64 hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The environment still points at tree(), so no real settings file can step in for the one
        // under test.
        RunResult r = RunShell("run " + dirs() + " --quiet --frames 1 --build-settings " + c.path, env());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Has(r.err, c.path)) << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        EXPECT_FALSE(Has(r.out, "frames;")) << r.out;
    }
}

// An installed layout: <prefix>/bin/kvbshell with <prefix>/share/kvbshell/{build_settings.json,resources}.
TEST_F(BuildFilesTest, InstalledBinaryFindsItsShareDirectoryAndFilesBesideIt) {
    fs::path prefix = dir.path() / "prefix";
    fs::create_directories(prefix / "bin");
    std::error_code ec;
    // The shell looks for its files relative to its own location, so the binary itself must be in
    // the prefix. A hard link costs nothing but cannot cross file systems; then a copy is made,
    // and only if that fails too is the test skipped.
    fs::create_hard_link(BinaryDir() + "/kvbshell", prefix / "bin/kvbshell", ec);
    if (ec) fs::copy_file(BinaryDir() + "/kvbshell", prefix / "bin/kvbshell", ec);
    if (ec) GTEST_SKIP() << "cannot place a copy of the binary: " << ec.message();
    dir.Write("prefix/share/kvbshell/build_settings.json", kUsableSettings);
    dir.Write("prefix/share/kvbshell/resources/README.md", "x");
    // env() points at an empty tree, so what the binary finds must come from the prefix.
    const std::string cmd = "env " + env() + " " + (prefix / "bin/kvbshell").string() + " run " + dirs() + " --quiet --frames 1";
    auto exitOf = [&](const std::string& c) {
        int status = std::system((c + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(exitOf(cmd), 0) << "found in ../share/kvbshell";
    // The three checks build on each other: first only share exists, then nothing, then only the
    // files beside the binary. The failure in the middle shows that the last success does not come
    // from something left over.
    fs::remove_all(prefix / "share");
    EXPECT_EQ(exitOf(cmd), 1) << "nothing left to find";
    dir.Write("prefix/bin/build_settings.json", kUsableSettings);
    dir.Write("prefix/bin/resources/README.md", "x");
    EXPECT_EQ(exitOf(cmd), 0) << "found beside the binary";
}

TEST_F(BuildFilesTest, KvbpackReadsTheSameSettingsFile) {
    dir.Write("assets/a.txt", "hello");
    // The same arguments are used for both runs, so the settings file written in between is the
    // only difference.
    const std::string args = "bundle --key lz4/a.resbk --out " + dir.str() + "/a.resbk " + dir.str() + "/assets";
    RunResult missing = RunTool("kvbpack", args, env());
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(Has(missing.err, "build settings file not found; tried: ")) << missing.err;
    EXPECT_TRUE(Has(missing.err, tree() + "/settings/build_settings.json")) << missing.err;
    // No resources folder is written: the packer needs the settings but not the built-in
    // resources.
    WriteTree(true, false);
    RunResult found = RunTool("kvbpack", args, env());
    EXPECT_EQ(found.exitCode, 0) << found.err;
}

// A stop signal, a terminal hang-up included, goes through the quit sequence. It comes after the
// hand-over (a signal during the update has a test of its own); the package has no scripts, so the
// run ends with that code, not killed and not as an interrupted update.
TEST_F(KvbshellRunTest, StopSignalsQuitCleanly) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        // The wait below looks for a line in this file. A log left by the previous signal would
        // already hold it, and the signal would be sent before the new process was ready.
        fs::remove(data() + "/kvbshell.log");
        std::string outFile = (dir.path() / "out.txt").string();
        // Started by fork and execl, with no command shell between, so `pid` is the tool itself
        // and the signal reaches it directly.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FILE* out = std::freopen(outFile.c_str(), "w", stdout);
            (void)out;
            std::string bin = BinaryDir() + "/kvbshell";
            // The argument list must end with a null of pointer type, hence the cast. The
            // 120-second bound ends the process by itself if no signal stops it.
            execl(bin.c_str(), bin.c_str(), "run", "--package", package().c_str(), "--data", data().c_str(), "--quiet",
                  "--seconds", "120", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child at once, without running exit
            // handlers or writing out stream buffers inherited from the test process.
            _exit(127);
        }
        // Ready once the update screen handed over.
        bool ready = false;
        // Waits at most 600 times 50 ms, about 30 seconds plus the reads, and stops as soon as the
        // line is there.
        for (int i = 0; i < 600 && !ready; ++i) {
            ready = Has(testsupport::ReadFile(data() + "/kvbshell.log"), "[UpdatePanel] App.StartUp");
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // An EXPECT and not an ASSERT: the test must go on to the kill and waitpid below, or a
        // child that was not ready would be left running.
        EXPECT_TRUE(ready);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of quitting";
        // Code 8 and not 7: the update had finished when the signal came, and what is reported is
        // that the scripts never started.
        EXPECT_EQ(WEXITSTATUS(status), 8);
        const std::string out = testsupport::ReadFile(outFile);
        EXPECT_TRUE(Has(out, "resource update Success; game scripts not started; clean quit")) << out;
        EXPECT_FALSE(Has(out, "interrupted")) << out;
    }
}

}  // namespace

// os.exit in a game script asks for a clean quit at the end of the frame: the run still ends with
// its summary, its log written and the script's exit code (0..255; anything else is 1).
TEST_F(KvbshellRunTest, OsExitInAScriptQuitsThroughTheShellWithTheScriptsCode) {
    struct Case {
        const char* call;
        int code;
    };
    // A process status keeps only eight bits, so 300 would reach the caller as 44 and -2 as 254.
    // Values outside 0..255 and fractions become 1 instead. Without an argument or with true the
    // code is 0, with false it is 1. The order matters: the run after the joins uses the case at
    // index 1.
    const Case cases[] = {{"os.exit(3)", 3}, {"os.exit()", 0}, {"os.exit(true)", 0}, {"os.exit(false)", 1},
                          {"os.exit(300)", 1}, {"os.exit(-2)", 1}, {"os.exit(2.5)", 1}};
    const std::string src = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    // Each case has its own package and data directory: they run at once.
    auto check = [&](size_t n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.call);
        const fs::path tree = dir.path() / ("tree" + std::to_string(n));
        fs::create_directories(tree / "bundles/lz4");
        fs::copy(src + "/Lua", tree / "Lua", fs::copy_options::recursive);
        fs::copy(src + "/bundles/lz4/updatepanel", tree / "bundles/lz4/updatepanel", fs::copy_options::recursive);
        // Appended after the script's own code, so this Main replaces the one defined before it.
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // when the packer reads it.
        std::ofstream(tree / "Lua/Main.lua", std::ios::app)
            << "\nfunction Main()\n    GameLogic.Util.Log(\"[Exit] asking\")\n    " << c.call
            << "\n    GameLogic.Util.Log(\"[Exit] the script goes on to the end of the frame\")\nend\n";
        const std::string out = (dir.path() / ("release" + std::to_string(n))).string();
        const std::string cmd = BinaryDir() + "/kvbpack release --out " + out +
                                " --version 1.0.0 --package-version 1.0.0 --res-url http://127.0.0.1:9/ --server-url "
                                "http://127.0.0.1:9/ --inactive-setting APP_START_USER_AGREE=0 " + tree.string() + " >/dev/null 2>&1";
        // Ends only this case, since it returns from the lambda; the other threads carry on.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string runData = out + "-data";
        RunResult r = RunShell("run --package " + out + " --data " + runData + " --quiet --frames 2000");
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        // The code in the message is the one the run ends with, not the script's argument:
        // os.exit(300) is reported as "os.exit 1".
        EXPECT_TRUE(Has(r.out, "the scripts asked to quit (os.exit " + std::to_string(c.code) + "); clean quit")) << r.out;
        EXPECT_FALSE(Has(r.out, "2000 frames")) << "the run ended at the script's request: " << r.out;
        const std::string log = testsupport::ReadFile(runData + "/kvbshell.log");
        EXPECT_TRUE(Has(log, "[Lua] os.exit(" + std::to_string(c.code) + "): the shell quits at the end of the frame")) << log;
        EXPECT_TRUE(Has(log, "[Exit] the script goes on to the end of the frame")) << "the log is flushed to its end:\n" << log;
    };
    std::vector<std::thread> runs;
    // The index is passed by value, so a thread keeps its own number while the loop goes on.
    for (size_t n = 0; n < std::size(cases); ++n) runs.emplace_back(check, n);
    for (auto& t : runs) t.join();
    // os.exit(0) is no way around --fail-on-error: a run that logged errors still ends with 3 (this
    // package logs one, its music is not in it).
    const std::string out = (dir.path() / "release1").string();
    // Uses the package of case 1, a plain os.exit(), which exists only after the joins above. A
    // data directory of its own keeps this run apart from the first one.
    RunResult r = RunShell("run --package " + out + " --data " + out + "-strict --quiet --frames 2000 --fail-on-error");
    ASSERT_TRUE(Has(r.out, "the scripts asked to quit (os.exit 0); clean quit")) << r.out;
    ASSERT_FALSE(Has(r.out, " 0 errors")) << r.out;
    EXPECT_EQ(r.exitCode, 3) << r.out;
}

// The scripts' print reaches a pipe line by line while the run goes on (a tee or a supervisor
// reading the shell's output), not in blocks when the buffer fills or the process ends.
TEST_F(KvbshellRunTest, ScriptPrintsReachAPipeWhileTheRunGoesOn) {
    const std::string src = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "bundles/lz4");
    fs::create_directories(tree / "Lua");
    fs::copy(src + "/bundles/lz4/updatepanel", tree / "bundles/lz4/updatepanel", fs::copy_options::recursive);
    // Printed a while after the update screen's last line: nothing else is written after it.
    std::ofstream(tree / "Lua/Main.lua") << "function Main()\n    coroutine.start(function()\n        coroutine.wait(3)\n"
                                            "        print(\"[Print] one short line\")\n    end)\nend\n";
    const std::string out = (dir.path() / "release").string();
    const std::string cmd = BinaryDir() + "/kvbpack release --out " + out +
                            " --version 1.0.0 --package-version 1.0.0 --res-url http://127.0.0.1:9/ --server-url "
                            "http://127.0.0.1:9/ --inactive-setting APP_START_USER_AGREE=0 " + tree.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // RunShell returns only when the tool has ended, so it cannot tell when a line arrived; this
    // child's output can be read while it runs. Its 300 seconds are longer than the wait below, so
    // the line cannot be one written out at the end.
    childproc::Child shell({BinaryDir() + "/kvbshell", "run", "--package", out, "--data", out + "-data", "--quiet",
                            "--seconds", "300"});
    ASSERT_TRUE(shell.ok());
    // The script waits 3 seconds before it prints, so most of this limit is reserve for a slow
    // machine; a sanitized build gets twice as long. The whole line is compared, so half a line
    // does not count.
    EXPECT_TRUE(shell.WaitForLine([](const std::string& l) { return l == "[Print] one short line"; },
                                  std::chrono::seconds(testsupport::kSanitized ? 240 : 120)))
        << shell.Output();
    // Seen while the run goes on: its summary is still to come.
    EXPECT_EQ(shell.LastLineWith("kvbshell: "), "") << shell.Output();
    shell.Kill(SIGTERM);
    // The same signal gives 8 in StopSignalsQuitCleanly. Here the scripts were running, so
    // stopping is a clean end with code 0, and the summary appears only now.
    EXPECT_EQ(shell.Wait(), 0) << shell.Output();
    EXPECT_NE(shell.LastLineWith("kvbshell: ").find("clean quit"), std::string::npos) << shell.Output();
}
