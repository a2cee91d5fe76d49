// Runs the built `kvbdev game` the way a developer does: address line, a heartbeat answered over a
// real socket, the event log, a clean stop on a signal, range-checked flags.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "net/socket/frame_codec.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using testsupport::BinaryDir;

// `kvbdev game` with its stdout on a pipe read line by line; stderr goes to a file.
class Process : public testsupport::ToolProcess {
public:
    Process(const std::vector<std::string>& args, const std::string& errFile)
        : ToolProcess(testsupport::ToolArgs({BinaryDir() + "/kvbdev", "game"}, args), errFile) {}
};

// A file that cannot be opened gives an empty string, so a search for expected text then fails.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class KvbdevGameTest : public ::testing::Test {
protected:
    // Loads into this process the same default settings file that the socket tests pass to the
    // tool with --settings. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(GameLogic::BuildSettings::Load(GameLogic::BuildSettings::DefaultPath(), GameLogic::BuildSettings::Current()));
    }
    testsupport::TempDir dir;
    std::string errFile() const { return (dir.path() / "stderr.txt").string(); }
};

TEST_F(KvbdevGameTest, AnswersAHeartbeatLogsAndStopsOnSignal) {
    // Port 0 lets the system choose a free port, so the real number has to be read from the tool's
    // first output line.
    Process p({"--port", "0", "--settings", GameLogic::BuildSettings::DefaultPath()}, errFile());
    std::smatch m;
    std::string first = p.ReadLine();
    ASSERT_TRUE(std::regex_match(first, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) << first;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    // The match results point into the string first, so that variable must stay alive and
    // unchanged until the port is read.
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(m[1]))});
    std::vector<uint8_t> beat;
    // Three 32-bit words, 12 bytes in all. In the answer the first word is again 5, and the third,
    // at byte offset 8, is 1001 instead of 1000.
    for (int32_t w : {5, 6, 1000}) GameLogic::frame::PutInt(beat, w);
    asio::write(socket, asio::buffer(GameLogic::frame::Encode(beat)));
    std::vector<std::vector<uint8_t>> frames;
    GameLogic::FrameReceiver receiver([&](std::vector<uint8_t> f) { frames.push_back(std::move(f)); },
                                      [](GameLogic::NetworkStateType, const std::string&) {});
    uint8_t buf[256];
    // TCP may deliver a frame in pieces, so the receiver collects what arrives until one is
    // complete. If the server closes first, read_some throws and ends the loop.
    while (frames.empty()) {
        size_t n = socket.read_some(asio::buffer(buf));
        receiver.OnReceive(buf, n);
    }
    ASSERT_EQ(frames[0].size(), 12u);
    EXPECT_EQ(GameLogic::frame::GetInt(frames[0].data()), 5) << "the header words come back";
    EXPECT_EQ(GameLogic::frame::GetInt(frames[0].data() + 8), 1001);
    EXPECT_EQ(p.ReadLine(), "connect");
    socket.close();
    EXPECT_EQ(p.ReadLine(), "disconnect");
    EXPECT_EQ(p.SignalAndWait(SIGTERM), 0);
    // Read only after the process has exited, when its last message has been written.
    EXPECT_NE(Slurp(errFile()).find("stopped on SIGTERM"), std::string::npos);
}

// --stop-reading holds connections without reading: a client's writes of frames that need no
// answer (acknowledgements) soon find the connection full; the server still stops cleanly.
TEST_F(KvbdevGameTest, StopReadingLeavesTheClientsFramesUnread) {
    Process p({"--port", "0", "--stop-reading", "--settings", GameLogic::BuildSettings::DefaultPath()}, errFile());
    std::smatch m;
    std::string first = p.ReadLine();
    ASSERT_TRUE(std::regex_match(first, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"))) << first;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(m[1]))});
    EXPECT_EQ(p.ReadLine(), "connect");
    // With a blocking socket the write would hang once the buffers are full; this way it reports
    // would_block, which is the result the test looks for.
    socket.non_blocking(true);
    std::vector<uint8_t> ack;
    for (int32_t w : {5, 6, 10046, 1}) GameLogic::frame::PutInt(ack, w);
    const std::vector<uint8_t> frame = GameLogic::frame::Encode(ack);
    std::vector<uint8_t> batch;
    // Sends about a thousand frames per write, so the buffers fill in few calls.
    for (int i = 0; i < 1024; ++i) batch.insert(batch.end(), frame.begin(), frame.end());
    uint64_t written = 0;
    bool full = false;
    // The 256 MiB cap ends the loop if the server does read after all; full then stays false and
    // the check below fails with the byte count.
    while (!full && written < 256u * 1024 * 1024) {
        asio::error_code ec;
        written += socket.write_some(asio::buffer(batch), ec);
        full = ec == asio::error::would_block;
        // A full connection is the one error accepted; a reset or a close by the server fails the
        // test at once.
        ASSERT_TRUE(!ec || full) << ec.message();
    }
    EXPECT_TRUE(full) << written << " bytes taken by a server that should not read";
    socket.close();
    EXPECT_EQ(p.SignalAndWait(SIGTERM), 0);
}

TEST_F(KvbdevGameTest, BadArgumentsNameTheFlagAndFail) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    // Besides values out of range or malformed, some cases use a flag that depends on another:
    // --close-mid-frame alone must produce a message naming --close-after. "12x" shows that digits
    // followed by other characters are refused.
    const Case cases[] = {
        {{"--port", "70000"}, "--port"},
        {{"--port", "-1"}, "--port"},
        {{"--port", "0", "--latency-ms", "600001"}, "--latency-ms"},
        {{"--port", "0", "--pushes", "100001"}, "--pushes"},
        {{"--port", "0", "--skip-sid", "0"}, "--skip-sid"},
        {{"--port", "0", "--malformed", "weird"}, "--malformed"},
        {{"--port", "0", "--fail-id", "12x"}, "--fail-id"},
        {{"--port", "0", "--bind", "not-an-address"}, "not a numeric address"},
        {{"--port", "0", "--close-mid-frame"}, "--close-after"},
        {{"--port", "0", "--malformed-after", "2"}, "--malformed"},
        {{"--port", "0", "--settings", (dir.path() / "missing.json").string()}, "--settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        Process p(c.args, errFile());
        // Waiting for the exit first ensures that stderr is complete when it is searched for the
        // fragment.
        EXPECT_NE(p.Wait(), 0);
        EXPECT_NE(Slurp(errFile()).find(c.fragment), std::string::npos) << Slurp(errFile());
    }
}

}  // namespace
