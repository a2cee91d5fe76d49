// The update as a player meets it on a console: a real update from a kvbdev server, shown through a
// pseudo-terminal of 40 and 120 columns (the screen the terminal would show is rebuilt from the
// bytes), piped, stopped by a signal at each step, with keys typed too early, and with a package
// address no browser can open.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using childproc::BinaryDir;
using childproc::Child;
using childproc::Server;
using Clock = std::chrono::steady_clock;

namespace {

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// The screen a terminal of `columns` shows for these bytes: lines wrap at the width, "\r" goes to the
// line's start, "\033[K" clears to its end, colour codes take no room, a wide (CJK) character two.
std::vector<std::string> RenderTerminal(const std::string& bytes, int columns) {
    std::vector<std::vector<std::string>> rows(1);  // cells; a wide character takes one cell plus ""
    size_t row = 0;
    int col = 0;
    auto put = [&](const std::string& ch, int width) {
        if (col + width > columns) {
            ++row;
            col = 0;
        }
        if (rows.size() <= row) rows.resize(row + 1);
        auto& r = rows[row];
        if (static_cast<int>(r.size()) < col + width) r.resize(static_cast<size_t>(col + width), " ");
        r[static_cast<size_t>(col)] = ch;
        if (width == 2) r[static_cast<size_t>(col + 1)] = "";
        col += width;
    };
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
            if (end < bytes.size() && bytes[end] == 'K') {
                if (rows.size() > row && static_cast<int>(rows[row].size()) > col) rows[row].resize(static_cast<size_t>(col));
            }
            i = end + 1;
            continue;
        }
        if (c == '\r') {
            col = 0;
            ++i;
            continue;
        }
        if (c == '\n') {
            ++row;
            col = 0;
            if (rows.size() <= row) rows.resize(row + 1);
            ++i;
            continue;
        }
        if (c < 0x20) {
            ++i;
            continue;
        }
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        len = std::min(len, bytes.size() - i);
        put(bytes.substr(i, len), len >= 3 ? 2 : 1);
        i += len;
    }
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string line;
        for (const auto& cell : r) line += cell;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// kvbshell on a pseudo-terminal of the given size: everything it writes is collected.
class PtyRun {
public:
    PtyRun(const std::vector<std::string>& args, int columns, const std::string& typedEarly = "") {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = 50;
        // Everything the child needs is made before the fork: between fork and exec only the exec.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("NO_COLOR=", 0) != 0) envp.push_back(*e);
        envp.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // Keys the player typed before anything asked: they sit in the terminal's input queue.
        if (pid_ > 0 && !typedEarly.empty()) Type(typedEarly);
    }
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return pid_ > 0; }
    void Type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }
    // Reads until `match` holds for what came so far, the child closed the terminal or the bound.
    bool ReadUntil(const std::function<bool(const std::string&)>& match, std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + bound;
        while (!match(out_)) {
            if (Clock::now() > deadline) return false;
            if (!ReadSome(100)) return match(out_);
        }
        return true;
    }
    int Wait() {
        if (reaped_) return status_;
        while (ReadSome(100)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    const std::string& out() const { return out_; }

private:
    // False once the terminal is closed on the other side.
    bool ReadSome(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string out_;
};

std::string RandomText(std::mt19937& rng, size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    std::string s(n, ' ');
    for (auto& c : s) c = kChars[rng() % 64];
    return s;
}

class ConsoleSessionTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string package, serverRoot;
    int dataRuns = 0;

    void SetUp() override {
        if (!fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") || !fs::exists(BinaryDir() + "/kvbpack"))
            GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
        package = (dir.path() / "package").string();
        serverRoot = (dir.path() / "server").string();
    }

    // 1.0.0 in the package, 1.0.1 on the server: five bundles of 60 to 160 KB more, the demo's
    // scripts in both (so the game starts and prints after the hand-over).
    void BuildTrees() {
        std::mt19937 rng(18);
        const std::string src = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
        for (const char* tree : {"src100", "src101"}) {
            fs::create_directories(dir.path() / tree / "bundles/lz4");
            fs::copy(src + "/Lua", dir.path() / tree / "Lua", fs::copy_options::recursive);
            fs::copy(src + "/bundles/lz4/updatepanel", dir.path() / tree / "bundles/lz4/updatepanel", fs::copy_options::recursive);
        }
        dir.Write("src100/bundles/lz4/common/common.bytes", "common 1.0.0");
        dir.Write("src101/bundles/lz4/common/common.bytes", "common 1.0.1 " + RandomText(rng, 2000));
        for (int i = 1; i <= 5; ++i)
            dir.Write("src101/bundles/lz4/big" + std::to_string(i) + "/big" + std::to_string(i) + ".bytes",
                      RandomText(rng, 35000 + 25000 * i));
    }
    void Release(const std::string& tree, const std::string& out, const std::string& version, const std::string& url,
                 const std::string& extra = "") {
        const std::string cmd = BinaryDir() + "/kvbpack release --out " + out + " --version " + version +
                                " --package-version 1.0.0 --res-url " + url + " --server-url " + url +
                                " --channel test --sub-channel console --setting LanguagePackager= --setting ServerVersion=1"
                                " --setting NOTICE_CHANNEL=test " + extra + " " + (dir.path() / tree).string() + " >" +
                                dir.str() + "/release.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::ReadFile(dir.str() + "/release.log");
    }
    // Both releases against `url`; the package asks for the agreement when `agreement`.
    void Publish(const std::string& url, bool agreement, const std::string& packageExtra = "") {
        BuildTrees();
        const std::string agree = agreement ? std::string(" --setting APP_START_USER_AGREE=1") : std::string(" --inactive-setting APP_START_USER_AGREE=0");
        ASSERT_NO_FATAL_FAILURE(Release("src100", package, "1.0.0", url, agree + " " + packageExtra));
        ASSERT_NO_FATAL_FAILURE(Release("src101", serverRoot, "1.0.1", url, agree));
    }
    std::string FreshData() { return (dir.path() / ("data" + std::to_string(dataRuns++))).string(); }
    std::vector<std::string> Shell(const std::vector<std::string>& extra) {
        std::vector<std::string> args{BinaryDir() + "/kvbshell", "run", "--package", package, "--data", FreshData(),
                                      "--is-update", "true", "--seconds", "120", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

// The bar of the console presenter, alone on its line.
const std::regex kBarLine(R"(^\[[#-]+\] \d+%(  \S+( \S+)*){0,3}$)");

bool LooksLikeBar(const std::string& line) {
    return Has(line, "%") && (Has(line, "[#") || Has(line, "[-") || Has(line, "KB/s") || Has(line, "MB/s") || Has(line, " left"));
}

TEST_F(ConsoleSessionTest, ProgressLineFitsTheTerminalAndClosesBeforeOtherOutput) {
    fs::create_directories(serverRoot);
    // Throttled, so the bar is redrawn many times.
    Server server(serverRoot, {"--rate-kbps", "4000"});
    ASSERT_FALSE(server.url.empty()) << "kvbdev did not start";
    ASSERT_NO_FATAL_FAILURE(Publish(server.url, false));
    for (int columns : {40, 120}) {
        SCOPED_TRACE(columns);
        PtyRun run(Shell({"--answer", "right"}), columns);
        ASSERT_TRUE(run.ok());
        // The game runs until it is stopped: once it has printed, Ctrl-C ends the session.
        ASSERT_TRUE(run.ReadUntil([](const std::string& o) { return Has(o, "[Demo]"); })) << run.out();
        run.Type("\x03");
        EXPECT_EQ(run.Wait(), 0) << run.out();
        const auto screen = RenderTerminal(run.out(), columns);
        std::string shown;
        for (const auto& l : screen) shown += l + "\n";
        int bars = 0, full = 0;
        bool demo = false;
        for (const auto& line : screen) {
            demo = demo || Has(line, "[Demo]");
            if (!LooksLikeBar(line)) continue;
            ++bars;
            // A bar row is a whole bar within the width: no wrapped remnant of a longer one, and no
            // other output stuck to its end.
            EXPECT_TRUE(std::regex_match(line, kBarLine)) << "row: \"" << line << "\"\n" << shown;
            EXPECT_LT(static_cast<int>(line.size()), columns) << line;
            if (line.find("] 100%") != std::string::npos && Has(line, "/")) ++full;
        }
        EXPECT_GE(bars, 1) << shown;
        EXPECT_GE(full, 1) << "the download closes its bar at 100 %:\n" << shown;
        EXPECT_TRUE(demo) << "the game's own output is on the screen:\n" << shown;
        if (columns == 120) {
            EXPECT_TRUE(Has(run.out(), " left")) << "a wide terminal has room for the time left:\n" << run.out();
        }
        EXPECT_TRUE(Has(run.out(), "\033[")) << "a terminal gets its codes";
    }

    // Piped: the same update, one line per step, and not one escape code.
    Child piped(Shell({"--answer", "right"}));
    ASSERT_TRUE(piped.ok());
    ASSERT_TRUE(piped.WaitForLine([](const std::string& l) { return Has(l, "[Demo]"); }, std::chrono::seconds(60)))
        << piped.Output();
    piped.Kill(SIGINT);
    EXPECT_EQ(piped.Wait(), 0) << piped.Output();
    EXPECT_FALSE(Has(piped.Output(), "\033")) << piped.Output();
    EXPECT_FALSE(Has(piped.Output(), "\r")) << piped.Output();
    EXPECT_TRUE(Has(piped.Output(), "] 100%")) << piped.Output();
}

// Keys pressed before the agreement appeared (during start-up) never answer it; an upper-case Q
// quits; Ctrl-C at a prompt ends the run with the summary on a fresh line.
TEST_F(ConsoleSessionTest, PromptsIgnoreEarlyKeysAndCtrlCEndsOnAFreshLine) {
    fs::create_directories(serverRoot);
    Server server(serverRoot, {});
    ASSERT_FALSE(server.url.empty()) << "kvbdev did not start";
    ASSERT_NO_FATAL_FAILURE(Publish(server.url, true));
    const std::string prompt = "answer 1-2 (q to quit): ";
    {
        PtyRun run(Shell({}), 120, "2\n1\n");
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.ReadUntil([&](const std::string& o) { return Has(o, prompt); })) << run.out();
        run.Type("Q\n");
        EXPECT_EQ(run.Wait(), 5) << run.out();
        EXPECT_FALSE(Has(run.out(), "> [")) << "an early key answered the agreement:\n" << run.out();
        EXPECT_TRUE(Has(run.out(), "> quit (keyboard)")) << run.out();
    }
    {
        PtyRun run(Shell({}), 120);
        ASSERT_TRUE(run.ok());
        ASSERT_TRUE(run.ReadUntil([&](const std::string& o) { return Has(o, prompt); })) << run.out();
        run.Type("\x03");  // the terminal turns it into SIGINT
        EXPECT_EQ(run.Wait(), 7) << run.out();
        const auto screen = RenderTerminal(run.out(), 120);
        bool summaryAtStart = false;
        for (const auto& line : screen)
            if (line.rfind("kvbshell: ", 0) == 0 && Has(line, " frames;")) {
                summaryAtStart = true;
                EXPECT_TRUE(Has(line, "update interrupted at the user agreement step")) << line;
            }
        EXPECT_TRUE(summaryAtStart) << run.out();
    }
}

// A stop signal at each step of the update: the summary says the update was interrupted and at
// which step, with its own exit code. Each step is held by a server that delays one request.
TEST_F(ConsoleSessionTest, StopSignalAtEachStepEndsWithAnInterruptedUpdate) {
    fs::create_directories(serverRoot);
    // The package names this address; each case sends the run to its own delaying server through
    // the tester's override file.
    Server plain(serverRoot, {});
    ASSERT_FALSE(plain.url.empty()) << "kvbdev did not start";
    ASSERT_NO_FATAL_FAILURE(Publish(plain.url, false));
    const struct {
        std::string step;
        std::string heldPath;  // the request the server sits on
        std::vector<std::string> seen;  // any of these output lines means the step is under way
        int signal;
    } cases[] = {
        {"package check", "/Android/version.txt", {"[update] 正在检查版本信息", "[update] Checking the version"}, SIGINT},
        {"resource version check", "/Android/config.txt", {"Android/config.txt"}, SIGTERM},
        {"resource file list", "/Android/files.resbk", {"[update] 正在检查资源文件", "[update] Checking resource files"}, SIGINT},
        {"resource download", "/Android/lz4/big*", {"[UpdatePanel] 下载资源"}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Server held(serverRoot, {"--fault-path", c.heldPath, "--latency-ms", "600000"});
        ASSERT_FALSE(held.url.empty());
        const std::string data = FreshData();
        fs::create_directories(data + "/Android");
        std::ofstream(data + "/Android/env_override.txt")
            << "{\n  \"resUrl\": \"" << held.url << "\",\n  \"serverUrl\": null,\n  \"note\": \"console test\",\n"
            << "  \"updated\": \"2027-01-02 04:00:00\"\n}\n";
        Child run({BinaryDir() + "/kvbshell", "run", "--package", package, "--data", data, "--is-update", "true", "--seconds",
                   "120", "--answer", "right"});
        ASSERT_TRUE(run.ok());
        const bool reached = run.WaitForLine(
            [&](const std::string& l) {
                for (const auto& s : c.seen)
                    if (Has(l, s)) return true;
                return false;
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(reached) << run.Output();
        run.Kill(c.signal);
        EXPECT_EQ(run.Wait(), 7) << run.Output();
        const std::string summary = run.LastLineWith("kvbshell: ");
        EXPECT_TRUE(Has(summary, "update interrupted at the " + c.step + " step")) << summary;
        EXPECT_FALSE(Has(summary, "resource update Success")) << summary;
    }
}

// The package download service refuses the address (a space in it) and there is no browser: the
// address is printed for the player, the failure logged, and the run says so in its exit code.
TEST_F(ConsoleSessionTest, PackageAddressNoBrowserCanOpenIsPrintedAndReported) {
    fs::create_directories(serverRoot);
    Server server(serverRoot, {});
    ASSERT_FALSE(server.url.empty()) << "kvbdev did not start";
    const std::string address = server.url + "new package.apk";
    ASSERT_NO_FATAL_FAILURE(
        Publish(server.url, false, "--member \"apkUrl=" + address + "\" --member apkVersionCode=99999"));
    const std::string data = FreshData();
    Child run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", BinaryDir() + "/kvbshell", "run", "--package", package,
               "--data", data, "--is-update", "true", "--seconds", "120", "--answer", "right"});
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.Wait(), 9) << run.Output();
    const std::string out = run.Output();
    EXPECT_TRUE(Has(out, "open this address yourself: " + address)) << out;
    EXPECT_TRUE(Has(out, "[GameUpdate] the package address could not be opened in a browser: " + address)) << out;
    EXPECT_TRUE(Has(run.LastLineWith("kvbshell: "), "new package address not opened: " + address)) << out;
    EXPECT_TRUE(Has(testsupport::ReadFile(data + "/kvbshell.log"), "cannot open a browser")) << "logged";
}

}  // namespace
