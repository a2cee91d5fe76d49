// Runs the built kvbdev binary the way a developer or scripts/demo.sh does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "devhttp/devhttp_fixture.h"
#include "support/built_tools.h"
#include "support/local_servers.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

using namespace devhttptest;

namespace {

using testsupport::BinaryDir;

// kvbdev with its stdout on a pipe we read line by line; stderr goes to a file.
class KvbdevProcess : public testsupport::ToolProcess {
public:
    // The binary's path goes in front of the caller's arguments, so a test lists only what a user
    // would type after the program name.
    KvbdevProcess(const std::vector<std::string>& args, const std::string& errFile)
        : ToolProcess(testsupport::ToolArgs({BinaryDir() + "/kvbdev"}, args), errFile) {}
};

// The served tree is a subdirectory of the temporary one, so the stderr file and other test files
// lie outside the root and cannot be fetched.
class KvbdevRunTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string root() const { return (dir.path() / "server").string(); }
    std::string errFile() const { return (dir.path() / "stderr.txt").string(); }
    void SetUp() override { dir.Write("server/Android/files.resbk", "manifest bytes"); }
};

int PortOf(const std::string& line, const std::string& scheme) {
    std::smatch m;
    std::regex format("listening on " + scheme + "://127\\.0\\.0\\.1:([0-9]+)/");
    if (!std::regex_match(line, m, format)) return -1;
    return std::stoi(m[1]);
}

// Starts a new process for each signal, since the signal ends it. An exit status of 0 shows that
// the signal was handled, as a default action would have killed the process.
TEST_F(KvbdevRunTest, PrintsItsAddressServesLogsAndStopsOnEachSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // port is then known only from the first output line, which must be read before any
        // request.
        KvbdevProcess p({"http", "--root", root(), "--port", "0", "--status", "/Android/down=503"}, errFile());
        std::string first = p.ReadLine();
        int port = PortOf(first, "http");
        ASSERT_GT(port, 0) << first;
        Fetched f = Fetch("http://127.0.0.1:" + std::to_string(port) + "/Android/files.resbk");
        EXPECT_EQ(f.body, "manifest bytes");
        // The line holds method, path, status and body size: "manifest bytes" has 14 characters.
        // Reading it after its own request keeps the pipe in step with the next one.
        EXPECT_EQ(p.ReadLine(), "GET /Android/files.resbk 200 14");
        EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(port) + "/Android/down").status, 503);
        EXPECT_EQ(p.ReadLine(), "GET /Android/down 503 24");
        EXPECT_EQ(p.SignalAndWait(sig), 0);
    }
}

TEST_F(KvbdevRunTest, ServesHttpsWithTheGivenCertificate) {
    // Declared before the process so that the certificate files are still there while the server
    // runs. They are removed only after it is gone.
    testsupport::TestCertificates certs;
    KvbdevProcess p({"http", "--root", root(), "--port", "0", "--tls", "--cert", certs.serverCertPath(), "--key",
                     certs.serverKeyPath(), "--quiet"},
                    errFile());
    int port = PortOf(p.ReadLine(), "https");
    ASSERT_GT(port, 0);
    // The client trusts only the test CA given here, so CURLE_OK also means that the server
    // presented the certificate passed on its command line.
    Fetched f = Fetch("https://127.0.0.1:" + std::to_string(port) + "/Android/files.resbk", Trusting(certs.caCertPath()));
    EXPECT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
    EXPECT_EQ(f.body, "manifest bytes");
    EXPECT_EQ(p.SignalAndWait(SIGTERM), 0);
}

TEST_F(KvbdevRunTest, BadArgumentsNameTheFlagAndFail) {
    testsupport::TempDir certDir;
    std::string file = dir.Write("plain.txt", "x");
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // Most rows give a valid port so that the other flag is the one at fault. The last row gives
    // none and shows that --port is required. The fragment is usually the flag, but an unreadable
    // certificate is named by its file and a bad bind address by its value.
    const Case cases[] = {
        {{"--port", "70000"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "0x50"}, "--port"},
        {{"--port", "0", "--latency-ms", "-5"}, "--latency-ms"},
        {{"--port", "0", "--latency-ms", "600001"}, "--latency-ms"},
        {{"--port", "0", "--rate-kbps", "0"}, "--rate-kbps"},
        {{"--port", "0", "--stall-after", "99999999999999999999"}, "--stall-after"},
        {{"--port", "0", "--drop-after", "-1"}, "--drop-after"},
        {{"--port", "0", "--wrong-length", "1x"}, "--wrong-length"},
        {{"--port", "0", "--status", "/a=99"}, "--status"},
        {{"--port", "0", "--status", "a=404"}, "--status"},
        {{"--port", "0", "--status", "/a"}, "--status"},
        {{"--port", "0", "--max-connections", "0"}, "--max-connections"},
        {{"--port", "0", "--tls"}, "--tls"},
        {{"--port", "0", "--cert", file, "--key", file}, "--cert"},
        {{"--port", "0", "--tls", "--cert", file, "--key", file}, "plain.txt"},
        {{"--port", "0", "--bind", "localhost"}, "localhost"},
        {{"--port", "0", "--no-such-flag"}, "--no-such-flag"},
        {{}, "--port"},
    };
    for (const auto& c : cases) {
        // The root is valid in all rows, so a failure can come only from the arguments added after
        // it.
        std::vector<std::string> args = {"http", "--root", root()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        KvbdevProcess p(args, errFile());
        // An empty line here means that stdout closed without an address line, so the arguments
        // were refused before the server announced itself.
        EXPECT_EQ(p.ReadLine(), "") << "nothing is served";
        // Waiting comes before reading the error file, because the message is complete only once
        // the process has ended.
        EXPECT_NE(p.Wait(), 0);
        std::string err = testsupport::ReadFile(errFile());
        EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
    }
    // A missing root and a missing subcommand fail too.
    KvbdevProcess missingRoot({"http", "--root", root() + "/nope", "--port", "0"}, errFile());
    EXPECT_NE(missingRoot.Wait(), 0);
    EXPECT_NE(testsupport::ReadFile(errFile()).find("--root"), std::string::npos);
    KvbdevProcess none({}, errFile());
    EXPECT_NE(none.Wait(), 0);
}

}  // namespace
