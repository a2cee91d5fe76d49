// The receive accumulator on its own: bytes in any split, whole frames out, the length limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/byte_buffer.h"
#include "net/socket/frame_codec.h"
#include "support/shell_fixture.h"

namespace {

using GameLogic::FrameReceiver;
using GameLogic::NetworkStateType;

std::vector<uint8_t> Be(int32_t v) {
    std::vector<uint8_t> out;
    GameLogic::frame::PutInt(out, v);
    return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The receiver's callbacks write into the vectors declared below it, so they may run only once the
// fixture is fully built. Here they fire from inside OnReceive, which the tests reach after
// construction.
class FrameReceiverTest : public testsupport::ShellTest {
protected:
    FrameReceiver receiver{[this](std::vector<uint8_t> p) { frames.push_back(std::move(p)); },
                           [this](NetworkStateType t, const std::string& r) {
                               failType = t;
                               failures.push_back(r);
                           }};
    void Feed(const std::vector<uint8_t>& bytes) { receiver.OnReceive(bytes.data(), bytes.size()); }
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> failures;
    NetworkStateType failType = NetworkStateType::Connected;
};

// The 12 bytes are padded to two 8-byte blocks, 16 bytes of ciphertext. The first word counts what
// follows it, 4 + 16 = 20, the second keeps the unpadded length 12 so the padding can be cut off
// again, and the first word's own 4 bytes bring the total to 24.
TEST_F(FrameReceiverTest, TwelveBytePlaintextMakesATwentyByteMessage) {
    std::vector<uint8_t> plain(12, 7);
    auto frame = GameLogic::frame::Encode(plain);
    ASSERT_EQ(frame.size(), 24u);
    EXPECT_EQ(GameLogic::frame::GetInt(frame.data()), 20);
    EXPECT_EQ(GameLogic::frame::GetInt(frame.data() + 4), 12);
    Feed(frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], plain);
}

TEST_F(FrameReceiverTest, OneByteAtATimeGivesTheFrameOnceWhenItsLastByteArrives) {
    std::vector<uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    auto frame = GameLogic::frame::Encode(plain);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Checked before each byte is fed: 13 bytes become a 24-byte frame, so the last check, at
        // i = 23, shows that one missing byte is enough to hold the frame back.
        EXPECT_TRUE(frames.empty()) << "after " << i << " bytes";
        Feed({frame[i]});
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], plain);
    EXPECT_EQ(receiver.Buffered(), 0u);
}

TEST_F(FrameReceiverTest, SeveralFramesInOneReadComeOutInOrderAndAPartialOneWaits) {
    auto a = GameLogic::frame::Encode({'a'});
    auto b = GameLogic::frame::Encode(std::vector<uint8_t>(40, 'b'));
    auto c = GameLogic::frame::Encode({'c', 'c'});
    auto bytes = Cat({a, b, c});
    // The frames are 16, 48 and 16 bytes, 80 together; cutting 3 leaves 77, so once a and b are
    // out, 13 bytes of c remain buffered.
    bytes.resize(bytes.size() - 3);  // c is short of its last 3 bytes
    Feed(bytes);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::vector<uint8_t>{'a'});
    EXPECT_EQ(frames[1], std::vector<uint8_t>(40, 'b'));
    EXPECT_EQ(receiver.Buffered(), c.size() - 3) << "only the partial frame stays";
    // Iterators do not convert to uint8_t, so these braces pick the vector's range constructor and
    // pass the last 3 bytes, not a two-element list.
    Feed({c.end() - 3, c.end()});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], (std::vector<uint8_t>{'c', 'c'}));
    EXPECT_TRUE(failures.empty());
}

// Lengths the receiver refuses: the stream is dropped with the log line and the reason.
struct BadFrame {
    const char* name;
    std::vector<uint8_t> bytes;
    // Both this and the reason are compared as prefixes, which lets the exception rows leave the
    // exception's own text open.
    std::string logLine;
    std::string reason;
};

class BadFrameTest : public FrameReceiverTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(BadFrameTest, IsRefusedWithItsLogLineAndTheAccumulatorEmptied) {
    auto good = GameLogic::frame::Encode({'g'});
    // The good frame behind the bad one shows that the receiver does not look for a new start
    // after a refusal: its bytes are thrown away with the rest, which is why Buffered() ends at 0.
    Feed(Cat({good, GetParam().bytes, good}));
    EXPECT_EQ(frames.size(), 1u) << "the frame before is handed out, nothing after";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failType, NetworkStateType::Disconnect);
    EXPECT_EQ(failures[0].rfind(GetParam().reason, 0), 0u) << failures[0];
    auto errors = log->texts(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(GetParam().logLine, 0), 0u) << errors[0];
    EXPECT_EQ(receiver.Buffered(), 0u);
}

// The ciphertext length is messageLen - 4 and must be a multiple of 8. So 13 gives 9 and 5 gives
// 1, both refused, while 16777216 passes the first limit and fails the second, since 16777212
// leaves 4 over. In the last two rows 12 gives a valid 8 bytes, and it is the plain length that
// fails: 9 does not fit in 8, and -1 is negative.
INSTANTIATE_TEST_SUITE_P(
    Limits, BadFrameTest,
    ::testing::Values(
        BadFrame{"MessageLen4", Cat({Be(4), Be(0)}), "[SocketClient] 非法 messageLen=4, 强制断线重连", "invalid messageLen=4"},
        BadFrame{"MessageLenNegative", Cat({Be(-8), Be(0)}), "[SocketClient] 非法 messageLen=-8, 强制断线重连", "invalid messageLen=-8"},
        BadFrame{"MessageLenOverLimit", Cat({Be(16777217), Be(0)}), "[SocketClient] 非法 messageLen=16777217, 强制断线重连",
                 "invalid messageLen=16777217"},
        BadFrame{"MessageLenAtLimit", Cat({Be(16777216), Be(0)}),
                 "[SocketClient] 非法 encLen=16777212 (messageLen=16777216), 强制断线", "invalid encLen=16777212"},
        BadFrame{"EncLen9", Cat({Be(13), Be(9), std::vector<uint8_t>(9, 1)}), "[SocketClient] 非法 encLen=9 (messageLen=13), 强制断线",
                 "invalid encLen=9"},
        BadFrame{"EncLen1", Cat({Be(5), Be(1), std::vector<uint8_t>(1, 1)}), "[SocketClient] 非法 encLen=1 (messageLen=5), 强制断线",
                 "invalid encLen=1"},
        BadFrame{"PlainLengthBeyondCiphertext", Cat({Be(12), Be(9), std::vector<uint8_t>(8, 1)}), "Network Read Exception: ",
                 "Network Read Exception: "},
        BadFrame{"NegativePlainLength", Cat({Be(12), Be(-1), std::vector<uint8_t>(8, 1)}), "Network Read Exception: ",
                 "Network Read Exception: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameReceiverTest, LargestFrameIsAccepted) {
    // The length limit is 16,777,216 but the ciphertext comes in blocks of 8, so the largest frame
    // that passes both checks announces 16,777,212.
    std::vector<uint8_t> plain(16 * 1024 * 1024 - 8, 0x5A);
    auto frame = GameLogic::frame::Encode(plain);
    ASSERT_EQ(GameLogic::frame::GetInt(frame.data()), 16 * 1024 * 1024 - 4);
    // The whole frame is 16777216 bytes, exactly 2048 pieces of 8192, and nothing can be handed
    // out before the last piece is in.
    for (size_t off = 0; off < frame.size(); off += 8192)
        receiver.OnReceive(frame.data() + off, std::min<size_t>(8192, frame.size() - off));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), plain.size());
    EXPECT_TRUE(failures.empty());
}

TEST_F(FrameReceiverTest, ServerHeaderWordsAreReadAndTheBufferLeftAtThePayload) {
    struct Case { std::vector<uint8_t> plain; int32_t id, sid, result; size_t payloadAt; };
    // The first row has five header words, so its payload starts at 20. Id 1001, the heartbeat
    // reply, has three, so 77 is payload at 12 and must not be taken for a sid; sid and result
    // then read as 0.
    for (const Case& c : {Case{Cat({Be(1), Be(2), Be(3001), Be(6), Be(1), Be(99)}), 3001, 6, 1, 20},
                          Case{Cat({Be(1), Be(2), Be(1001), Be(77)}), 1001, 0, 0, 12}}) {
        auto msg = GameLogic::frame::ParseServerMessage(std::make_shared<GameLogic::ByteBuffer>(c.plain));
        EXPECT_EQ(msg.msgId, c.id);
        EXPECT_EQ(msg.sid, c.sid);
        EXPECT_EQ(msg.result, c.result);
        EXPECT_EQ(msg.msg->Position(), c.payloadAt);
    }
    // Id 5 is not the short form, so a sid is expected after the third word; the buffer ends there
    // and the read throws.
    EXPECT_THROW(GameLogic::frame::ParseServerMessage(std::make_shared<GameLogic::ByteBuffer>(Cat({Be(1), Be(2), Be(5)}))),
                 GameLogic::ByteBufferError);
}

}  // namespace
