#include "game/game_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "net/crypto/tea.h"

namespace kvbdev {

namespace {

// A length of 4 would pass the multiple-of-8 test in Serve, since 4 - 4 is 0, so this minimum is
// what rejects it. The smallest length to pass both tests is 12: one length word and one 8-byte
// block.
constexpr int32_t kMinMessageLen = 5;
constexpr int32_t kMaxMessageLen = 16 * 1024 * 1024;

// Big-endian, high byte first: 13 becomes 00 00 00 0D. The unsigned copy gives negative values
// well-defined shifts.
void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    out.push_back(static_cast<uint8_t>(u >> 24));
    out.push_back(static_cast<uint8_t>(u >> 16));
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
}
// Inverse of PutInt; the caller must have at least 4 readable bytes at p. Each byte is widened to
// unsigned first, because shifting a promoted int by 24 could run into the sign bit.
int32_t GetInt(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// The leading word counts the encoded bytes that follow and not its own 4. The cipher object is a
// function-local static, so all connection threads share one instance.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& plaintext) {
    static const GameLogic::TEA crypto;
    std::vector<uint8_t> encoded = crypto.Encode(plaintext);
    std::vector<uint8_t> out;
    out.reserve(encoded.size() + 4);
    PutInt(out, static_cast<int32_t>(encoded.size()));
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

// A server message: two header words (the client's user id and token), id, sid, result, payload.
std::vector<uint8_t> ServerMessage(int32_t userId, int32_t token, int32_t msgId, int32_t sid, int32_t result,
                                   const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> plain;
    plain.reserve(20 + payload.size());
    PutInt(plain, userId);
    PutInt(plain, token);
    PutInt(plain, msgId);
    // Heartbeat replies stop after the id, giving a 12-byte header; every other message has 20
    // bytes before its payload.
    if (msgId != game::kHeartbeatReply) {
        PutInt(plain, sid);
        PutInt(plain, result);
    }
    plain.insert(plain.end(), payload.begin(), payload.end());
    return Frame(plain);
}

std::vector<uint8_t> MalformedBytes(MalformedFrame kind) {
    std::vector<uint8_t> out;
    switch (kind) {
        case MalformedFrame::BadLength:  // messageLen 4: too short to hold anything
            PutInt(out, 4);
            PutInt(out, 0);
            break;
        case MalformedFrame::EncLenNotMultipleOf8:  // messageLen 13: 9 bytes of ciphertext
            PutInt(out, 13);
            PutInt(out, 9);
            out.resize(out.size() + 9, 0xAB);
            break;
        case MalformedFrame::GarbageCiphertext: {
            // Lengths in order, ciphertext random, plain length 8: decrypts to bytes too few for
            // the header.
            PutInt(out, 12);
            PutInt(out, 8);
            // The fixed seed yields the same eight bytes on every run, so a failure can be
            // reproduced.
            std::mt19937 rng(12345);
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(rng()));
            break;
        }
        case MalformedFrame::None:
            break;
    }
    return out;
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a write to a closed
// peer into an error return; without it SIGPIPE could end the process.
bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes; false on end of stream or error.
bool RecvAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

// Output state of one client, shared by its Serve thread, the connection list and pushing threads.
// Apart from the atomics, the output fields are touched only under writeMutex. No method here
// takes the server's mutex_, which lets callers holding mutex_ call Close.
struct GameServer::Connection {
    // Closed only by Serve, which then sets it to -1; AcceptLoop takes that as the sign that the
    // entry can be removed.
    int fd = -1;
    std::thread thread;
    std::mutex writeMutex;  // pushes from other threads interleave whole frames only
    // Counts frames accepted by Write, including ones still held in `pending`. The injected
    // malformed frame is not counted.
    uint64_t framesSent = 0;
    bool malformedSent = false;
    // Set under writeMutex but also read without it. True means no more writes; the descriptor
    // itself may still be open.
    std::atomic<bool> closed{false};
    std::atomic<int32_t> userId{0}, token{0};  // set by the connection thread, read by pushes
    std::vector<uint8_t> pending;  // frames waiting for one coalesced write
    bool holding = false;

    // The frame through every per-connection fault; false once the connection is to end.
    bool Write(const GameServerOptions& o, const std::vector<uint8_t>& frame) {
        std::lock_guard lock(writeMutex);
        if (closed) return false;
        // With closeAfter 2, two frames pass and the third ends the connection; closeMidFrame lets
        // the first half of that third frame out. Flush comes before the close so that held frames
        // still reach the peer.
        if (o.closeAfter && framesSent >= *o.closeAfter) {
            if (o.closeMidFrame) Raw(o, std::vector<uint8_t>(frame.begin(), frame.begin() + frame.size() / 2));
            Flush(o);
            CloseLocked(o.resetOnClose);
            return false;
        }
        ++framesSent;
        if (!Raw(o, frame)) return false;
        return MalformedDue(o);
    }
    // The malformed frame goes out once `malformedAfter` frames have.
    bool MalformedDue(const GameServerOptions& o) {
        if (o.malformed == MalformedFrame::None || malformedSent || framesSent < o.malformedAfter) return true;
        malformedSent = true;
        return Raw(o, MalformedBytes(o.malformed));
    }
    bool Greet(const GameServerOptions& o) {
        std::lock_guard lock(writeMutex);
        return MalformedDue(o);
    }
    // The caller holds writeMutex. While holding, true means queued rather than sent, and
    // splitWrites has no effect because the queued bytes later leave together.
    bool Raw(const GameServerOptions& o, const std::vector<uint8_t>& bytes) {
        if (holding) {
            pending.insert(pending.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (o.splitWrites) {
            for (uint8_t b : bytes)
                if (!SendAll(fd, &b, 1)) return false;
            return true;
        }
        return SendAll(fd, bytes.data(), bytes.size());
    }
    // Without the coalesce option this leaves holding off, so the Hold and Release pair in Serve
    // changes nothing.
    void Hold(const GameServerOptions& o) {
        std::lock_guard lock(writeMutex);
        holding = o.coalesce;
    }
    // The caller must already hold writeMutex, which is not recursive; Release is the variant that
    // locks. Bytes still pending on a closed connection are dropped.
    void Flush(const GameServerOptions&) {
        holding = false;
        if (!pending.empty() && !closed) SendAll(fd, pending.data(), pending.size());
        pending.clear();
    }
    void Release(const GameServerOptions& o) {
        std::lock_guard lock(writeMutex);
        Flush(o);
    }
    // `reset`: no FIN; the connection thread's close then sends a reset (linger 0).
    void CloseLocked(bool reset = false) {
        // The first close decides between normal and reset; later calls do nothing. Only a
        // shutdown happens here, which wakes a recv blocked in Serve. Closing the descriptor would
        // let its number be reused while Serve is still reading from it.
        if (closed) return;
        closed = true;
        if (reset) {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::shutdown(fd, SHUT_RD);
            return;
        }
        ::shutdown(fd, SHUT_RDWR);
    }
    void Close() {
        std::lock_guard lock(writeMutex);
        CloseLocked();
    }
};

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

// The threads use this object's members, so they must be joined before those are destroyed.
GameServer::~GameServer() { Stop(); }

void GameServer::Log(const std::string& line) {
    if (!options_.log) return;
    // Connection threads log concurrently; this lock keeps calls to the callback one at a time.
    std::lock_guard lock(logMutex_);
    options_.log(line);
}

bool GameServer::Start(std::string& error) {
    bool v6 = options_.bindAddress.find(':') != std::string::npos;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(options_.port));
        if (::inet_pton(AF_INET6, options_.bindAddress.c_str(), &a->sin6_addr) != 1) {
            error = "not a numeric address: " + options_.bindAddress;
            return false;
        }
        len = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(options_.port));
        if (::inet_pton(AF_INET, options_.bindAddress.c_str(), &a->sin_addr) != 1) {
            error = "not a numeric address: " + options_.bindAddress;
            return false;
        }
        len = sizeof(sockaddr_in);
    }
    if (options_.port < 0 || options_.port > 65535) {
        error = "port out of range: " + std::to_string(options_.port);
        return false;
    }
    listenFd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options_.stopReading) {
        // Set before listening, so accepted connections advertise the small window from the start.
        int small = 4096;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd_, 512) != 0) {
        error = "cannot listen on " + options_.bindAddress + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t blen = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &blen);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    stopping_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void GameServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms timeout bounds how long Stop waits for this loop to notice stopping_.
        int rc = ::poll(&p, 1, 50);
        if (rc <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Turns off Nagle's algorithm, so small writes, such as the single bytes of splitWrites,
        // are not held back to be merged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        {
            std::lock_guard lock(mutex_);
            // Finished connections leave the list here, so a long run does not collect them.
            for (auto it = connections_.begin(); it != connections_.end();) {
                if ((*it)->closed && (*it)->fd < 0) {
                    // Joining under mutex_ works because Serve no longer takes it once fd is -1.
                    // The log callback still runs after that point, so it must not call methods
                    // that lock mutex_, such as stats().
                    if ((*it)->thread.joinable()) (*it)->thread.join();
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
            // Checked after the cleanup above, so finished connections do not use up the limit. A
            // refused client is closed without a word and is not counted in the stats.
            if (connections_.size() >= options_.maxConnections) {
                ::close(fd);
                continue;
            }
            connections_.push_back(c);
            ++stats_.connections;
        }
        changed_.notify_all();
        Log("connect");
        // The lambda holds its own shared_ptr, so the Connection outlives its list entry for as
        // long as Serve runs.
        c->thread = std::thread([this, c] { Serve(c); });
    }
}

void GameServer::Serve(const std::shared_ptr<Connection>& c) {
    const auto& o = options_;
    std::vector<uint8_t> header(4), body;
    auto waitLatency = [&] {
        if (o.latencyMs == 0) return;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(o.latencyMs), [&] { return stopping_.load(); });
    };
    bool open = c->Greet(o);  // a malformed frame due after 0 frames goes first
    if (open && o.stopReading) {
        // Holds the connection without reading until the server stops or the connection is dropped.
        std::unique_lock lock(mutex_);
        while (!stopping_.load() && !c->closed.load()) changed_.wait_for(lock, std::chrono::milliseconds(50));
        open = false;
    }
    while (open) {
        if (!RecvAll(c->fd, header.data(), 4)) break;
        int32_t messageLen = GetInt(header.data());
        if (messageLen < kMinMessageLen || messageLen > kMaxMessageLen || (messageLen - 4) % 8 != 0) {
            {
                std::lock_guard lock(mutex_);
                ++stats_.badFrames;
            }
            changed_.notify_all();
            Log("bad frame: messageLen=" + std::to_string(messageLen));
            break;
        }
        body.resize(static_cast<size_t>(messageLen));
        if (!RecvAll(c->fd, body.data(), body.size())) break;
        std::vector<uint8_t> plain;
        try {
            static const GameLogic::TEA crypto;
            plain = crypto.Decode(std::vector<uint8_t>(body.begin() + 4, body.end()), GetInt(body.data()));
        } catch (const std::exception& e) {
            Log(std::string("bad frame: ") + e.what());
            std::lock_guard lock(mutex_);
            ++stats_.badFrames;
            break;
        }
        if (plain.size() < 12) {
            Log("bad frame: plaintext of " + std::to_string(plain.size()) + " bytes");
            std::lock_guard lock(mutex_);
            ++stats_.badFrames;
            break;
        }
        c->userId = GetInt(plain.data());
        c->token = GetInt(plain.data() + 4);
        const int32_t msgId = GetInt(plain.data() + 8);
        const bool hasSn = plain.size() >= 16;
        const int32_t sn = hasSn ? GetInt(plain.data() + 12) : 0;
        std::vector<uint8_t> payload(plain.begin() + (hasSn ? 16 : 12), plain.end());

        if (msgId == game::kHeartbeat) {
            {
                std::lock_guard lock(mutex_);
                ++stats_.heartbeats;
            }
            changed_.notify_all();
            waitLatency();
            if (!c->Write(o, ServerMessage(c->userId, c->token, game::kHeartbeatReply, 0, 0, {}))) break;
            continue;
        }
        if (msgId == game::kAck) {
            {
                std::lock_guard lock(mutex_);
                stats_.acks.push_back(sn);
            }
            changed_.notify_all();
            Log("ack " + std::to_string(sn));
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            stats_.requests.emplace_back(msgId, sn);
            stats_.payloads.push_back(payload);
        }
        changed_.notify_all();
        Log("request " + std::to_string(msgId) + " sn=" + std::to_string(sn));
        waitLatency();
        c->Hold(o);
        bool ok = true;
        if (msgId == game::kAskErrorIndication) {
            int32_t sid;
            {
                std::lock_guard lock(mutex_);
                if (o.skipSid && nextSid_ == *o.skipSid) ++nextSid_;
                sid = nextSid_++;
            }
            std::vector<uint8_t> code;
            PutInt(code, game::kErrorIndicationCode);
            ok = c->Write(o, ServerMessage(c->userId, c->token, game::kErrorIndication, sid, 1, code));
        } else {
            const int32_t result = o.failIds.count(msgId) ? 0 : 1;
            ok = c->Write(o, ServerMessage(c->userId, c->token, msgId + 1, sn, result, payload));
            if (ok && msgId == game::kLogin && result == 1) {
                int count = o.pushCount;
                if (payload.size() >= 4) {
                    int32_t asked = GetInt(payload.data());
                    if (asked >= 0 && asked <= GameServerOptions::kMaxPushCount) count = asked;
                }
                for (int i = 1; ok && i <= count; ++i) {
                    int32_t sid;
                    {
                        std::lock_guard lock(mutex_);
                        if (o.skipSid && nextSid_ == *o.skipSid) ++nextSid_;
                        sid = nextSid_++;
                    }
                    std::vector<uint8_t> body;
                    PutInt(body, i);
                    auto frame = ServerMessage(c->userId, c->token, game::kIndication, sid, 1, body);
                    ok = c->Write(o, frame);
                    if (ok && o.duplicateSid && sid == *o.duplicateSid) ok = c->Write(o, frame);
                }
            }
        }
        c->Release(o);
        if (!ok) break;
    }
    c->Close();
    {
        std::lock_guard lock(mutex_);
        ::close(c->fd);
        c->fd = -1;
    }
    Log("disconnect");
    changed_.notify_all();
}

// One sid serves every open connection, and it is used up even if there are none. The list is
// copied first so that a slow client does not keep mutex_ locked during the writes.
void GameServer::PushIndication(int32_t msgId, const std::vector<uint8_t>& payload) {
    std::vector<std::shared_ptr<Connection>> open;
    int32_t sid;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_)
            if (!c->closed) open.push_back(c);
        if (options_.skipSid && nextSid_ == *options_.skipSid) ++nextSid_;
        sid = nextSid_++;
    }
    for (auto& c : open) c->Write(options_, ServerMessage(c->userId, c->token, msgId, sid, 1, payload));
}

void GameServer::PushErrorIndication() {
    std::vector<uint8_t> code;
    PutInt(code, game::kErrorIndicationCode);
    PushIndication(game::kErrorIndication, code);
}

void GameServer::DropConnections() {
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) c->Close();
    }
    changed_.notify_all();  // a connection that is not reading waits on it
}

void GameServer::Stop() {
    if (stopping_.exchange(true)) return;
    changed_.notify_all();
    // Joined before the connections are handled: afterwards none can be added, and each listed
    // connection has had its thread assigned.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) c->Close();
        // The joins below work on a copy without mutex_, because every Serve thread needs that
        // mutex to finish.
        all = connections_;
    }
    for (auto& c : all)
        if (c->thread.joinable()) c->thread.join();
    std::lock_guard lock(mutex_);
    connections_.clear();
}

GameServerStats GameServer::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// Returns true at once if the condition already holds, false if the timeout passes first. `done`
// runs with mutex_ held, so it must use its argument and not call stats().
bool GameServer::WaitFor(const std::function<bool(const GameServerStats&)>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(stats_); });
}

}  // namespace kvbdev
