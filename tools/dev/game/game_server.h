#pragma once
// kvbdev's game-server simulator: the framed TEA protocol of the shell's socket client on
// loopback, with faults a developer (or a test) can switch on per run. Message ids, flags and
// framing: docs/kvbdev.md ("game") and docs/formats/game_protocol.md.
//
//   kvbdev::GameServerOptions options;       // port 0: a free port
//   kvbdev::GameServer server(options);
//   std::string error;
//   if (!server.Start(error)) ...            // binds, listens and serves from its own threads
//   ... connect to 127.0.0.1:server.port() ...
//   server.Stop();                           // ends every connection and joins every thread
//
// One thread per connection (bounded by maxConnections) with blocking socket calls; every wait
// (latency, acknowledgements) also watches the stop signal.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvbdev {

namespace game {
constexpr int32_t kHeartbeat = 1000;        // client heartbeat, no sequence number
constexpr int32_t kHeartbeatReply = 1001;   // answer to it: header words and id only
constexpr int32_t kLogin = 1101;            // answered with 1102, then the indications
constexpr int32_t kAskErrorIndication = 1201;  // answered with an error indication 10400
constexpr int32_t kIndication = 3001;       // the pushes a login starts
constexpr int32_t kAck = 10046;             // client acknowledgement of an indication
constexpr int32_t kErrorIndication = 10400;
constexpr int32_t kErrorIndicationCode = 42;  // the payload of an error indication
}  // namespace game

enum class MalformedFrame { None, BadLength, EncLenNotMultipleOf8, GarbageCiphertext };

struct GameServerOptions {
    std::string bindAddress = "127.0.0.1";  // numeric IPv4 or IPv6
    int port = 0;                           // 0: a free port
    int pushCount = 3;                      // indications after a login whose payload names none
    std::set<int32_t> failIds;              // requests answered with result 0
    // Faults.
    bool splitWrites = false;                 // every frame goes out one byte per write
    bool coalesce = false;                    // the frames answering one read go out in one write
    std::optional<int32_t> duplicateSid;      // this indication is sent twice
    std::optional<int32_t> skipSid;           // this sequence number is never used
    MalformedFrame malformed = MalformedFrame::None;
    uint64_t malformedAfter = 0;              // frames sent on a connection before the malformed one
    std::optional<uint64_t> closeAfter;       // frames sent on a connection before it is closed
    bool closeMidFrame = false;               // with closeAfter: half of the next frame goes first
    bool resetOnClose = false;                // with closeAfter: an abortive close (RST), not a FIN
    uint64_t latencyMs = 0;                   // waited before answering each request
    bool stopReading = false;                 // never reads a byte (small receive buffer): the peer's frames pile up

    size_t maxConnections = 256;
    static constexpr int kMaxPushCount = 100'000;
    static constexpr uint64_t kMaxLatencyMs = 600'000;
    // One line per event ("connect", "request ID sn=N", "ack N", ...). Called from connection
    // threads, one call at a time. Empty: no log.
    std::function<void(const std::string&)> log;
};

// What the server has seen so far, for tests.
struct GameServerStats {
    uint64_t connections = 0;
    uint64_t heartbeats = 0;
    std::vector<std::pair<int32_t, int32_t>> requests;  // (message id, sn), heartbeats and acks excluded
    std::vector<int32_t> acks;                          // acknowledged sequence numbers, in arrival order
    std::vector<std::vector<uint8_t>> payloads;         // payload of each request, same order
    uint64_t badFrames = 0;                             // client frames refused
};

class GameServer {
public:
    explicit GameServer(GameServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds and listens, then accepts on a thread of its own. `error` names the address on failure.
    bool Start(std::string& error);
    // Ends every connection and joins every thread. Safe to call twice.
    void Stop();

    int port() const { return port_; }

    // Pushes to every open connection: the next indication number is used.
    void PushIndication(int32_t msgId, const std::vector<uint8_t>& payload);
    void PushErrorIndication();
    // Closes every open connection (the listener stays).
    void DropConnections();

    GameServerStats stats() const;
    // Waits (at most `timeout` of real time) until `done` holds for the stats.
    bool WaitFor(const std::function<bool(const GameServerStats&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(const std::shared_ptr<Connection>& c);
    void Log(const std::string& line);

    GameServerOptions options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // connections_, stats_, nextSid_
    mutable std::condition_variable changed_;
    std::list<std::shared_ptr<Connection>> connections_;
    GameServerStats stats_;
    int32_t nextSid_ = 1;
    std::mutex logMutex_;
};

}  // namespace kvbdev
