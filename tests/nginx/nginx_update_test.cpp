// The client against a web server nobody here wrote: nginx (Debian's nginx-light), started by the
// test on 127.0.0.1 with its own config file in a temp directory (pid, logs and temp paths in there
// too, no root and no system config needed), serving a `kvbpack release` server directory.
//   - A partly downloaded file ("<file>.tmp" holding its first half) is continued with a range
//     request that nginx answers with 206, and ends whole with the manifest's CRC.
//   - One update of the sample game: while nginx answers one of the new files with a 500, the run
//     fails visibly (exit code 4 after its retries, nothing of the new version in force); once the
//     fault is gone, the next run from the same data directory ends in "resource update Success"
//     with the server's files in force.
// Without nginx installed every test here skips, saying so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/download_fixture.h"
#include "main/child_process.h"
#include "support/local_servers.h"
#include "support/resource_tree.h"
#include "support/temp_dir.h"
#include "update/file_to_crc32.h"

namespace fs = std::filesystem;

namespace {

using childproc::BinaryDir;
using testsupport::RandomText;
using testsupport::ResourceCrcs;
using childproc::Child;

using testsupport::kSanitized;

std::string NginxBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// nginx in the foreground, one process, on a port of its own. Every path it writes is below `dir`.
// `failing` names request paths it answers with 500.
class Nginx {
public:
    // `limitRate`: nginx's limit_rate for every answer (e.g. "64k"); empty = none.
    Nginx(const fs::path& dir, const fs::path& root, std::vector<std::string> failing, int port = 0, std::string limitRate = {})
        : dir_(dir), limitRate_(std::move(limitRate)) {
        fs::create_directories(dir_ / "tmp");
        // A free port can be taken between the probe and nginx's bind: a few tries with fresh ones.
        for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
            port_ = port > 0 ? port : testsupport::ClosedLoopbackPort();
            WriteConfig(root, failing);
            child_ = std::make_unique<Child>(std::vector<std::string>{NginxBinary(), "-p", dir_.string(), "-c",
                                                                      (dir_ / "nginx.conf").string(), "-e",
                                                                      (dir_ / "error.log").string()});
            // Up when it accepts connections, or gone when its start failed (it then exits).
            child_->WaitFor([this] { return Accepts(port_); }, std::chrono::seconds(10));
            if (!Accepts(port_)) Stop();
        }
    }
    ~Nginx() { Stop(); }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool running() const { return child_ != nullptr; }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string errorLog() const { return testsupport::ReadFile((dir_ / "error.log").string()); }
    // One line per request: "<status> <method> <uri> range=<Range header or -> sent=<body bytes>".
    std::vector<std::string> accessLog() const {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::ReadFile((dir_ / "access.log").string()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void Stop() {
        if (!child_) return;
        child_->Kill(SIGQUIT);  // graceful: finishes what it serves, then exits
        child_->Wait();
        child_.reset();
    }

private:
    void WriteConfig(const fs::path& root, const std::vector<std::string>& failing) const {
        const std::string d = dir_.string();
        std::ostringstream c;
        c << "daemon off;\n"
             "master_process off;\n"
             "worker_processes 1;\n"
             "pid "
          << d << "/nginx.pid;\n"
          << "error_log " << d << "/error.log info;\n"
          << "events { worker_connections 128; }\n"
             "http {\n"
             "  log_format kvbtest '$status $request_method $uri range=$http_range sent=$body_bytes_sent';\n"
             "  access_log "
          << d << "/access.log kvbtest;\n"
          << "  client_body_temp_path " << d << "/tmp/body;\n"
          << "  proxy_temp_path " << d << "/tmp/proxy;\n"
          << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
          << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
          << "  scgi_temp_path " << d << "/tmp/scgi;\n"
          << "  default_type application/octet-stream;\n"
             "  server {\n"
             "    listen 127.0.0.1:"
          << port_ << ";\n"
          << "    root " << root.string() << ";\n";
        if (!limitRate_.empty()) c << "    limit_rate " << limitRate_ << ";\n";
        for (const auto& path : failing) c << "    location = " << path << " { return 500; }\n";
        c << "  }\n}\n";
        std::ofstream(dir_ / "nginx.conf") << c.str();
    }

    fs::path dir_;
    std::string limitRate_;
    int port_ = -1;
    std::unique_ptr<Child> child_;
};

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

std::string VersionIn(const fs::path& file) {
    static const std::regex re(R"("version"\s*:\s*"([^"]*)\")");
    const std::string text = testsupport::ReadFile(file.string());
    std::smatch m;
    return std::regex_search(text, m, re) ? m[1].str() : std::string(fs::exists(file) ? "?" : "none");
}

#define SKIP_WITHOUT_NGINX()                                                                                    \
    if (NginxBinary().empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light): the tests " \
                                               "against a real web server are skipped"

// --- Range resume: the downloader's resumable mode against nginx ---------------------------------

class NginxDownloadTest : public testsupport::DownloadTest {};

TEST_F(NginxDownloadTest, APartlyDownloadedFileIsContinuedWithARangeRequestAnswered206) {
    SKIP_WITHOUT_NGINX();
    testsupport::TempDir site;
    std::mt19937 rng(25052);
    const std::string body = RandomBytes(rng, 300000);
    const std::string served = site.Write("root/Android/lz4/big.resbk", body);
    const std::string crc = ResUpdate::FileToCRC32::GetFileCRC32(served);
    Nginx nginx(site.path() / "nginx", site.path() / "root", {});
    ASSERT_TRUE(nginx.running()) << nginx.errorLog();

    // What an interrupted earlier transfer left: the first 120000 bytes.
    const size_t have = 120000;
    Write("lz4/big.resbk.tmp", body.substr(0, have));
    FetchResumable("lz4/big.resbk", nginx.url("/Android/"), static_cast<int64_t>(body.size()), crc);
    ASSERT_TRUE(WaitFinished("lz4/big.resbk"));
    EXPECT_TRUE(outcomes["lz4/big.resbk"].success) << outcomes["lz4/big.resbk"].errorMsg << "\n" << nginx.errorLog();
    EXPECT_EQ(testsupport::ReadFile(pathOf("lz4/big.resbk")), body);
    EXPECT_FALSE(fs::exists(pathOf("lz4/big.resbk.tmp")));
    // The progress counts the resumed part: the last report is the whole file.
    EXPECT_EQ(outcomes["lz4/big.resbk"].lastSize, static_cast<int64_t>(body.size()));
    const auto log = nginx.accessLog();
    ASSERT_EQ(log.size(), 1u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "206 GET /Android/lz4/big.resbk range=bytes=" + std::to_string(have) +
                          "- sent=" + std::to_string(body.size() - have));

    // A ".tmp" longer than the file can be: it starts over from the first byte at once.
    Write("lz4/big.resbk.tmp", body + "stale tail");
    outcomes.clear();
    FetchResumable("lz4/big.resbk", nginx.url("/Android/"), static_cast<int64_t>(body.size()), crc);
    ASSERT_TRUE(WaitFinished("lz4/big.resbk"));
    EXPECT_TRUE(outcomes["lz4/big.resbk"].success) << outcomes["lz4/big.resbk"].errorMsg;
    EXPECT_EQ(testsupport::ReadFile(pathOf("lz4/big.resbk")), body);
    EXPECT_FALSE(fs::exists(pathOf("lz4/big.resbk.tmp")));

    // The server's file shorter than the size it was asked for, the ".tmp" past its end: nginx
    // answers 416, the attempt fails and the leftover goes; the file in force is untouched.
    Write("lz4/big.resbk.tmp", body + "0123456789");
    outcomes.clear();
    FetchResumable("lz4/big.resbk", nginx.url("/Android/"), static_cast<int64_t>(body.size()) + 20, crc);
    ASSERT_TRUE(WaitFinished("lz4/big.resbk"));
    EXPECT_FALSE(outcomes["lz4/big.resbk"].success);
    EXPECT_FALSE(fs::exists(pathOf("lz4/big.resbk.tmp")));
    EXPECT_EQ(testsupport::ReadFile(pathOf("lz4/big.resbk")), body);
    const auto after = nginx.accessLog();
    ASSERT_EQ(after.size(), 3u) << ::testing::PrintToString(after);
    EXPECT_EQ(after[1], "206 GET /Android/lz4/big.resbk range=bytes=0- sent=" + std::to_string(body.size()));
    EXPECT_EQ(after[2].substr(0, 4), "416 ") << after[2];
}

// --- One update of the sample game through nginx ---------------------------------------------------

class NginxUpdateTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    void Release(const fs::path& src, const fs::path& out, const std::string& version, const std::string& url,
                 const std::string& extra = "") {
        const std::string log = dir.str() + "/release-" + out.filename().string() + ".log";
        testsupport::ReleaseArgs release(src.string(), out.string(), version);
        release.url = url;
        release.subChannel = "nginx";
        release.extra = extra;
        const std::string cmd = testsupport::ReleaseCommand(release) + " >" + log + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << testsupport::ReadFile(log);
    }

    struct Run {
        int code;
        std::string out;
        std::string summary;
    };
    void ResumeAfterKill(bool staged);

    Run Shell(const fs::path& package, const fs::path& data) {
        Child run({BinaryDir() + "/kvbshell", "run", "--package", package.string(), "--data", data.string(), "--is-update",
                   "true", "--seconds", kSanitized ? "90" : "30", "--quit-when-scripts-start", "--quiet", "--answer", "right",
                   "--update-retries", "2"});
        const int code = run.Wait();
        return {code, run.Output(), run.LastLineWith("kvbshell: ")};
    }
};

TEST_F(NginxUpdateTest, AFileAnswered500FailsTheUpdateVisiblyAndTheNextRunSucceedsOnceItIsGone) {
    SKIP_WITHOUT_NGINX();
    const std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    // The port is fixed before the releases are made: their version files name the server.
    const int port = testsupport::ClosedLoopbackPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const fs::path package = dir.path() / "package", server = dir.path() / "server", data = dir.path() / "data";
    Release(demo, package, "1.0.0", url);
    if (HasFatalFailure()) return;

    // 1.0.1: a level bundle with a large random asset (more than one read of nginx's output), a
    // plain file, one script changed.
    const fs::path src = dir.path() / "src-1.0.1";
    fs::copy(demo, src, fs::copy_options::recursive);
    std::mt19937 rng(1001);
    dir.Write("src-1.0.1/bundles/lz4/level1/Level1Terrain.bytes", RandomText(rng, 400000));
    dir.Write("src-1.0.1/bundles/lz4/level1/.deps", "lz4/common\n");
    dir.Write("src-1.0.1/files/notes/changes.txt", "What is new in 1.0.1: a level.\n");
    {
        const fs::path game = src / "Lua/Logic/Game.lua";
        std::string text = testsupport::ReadFile(game.string());
        const std::string anchor = "Game = Game or {}\n";
        const auto at = text.find(anchor);
        ASSERT_NE(at, std::string::npos) << "the sample game's Game.lua changed shape";
        text.insert(at + anchor.size(), "Game.version = \"1.0.1\"\n");
        std::ofstream(game, std::ios::binary | std::ios::trunc) << text;
    }
    Release(src, server, "1.0.1", url);
    if (HasFatalFailure()) return;
    const auto serverFiles = ResourceCrcs(server / "Android");
    const auto packageFiles = ResourceCrcs(package / "Android");
    ASSERT_TRUE(serverFiles.count("lz4/level1.resbk")) << ::testing::PrintToString(serverFiles);
    const std::string failing = "/Android/lz4/level1.resbk";

    {
        SCOPED_TRACE("nginx answers " + failing + " with 500");
        Nginx nginx(dir.path() / "nginx-fault", server, {failing}, port);
        ASSERT_TRUE(nginx.running()) << nginx.errorLog();
        const Run r = Shell(package, data);
        EXPECT_EQ(r.code, 4) << r.out;
        EXPECT_EQ(r.summary.find("resource update Success"), std::string::npos) << r.out;
        // Asked once and again at each of the two retries, each time a 500.
        int fives = 0;
        for (const auto& line : nginx.accessLog()) {
            if (line.find(" " + failing + " ") == std::string::npos) continue;
            EXPECT_EQ(line.substr(0, 4), "500 ") << line;
            ++fives;
        }
        EXPECT_EQ(fives, 3) << ::testing::PrintToString(nginx.accessLog());
        // The failed update put nothing of 1.0.1 in force as a version.
        EXPECT_NE(VersionIn(data / "Android/version.txt"), "1.0.1");
        EXPECT_FALSE(fs::exists(data / "Android/lz4/level1.resbk"));
    }
    {
        SCOPED_TRACE("the fault is gone");
        Nginx nginx(dir.path() / "nginx-fixed", server, {}, port);
        ASSERT_TRUE(nginx.running()) << nginx.errorLog();
        const Run r = Shell(package, data);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.summary.find("resource update Success"), std::string::npos) << r.out;
        EXPECT_EQ(VersionIn(data / "Android/version.txt"), "1.0.1");
        // In force (the data directory over the package): exactly the server's release, no leftovers.
        auto inForce = packageFiles;
        for (const auto& [name, crc] : ResourceCrcs(data / "Android")) inForce[name] = crc;
        for (const auto& [name, crc] : serverFiles) EXPECT_EQ(inForce[name], crc) << name;
        for (const auto& [name, crc] : ResourceCrcs(data / "Android"))
            EXPECT_TRUE(serverFiles.count(name)) << "not of the release: " << name;
        bool fetched = false;
        for (const auto& line : nginx.accessLog())
            if (line.rfind("200 GET " + failing + " ", 0) == 0 || line.rfind("206 GET " + failing + " ", 0) == 0) fetched = true;
        EXPECT_TRUE(fetched) << ::testing::PrintToString(nginx.accessLog());
        // The new scripts ran.
        EXPECT_NE(r.out.find("game version 1.0.1"), std::string::npos) << r.out;
    }
}

// A run killed in the middle of a file leaves its partial download; the next start of the same
// version keeps it (the sweep of stray ".tmp" files spares it), asks nginx for the rest with a range
// request and puts the file in force only once its size and CRC are the manifest's.
TEST_F(NginxUpdateTest, ARunKilledMidFileIsContinuedWithARangeRequestByTheNextStart) {
    SKIP_WITHOUT_NGINX();
    // In place (the partial beside the file) and staged (the partial in the staging folder), at
    // once: each has its own directories, releases, nginx and port.
    std::thread staged([this] {
        SCOPED_TRACE("staged update");
        ResumeAfterKill(true);
    });
    {
        SCOPED_TRACE("update in place");
        ResumeAfterKill(false);
    }
    staged.join();
}

void NginxUpdateTest::ResumeAfterKill(bool staged) {
    const std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";
    const int port = testsupport::ClosedLoopbackPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string mode = staged ? "staged" : "in-place";
    const fs::path package = dir.path() / (mode + "-package"), server = dir.path() / (mode + "-server"),
                   data = dir.path() / (mode + "-data");
    Release(demo, package, "1.0.0", url, staged ? "--staged-update on" : "--staged-update off");
    if (HasFatalFailure()) return;
    const fs::path src = dir.path() / (mode + "-src-1.0.1");
    fs::copy(demo, src, fs::copy_options::recursive);
    std::mt19937 rng(1002);
    dir.Write(mode + "-src-1.0.1/bundles/lz4/level1/Level1Terrain.bytes", RandomBytes(rng, 600000));
    dir.Write(mode + "-src-1.0.1/bundles/lz4/level1/.deps", "lz4/common\n");
    Release(src, server, "1.0.1", url);
    if (HasFatalFailure()) return;
    const auto serverFiles = ResourceCrcs(server / "Android");
    const std::string name = "lz4/level1.resbk";
    ASSERT_TRUE(serverFiles.count(name));
    const auto fullSize = fs::file_size(server / "Android" / name);
    const fs::path partial = data / "Android" / ((staged ? ".staging/" : "") + name + ".tmp");

    uintmax_t killedAt = 0;
    {
        SCOPED_TRACE("first run, nginx at 64 KB/s, killed mid-file");
        Nginx nginx(dir.path() / (mode + "-nginx-slow"), server, {}, port, "64k");
        ASSERT_TRUE(nginx.running()) << nginx.errorLog();
        Child run({BinaryDir() + "/kvbshell", "run", "--package", package.string(), "--data", data.string(), "--is-update",
                   "true", "--seconds", "60", "--answer", "right"});
        ASSERT_TRUE(run.ok());
        std::error_code ec;
        const bool midFile = run.WaitFor(
            [&] {
                const auto size = fs::file_size(partial, ec);
                return !ec && size >= 100000;
            },
            std::chrono::seconds(kSanitized ? 60 : 30));
        run.Kill(SIGKILL);
        run.Wait();
        ASSERT_TRUE(midFile) << run.Output();
        killedAt = fs::file_size(partial, ec);
        ASSERT_FALSE(ec);
        ASSERT_LT(killedAt, fullSize);
        EXPECT_FALSE(fs::exists(data / "Android" / name));
    }
    {
        SCOPED_TRACE("next start, the same version on the server");
        Nginx nginx(dir.path() / (mode + "-nginx-fast"), server, {}, port);
        ASSERT_TRUE(nginx.running()) << nginx.errorLog();
        const Run r = Shell(package, data);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.summary.find("resource update Success"), std::string::npos) << r.out;
        EXPECT_EQ(VersionIn(data / "Android/version.txt"), "1.0.1");
        EXPECT_EQ(ResUpdate::FileToCRC32::GetFileCRC32((data / "Android" / name).string()), serverFiles.at(name));
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(data / "Android/.staging"));
        // The rest of the file, asked for from where the killed run stopped (the partial may have
        // grown by what was still buffered when the kill came).
        std::vector<std::string> asked;
        for (const auto& line : nginx.accessLog())
            if (line.find(" /Android/" + name + " ") != std::string::npos) asked.push_back(line);
        ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(nginx.accessLog());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(asked[0], m, std::regex(R"(^206 GET \S+ range=bytes=(\d+)- sent=(\d+)$)"))) << asked[0];
        const auto from = std::stoull(m[1]);
        EXPECT_EQ(from, killedAt);
        EXPECT_EQ(std::stoull(m[2]), fullSize - from);
    }
}

}  // namespace
