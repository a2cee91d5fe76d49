#pragma once
// A shell with a recording stand-in for Lua, the network manager, and the game-server simulator
// on 127.0.0.1. Steps frames (stepped clock) until something the real sockets deliver shows up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/app_const.h"
#include "game/game_server.h"
#include "lua/lua_manager.h"
#include "net/byte_buffer.h"
#include "net/network_manager.h"
#include "net/socket/socket_client.h"
#include "net/socket/socket_io.h"
#include "support/shell_fixture.h"

namespace netsocket_test {

// One call into the scripts: "SocketManager.OnConnect" and friends, with the buffer and the
// reason text when there are any.
struct LuaCall {
    std::string name;
    std::shared_ptr<GameLogic::SocketClient> client;
    std::shared_ptr<GameLogic::ByteBuffer> buffer;
    std::string text;
};

class RecordingLua : public GameLogic::LuaManager {
public:
    std::vector<LuaCall> calls;
    void CallFunction(const std::string& name, const GameLogic::LuaArgs& args) override {
        LuaCall call{name, nullptr, nullptr, {}};
        for (auto& a : args) {
            if (auto* s = std::get_if<std::string>(&a)) call.text = *s;
            if (auto* o = std::get_if<GameLogic::LuaObjectRef>(&a)) {
                if (o->type == typeid(GameLogic::SocketClient))
                    call.client = std::static_pointer_cast<GameLogic::SocketClient>(o->object);
                if (o->type == typeid(GameLogic::ByteBuffer))
                    call.buffer = std::static_pointer_cast<GameLogic::ByteBuffer>(o->object);
            }
        }
        calls.push_back(std::move(call));
    }
    bool CanUseLua() const override { return true; }
    int Count(const std::string& name) const {
        int n = 0;
        for (auto& c : calls) n += c.name == name;
        return n;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto& c : calls) out.push_back(c.name);
        return out;
    }
};

inline std::vector<uint8_t> IntBytes(int32_t v) {
    return {uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8), uint8_t(v)};
}

class SocketTest : public testsupport::ShellTest {
protected:
    SocketTest() {
        lua = engine::GameObject::Create("lua")->AddComponent<RecordingLua>();
        net = GameLogic::NetworkManager::Instance();
    }
    ~SocketTest() override {
        if (net) net->Reset();
        client.reset();
        server.reset();
        engine.reset();
        // Every client is gone: the I/O worker must be too.
        EXPECT_FALSE(GameLogic::SocketIo::Running());
    }

    void StartServer(kvbdev::GameServerOptions options = {}) {
        options.port = serverPort;  // a restart keeps the port
        server = std::make_unique<kvbdev::GameServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        serverPort = server->port();
    }

    // Steps 1/60 s frames until `done` holds; false after `seconds` of real time.
    bool StepUntil(const std::function<bool()>& done, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            engine->Step(1.0 / 60);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void StepSeconds(double s) {
        for (double t = 0; t < s - 1e-9; t += 1.0 / 60) engine->Step(1.0 / 60);
    }
    // A few real milliseconds of frames, for checking that something does NOT happen.
    void StepFor(double realSeconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (std::chrono::steady_clock::now() < until) {
            engine->Step(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A client added to the manager, connected and announced to Lua.
    void Connect() {
        const uint64_t before = server ? server->stats().connections : 0;
        client = net->AddSocket("127.0.0.1", serverPort);
        client->SetIpAddress("127.0.0.1", serverPort);
        client->TryConnect();
        ASSERT_TRUE(StepUntil([&] { return lua->Count("SocketManager.OnConnect") == 1; }));
        ASSERT_TRUE(client->isConnectedAnnounced());
        // The client counts as connected once the kernel has the connection; pushes from the
        // server need the server to hold it too.
        if (server) {
            ASSERT_TRUE(server->WaitFor([&](const kvbdev::GameServerStats& s) { return s.connections > before; }));
        }
    }

    static std::shared_ptr<GameLogic::ByteBuffer> Payload(const std::vector<uint8_t>& bytes) {
        auto b = std::make_shared<GameLogic::ByteBuffer>();
        b->WriteBuffer(std::span<const uint8_t>(bytes));
        return b;
    }

    // Handlers for the login's pushes record the index each carries.
    void RecordPushes() {
        client->RegistNetMessage(kvbdev::game::kIndication,
                                 GameLogic::MakeNetHandler([this](const std::shared_ptr<GameLogic::ByteBuffer>& b) {
                                     pushes.push_back(b->ReadIntToByte());
                                 }));
    }
    void Login(int count) { client->SendMessage(kvbdev::game::kLogin, Payload(IntBytes(count))); }

    RecordingLua* lua = nullptr;
    GameLogic::NetworkManager* net = nullptr;
    std::unique_ptr<kvbdev::GameServer> server;
    int serverPort = 0;
    std::shared_ptr<GameLogic::SocketClient> client;
    std::vector<int32_t> pushes;
};

}  // namespace netsocket_test
