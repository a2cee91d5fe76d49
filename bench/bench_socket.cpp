// Socket client throughput and cost, against the game-server simulator on 127.0.0.1.
//   BM_SocketEchoPipelined   100,000 requests (64-byte payloads) through one client, answers
//                            dispatched on the frame loop
//   BM_BareAsioEcho          the same framing, TEA and echo on a bare asio socket: the yardstick
//   BM_ReassembleFrame/N     an N MiB frame arriving in 8192-byte reads
//   BM_Soak_HeartbeatClients 200 clients, a heartbeat each every 100 ms for 10 s (real time):
//                            process CPU time and the p99 round trip. Slow; run it by name:
//                            kvb_bench --benchmark_filter=Soak
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "base/build_settings.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "game/game_server.h"
#include "lua/lua_manager.h"
#include "net/byte_buffer.h"
#include "net/crypto/tea.h"
#include "net/network_manager.h"
#include "net/socket/frame_codec.h"
#include "net/socket/socket_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// An in-process server echoes requests sent by the full client and by a plain asio socket, so the
// two rates can be compared. The full client makes progress as its engine is stepped: a loop sends
// up to the window limit, steps one frame and counts the answers. The plain version does its own
// framing over blocking calls. Frame reassembly is timed without a network, and the soak run takes
// heartbeat replies from the Lua call hook to measure round trips. The socket runs start the
// server before connecting and stop it last.
constexpr int kRequests = 100'000;
constexpr int kWindow = 1000;  // requests in flight
constexpr size_t kPayload = 64;
constexpr int32_t kFirstId = 200'000;  // clear of every id the protocol gives a meaning

// The static's initializer runs on the first call only, so the settings are loaded once and
// logging stays off for the benchmarks that follow.
void Setup() {
    static bool done = [] {
        GameLogic::BuildSettings::Load(GameLogic::BuildSettings::DefaultPath(), GameLogic::BuildSettings::Current());
        engine::Debug::logger().setLogEnabled(false);
        return true;
    }();
    (void)done;
}

// Sums user and system time over all threads of the process, so the in-process server's share is
// included. One second plus 500,000 microseconds gives 1.5.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Members initialise in declaration order, so the engine exists before the network manager is
// fetched, and it is destroyed after the pointer.
struct Shell {
    engine::Engine engine{true};
    GameLogic::NetworkManager* net = GameLogic::NetworkManager::Instance();

    // Steps frames until the connection has been announced, for at most ten seconds of real time.
    // Returns null on timeout, which callers must check.
    std::shared_ptr<GameLogic::SocketClient> Connect(int port) {
        auto c = net->AddSocket("127.0.0.1", port);
        c->SetIpAddress("127.0.0.1", port);
        c->Connect();
        auto until = Clock::now() + std::chrono::seconds(10);
        while (!c->isConnectedAnnounced() && Clock::now() < until) {
            engine.Step(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return c->isConnectedAnnounced() ? c : nullptr;
    }
};

void BM_SocketEchoPipelined(benchmark::State& state) {
    Setup();
    kvbdev::GameServer server({});
    std::string error;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    Shell shell;
    auto client = shell.Connect(server.port());
    if (!client) return state.SkipWithError("no connection");
    const std::vector<uint8_t> payload(kPayload, 0x42);
    int64_t frames = 0;
    for (auto _ : state) {
        int sent = 0, received = 0;
        // The handler counts into this iteration's local by reference. The loop ends normally only
        // once every answer has been counted.
        auto handler = GameLogic::MakeNetHandler([&](const std::shared_ptr<GameLogic::ByteBuffer>&) { ++received; });
        while (received < kRequests) {
            // The first pass sends 1,000 requests. With 1,000 sent and 300 answered, the next pass
            // may send 300 more.
            while (sent < kRequests && sent - received < kWindow) {
                auto body = std::make_shared<GameLogic::ByteBuffer>();
                body->WriteBuffer(std::span<const uint8_t>(payload));
                // Steps of two leave room for the reply id next to each request id. The last pair
                // is 399,998 and 399,999, so no two requests in an iteration share an id.
                const int32_t id = kFirstId + 2 * sent;
                client->SendMessageWithCallBack(id, id + 1, std::move(body), handler);
                ++sent;
            }
            shell.engine.Step(1.0 / 60);
            if (!client->IsConnected()) return state.SkipWithError("connection lost");
        }
        frames += kRequests;
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    shell.net->Reset();
    server.Stop();
}
BENCHMARK(BM_SocketEchoPipelined)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareAsioEcho(benchmark::State& state) {
    Setup();
    kvbdev::GameServer server({});
    std::string error;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port())});
    // Turns off Nagle's algorithm, so small writes are not held back waiting for acknowledgements.
    socket.set_option(asio::ip::tcp::no_delay(true));
    const GameLogic::TEA tea;
    const std::vector<uint8_t> payload(kPayload, 0x42);
    int64_t frames = 0;
    for (auto _ : state) {
        int sent = 0, received = 0;
        // Holds received bytes that do not yet form a whole frame, carried over from one read to
        // the next.
        std::vector<uint8_t> acc;
        std::vector<uint8_t> read(8192);
        std::vector<uint8_t> out;
        while (received < kRequests) {
            out.clear();
            while (sent < kRequests && sent - received < kWindow) {
                std::vector<uint8_t> plain;
                const int32_t id = kFirstId + 2 * sent;
                // Four integers come before the payload, making 16 + 64 = 80 plaintext bytes. The
                // id is the third, which is why the reader looks for it at offset 8.
                for (int32_t w : {0, 0, id, sent + 1}) GameLogic::frame::PutInt(plain, w);
                plain.insert(plain.end(), payload.begin(), payload.end());
                auto frame = GameLogic::frame::Encode(plain);
                out.insert(out.end(), frame.begin(), frame.end());
                ++sent;
            }
            if (!out.empty()) asio::write(socket, asio::buffer(out));
            // This blocks until some bytes arrive. At least one request is in flight here, since
            // the loop above has just filled the window, so an answer is due.
            size_t n = socket.read_some(asio::buffer(read));
            acc.insert(acc.end(), read.begin(), read.begin() + n);
            size_t pos = 0;
            while (acc.size() - pos >= 4) {
                int32_t len = GameLogic::frame::GetInt(acc.data() + pos);
                // The length does not count its own four bytes. A length of 100 needs 104 bytes
                // from pos; with fewer, the partial frame waits for the next read.
                if (acc.size() - pos - 4 < static_cast<size_t>(len)) break;
                const uint8_t* p = acc.data() + pos + 4;
                // The body opens with the plaintext length, which Decode needs as its second
                // argument; the ciphertext starts four bytes in.
                auto plain = tea.Decode(std::vector<uint8_t>(p + 4, p + len), GameLogic::frame::GetInt(p));
                benchmark::DoNotOptimize(GameLogic::frame::GetInt(plain.data() + 8));
                pos += 4 + len;
                ++received;
            }
            // Removing the consumed frames together moves the remaining bytes once per read
            // instead of once per frame.
            acc.erase(acc.begin(), acc.begin() + pos);
        }
        frames += kRequests;
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    socket.close();
    server.Stop();
}
BENCHMARK(BM_BareAsioEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReassembleFrame(benchmark::State& state) {
    Setup();
    const size_t mib = static_cast<size_t>(state.range(0));
    // Eight bytes are held back for a frame's two four-byte lengths, so the 1 MiB case has
    // 1,048,568 bytes of plaintext.
    std::vector<uint8_t> plain(mib * 1024 * 1024 - 8, 0x33);
    auto frame = GameLogic::frame::Encode(plain);
    size_t got = 0;
    // The error callback does nothing; a frame that fails to come through shows up as a shortfall
    // in the total checked after the loop.
    GameLogic::FrameReceiver receiver([&](std::vector<uint8_t> p) { got += p.size(); },
                                      [](GameLogic::NetworkStateType, const std::string&) {});
    for (auto _ : state) {
        // One receiver serves all iterations, so each pass must feed a complete frame. The last
        // piece may be shorter than 8,192 bytes.
        for (size_t off = 0; off < frame.size(); off += 8192)
            receiver.OnReceive(frame.data() + off, std::min<size_t>(8192, frame.size() - off));
    }
    if (got != plain.size() * state.iterations()) state.SkipWithError("frame lost");
    state.SetBytesProcessed(static_cast<int64_t>(frame.size()) * state.iterations());
}
BENCHMARK(BM_ReassembleFrame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Records when each heartbeat reply reaches the scripts.
class HeartbeatLua : public GameLogic::LuaManager {
public:
    // Calling an empty std::function throws, so this has to be set before the first heartbeat goes
    // out.
    std::function<void(const GameLogic::SocketClient*)> onBeat;
    // Other function names are ignored. The cast relies on this function getting its client as the
    // first argument.
    void CallFunction(const std::string& name, const GameLogic::LuaArgs& args) override {
        if (name != "SocketManager.ReceiveClientHeartBeat" || args.empty()) return;
        if (auto* o = std::get_if<GameLogic::LuaObjectRef>(&args[0]))
            onBeat(static_cast<const GameLogic::SocketClient*>(o->object.get()));
    }
    bool CanUseLua() const override { return true; }
};

void BM_Soak_HeartbeatClients(benchmark::State& state) {
    Setup();
    constexpr int kClients = 200;
    const auto period = std::chrono::milliseconds(100);
    const auto length = std::chrono::seconds(10);
    kvbdev::GameServer server({});
    std::string error;
    if (!server.Start(error)) return state.SkipWithError(error.c_str());
    for (auto _ : state) {
        Shell shell;
        auto* lua = engine::GameObject::Create("lua")->AddComponent<HeartbeatLua>();
        std::vector<std::shared_ptr<GameLogic::SocketClient>> clients;
        std::map<const GameLogic::SocketClient*, std::pair<size_t, Clock::time_point>> sentAt;  // index, time
        std::vector<double> rtts;
        for (int i = 0; i < kClients; ++i) {
            auto c = shell.Connect(server.port());
            if (!c) return state.SkipWithError("no connection");
            clients.push_back(c);
        }
        lua->onBeat = [&](const GameLogic::SocketClient* c) {
            // A reply from a client with no open entry is not counted. Erasing the entry keeps one
            // send from being measured twice.
            auto it = sentAt.find(c);
            if (it == sentAt.end()) return;
            rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - it->second.second).count());
            sentAt.erase(it);
        };
        std::vector<Clock::time_point> next(kClients);
        const auto start = Clock::now();
        // The division is in whole milliseconds: client 50 starts at 50 * 100 / 200 = 25 ms, and
        // so does client 51.
        for (int i = 0; i < kClients; ++i) next[i] = start + period * i / kClients;  // spread over the period
        const double cpu0 = CpuSeconds();
        while (Clock::now() - start < length) {
            auto now = Clock::now();
            for (int i = 0; i < kClients; ++i) {
                if (now < next[i]) continue;
                // The time is stored before sending, so the entry is there when the reply comes.
                // Each client has one entry, and a later send replaces its time.
                sentAt[clients[i].get()] = {static_cast<size_t>(i), now};
                clients[i]->SendHeartBeat();
                // Adding to the planned time rather than to now keeps a late frame from shifting
                // the later beats. Over ten seconds this comes to about 100 beats a client.
                next[i] += period;
            }
            shell.engine.Step(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Taken before the sort, so working out the percentiles does not count as CPU time.
        const double cpu = CpuSeconds() - cpu0;
        std::sort(rtts.begin(), rtts.end());
        state.counters["cpu_s"] = cpu;
        state.counters["beats"] = static_cast<double>(rtts.size());
        state.counters["p50_ms"] = rtts.empty() ? 0 : rtts[rtts.size() / 2];
        // With 20,000 samples this picks index 19,800. The index stays below the size for any
        // non-empty list, and an empty one reports 0.
        state.counters["p99_ms"] = rtts.empty() ? 0 : rtts[rtts.size() * 99 / 100];
        // The callback refers to locals of this iteration, so it is dropped before they go out of
        // scope.
        lua->onBeat = nullptr;
        shell.net->Reset();
    }
    server.Stop();
}
BENCHMARK(BM_Soak_HeartbeatClients)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
