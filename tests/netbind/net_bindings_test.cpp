// Scripts on the game-server connection: a real Lua state (the shell's manager, its bindings, a
// script bundle) driving the socket client against the in-process game server on 127.0.0.1, and
// the sample game's SocketManager module from examples/demo. Time-outs and heartbeats run on the
// stepped clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/app_const.h"
#include "config/config_manager.h"
#include "engine/io/file_io.h"
#include "game/game_server.h"
#include "luahost/luahost_fixture.h"
#include "net/network_manager.h"
#include "net/socket/socket_client.h"
#include "support/local_servers.h"

namespace {

using GameLogic::NetworkManager;

class NetBindTest : public luahosttest::LuaHostTest {
protected:
    NetBindTest() { GameLogic::AppConst::ConnectTimeout = 5; }
    ~NetBindTest() override {
        if (auto* net = NetworkManager::FindExisting()) net->Reset();
        server.reset();
    }

    void StartServer(kvbdev::GameServerOptions options = {}) {
        server = std::make_unique<kvbdev::GameServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // Boots Lua with Main and, when asked, the sample game's SocketManager module.
    void BootWith(bool sampleSocketManager) {
        scripts["Main"] = "function Main() end";
        if (sampleSocketManager) {
            auto file = engine::io::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/Lua/Logic/SocketManager.lua");
            ASSERT_TRUE(file) << file.error;
            scripts["Logic%SocketManager"] = file.data;
        }
        Boot();
        ASSERT_TRUE(Lua().CanUseLua());
        if (sampleSocketManager) Lua().DoFile("Logic/SocketManager");
    }
    // Runs a chunk in the manager's state; its first result as text ("" for none).
    std::string Do(const std::string& code) { return Lua().DoString(code); }
    // The message of the error a chunk raises ("" when it raises none).
    std::string ErrorOf(const std::string& code) {
        return Do("local ok, e = pcall(function() " + code + " end) if ok then return '' end return tostring(e)");
    }
    // Boots the sample module pointed at the server and starts it the way the application does.
    void StartSample(int pushes) {
        ASSERT_NO_FATAL_FAILURE(BootWith(true));
        Do("SocketManager.PushCount = " + std::to_string(pushes));
        // The address comes the way a package gives it: the effective configuration's setting.
        GameLogic::ConfigManager::Instance().SetNetInfo(R"({"Setting": {"GameServer": {"value": ")" + Address() +
                                                        R"(", "isActive": "1", "versionCode": "0"}}})");
        NetworkManager::Instance()->OnInit();
    }
    int Number(const std::string& expr) { return Lua().DoStringAs<int>("return " + expr); }
    // Frames of 1/60 s, no real time between them.
    void StepSeconds(double seconds) { Frames(static_cast<int>(seconds * 60 + 0.5)); }

    std::unique_ptr<kvbdev::GameServer> server;
};

// A chunk that adds a client, points it at the server and connects; SocketManager.OnConnect is
// the scripts' side of the announcement.
std::string ConnectChunk(int port) {
    return "connected = 0\n"
           "SocketManager = { OnConnect = function(c) connected = connected + 1 end }\n"
           "client = GameLogic.NetworkManager.Instance:AddSocket('127.0.0.1', " + std::to_string(port) + ")\n"
           "client:SetIpAddress('127.0.0.1', " + std::to_string(port) + ")\n"
           "client:TryConnect()\n";
}

TEST_F(NetBindTest, ScriptRequestWithCallbackReadsTheEchoedPayload) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(BootWith(false));
    Do(ConnectChunk(server->port()));
    ASSERT_TRUE(StepUntil([&] { return Number("connected") == 1; }));
    // The server echoes an unknown request as id + 1 with the same payload.
    Do(R"(
        local b = GameLogic.ByteBuffer.New()
        b:WriteIntToByte(-2)
        b:WriteString("héllo")
        b:WriteShort(513)
        b:WriteDouble(2.5)
        b:WriteBytes("\0\1\2")
        sent = b
        echoed = nil
        client:SendMessageWithCallBack(2001, 2002, b, function(r)
            echoed = { r:ReadIntToByte(), r:ReadString(), r:ReadShort(), r:ReadDouble(), r:ReadBytes() }
        end)
    )");
    ASSERT_TRUE(StepUntil([&] { return Do("return tostring(echoed ~= nil)") == "true"; }));
    EXPECT_EQ(Do("return echoed[1]"), "-2");
    EXPECT_EQ(Do("return echoed[2]"), "héllo");
    EXPECT_EQ(Do("return echoed[3]"), "513");
    EXPECT_EQ(Do("return echoed[4]"), "2.5");
    EXPECT_EQ(Do("return echoed[5] == '\\0\\1\\2' and 'same' or 'differs'"), "same");
    // The request's buffer was consumed by the send.
    EXPECT_NE(ErrorOf("sent:WriteByte(1)").find("GameLogic.ByteBuffer.WriteByte"), std::string::npos);
    auto stats = server->stats();
    ASSERT_EQ(stats.requests.size(), 1u);
    EXPECT_EQ(stats.requests[0].first, 2001);
    // A second response of that id finds no callback any more: the first was one-shot.
    EXPECT_FALSE(NetworkManager::Instance()->GetSocket(0)->hasCallback(2002));
}

TEST_F(NetBindTest, HandlerErrorsAreLoggedAndLaterPushesStillArrive) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(BootWith(false));
    Do(ConnectChunk(server->port()));
    ASSERT_TRUE(StepUntil([&] { return Number("connected") == 1; }));
    Do(R"(
        got = {}
        client:RegistNetMessage(3001, function(b)
            local i = b:ReadIntToByte()
            if i == 2 then error("script fault on push 2") end
            got[#got + 1] = i
        end)
        local login = GameLogic.ByteBuffer.New()
        login:WriteIntToByte(3)
        client:SendMessage(1101, login)
    )");
    ASSERT_TRUE(StepUntil([&] { return Number("#got") == 2; }));
    EXPECT_EQ(Do("return table.concat(got, ',')"), "1,3");
    EXPECT_FALSE(Lines(engine::LogType::Error, "Failed to parse network message : ").empty());
    EXPECT_FALSE(Lines(engine::LogType::Error, "script fault on push 2").empty());
    // Every push was in order, so every one is acknowledged, the failing one too.
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.acks.size() == 3; }));
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(NetBindTest, SampleModuleLogsInAndReceivesPushesInOrder) {
    StartServer();
    constexpr int kPushes = 7;
    ASSERT_NO_FATAL_FAILURE(StartSample(kPushes));
    ASSERT_TRUE(StepUntil([&] { return Number("#SocketManager.pushes") == kPushes; }));
    EXPECT_EQ(Do("return tostring(SocketManager.loggedIn)"), "true");
    EXPECT_EQ(Do("return table.concat(SocketManager.pushes, ',')"), "1,2,3,4,5,6,7");
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.acks.size() == kPushes; }));
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    // The login request carried the number of pushes asked for.
    auto stats = server->stats();
    ASSERT_FALSE(stats.requests.empty());
    EXPECT_EQ(stats.requests[0].first, kvbdev::game::kLogin);
    EXPECT_EQ(stats.payloads[0], (std::vector<uint8_t>{0, 0, 0, kPushes}));
    EXPECT_FALSE(Lines(engine::LogType::Log, "[SocketManager] push 7").empty());

    // Connecting while connected announces the connection again: the push handler is not doubled
    // and the session does not log in twice.
    Do("SocketManager.client:TryConnect()");
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 2; }));
    server->PushIndication(kvbdev::game::kIndication, {0, 0, 0, 9});
    ASSERT_TRUE(StepUntil([&] { return Number("#SocketManager.pushes") == kPushes + 1; }));
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.acks.size() == kPushes + 1; }));
    StepSeconds(0.5);
    EXPECT_EQ(Do("return table.concat(SocketManager.pushes, ',')"), "1,2,3,4,5,6,7,9");
    EXPECT_EQ(server->stats().requests.size(), 1u);
    EXPECT_EQ(NetworkManager::Instance()->GetSocket(0)->handlerCount(kvbdev::game::kIndication), 1u);
    EXPECT_TRUE(Lines(engine::LogType::Error, "Failed to parse network message").empty());

    // Unload closes the connection; nothing tries to come back.
    NetworkManager::Instance()->Unload();
    EXPECT_FALSE(NetworkManager::Instance()->GetSocket(0)->IsConnected());
    StepSeconds(30);
    EXPECT_EQ(server->stats().connections, 1u);
    EXPECT_EQ(Number("SocketManager.connects"), 2);
}

TEST_F(NetBindTest, SampleModuleSendsHeartbeatsOnItsCadence) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(StartSample(1));
    // The first beat goes with the connection (no frame stepped after it, so the game clock stands
    // at the beat); one more every 5 s of game time.
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 1; }));
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.heartbeats == 1; }));
    StepSeconds(5.1);
    StepSeconds(5.0);
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.heartbeats == 3; }));
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.heartbeatReplies") == 3; }));
    EXPECT_EQ(server->stats().heartbeats, 3u);
}

TEST_F(NetBindTest, SampleModuleReconnectsAfterTheServerDropsIt) {
    StartServer();
    ASSERT_NO_FATAL_FAILURE(StartSample(2));
    ASSERT_TRUE(StepUntil([&] { return Number("#SocketManager.pushes") == 2; }));
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.acks.size() == 2; }));

    server->DropConnections();
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 2; }));
    EXPECT_FALSE(Lines(engine::LogType::Warning, "[SocketManager] disconnected:").empty());
    // Logged in again: the handlers were registered anew, and the server's sequence numbers go on
    // where they were, so the client accepts them.
    ASSERT_TRUE(StepUntil([&] { return Number("#SocketManager.pushes") == 4; }));
    EXPECT_EQ(Do("return table.concat(SocketManager.pushes, ',')"), "1,2,1,2");
    ASSERT_TRUE(server->WaitFor([](const kvbdev::GameServerStats& s) { return s.acks.size() == 4; }));
    EXPECT_EQ(server->stats().acks, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(server->stats().connections, 2u);
    EXPECT_EQ(server->stats().requests.size(), 2u);  // one login per connection
}

TEST_F(NetBindTest, SampleModuleBacksOffWhileTheServerIsDown) {
    StartServer();
    const int port = server->port();
    ASSERT_NO_FATAL_FAILURE(StartSample(1));
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 1; }));
    server.reset();  // gone, and its port with it
    ASSERT_TRUE(StepUntil([&] { return !Lines(engine::LogType::Warning, "[SocketManager] disconnected:").empty(); }));
    // Attempts keep coming with growing pauses (1, 2, 4, 8, 15 s, then 15 s each)...
    StepSeconds(60);
    ASSERT_TRUE(StepUntil([&] { return !Lines(engine::LogType::Log, "reconnect attempt 5 in 15 s").empty(); }));
    const size_t attempts = Lines(engine::LogType::Log, "[SocketManager] reconnect attempt").size();
    EXPECT_LE(attempts, 7u);
    // ...and once the server is back on its port, the module is connected and logged in again.
    kvbdev::GameServerOptions options;
    options.port = port;
    StartServer(options);
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 2; }, 6000));
    ASSERT_TRUE(StepUntil([&] { return Do("return tostring(SocketManager.loggedIn)") == "true"; }));
}

TEST_F(NetBindTest, SampleModuleDropsAConnectionWhoseHeartbeatsGoUnanswered) {
    kvbdev::GameServerOptions options;
    options.latencyMs = 600'000;  // the server takes every request in but answers none
    StartServer(options);
    ASSERT_NO_FATAL_FAILURE(StartSample(1));
    ASSERT_TRUE(StepUntil([&] { return Number("SocketManager.connects") == 1; }));
    Do("SocketManager.Backoff = {1000}");  // keep the reconnect out of this test
    StepSeconds(3 * 5 + 0.5);
    EXPECT_FALSE(Lines(engine::LogType::Warning, "no heartbeat reply for 3 beats").empty());
    EXPECT_FALSE(Lines(engine::LogType::Warning, "[SocketManager] disconnected:heartbeat").empty());
    EXPECT_FALSE(NetworkManager::Instance()->GetSocket(0)->IsConnected());
}

TEST_F(NetBindTest, SampleModuleWithoutAnAddressStaysOffline) {
    ASSERT_NO_FATAL_FAILURE(BootWith(true));
    struct Case {
        const char* address;
        const char* why;
    } cases[] = {
        {"nil", "no address"},
        {"'127.0.0.1'", "expected host:port"},
        {"'127.0.0.1:0'", "port out of range"},
        {"'127.0.0.1:70000'", "port out of range"},
        {"'host:12ab'", "expected host:port"},
    };
    for (const auto& c : cases) {
        log->Clear();
        Do(std::string("SocketManager.ServerAddress = function() return ") + c.address + " end");
        NetworkManager::Instance()->OnInit();
        EXPECT_FALSE(Lines(engine::LogType::Warning, c.why).empty()) << c.address;
        EXPECT_EQ(NetworkManager::Instance()->SocketCount(), 0) << c.address;
    }
    EXPECT_EQ(Do("return table.concat({SocketManager.ParseAddress('[::1]:7000')}, ' ')"), "::1 7000");
    EXPECT_EQ(Do("return table.concat({SocketManager.ParseAddress('game.example:443')}, ' ')"), "game.example 443");
}

TEST_F(NetBindTest, ByteBufferLayoutFromLua) {
    ASSERT_NO_FATAL_FAILURE(BootWith(false));
    Do(R"(
        function hex(s) return (s:gsub('.', function(c) return string.format('%02X', c:byte()) end)) end
        function written(f) local b = GameLogic.ByteBuffer.New() f(b) return hex(b:ToBytes()) end
    )");
    struct Case {
        const char* write;
        const char* bytes;
    } cases[] = {
        {"", ""},
        {"b:WriteIntToByte(1)", "00000001"},
        {"b:WriteInt(1)", "01000000"},
        {"b:WriteShort(1)", "0100"},
        {"b:WriteIntToByte(-2)", "FFFFFFFE"},
        {"b:WriteLong(-1)", "FFFFFFFFFFFFFFFF"},
        {"b:WriteFloat(1.0)", "3F800000"},
        {"b:WriteDouble(1.0)", "3FF0000000000000"},
        {"b:WriteString('')", "0000"},
        {"b:WriteString('\\195\\169')", "0200C3A9"},
        {"b:WriteBytes('')", "00000000"},
        {"b:WriteBytes('\\0\\255')", "0200000000FF"},
        {"b:WriteBuffer('\\1\\0\\2')", "010002"},
        {"b:WriteByte(255) b:WriteByte(0)", "FF00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Do(std::string("return written(function(b) ") + c.write + " end)"), c.bytes) << c.write;

    // Read mode over a Lua byte string: a short string, the rest of the data, the whole copy.
    Do(R"(
        r = GameLogic.ByteBuffer.New('\5\0abc')
        s = r:ReadString()
        rest1 = r:DataByte()
        whole = hex(r:ToBytes())
        d = GameLogic.ByteBuffer('\0\0\0\7xyz')
        first = d:ReadIntToByte()
        rest2 = d:DataByte()
        rest3 = d:DataByte()
        w = GameLogic.ByteBuffer(nil)
        w:WriteByte(9)
    )");
    EXPECT_EQ(Do("return s"), "abc");
    EXPECT_EQ(Do("return '[' .. rest1 .. ']'"), "[]");
    EXPECT_EQ(Do("return whole"), "0500616263");
    EXPECT_EQ(Do("return first"), "7");
    EXPECT_EQ(Do("return rest2"), "xyz");
    EXPECT_EQ(Do("return '[' .. rest3 .. ']'"), "[]");
    EXPECT_EQ(Do("return hex(w:ToBytes())"), "09");

    // Byte order helpers.
    EXPECT_EQ(Do("return string.format('%08X', GameLogic.Converter.GetBigEndian(0x01020304))"), "04030201");
    EXPECT_EQ(Do("return string.format('%04X', GameLogic.Converter.swapByteOrderUShort(0x0102))"), "0201");
    EXPECT_EQ(Do("return GameLogic.Converter.GetLittleEndian(12345)"), "12345");
    EXPECT_EQ(Do("return GameLogic.Converter.swapByteOrderDouble(GameLogic.Converter.swapByteOrderDouble(1.25))"),
              "1.25");
    EXPECT_EQ(Do("return GameLogic.Protocal.Connect .. ',' .. GameLogic.Protocal.Exception .. ',' .. "
                 "GameLogic.Protocal.Disconnect"),
              "101,102,103");
}

TEST_F(NetBindTest, WrongArgumentsRaiseLuaErrorsNamingTheMethod) {
    ASSERT_NO_FATAL_FAILURE(BootWith(false));
    Do("net = GameLogic.NetworkManager.Instance\n"
       "client = net:AddSocket('127.0.0.1', 1)\n"
       "wbuf = GameLogic.ByteBuffer.New()\n"
       "rbuf = GameLogic.ByteBuffer.New('\\1')\n");
    struct Case {
        const char* code;
        const char* method;
        const char* detail;
    } cases[] = {
        {"client:SendMessage('x', nil)", "GameLogic.SocketClient.SendMessage", "argument 1 expected int32"},
        {"client:SendMessage(1, 'not a buffer')", "GameLogic.SocketClient.SendMessage", "argument 2"},
        {"client:SendMessageWithCallBack(1, 2, wbuf, 'f')", "GameLogic.SocketClient.SendMessageWithCallBack",
         "argument 4"},
        {"client:SendMessageWithCallBack(1, 2, wbuf)", "GameLogic.SocketClient.SendMessageWithCallBack",
         "argument 4 expected function, got nil"},
        {"client:RegistNetMessage(3001, 5)", "GameLogic.SocketClient.RegistNetMessage", "argument 2"},
        {"client:RegistNetMessage(3001)", "GameLogic.SocketClient.RegistNetMessage",
         "argument 2 expected function, got nil"},
        {"client:SetIpAddress(7, 'port')", "GameLogic.SocketClient.SetIpAddress", "argument 2"},
        {"client.SendHeartBeat()", "GameLogic.SocketClient.SendHeartBeat", "self expected"},
        {"wbuf:WriteInt('abc')", "GameLogic.ByteBuffer.WriteInt", "argument 1 expected int32"},
        {"wbuf:WriteByte(256)", "GameLogic.ByteBuffer.WriteByte", "argument 1"},
        {"wbuf:WriteString({})", "GameLogic.ByteBuffer.WriteString", "argument 1 expected string"},
        {"wbuf:WriteString(string.rep('x', 65536))", "GameLogic.ByteBuffer.WriteString", "65535"},
        {"wbuf:ReadInt()", "GameLogic.ByteBuffer.ReadInt", "the buffer is in write mode"},
        {"rbuf:ReadInt()", "GameLogic.ByteBuffer.ReadInt", "end of data"},
        {"rbuf:WriteInt(1)", "GameLogic.ByteBuffer.WriteInt", "the buffer is in read mode"},
        {"GameLogic.ByteBuffer.New('\\255\\255\\255\\255'):ReadBytes()", "GameLogic.ByteBuffer.ReadBytes",
         "negative count -1"},
        {"local b = GameLogic.ByteBuffer.New() b:Close() b:ToBytes()", "GameLogic.ByteBuffer.ToBytes",
         "the buffer is closed"},
        {"GameLogic.ByteBuffer.New({})", "GameLogic.ByteBuffer.New", "argument 1"},
        {"net:GetSocket('first')", "GameLogic.NetworkManager.GetSocket", "argument 1"},
        {"net:AddSocket('127.0.0.1', 'p')", "GameLogic.NetworkManager.AddSocket", "argument 2"},
        {"net:SendHttpPost_Json_Native('http://127.0.0.1:1/', 'a;1;b')", "GameLogic.NetworkManager.SendHttpPost_Json_Native",
         ""},
        {"net:SendGetHttp('http://127.0.0.1:1/', 42)", "GameLogic.NetworkManager.SendGetHttp", "argument 2"},
    };
    for (const auto& c : cases) {
        const std::string err = ErrorOf(c.code);
        EXPECT_NE(err.find(c.method), std::string::npos) << c.code << " -> " << err;
        EXPECT_NE(err.find(c.detail), std::string::npos) << c.code << " -> " << err;
    }
    // The buffer's own prefix is not repeated after the binder's.
    EXPECT_EQ(ErrorOf("rbuf:ReadInt()").find("ByteBuffer.ReadInt: ByteBuffer.ReadInt"), std::string::npos);
}

TEST_F(NetBindTest, NetworkManagerFromLua) {
    testsupport::LocalHttpServer http;
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_header("Connection", "close");  // no kept-alive connection holds up the server's stop
        res.set_content("not here", "text/plain");
    });
    http.Start();
    testsupport::SilentServer silent;
    ASSERT_NO_FATAL_FAILURE(BootWith(false));
    GameLogic::AppConst::HttpTimeout = 3;
    Do("net = GameLogic.NetworkManager.Instance\n"
       "got = nil\n"
       "net:SendGetHttp('" + http.url("/missing") + "', function(body) got = body end)\n"
       "getErr = nil\n"
       "net:SendGetHttp('http://127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()) + "/', nil, nil, nil, "
       "function(code, err) getErr = tostring(code) .. ' ' .. tostring(err ~= nil and err ~= '') end)\n"
       "timedOut = 0\n"
       "net:SendHttpPost_Raw_Native('" + silent.url("/post") + "', '{}', function() timedOut = -100 end, "
       "function() timedOut = timedOut + 1 end)\n");
    ASSERT_TRUE(StepUntil([&] { return Do("return got") == "not here"; }));
    // An unreachable server: the error function gets the response code 0 and the error text.
    ASSERT_TRUE(StepUntil([&] { return !Do("return getErr").empty(); }));
    EXPECT_EQ(Do("return getErr"), "0 true");
    // The timed POST gives up after 3 s of frame time, once.
    StepSeconds(2.5);
    EXPECT_EQ(Number("timedOut"), 0);
    StepSeconds(1.0);
    EXPECT_EQ(Number("timedOut"), 1);
    StepSeconds(5.0);
    EXPECT_EQ(Number("timedOut"), 1);

    // The socket list as scripts see it.
    Do("a = net:AddSocket('127.0.0.1', 1) b = net:AddSocket('127.0.0.1', 2)");
    EXPECT_EQ(Number("net.SocketCount"), 2);
    EXPECT_EQ(Do("return tostring(net:GetSocket(1).Port)"), "2");
    EXPECT_EQ(Do("return tostring(net:GetSocket(1) == b)"), "true");
    EXPECT_EQ(Do("return tostring(net:GetSocket(-1))"), "nil");
    EXPECT_EQ(Do("return tostring(net:GetSocket(2))"), "nil");
    EXPECT_EQ(Do("return tostring(a.netMgr == net)"), "true");
    Do("net:Reset()");
    EXPECT_EQ(Number("net.SocketCount"), 0);
}

}  // namespace
