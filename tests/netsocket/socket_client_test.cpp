// The socket client against the game-server simulator on 127.0.0.1: real sockets, the stepped
// clock for the connect waits.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "engine/app/application.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "socket_fixture.h"
#include "support/local_servers.h"

namespace netsocket_test {
namespace {

using GameLogic::ByteBuffer;
using GameLogic::MakeNetHandler;
using kvbdev::GameServerStats;

// The counter is followed through one whole exchange. It reads 1 after connecting, the send raises
// it to 2 and that value travels with the request, and the matched response raises it to 3. The
// callback is registered under the response id 2001, not the request id 2000.
TEST_F(SocketTest, EchoRunsTheOneShotCallbackOnceAndAdvancesTheSequence) {
    StartServer();
    Connect();
    EXPECT_EQ(client->serialId(), 1);
    std::vector<std::string> got;
    client->SendMessageWithCallBack(2000, 2001, Payload({'h', 'i'}), MakeNetHandler([&](const std::shared_ptr<ByteBuffer>& b) {
                                        got.push_back(b->DataByte());
                                    }));
    // Checked before any frame is stepped, so the number must be taken inside the send call
    // itself, not later when the bytes are written or answered.
    EXPECT_EQ(client->serialId(), 2);
    ASSERT_TRUE(StepUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{"hi"});
    EXPECT_EQ(client->serialId(), 3) << "a response that finds its callback advances the counter";
    EXPECT_FALSE(client->hasCallback(2001));
    // A snapshot held by value: later traffic does not change it, so the size and the entry below
    // are read from the same moment.
    auto stats = server->stats();
    ASSERT_EQ(stats.requests.size(), 1u);
    // Each recorded request pairs the message id with the sequence number it carried, here 2
    // because the counter was raised before being sent.
    EXPECT_EQ(stats.requests[0], std::make_pair(2000, 2));
    // A second response to the same id has no callback any more: reported as unasked for.
    client->SendMessage(2000, Payload({'x'}));
    // The server answers 2000 with 2001 once more, but the first response already removed the
    // callback, so only the log line shows that the message arrived.
    ASSERT_TRUE(StepUntil([&] { return log->Contains("*** 后端推送了未请求的回调消息或者未注册的 indication 消息：2001"); }));
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(SocketTest, RequestPlaintextCarriesUserTokenIdAndSn) {
    // Set before connecting and sending, so both requests below are built with these values.
    GameLogic::AppConst::UserId = 77;
    GameLogic::AppConst::Token = -5;
    StartServer();
    Connect();
    client->SendMessage(2100, Payload({1, 2, 3}));
    // A null buffer is a valid way to send a request with no body. It still takes its own sequence
    // number, so the two requests carry 2 and 3.
    client->SendMessage(2100, nullptr);
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.requests.size() == 2; }));
    auto stats = server->stats();
    EXPECT_EQ(stats.requests[0], std::make_pair(2100, 2));
    EXPECT_EQ(stats.requests[1], std::make_pair(2100, 3));
    EXPECT_EQ(stats.payloads[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(stats.payloads[1].empty());
}

// The caller still owns the pointer after the send, but the buffer behind it is closed by the time
// the call returns. A payload therefore serves one send, and every further send in these tests
// builds a new one.
TEST_F(SocketTest, SentPayloadBufferIsConsumed) {
    StartServer();
    Connect();
    auto payload = Payload({9});
    client->SendMessage(2000, payload);
    EXPECT_TRUE(payload->IsClosed());
}

// A heartbeat goes around the request path: no callback is registered, the counter stays at 1, and
// the reply is handed to its own Lua function with the read position already past the id, so the
// script starts at the body.
TEST_F(SocketTest, HeartbeatReplyReachesLuaPositionedAfterTheId) {
    StartServer();
    Connect();
    client->SendHeartBeat();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.ReceiveClientHeartBeat") == 1; }));
    auto& call = lua->calls.back();
    EXPECT_EQ(call.client, client);
    ASSERT_TRUE(call.buffer);
    EXPECT_EQ(call.buffer->Position(), 12u);
    EXPECT_EQ(server->stats().heartbeats, 1u);
    EXPECT_EQ(client->serialId(), 1) << "heartbeats carry no sequence number";
}

// The client is added but never told to connect. The three kinds of send then differ: a heartbeat
// only logs the connection state, a plain request still uses up a number, and a request with a
// callback also queues a disconnect for the scripts.
TEST_F(SocketTest, SendWhileNotConnectedIsDroppedAndWithCallbackDisconnects) {
    client = net->AddSocket("127.0.0.1", 1);
    client->SetIpAddress("127.0.0.1", 1);
    client->SendHeartBeat();
    EXPECT_TRUE(log->Contains("client.connected----->>false"));
    client->SendMessage(2000, nullptr);
    EXPECT_EQ(client->serialId(), 2) << "the counter moves even for a request that goes nowhere";
    client->SendMessageWithCallBack(2000, 2001, nullptr, MakeNetHandler([](const std::shared_ptr<ByteBuffer>&) {}));
    EXPECT_TRUE(log->Contains("Try to send message with invalid connection."));
    // The callback must not stay behind. No response can come for it, and a leftover entry would
    // block a later callback for the same response id.
    EXPECT_FALSE(client->hasCallback(2001));
    // The failed send only queues the state; Lua hears of it when the next frame takes it from the
    // queue.
    engine->Step(1.0 / 60);
    ASSERT_EQ(lua->Count("SocketManager.OnDisconnect"), 1);
    EXPECT_EQ(lua->calls.back().text, " NetworkStateType.Disconnect");
}

// Each way the frames can arrive: every frame is dispatched once, in order, and acknowledged.
struct DeliveryCase {
    const char* name;
    bool split;
    bool coalesce;
};

class DeliveryTest : public SocketTest, public ::testing::WithParamInterface<DeliveryCase> {};

// The login payload asks for six pushes, so one run covers both routes through the dispatcher: the
// login response goes to its one-shot callback, the pushes go to the handler that RecordPushes
// installs.
TEST_P(DeliveryTest, PushesAreProcessedOnceInOrderAndAcknowledged) {
    kvbdev::GameServerOptions o;
    o.splitWrites = GetParam().split;
    o.coalesce = GetParam().coalesce;
    StartServer(o);
    Connect();
    // The handler has to be in place before the login goes out, since a push without one is
    // acknowledged and passed over, leaving nothing to count.
    RecordPushes();
    int logins = 0;
    client->SendMessageWithCallBack(kvbdev::game::kLogin, kvbdev::game::kLogin + 1, Payload(IntBytes(6)),
                                    MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ++logins; }));
    ASSERT_TRUE(StepUntil([&] { return pushes.size() == 6; }));
    // Acknowledgements travel back to the server after the client has handled the pushes, so the
    // six recorded pushes do not yet prove that the server has six acks.
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.acks.size() == 6; }));
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(pushes, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(client->indicationSid(), 6);
    // A few more frames give a frame dispatched twice, or a late disconnect, the time to show up
    // before the final counts.
    StepFor(0.05);
    EXPECT_EQ(pushes.size(), 6u);
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0);
}

// The case name becomes the last part of the test's name, which is why the names are plain
// letters: the framework rejects spaces and punctuation there.
INSTANTIATE_TEST_SUITE_P(Arrival, DeliveryTest,
                         ::testing::Values(DeliveryCase{"WholeFrames", false, false},
                                           DeliveryCase{"OneByteWrites", true, false},
                                           DeliveryCase{"CoalescedWrites", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sid 2 is sent twice, so the server sees the acks 1, 2, 2, 3 while the handler sees 1, 2, 3. The
// repeat is answered because a server that missed the first ack would otherwise go on waiting for
// it.
TEST_F(SocketTest, DuplicatedIndicationIsAcknowledgedAgainButNotProcessed) {
    kvbdev::GameServerOptions o;
    o.duplicateSid = 2;
    StartServer(o);
    Connect();
    RecordPushes();
    Login(3);
    // The right-hand side runs only if the acks have not all come within a second; it then steps
    // frames, so that the client can work on whatever is still waiting.
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.acks.size() == 4; }, std::chrono::seconds(1)) ||
                StepUntil([&] { return server->stats().acks.size() == 4; }));
    EXPECT_EQ(pushes, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2, 2, 3}));
}

// The client takes a push only when its sid is the next one. After sid 1 it waits for 2, so 3 and
// 4 are neither dispatched nor acknowledged and its own counter stays at 1.
TEST_F(SocketTest, SkippedSequenceNumberLeavesLaterPushesUnprocessedAndUnacknowledged) {
    kvbdev::GameServerOptions o;
    o.skipSid = 2;
    StartServer(o);
    Connect();
    RecordPushes();
    Login(3);  // sids 1, 3, 4
    ASSERT_TRUE(StepUntil([&] { return !pushes.empty(); }));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return !s.acks.empty(); }));
    // The checks below are about things that must not happen, so pushes 3 and 4 get time to arrive
    // and be turned away first.
    StepFor(0.2);
    EXPECT_EQ(pushes, std::vector<int32_t>{1});
    EXPECT_EQ(server->stats().acks, std::vector<int32_t>{1});
    EXPECT_EQ(client->indicationSid(), 1);
    EXPECT_FALSE(log->Contains("未注册的 indication 消息：3001")) << "a registered push out of turn is not an unknown message";
}

// No handler is registered here. The sid still moves on and the ack is still sent, otherwise a
// single push the scripts do not know would hold back all those after it.
TEST_F(SocketTest, UnregisteredPushIsLoggedAndStillAcknowledgedInTurn) {
    StartServer();
    Connect();
    Login(2);
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.acks.size() == 2; }, std::chrono::seconds(1)) ||
                StepUntil([&] { return server->stats().acks.size() == 2; }));
    EXPECT_TRUE(log->Contains("*** 后端推送了未请求的回调消息或者未注册的 indication 消息：3001"));
    EXPECT_EQ(client->indicationSid(), 2);
}

// A frame that breaks the limits ends the connection on the next frame, after what came before.
struct MalformedCase {
    const char* name;
    kvbdev::MalformedFrame kind;
    const char* logLine;
};

class MalformedTest : public SocketTest, public ::testing::WithParamInterface<MalformedCase> {};

// The login asks for no pushes, so the bad frame directly follows the response. This shows that
// messages already read are delivered before the connection is given up.
TEST_P(MalformedTest, DisconnectsWithTheLogLineAfterDispatchingEarlierMessages) {
    kvbdev::GameServerOptions o;
    o.malformed = GetParam().kind;
    o.malformedAfter = 1;  // right after the login's response
    StartServer(o);
    Connect();
    RecordPushes();
    int logins = 0;
    client->SendMessageWithCallBack(kvbdev::game::kLogin, kvbdev::game::kLogin + 1, Payload(IntBytes(0)),
                                    MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ++logins; }));
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
    EXPECT_EQ(logins, 1) << "the response queued before the bad frame is dispatched first";
    EXPECT_EQ(lua->calls.back().text, " NetworkStateType.Disconnect");
    EXPECT_EQ(lua->calls.back().client, client);
    bool found = false;
    // rfind with position 0 matches only at the start of the line, so this is a prefix test. It
    // has to be one, because the line for undecodable data goes on with the text of the exception.
    for (auto& line : log->texts(engine::LogType::Error)) found |= line.rfind(GetParam().logLine, 0) == 0;
    EXPECT_TRUE(found) << GetParam().logLine;
    // Two separate flags: whether the connection is up, and whether the scripts have been told
    // that it is. A disconnect must lower both, or the loss could be reported a second time.
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(client->isConnectedAnnounced());
}

// The second case fails on alignment: messageLen is 4 more than encLen (13 = 9 + 4), and 9 is not
// a multiple of 8. The third has acceptable lengths and fails only when its content is read.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedTest,
    ::testing::Values(MalformedCase{"MessageLenFour", kvbdev::MalformedFrame::BadLength, "[SocketClient] 非法 messageLen=4, 强制断线重连"},
                      MalformedCase{"EncLenNine", kvbdev::MalformedFrame::EncLenNotMultipleOf8,
                                    "[SocketClient] 非法 encLen=9 (messageLen=13), 强制断线"},
                      MalformedCase{"GarbageCiphertext", kvbdev::MalformedFrame::GarbageCiphertext, "Network Read Exception: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The login response counts as the one message before the close, and the push it asked for is cut
// off partway. An incomplete frame is dropped, and the end of the stream is reported as an
// ordinary disconnect, unlike a reset, which counts as an exception.
TEST_F(SocketTest, ServerClosingMidFrameDisconnectsWithoutDispatchingTheHalfFrame) {
    kvbdev::GameServerOptions o;
    o.closeAfter = 1;
    o.closeMidFrame = true;
    StartServer(o);
    Connect();
    RecordPushes();
    int logins = 0;
    client->SendMessageWithCallBack(kvbdev::game::kLogin, kvbdev::game::kLogin + 1, Payload(IntBytes(1)),
                                    MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ++logins; }));
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(pushes.empty());
    // The leading space belongs to the text the scripts receive; the exception reason has none.
    // Both are compared exactly.
    EXPECT_EQ(lua->calls.back().text, " NetworkStateType.Disconnect");
    EXPECT_EQ(client->Error(), " NetworkStateType.Disconnect");
    EXPECT_TRUE(log->Contains("****Socket*********************Disconnect  [ NetworkStateType.Disconnect] ---127.0.0.1"));
}

// A reconnect replaces the connection and the handlers but goes on with the numbering, so the
// requests and pushes that follow carry on from where the old connection stopped.
TEST_F(SocketTest, ReconnectAfterServerRestartDropsOldHandlersAndKeepsCounters) {
    StartServer();
    Connect();
    RecordPushes();
    Login(2);
    ASSERT_TRUE(StepUntil([&] { return pushes.size() == 2; }));
    // Taken before the server goes away, to show that neither the loss nor the reconnect moves or
    // resets the counter.
    const int32_t serial = client->serialId();
    server.reset();  // the server goes away
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
    StartServer();
    // One call only: a second one could find the loopback connection already up and announce a
    // reconnect of its own.
    client->TryReconnect();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnReconnect") == 1; }));
    int attempts = 0;
    for (auto& l : log->lines()) attempts += l.text.rfind("****Socket*********************TryReconnect   ---", 0) == 0;
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(log->Contains("****Socket*********************OnReconnect  SUCCESS  @127.0.0.1:"));
    EXPECT_EQ(client->handlerCount(kvbdev::game::kIndication), 0u) << "handlers go with the old connection";
    // The handler for error indications is the client's own. It is registered again for the new
    // connection, so the count is 1, while the scripts must register theirs anew.
    EXPECT_EQ(client->handlerCount(GameLogic::SocketClient::INDICATION_ERROR_CODE), 1u);
    EXPECT_EQ(client->serialId(), serial);
    EXPECT_EQ(client->indicationSid(), 2);
    // The new connection works.
    std::string echoed;
    client->SendMessageWithCallBack(2000, 2001, Payload({'o', 'k'}),
                                    MakeNetHandler([&](const std::shared_ptr<ByteBuffer>& b) { echoed = b->DataByte(); }));
    ASSERT_TRUE(StepUntil([&] { return !echoed.empty(); }));
    EXPECT_EQ(echoed, "ok");
}

// Nothing listens on the port, so the attempt is refused at once, yet the failure is reported only
// when the wait ends. The steps look on both sides of it: half a second before the end nothing,
// half a second after it one report, and a further second later still one.
TEST_F(SocketTest, TimedOutReconnectIsReportedOnce) {
    const int port = testsupport::ClosedLoopbackPort();
    client = net->AddSocket("127.0.0.1", port);
    client->SetIpAddress("127.0.0.1", port);
    client->TryReconnect();
    StepSeconds(GameLogic::AppConst::ConnectTimeout - 0.5);
    EXPECT_EQ(lua->Count("SocketManager.OnReconnectFail"), 0) << "not before the wait ends";
    StepSeconds(1.0);
    EXPECT_EQ(lua->Count("SocketManager.OnReconnectFail"), 1);
    EXPECT_TRUE(log->Contains("****Socket*********************OnReconnectFail   ---127.0.0.1"));
    EXPECT_FALSE(client->isConnecting());
    StepSeconds(1.0);
    EXPECT_EQ(lua->Count("SocketManager.OnReconnectFail"), 1);
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0);
}

// The log line marks the refusal and the Lua call marks the end of the wait, so the test can tell
// the two moments apart.
TEST_F(SocketTest, ConnectToClosedPortReportsOnConnectFailAfterTheWait) {
    const int port = testsupport::ClosedLoopbackPort();
    client = net->AddSocket("127.0.0.1", port);
    client->SetIpAddress("127.0.0.1", port);
    client->TryConnect();
    engine->Step(1.0 / 60);
    client->TryConnect();  // an attempt is running: ignored
    // The refusal comes at once, the report only when the wait ends.
    ASSERT_TRUE(StepUntil([&] { return log->Contains("****Socket*********************OnConnect  FAILED  ---127.0.0.1"); }, 3));
    EXPECT_EQ(lua->Count("SocketManager.OnConnectFail"), 0);
    EXPECT_TRUE(log->Contains("Start Connecting  IP: 127.0.0.1     Port: " + std::to_string(port)));
    // Some frames have already passed since the attempt began, so stepping the full timeout from
    // here is sure to go beyond the end of its wait.
    StepSeconds(GameLogic::AppConst::ConnectTimeout);
    EXPECT_EQ(lua->Count("SocketManager.OnConnectFail"), 1);
    // Two calls to TryConnect but a single start line: the second call did not open another
    // attempt.
    int starts = 0;
    for (auto& l : log->lines()) starts += l.text.rfind("Start Connecting", 0) == 0;
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0) << "never announced, so nothing to tear down";
}

// An error response is still matched to its callback. The callback is removed without being run,
// and the counter moves just as for a normal response: 1 after connecting, 2 for the request, 3
// for the answer.
TEST_F(SocketTest, ErrorResponseCallsReceiveErrorInfoAndDiscardsTheCallback) {
    kvbdev::GameServerOptions o;
    o.failIds = {2200};
    StartServer(o);
    Connect();
    int ran = 0;
    client->SendMessageWithCallBack(2200, 2201, nullptr, MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ++ran; }));
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.ReceiveErrorInfo") == 1; }));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(client->hasCallback(2201));
    EXPECT_EQ(client->serialId(), 3);
}

// Only the second callback is refused, not its request. Two requests therefore go out and two
// responses come back: the first response uses up the callback, and the second finds none and is
// logged.
TEST_F(SocketTest, SecondCallbackForAPendingResponseIdIsDropped) {
    kvbdev::GameServerOptions o;
    o.latencyMs = 30;  // both requests are out before the first answer
    StartServer(o);
    Connect();
    std::vector<std::string> ran;
    client->SendMessageWithCallBack(2000, 2001, nullptr, MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ran.push_back("first"); }));
    client->SendMessageWithCallBack(2000, 2001, nullptr, MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ran.push_back("second"); }));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.requests.size() == 2; }));
    ASSERT_TRUE(StepUntil([&] { return log->Contains("未注册的 indication 消息：2001"); }));
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

// TryConnect on a live connection reports OnConnect again and registers the client's own error
// handler a second time. The next error indication then calls Lua twice, taking the total from 1
// to 3.
TEST_F(SocketTest, RepeatedTryConnectAnnouncesAgainAndDoublesTheErrorIndicationHandler) {
    StartServer();
    Connect();
    server->PushErrorIndication();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.ReceiveErrorInfo") == 1; }));
    EXPECT_EQ(lua->calls.back().buffer->ReadIntToByte(), kvbdev::game::kErrorIndicationCode);
    client->TryConnect();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnConnect") == 2; }));
    EXPECT_EQ(client->handlerCount(GameLogic::SocketClient::INDICATION_ERROR_CODE), 2u);
    client->SendMessage(kvbdev::game::kAskErrorIndication, nullptr);
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.ReceiveErrorInfo") == 3; }));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.acks.size() == 2; }));
    // Acks count messages, not handlers: the second indication ran two handlers and was
    // acknowledged once.
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2}));
}

// The handler passed to UnregistNetMessage does not select what is removed. Passing only the first
// one clears the whole list for the id, so code that shares an id loses its handlers too.
TEST_F(SocketTest, UnregistNetMessageRemovesEveryHandlerOfTheId) {
    StartServer();
    Connect();
    auto a = MakeNetHandler([](const std::shared_ptr<ByteBuffer>&) {});
    auto b = MakeNetHandler([](const std::shared_ptr<ByteBuffer>&) {});
    client->RegistNetMessage(3001, a);
    client->RegistNetMessage(3001, b);
    EXPECT_EQ(client->handlerCount(3001), 2u);
    client->UnregistNetMessage(3001, a);
    EXPECT_EQ(client->handlerCount(3001), 0u);
    // The id, the address and the port follow each other with no separator in this line.
    EXPECT_TRUE(log->Contains("-------------------UnregistNetMessage================================3001127.0.0.1" +
                              std::to_string(serverPort)));
}

// The address can be changed only while the client is not connected. The ignored call must leave
// the counter alone as well, so it still reads 2 after the one request.
TEST_F(SocketTest, SetIpAddressWhileConnectedChangesNothing) {
    StartServer();
    Connect();
    client->SendMessage(2000, nullptr);
    client->SetIpAddress("10.0.0.1", 9);
    EXPECT_EQ(client->IpAddress(), "127.0.0.1");
    EXPECT_EQ(client->Port(), serverPort);
    EXPECT_EQ(client->serialId(), 2);
}

// An exception from a handler ends the handling of that one message: handlers registered later for
// the same id do not run. It goes no further, since the frame loop carries on and the push is
// still acknowledged.
TEST_F(SocketTest, ThrowingHandlerSkipsTheRestAndIsLogged) {
    StartServer();
    Connect();
    std::vector<std::string> ran;
    client->RegistNetMessage(3001, MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) {
                                 ran.push_back("a");
                                 throw std::runtime_error("bad field");
                             }));
    client->RegistNetMessage(3001, MakeNetHandler([&](const std::shared_ptr<ByteBuffer>&) { ran.push_back("b"); }));
    Login(1);
    ASSERT_TRUE(StepUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_TRUE(log->Contains("Failed to parse network message : bad field"));
    EXPECT_TRUE(log->Contains("Failed to process message. msgId : 3001"));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.acks.size() == 1; }));
}

TEST_F(SocketTest, ServerDropDetectedByTheReadBecomesOnDisconnect) {
    StartServer();
    Connect();
    server->DropConnections();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
    EXPECT_EQ(lua->calls.back().text, " NetworkStateType.Disconnect");
}

// The release pass comes first because it leaves the connection up, so the development pass can
// use the same client. Connecting happens only in the first pass, when there is no client yet.
TEST_F(SocketTest, F1DisconnectsWithTestInDevelopmentBuildsOnly) {
    StartServer();
    for (bool dev : {false, true}) {
        SCOPED_TRACE(dev ? "development" : "release");
        engine::Application::setDevelopmentBuild(dev);
        lua->calls.clear();
        if (!client) Connect();
        // The key has to be queued before the step, since the client looks at the input during the
        // frame.
        engine::Input::QueueKeyDown(engine::KeyCode::F1);
        engine->Step(1.0 / 60);
        if (dev) {
            ASSERT_EQ(lua->Count("SocketManager.OnDisconnect"), 1);
            EXPECT_EQ(lua->calls.back().text, "TEST");
            EXPECT_TRUE(log->Contains("~~~~~~~~~~~~~测试掉线~~~~~~~~~~~~~~~"));
        } else {
            EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0);
            EXPECT_TRUE(client->IsConnected());
        }
    }
}

// ---- the network manager's socket list

TEST_F(SocketTest, GetSocketAnswersNoneOutsideTheList) {
    auto first = net->AddSocket("127.0.0.1", 1);
    auto second = net->AddSocket("127.0.0.1", 2);
    EXPECT_TRUE(log->Contains("SocketClient AddSocket"));
    EXPECT_EQ(net->SocketCount(), 2);
    struct Case { int index; std::shared_ptr<GameLogic::SocketClient> want; };
    for (const Case& c : {Case{-1, nullptr}, Case{0, first}, Case{1, second}, Case{2, nullptr}, Case{INT32_MIN, nullptr}}) {
        EXPECT_EQ(net->GetSocket(c.index), c.want) << c.index;
    }
    // A client can reach the manager that created it.
    EXPECT_EQ(first->netMgr(), net);
}

// Reset is the manager's own doing, so the scripts are not told of a loss. The test keeps its own
// pointers to both clients, which lets it ask for their state after the manager's list is empty.
TEST_F(SocketTest, ResetClosesEveryClientWithoutOnDisconnect) {
    StartServer();
    Connect();
    auto other = net->AddSocket("127.0.0.1", serverPort);
    other->SetIpAddress("127.0.0.1", serverPort);
    other->TryConnect();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnConnect") == 2; }));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.connections == 2; }));
    net->Reset();
    EXPECT_EQ(net->SocketCount(), 0);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(other->IsConnected());
    // More frames are stepped so that anything the I/O side still reports about the closed
    // connections would have time to reach Lua.
    StepFor(0.1);
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0);
    EXPECT_TRUE(log->Contains("****Socket*********************Close   ---"));
}

// The clients are shared, so the worker can end only after the last holder lets go. The test's
// pointer, the manager's list and the recorded Lua calls are given up in turn before the check.
TEST_F(SocketTest, ManagerDestroyedWithClientsLeavesNoWorker) {
    StartServer();
    Connect();
    client.reset();
    engine::DestroyImmediate(&net->gameObject());
    // Cleared straight away, because the component it pointed to was destroyed with its game
    // object.
    net = nullptr;
    lua->calls.clear();  // the recorded calls hold the client too
    EXPECT_FALSE(GameLogic::SocketIo::Running());
}

}  // namespace
}  // namespace netsocket_test

namespace netsocket_test {
namespace {

// The state queue's table: what each state tells the scripts, oldest state first, one a frame.
TEST_F(SocketTest, EachStateReachesLuaAsItsCallOldestFirst) {
    // The expected call for one state. Only the two states that end in OnDisconnect carry a
    // reason, and that reason is how the scripts tell them apart.
    struct Case {
        GameLogic::NetworkStateType state;
        std::string call;
        std::string reason;
    };
    const Case cases[] = {
        {GameLogic::NetworkStateType::Connected, "SocketManager.OnConnect", ""},
        {GameLogic::NetworkStateType::ConnectFail, "SocketManager.OnConnectFail", ""},
        {GameLogic::NetworkStateType::Reconnected, "SocketManager.OnReconnect", ""},
        {GameLogic::NetworkStateType::ReconnectFail, "SocketManager.OnReconnectFail", ""},
        {GameLogic::NetworkStateType::Exception, "SocketManager.OnDisconnect", "NetworkStateType.Exception"},
        {GameLogic::NetworkStateType::Disconnect, "SocketManager.OnDisconnect", " NetworkStateType.Disconnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + c.reason);
        net->Reset();  // an announced client from the case before would be found dropped
        auto s = net->AddSocket("127.0.0.1", 1);
        lua->calls.clear();
        // The second argument must not reach the scripts: the text compared below comes from the
        // state alone.
        s->AddStateInfo(c.state, "diagnostic only");
        engine->Step(1.0 / 60);
        ASSERT_FALSE(lua->calls.empty());
        // Only the first call is checked, because a client announced as connected without a real
        // connection may be reported as dropped right after it. The two failure states further
        // down announce nothing, so there the full list can be compared.
        EXPECT_EQ(lua->calls[0].name, c.call);
        EXPECT_EQ(lua->calls[0].client, s);
        EXPECT_EQ(lua->calls[0].text, c.reason);
    }
    net->Reset();
    auto s = net->AddSocket("127.0.0.1", 1);
    lua->calls.clear();
    s->AddStateInfo(GameLogic::NetworkStateType::ConnectFail, "");
    s->AddStateInfo(GameLogic::NetworkStateType::ReconnectFail, "");
    engine->Step(1.0 / 60);
    EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnConnectFail"}) << "one state per frame, first pushed first";
    engine->Step(1.0 / 60);
    EXPECT_EQ(lua->Names(), (std::vector<std::string>{"SocketManager.OnConnectFail", "SocketManager.OnReconnectFail"}));
}

// Literal addresses give their own family. A host that cannot be resolved falls back to IPv4 with
// a warning instead of failing the caller.
TEST_F(SocketTest, AddressFamilyOfAHost) {
    EXPECT_EQ(GameLogic::SocketClient::GetIPAddressType("127.0.0.1"), GameLogic::AddressFamily::InterNetwork);
    EXPECT_TRUE(log->Contains("Network IPAddresssFamily： InterNetwork  IP:  127.0.0.1"));
    EXPECT_EQ(GameLogic::SocketClient::GetIPAddressType("::1"), GameLogic::AddressFamily::InterNetworkV6);
    EXPECT_TRUE(log->Contains("Network IPAddresssFamily： InterNetworkV6  IP:  ::1"));
    // Emptied so that the single warning counted below can come only from the empty host.
    log->Clear();
    EXPECT_EQ(GameLogic::SocketClient::GetIPAddressType(""), GameLogic::AddressFamily::InterNetwork);
    auto warnings = log->texts(engine::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the start of the line is fixed; what follows is the error text itself.
    EXPECT_EQ(warnings[0].rfind("Network GetIPAddressType Exception: ", 0), 0u) << warnings[0];
}

TEST_F(SocketTest, ConnectsOverIpv6Loopback) {
    kvbdev::GameServerOptions o;
    o.bindAddress = "::1";
    server = std::make_unique<kvbdev::GameServer>(o);
    std::string error;
    // A machine without IPv6 loopback is no fault of the client, so the test is skipped there, not
    // failed.
    if (!server->Start(error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    client = net->AddSocket("::1", server->port());
    client->SetIpAddress("::1", server->port());
    client->TryConnect();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnConnect") == 1; }));
    // A heartbeat and its reply show that the connection carries data both ways, not just that it
    // opened.
    client->SendHeartBeat();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.ReceiveClientHeartBeat") == 1; }));
}

}  // namespace
}  // namespace netsocket_test

namespace netsocket_test {
namespace {

// A connect that cannot even start is reported on the next frame, not after the wait.
TEST_F(SocketTest, SetupFailuresAreReportedAtOnce) {
    struct Case {
        std::string host;
        int port;
        std::string error;
    };
    for (const Case& c : {Case{"", 1, "no address for host \"\""}, Case{"127.0.0.1", 70000, "port out of range: 70000"}}) {
        SCOPED_TRACE(c.error);
        net->Reset();
        lua->calls.clear();
        log->Clear();
        auto s = net->AddSocket(c.host, c.port);
        s->Connect();
        engine->Step(1.0 / 60);
        EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnConnectFail"});
        auto warnings = log->texts(engine::LogType::Warning);
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.error), warnings.end());
        lua->calls.clear();
        // The same failure on the reconnect path has its own Lua call and is logged as an error,
        // where the connect path logs a warning.
        s->Reconnect();
        engine->Step(1.0 / 60);
        EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnReconnectFail"});
        auto errors = log->texts(engine::LogType::Error);
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end());
    }
}

}  // namespace
}  // namespace netsocket_test

namespace netsocket_test {
namespace {

// Frames queued while a write is in flight go out after it, in the order sent.
TEST_F(SocketTest, ManyRequestsSentInOneFrameArriveInOrder) {
    StartServer();
    Connect();
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) client->SendMessage(5000, Payload(IntBytes(i)));
    ASSERT_TRUE(server->WaitFor([](const GameServerStats& s) { return s.requests.size() == kCount; }));
    auto stats = server->stats();
    for (int i = 0; i < kCount; ++i) {
        // The counter is 1 after connecting and is raised before each send, so request i carries i
        // + 2: the first 2, the last 2001.
        ASSERT_EQ(stats.requests[i].second, i + 2) << i;
        ASSERT_EQ(stats.payloads[i], IntBytes(i)) << i;
    }
}

// The live connection is kept and simply announced as a reconnect. The handlers are not cleared on
// this path, so the client's own error handler is now registered twice, whereas a reconnect after
// a loss leaves one.
TEST_F(SocketTest, TryReconnectWhileConnectedAnnouncesAReconnect) {
    StartServer();
    Connect();
    client->TryReconnect();
    engine->Step(1.0 / 60);
    EXPECT_EQ(lua->Count("SocketManager.OnReconnect"), 1);
    EXPECT_EQ(client->handlerCount(GameLogic::SocketClient::INDICATION_ERROR_CODE), 2u);
    EXPECT_TRUE(client->IsConnected());
}

}  // namespace
}  // namespace netsocket_test

namespace netsocket_test {
namespace {

// A read that fails (here a reset by the peer) is an exception, reported as such.
TEST_F(SocketTest, ConnectionResetBecomesOnDisconnectWithTheExceptionReason) {
    kvbdev::GameServerOptions o;
    o.closeAfter = 1;
    o.resetOnClose = true;
    StartServer(o);
    Connect();
    Login(1);
    // (Whether the response is read before the reset lands is the kernel's race, not the client's.)
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
    EXPECT_EQ(lua->calls.back().text, "NetworkStateType.Exception");
    EXPECT_FALSE(client->IsConnected());
}

}  // namespace
}  // namespace netsocket_test

namespace netsocket_test {
namespace {

// A loopback listener whose accept queue is full: a further connect stays pending (its SYNs are
// dropped) until Admit() makes room; the next SYN the client's kernel retries then gets through.
class FullBacklogListener {
public:
    // A constructor cannot return a failure, so each step is folded into ok_, and the caller must
    // check ok() before relying on the port.
    FullBacklogListener() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address has port 0, so the kernel picks a free one, and getsockname writes it back
        // into addr. That same addr then serves to connect the filler. The chain stops at the
        // first call that fails.
        ok_ = listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
              ::listen(listenFd_, 0) == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        port_ = ntohs(addr.sin_port);
        // One connection fills a queue of backlog 0.
        fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This connect completes although nobody calls accept, because the kernel finishes the
        // handshake on its own and puts the connection in the queue.
        ok_ = ok_ && fillerFd_ >= 0 && ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~FullBacklogListener() {
        for (int fd : {listenFd_, fillerFd_, acceptedFd_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    // Accepting the filler empties the one place in the queue. The descriptor is kept so that the
    // connection stays open until the destructor. One call per listener: a second would overwrite
    // the descriptor held here.
    void Admit() { acceptedFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    // -1 marks a descriptor that was not opened, and the destructor skips it.
    int listenFd_ = -1, fillerFd_ = -1, acceptedFd_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

// Waits in real time, without stepping frames, for something the I/O worker does.
bool WaitReal(const std::function<bool()>& done, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, in case the condition came true during the final sleep.
    return done();
}

// A connect routine whose wait ends while a reconnect the scripts began afterwards is still
// connecting leaves that reconnect alone: it is neither closed nor reported as a failed connect.
TEST_F(SocketTest, ConnectRoutineLeavesAReconnectItDidNotStart) {
    FullBacklogListener pending;
    ASSERT_TRUE(pending.ok());
    StepSeconds(GameLogic::AppConst::ConnectTimeout + 0.1);  // well clear of game time zero
    const int refused = testsupport::ClosedLoopbackPort();
    client = net->AddSocket("127.0.0.1", refused);
    client->SetIpAddress("127.0.0.1", refused);
    client->TryConnect();
    ASSERT_TRUE(StepUntil([&] { return log->Contains("****Socket*********************OnConnect  FAILED  ---127.0.0.1"); }, 3));
    // This gap separates the two waits. After it and the later step of the timeout less 0.25 s,
    // the connect has waited at least 0.25 s past its end, while the reconnect still has about
    // 0.25 s to go.
    StepSeconds(0.5);
    // Accepted because the refused client is not connected; the reconnect then goes to the full
    // listener and stays pending.
    client->SetIpAddress("127.0.0.1", pending.port());
    client->TryReconnect();
    // Makes sure that the reconnect really began and was not turned away, since the rest of the
    // test would mean nothing without it.
    ASSERT_TRUE(log->Contains("****Socket*********************TryReconnect   ---127.0.0.1"));
    // The connect routine's wait ends; the reconnect's is still running.
    StepSeconds(GameLogic::AppConst::ConnectTimeout - 0.25);
    EXPECT_EQ(lua->Count("SocketManager.OnConnectFail"), 0) << "the connection is the reconnect's, not the connect's";
    EXPECT_TRUE(client->isConnecting());
    pending.Admit();
    // The connection is up, and its announcement queued (the flag goes up a moment before).
    ASSERT_TRUE(WaitReal([&] { return client->IsConnected() && client->pendingStates() == 1; }))
        << "the reconnect was closed under its own wait";
    engine->Step(1.0 / 60);
    EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnReconnect"});
    // Goes past the end of the reconnect's wait too, to show that neither routine reports anything
    // once the connection is up.
    StepSeconds(GameLogic::AppConst::ConnectTimeout);
    EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnReconnect"});
    EXPECT_TRUE(client->IsConnected());
}

// A connection announced and then lost before its routine's wait ends was not a failed attempt:
// the scripts hear the announcement and the loss, nothing more.
TEST_F(SocketTest, AttemptAnnouncedAndLostBeforeItsWaitEndsIsNoFailure) {
    struct Case {
        const char* name;
        bool reconnect;
        std::string announced;
    };
    for (const Case& c : {Case{"connect", false, "SocketManager.OnConnect"}, Case{"reconnect", true, "SocketManager.OnReconnect"}}) {
        SCOPED_TRACE(c.name);
        net->Reset();
        lua->calls.clear();
        StartServer();
        // The count is taken before the client connects, so the wait further down can tell this
        // connection from earlier ones.
        const uint64_t before = server->stats().connections;
        client = net->AddSocket("127.0.0.1", serverPort);
        client->SetIpAddress("127.0.0.1", serverPort);
        if (c.reconnect)
            client->TryReconnect();
        else
            client->TryConnect();
        ASSERT_TRUE(StepUntil([&] { return lua->Count(c.announced) == 1; }));
        // The client can see the connection as open before the server has accepted it. Dropping
        // too early would find nothing to drop, and the disconnect would not come.
        ASSERT_TRUE(server->WaitFor([&](const GameServerStats& s) { return s.connections > before; }));
        server->DropConnections();
        ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnDisconnect") == 1; }));
        // Half a second beyond the timeout, so a failure report from the routine would be in the
        // list by now.
        StepSeconds(GameLogic::AppConst::ConnectTimeout + 0.5);
        EXPECT_EQ(lua->Names(), (std::vector<std::string>{c.announced, "SocketManager.OnDisconnect"}));
        EXPECT_FALSE(client->isConnecting());
        server.reset();
    }
}

// A reconnect and the loss of that connection found in one frame both reach the scripts, in the
// order they happened, one a frame.
TEST_F(SocketTest, ReconnectAndLossInOneFrameReachLuaInOrder) {
    kvbdev::GameServerOptions o;
    o.malformed = kvbdev::MalformedFrame::BadLength;  // at once: the connection ends as it begins
    StartServer(o);
    StepSeconds(GameLogic::AppConst::ConnectTimeout + 0.1);  // well clear of game time zero
    client = net->AddSocket("127.0.0.1", serverPort);
    client->SetIpAddress("127.0.0.1", serverPort);
    client->TryReconnect();
    ASSERT_TRUE(WaitReal([&] { return client->pendingStates() == 2; }));
    engine->Step(1.0 / 60);
    EXPECT_EQ(lua->Names(), std::vector<std::string>{"SocketManager.OnReconnect"});
    engine->Step(1.0 / 60);
    ASSERT_EQ(lua->Names(), (std::vector<std::string>{"SocketManager.OnReconnect", "SocketManager.OnDisconnect"}));
    EXPECT_EQ(lua->calls.back().text, " NetworkStateType.Disconnect");
    EXPECT_FALSE(client->isConnectedAnnounced());
}

// The first reconnect is allowed whenever it comes, even in the first seconds of game time; the
// limit counts from an attempt.
TEST_F(SocketTest, FirstTryReconnectIsAllowedAtGameTimeZero) {
    StartServer();
    client = net->AddSocket("127.0.0.1", serverPort);
    client->SetIpAddress("127.0.0.1", serverPort);
    // Guards the point of the test: only while game time is below the timeout would a limit
    // measured from zero refuse this first call.
    ASSERT_LT(engine::Time::time(), GameLogic::AppConst::ConnectTimeout);
    client->TryReconnect();
    ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnReconnect") == 1; }));
    EXPECT_TRUE(client->IsConnected());
}

// Against a peer that stops reading, the frames waiting to go out are bounded: the send that would
// pass the limit ends the connection, and the scripts hear why.
TEST_F(SocketTest, PeerThatStopsReadingIsDisconnectedPastTheSendQueueLimit) {
    GameLogic::AppConst::MaxSendQueueBytes = 64 * 1024;
    kvbdev::GameServerOptions o;
    o.stopReading = true;
    StartServer(o);
    Connect();
    const std::vector<uint8_t> body(1000, 0x5a);
    uint64_t sent = 0;
    // Far past what the kernel buffers on both sides can hold.
    while (lua->Count("SocketManager.OnDisconnect") == 0 && sent < 256u * 1024 * 1024) {
        for (int i = 0; i < 16; ++i) {
            client->SendMessage(5000, Payload(body));
            sent += body.size();
        }
        // Each batch of 16 sends is followed by a frame, because the disconnect reaches Lua only
        // when a frame takes it from the queue.
        engine->Step(1.0 / 60);
    }
    ASSERT_EQ(lua->Count("SocketManager.OnDisconnect"), 1) << sent << " bytes sent without a word";
    EXPECT_EQ(lua->calls.back().text, "send queue full (65536 bytes)");
    EXPECT_EQ(client->Error(), "send queue full (65536 bytes)");
    EXPECT_TRUE(log->Contains("[SocketClient] send queue full (65536 bytes): the server is not reading, disconnecting"));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(client->isConnectedAnnounced());
    client->SendMessage(5000, Payload(body));  // after the loss: dropped like any send while closed
    engine->Step(1.0 / 60);
    // Still one: a plain send on a closed client is dropped without queueing another disconnect.
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 1);
}

// The bound is on frames not yet written: a peer that reads keeps the queue short, so far more than
// the limit goes out over time.
TEST_F(SocketTest, SendQueueBoundCountsOnlyFramesNotYetWritten) {
    GameLogic::AppConst::MaxSendQueueBytes = 64 * 1024;
    StartServer();
    Connect();
    const std::vector<uint8_t> body(1000, 0x33);
    constexpr size_t kRounds = 20, kPerRound = 32;  // 32 frames of about 1 KB each round
    for (size_t round = 1; round <= kRounds; ++round) {
        for (size_t i = 0; i < kPerRound; ++i) client->SendMessage(5000, Payload(body));
        // The server's count is cumulative, 32 after the first round and 640 after the last.
        // Waiting for it means that the round's frames have been written before the next ones are
        // queued.
        ASSERT_TRUE(server->WaitFor([&](const GameServerStats& s) { return s.requests.size() == round * kPerRound; }))
            << "round " << round;
        engine->Step(1.0 / 60);
    }
    EXPECT_EQ(lua->Count("SocketManager.OnDisconnect"), 0);
    EXPECT_TRUE(client->IsConnected());
}

}  // namespace
}  // namespace netsocket_test
