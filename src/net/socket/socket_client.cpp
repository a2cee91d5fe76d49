#include "net/socket/socket_client.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "base/app_const.h"
#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "engine/app/application.h"
#include "engine/input/input.h"
#include "engine/time/time.h"
#include "lua/lua_util.h"
#include "net/byte_buffer.h"
#include "net/network_manager.h"
#include "net/socket/frame_codec.h"
#include "net/socket/socket_io.h"

namespace GameLogic {

using GameCore::BaseLogger;

namespace {
// No reconnect attempt to count the rate limit from.
constexpr double kNoReconnect = -std::numeric_limits<double>::infinity();
}  // namespace

// What the main thread and the worker share: the message queue and the state queue, each under
// its own lock, and the flags the completions set and clear.
struct SocketClient::Shared {
    // Re-entrant: the main thread holds it for a whole dispatch pass, and a callback that closes
    // the client empties the queue under it.
    mutable std::recursive_mutex queueLock;
    std::deque<NetMsg> mEvents;
    mutable std::mutex stateLock;
    // First in, first out: a reconnect and the loss of that connection, found in one frame, reach
    // the scripts as both calls in the order they happened.
    std::deque<NetworkStateInfo> stateQueue;
    std::atomic<bool> connecting{false};
    std::atomic<double> lastReconnectTime{kNoReconnect};
    // The attempt (see Link::attempt) whose connection came up most recently.
    std::atomic<uint64_t> lastConnectedAttempt{0};
};

// One connection attempt and, when it succeeds, the connection. Everything on the socket happens
// on the worker; the main thread reads the flags and queues frames.
struct SocketClient::Link : std::enable_shared_from_this<SocketClient::Link> {
    // The receiver's callbacks hold a plain this, which is enough because the receiver is a member
    // and ends with the Link; shared_from_this cannot be used yet inside a constructor.
    Link(asio::io_context& context, std::shared_ptr<Shared> s, std::string ip)
        : socket(context),
          shared(std::move(s)),
          ipAddress(std::move(ip)),
          receiver([this](std::vector<uint8_t> plaintext) { OnReceivedMessage(std::move(plaintext)); },
                   [this](NetworkStateType type, const std::string& reason) { PushState(type, reason); }) {}

    asio::ip::tcp::socket socket;
    std::shared_ptr<Shared> shared;
    const std::string ipAddress;
    int handle = -1;
    bool reconnect = false;
    uint64_t attempt = 0;  // which of the client's attempts this is (SocketClient::attempts_)
    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};

    // Worker only (one read outstanding at a time).
    FrameReceiver receiver;
    std::array<uint8_t, MAX_READ> byteBuffer{};

    std::mutex outLock;
    std::deque<std::vector<uint8_t>> outQueue;
    std::vector<std::vector<uint8_t>> inFlight;
    size_t queuedBytes = 0;  // outQueue and inFlight together: what the peer has not taken yet
    bool writing = false;

    void PushState(NetworkStateType type, const std::string& msg) {
        std::lock_guard lock(shared->stateLock);
        if (closed.load()) return;  // a closed connection has nothing more to report
        shared->stateQueue.push_back({type, msg, {}});
    }

    // The connection is gone: its state and the flag change together, under the state lock, so the
    // main thread never acts on the one without the other (a reconnect asked for after the scripts
    // heard "OnDisconnect" finds the connection down; a frame that sees it down finds the reason).
    void PushLoss(NetworkStateType type, const std::string& msg, const std::string& scriptReason = {}) {
        std::lock_guard lock(shared->stateLock);
        if (!closed.load()) shared->stateQueue.push_back({type, msg, scriptReason});
        connected.store(false);
    }

    void OnReceivedMessage(std::vector<uint8_t> plaintext) {
        if (closed.load() || !connected.load()) return;
        auto buffer = std::make_shared<ByteBuffer>(std::move(plaintext));
        NetMsg msg = frame::ParseServerMessage(std::move(buffer));
        std::lock_guard lock(shared->queueLock);
        // Tested again under queueLock: Close sets the flag before it empties the queue, so a
        // message is either cleared there or dropped here.
        if (closed.load()) return;
        shared->mEvents.push_back(std::move(msg));
    }

    void OnConnected(const asio::error_code& ec) {
        // An attempt already given up (closed) has no say over the flags of the one after it.
        if (closed.load()) return;
        if (reconnect) shared->lastReconnectTime.store(kNoReconnect);
        shared->connecting.store(false);
        const char* what = reconnect ? "****Socket*********************OnReconnect  FAILED  ---"
                                     : "****Socket*********************OnConnect  FAILED  ---";
        if (ec) {
            BaseLogger::Log(std::string(what) + ipAddress);
            return;
        }
        std::string local;
        try {
            socket.set_option(asio::ip::tcp::no_delay(true));
            if (reconnect) {
                auto ep = socket.local_endpoint();
                local = ep.address().to_string() + ":" + std::to_string(ep.port());
            }
            connected.store(true);
            shared->lastConnectedAttempt.store(attempt);
            StartRead();
        } catch (const std::exception& e) {
            connected.store(false);
            BaseLogger::Log(std::string(what) + e.what());
            return;
        }
        // The line goes first, so the log reads in the order the main thread then acts.
        if (reconnect) {
            BaseLogger::Log("****Socket*********************OnReconnect  SUCCESS  @" + local);
            PushState(NetworkStateType::Reconnected, "");
            shared->lastReconnectTime.store(kNoReconnect);
        } else {
            BaseLogger::Log("****Socket*********************OnConnect  SUCCESS  ---" + ipAddress);
            PushState(NetworkStateType::Connected, "");
        }
    }

    void StartRead() {
        // The handler's shared pointer keeps the Link, and with it the socket and byteBuffer,
        // alive until the read completes, even after the client has let go of it.
        socket.async_read_some(asio::buffer(byteBuffer),
                               [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); });
    }

    void OnRead(const asio::error_code& ec, size_t bytesRead) {
        if (closed.load() || !connected.load()) return;
        if (ec == asio::error::eof || (!ec && bytesRead < 1)) {
            PushLoss(NetworkStateType::Disconnect, "bytesRead < 1");
            return;
        }
        if (ec) {
            PushLoss(NetworkStateType::Exception, ec.message());
            return;
        }
        try {
            receiver.OnReceive(byteBuffer.data(), bytesRead);
            byteBuffer.fill(0);
            StartRead();
        } catch (const std::exception& e) {
            PushLoss(NetworkStateType::Exception, e.what());
        }
    }

    // Main thread. False, queueing nothing, when the frame would take the bytes waiting for the
    // peer past `limit`.
    bool Send(std::vector<uint8_t> frameBytes, uint64_t limit) {
        std::lock_guard lock(outLock);
        if (frameBytes.size() > limit || queuedBytes > limit - frameBytes.size()) return false;
        queuedBytes += frameBytes.size();
        outQueue.push_back(std::move(frameBytes));
        if (writing) return true;
        writing = true;
        asio::post(socket.get_executor(), [self = shared_from_this()] { self->StartWrite(); });
        return true;
    }

    // Worker: everything queued so far goes out in one write.
    void StartWrite() {
        std::vector<asio::const_buffer> buffers;
        {
            std::lock_guard lock(outLock);
            if (closed.load() || outQueue.empty()) {
                outQueue.clear();
                queuedBytes = 0;
                writing = false;
                return;
            }
            inFlight.clear();
            for (auto& f : outQueue) inFlight.push_back(std::move(f));
            outQueue.clear();
        }
        buffers.reserve(inFlight.size());
        for (auto& f : inFlight) buffers.emplace_back(asio::buffer(f));
        asio::async_write(socket, buffers, [self = shared_from_this()](const asio::error_code& ec, size_t) {
            self->OnWrite(ec);
        });
    }

    void OnWrite(const asio::error_code& ec) {
        bool more = false;
        {
            std::lock_guard lock(outLock);
            for (auto& f : inFlight) queuedBytes -= f.size();
            inFlight.clear();
            if (ec) {  // the stream is broken: later frames cannot follow in order
                outQueue.clear();
                queuedBytes = 0;
            }
            more = !outQueue.empty() && !closed.load();
            if (!more) writing = false;
        }
        if (ec && !closed.load()) BaseLogger::LogError("OnWrite--->>>" + ec.message());
        if (more) StartWrite();
    }

    // Main thread: from here on the completions do nothing.
    void Shut() {
        {
            std::lock_guard lock(shared->stateLock);
            closed.store(true);
        }
        connected.store(false);
        asio::post(socket.get_executor(), [self = shared_from_this()] {
            asio::error_code ignored;
            self->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            self->socket.close(ignored);
            self->receiver.Clear();
            self->byteBuffer.fill(0);
            std::lock_guard lock(self->outLock);
            self->outQueue.clear();
            self->queuedBytes = 0;
        });
    }
};

namespace {

std::string FamilyName(const asio::ip::address& a) { return a.is_v4() ? "InterNetwork" : "InterNetworkV6"; }

// Every address of `host` through the system resolver; `error` set when resolution failed.
std::vector<asio::ip::address> ResolveAll(const std::string& host, std::string& error) {
    std::vector<asio::ip::address> out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        error = gai_strerror(rc);
        return out;
    }
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            auto* sa = reinterpret_cast<sockaddr_in*>(p->ai_addr);
            asio::ip::address_v4::bytes_type b;
            std::memcpy(b.data(), &sa->sin_addr, 4);
            out.emplace_back(asio::ip::address_v4(b));
        } else if (p->ai_family == AF_INET6) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(p->ai_addr);
            asio::ip::address_v6::bytes_type b;
            std::memcpy(b.data(), &sa->sin6_addr, 16);
            out.emplace_back(asio::ip::address_v6(b, sa->sin6_scope_id));
        }
    }
    ::freeaddrinfo(list);
    return out;
}

// IPv4 wins wherever it stands in the list: an IPv6 address followed by an IPv4 one gives
// InterNetwork, IPv6 alone gives InterNetworkV6, and an empty list falls back to InterNetwork.
AddressFamily ChooseFamily(const std::vector<asio::ip::address>& all) {
    bool v6 = false;
    for (auto& a : all) {
        if (a.is_v4()) return AddressFamily::InterNetwork;
        v6 = true;
    }
    return v6 ? AddressFamily::InterNetworkV6 : AddressFamily::InterNetwork;
}

// Builds the 4-byte big-endian words that open a client message: 16 bytes with sn, 12 without it,
// as in a heartbeat. The extra size just reserves room for a payload.
std::vector<uint8_t> HeaderPlaintext(int32_t msgId, std::optional<int32_t> sn, size_t extra) {
    std::vector<uint8_t> out;
    out.reserve(16 + extra);
    frame::PutInt(out, AppConst::UserId);
    frame::PutInt(out, AppConst::Token);
    frame::PutInt(out, msgId);
    if (sn) frame::PutInt(out, *sn);
    return out;
}

}  // namespace

// Clients have to be owned by a shared_ptr: Update and Disconnect call shared_from_this, which
// throws otherwise, and the routines depend on weak_from_this.
std::shared_ptr<SocketClient> SocketClient::Create(const std::string& ipAddress, int port) {
    return std::make_shared<SocketClient>(ipAddress, port);
}

SocketClient::SocketClient(const std::string& ipAddress, int port)
    : io_(SocketIo::Acquire()), shared_(std::make_shared<Shared>()), ipAddress_(ipAddress), port_(port) {}

SocketClient::~SocketClient() {
    // Silent: no Lua call from a destructor (the client is going because nobody holds it).
    if (link_) DropLink();
    if (checkConnect_co_ && checkConnect_co_->host) checkConnect_co_->host->StopCoroutine(checkConnect_co_);
    if (reconnect_co_ && reconnect_co_->host) reconnect_co_->host->StopCoroutine(reconnect_co_);
}

// Ignored while connected. It restarts both counters, which Close and Reconnect leave alone, so a
// plain reconnect carries on with the old numbers.
void SocketClient::SetIpAddress(const std::string& ipAddress, int port) {
    if (IsConnected()) return;
    ipAddress_ = ipAddress;
    port_ = port;
    m_serialId = 1;
    m_indicationSid = 0;
}

bool SocketClient::IsConnected() const { return link_ && link_->connected.load(); }

namespace {
// GetIPAddressType's work, keeping the addresses for the connect that follows.
AddressFamily ResolveForConnect(const std::string& ip, std::vector<asio::ip::address>& all) {
    // Resolution runs in the caller's thread and blocks it until the system resolver answers. A
    // failure is logged and leaves the list empty, so StartLink then finds no address to connect
    // to.
    std::string error;
    all = ResolveAll(ip, error);
    if (!error.empty()) {
        BaseLogger::LogWarning("Network GetIPAddressType Exception: " + error);
        return AddressFamily::InterNetwork;
    }
    for (auto& a : all) BaseLogger::Log("Network IPAddresssFamily： " + FamilyName(a) + "  IP:  " + a.to_string());
    return ChooseFamily(all);
}
}  // namespace

AddressFamily SocketClient::GetIPAddressType(const std::string& ip) {
    std::vector<asio::ip::address> all;
    return ResolveForConnect(ip, all);
}

bool SocketClient::StartLink(bool reconnect, std::string& error) {
    const uint64_t attempt = ++attempts_;
    std::vector<asio::ip::address> all;
    const AddressFamily family = ResolveForConnect(ipAddress_, all);
    if (port_ < 0 || port_ > 65535) {
        error = "port out of range: " + std::to_string(port_);
        return false;
    }
    const asio::ip::address* target = nullptr;
    for (auto& a : all)
        if (a.is_v4() == (family == AddressFamily::InterNetwork)) { target = &a; break; }
    if (!target) {
        error = "no address for host \"" + ipAddress_ + "\"";
        return false;
    }
    auto link = std::make_shared<Link>(io_->context(), shared_, ipAddress_);
    link->reconnect = reconnect;
    link->attempt = attempt;
    asio::error_code ec;
    link->socket.open(family == AddressFamily::InterNetwork ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    link->handle = static_cast<int>(link->socket.native_handle());
    if (!reconnect) {
        // Blocking send and receive time-outs of 1000 ms (the socket is only used asynchronously,
        // so these matter to nothing but a blocking caller).
        timeval tv{1, 0};
        ::setsockopt(link->handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ::setsockopt(link->handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    } else {
        BaseLogger::Log("****Socket*********************NEW   ---" + std::to_string(link->handle));
    }
    link->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    asio::ip::tcp::endpoint endpoint(*target, static_cast<unsigned short>(port_));
    link_ = link;
    asio::post(io_->context(), [link, endpoint] {
        if (link->closed.load()) return;
        link->socket.async_connect(endpoint, [link](const asio::error_code& e) { link->OnConnected(e); });
    });
    return true;
}

// Lets go of the connection without telling the scripts. The Link lives on in its posted handlers
// until the worker has closed the socket.
void SocketClient::DropLink() {
    if (!link_) return;
    BaseLogger::Log("****Socket*********************Close   ---" + std::to_string(link_->handle));
    link_->Shut();
    link_.reset();
}

void SocketClient::Connect() {
    // Close comes first because it empties the state stack; a ConnectFail pushed before it would
    // be lost.
    Close();
    std::string error;
    try {
        if (StartLink(false, error)) return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    DropLink();
    BaseLogger::LogWarning(error);
    AddStateInfo(NetworkStateType::ConnectFail, error);
}

// Works like Connect, but the Link is marked as a reconnect, so success is reported as Reconnected
// and failure as ReconnectFail, with the error text going to the log alone.
void SocketClient::Reconnect() {
    BaseLogger::Log("****Socket*********************Reconnect   ---" + ipAddress_);
    Close();
    std::string error;
    try {
        if (StartLink(true, error)) return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    DropLink();
    BaseLogger::LogError(error);
    OnReconnectFail();
}

void SocketClient::Close() {
    if (dispatchers_.count(INDICATION_ERROR_CODE)) UnregistNetMessage(INDICATION_ERROR_CODE, nullptr);
    DropLink();
    m_isConnected = false;
    shared_->connecting.store(false);
    dispatchers_.clear();
    callbacks_.clear();
    {
        std::lock_guard lock(shared_->stateLock);
        shared_->stateQueue.clear();
    }
    std::lock_guard lock(shared_->queueLock);
    shared_->mEvents.clear();
}

void SocketClient::Disconnect(const std::string& err) {
    error_ = err;
    BaseLogger::Log("****Socket*********************Disconnect  [" + error_ + "] ---" + ipAddress_);
    auto keep = shared_from_this();  // the Lua call may drop the last other reference
    // Runs before the Lua call, so a script that starts a new attempt inside OnDisconnect does not
    // have it torn down afterwards.
    Close();
    Util::CallMethod("SocketManager", "OnDisconnect", {LuaObjectRef::Of(keep), err});
}

NetworkManager* SocketClient::RoutineHost() {
    if (auto* mgr = netMgr_.get()) return mgr;
    return NetworkManager::Instance();
}

void SocketClient::TryConnect() {
    if (IsConnected()) {
        // The pushed state makes a later Update call OnConnect, so the script gets its answer the
        // same way as for a new connection.
        AddStateInfo(NetworkStateType::Connected, "");
        return;
    }
    if (shared_->connecting.load()) return;
    NetworkManager* host = RoutineHost();
    if (!host) {
        BaseLogger::LogError("[SocketClient] no network manager to run the connect routine");
        return;
    }
    // An older routine may still be asleep after its attempt was answered; left running, its
    // ConnectFinish would judge, and possibly drop, the new attempt's Link too early.
    if (checkConnect_co_ && checkConnect_co_->host) checkConnect_co_->host->StopCoroutine(checkConnect_co_);
    checkConnect_co_ = host->StartCoroutine(ConnectRoutine(weak_from_this()));
}

// The routines keep to plain steps between their waits (the work is in the functions they call),
// holding no client reference across a wait: a client may go while its routine sleeps.
engine::Routine SocketClient::ConnectRoutine(std::weak_ptr<SocketClient> weak) {
    co_await engine::WaitForEndOfFrame();
    uint64_t attempt = 0;
    const double timeout = ConnectStart(weak, attempt);
    if (timeout < 0) co_return;
    co_await engine::WaitForSeconds(timeout);
    ConnectFinish(weak, attempt);
}

double SocketClient::ConnectStart(const std::weak_ptr<SocketClient>& weak, uint64_t& attempt) {
    auto self = weak.lock();
    if (!self) return -1;
    BaseLogger::LogWarning("Start Connecting  IP: " + self->ipAddress_ + "     Port: " + std::to_string(self->port_));
    self->Connect();
    attempt = self->attempts_;
    self->shared_->connecting.store(true);
    return AppConst::ConnectTimeout;
}

SocketClient::AttemptOutcome SocketClient::OutcomeOf(uint64_t attempt) const {
    if (attempts_ != attempt) return AttemptOutcome::Superseded;
    if (IsConnected()) return AttemptOutcome::Connected;
    // Up once and lost since: the loss has its own report ("OnDisconnect").
    if (shared_->lastConnectedAttempt.load() == attempt) return AttemptOutcome::Lost;
    return AttemptOutcome::Failed;
}

void SocketClient::ConnectFinish(const std::weak_ptr<SocketClient>& weak, uint64_t attempt) {
    auto self = weak.lock();
    if (!self) return;
    self->checkConnect_co_.reset();
    // The routine answers for its own attempt only: a later connect or reconnect owns the
    // connection and the flag now.
    const AttemptOutcome outcome = self->OutcomeOf(attempt);
    if (outcome == AttemptOutcome::Superseded) return;
    if (outcome == AttemptOutcome::Failed) {
        // A late answer to an attempt already reported as failed would contradict the report.
        self->DropLink();
        self->OnConnectFail();
    }
    self->shared_->connecting.store(false);
}

void SocketClient::TryReconnect() {
    if (IsConnected()) {
        AddStateInfo(NetworkStateType::Reconnected, "");
        return;
    }
    // Counted from the last attempt; the first one is never held back.
    const double now = engine::Time::time();
    // Spaces the attempts: with a ConnectTimeout of 5, an attempt at time 20 makes a call at 23
    // return without effect, while one at 25 goes on. OnConnected sets the stored time back to 0,
    // so an answered attempt no longer holds up the next one.
    if (now - shared_->lastReconnectTime.load() < AppConst::ConnectTimeout) return;
    NetworkManager* host = RoutineHost();
    if (!host) {
        BaseLogger::LogError("[SocketClient] no network manager to run the reconnect routine");
        return;
    }
    shared_->lastReconnectTime.store(now);
    BaseLogger::Log("****Socket*********************TryReconnect   ---" + ipAddress_);
    if (reconnect_co_ && reconnect_co_->host) reconnect_co_->host->StopCoroutine(reconnect_co_);
    reconnect_co_ = host->StartCoroutine(ReconnectRoutine(weak_from_this()));
}

engine::Routine SocketClient::ReconnectRoutine(std::weak_ptr<SocketClient> weak) {
    const int first = ReconnectStart(weak);
    if (first < 0) co_return;
    if (first > 0) co_await engine::WaitForSeconds(1.0);
    uint64_t attempt = 0;
    const double timeout = ReconnectAttempt(weak, attempt);
    if (timeout < 0) co_return;
    co_await engine::WaitForSeconds(timeout);
    ReconnectFinish(weak, attempt);
}

// Gives -1 when the client is gone, which ends the routine, 0 to attempt at once, and 1 after
// closing a live connection, which makes the routine wait first.
int SocketClient::ReconnectStart(const std::weak_ptr<SocketClient>& weak) {
    auto self = weak.lock();
    if (!self) return -1;
    self->shared_->connecting.store(true);
    if (!self->IsConnected()) return 0;
    self->Close();
    return 1;  // wait a second before the attempt
}

double SocketClient::ReconnectAttempt(const std::weak_ptr<SocketClient>& weak, uint64_t& attempt) {
    auto self = weak.lock();
    if (!self) return -1;
    self->Reconnect();
    attempt = self->attempts_;
    // Reconnect began with Close, which cleared the flag: the attempt is running until its
    // completion or its wait's end, as a connect's is.
    self->shared_->connecting.store(true);
    return AppConst::ConnectTimeout;
}

void SocketClient::ReconnectFinish(const std::weak_ptr<SocketClient>& weak, uint64_t attempt) {
    auto self = weak.lock();
    if (!self) return;
    self->reconnect_co_.reset();
    const AttemptOutcome outcome = self->OutcomeOf(attempt);
    if (outcome == AttemptOutcome::Superseded) return;
    if (outcome == AttemptOutcome::Failed) {
        // Closing empties the state queue, so the failure is pushed after it: the scripts hear
        // of a timed-out attempt like any other failed one.
        self->Close();
        self->OnReconnectFail();
    }
    self->shared_->connecting.store(false);
}

void SocketClient::AddStateInfo(NetworkStateType dis, const std::string& msg) {
    std::lock_guard lock(shared_->stateLock);
    shared_->stateQueue.push_back({dis, msg, {}});
}

void SocketClient::OnConnectFail() { AddStateInfo(NetworkStateType::ConnectFail, ""); }

void SocketClient::OnReconnectFail() {
    BaseLogger::Log("****Socket*********************OnReconnectFail   ---" + ipAddress_);
    AddStateInfo(NetworkStateType::ReconnectFail, "");
}

void SocketClient::WriteMessage(const std::vector<uint8_t>& plaintext) {
    if (!IsConnected()) {
        BaseLogger::Log("client.connected----->>false");
        return;
    }
    const uint64_t limit = AppConst::MaxSendQueueBytes;
    if (link_->Send(frame::Encode(plaintext), limit)) return;
    // The peer has stopped taking frames: rather than pile them up without end, the connection
    // ends, and the scripts hear why on the next frame.
    const std::string reason = "send queue full (" + std::to_string(limit) + " bytes)";
    BaseLogger::LogError("[SocketClient] " + reason + ": the server is not reading, disconnecting");
    link_->PushLoss(NetworkStateType::Disconnect, reason, reason);
}

// Puts header and payload into one plaintext. Without a connection it returns before touching the
// payload, which then stays open.
void SocketClient::SendPlain(int32_t msgId, int32_t sn, std::shared_ptr<ByteBuffer> payload) {
    if (!IsConnected()) return;
    std::vector<uint8_t> plain = HeaderPlaintext(msgId, sn, 0);
    if (payload) {
        std::vector<uint8_t> bytes = payload->ToBytes();
        plain.insert(plain.end(), bytes.begin(), bytes.end());
        payload->Close();  // the caller's buffer is consumed
    }
    WriteMessage(plain);
}

void SocketClient::SendMessage(int32_t msgId, std::shared_ptr<ByteBuffer> msg) {
    m_serialId += 1;
    SendPlain(msgId, m_serialId, std::move(msg));
}

void SocketClient::SendMessageWithCallBack(int32_t msgId, int32_t receiveMsgId, std::shared_ptr<ByteBuffer> message,
                                           NetHandler callback) {
    if (!IsConnected()) {
        BaseLogger::LogError("Try to send message with invalid connection.");
        // Tells the scripts through Update as if the connection had just been lost: the Disconnect
        // state leads to a Close and then OnDisconnect.
        AddStateInfo(NetworkStateType::Disconnect, "bytesRead < 1");
        return;
    }
    // At most one callback waits per receive id. While one is pending, a second request for the
    // same id is sent but its callback is not stored; the reply goes to the first.
    if (!callbacks_.count(receiveMsgId)) callbacks_[receiveMsgId] = std::make_shared<SimpleDispatcher>(std::move(callback));
    m_serialId += 1;
    SendPlain(msgId, m_serialId, std::move(message));
}

void SocketClient::SendHeartBeat() {
    if (heartbeatObserver && IsConnected()) heartbeatObserver(*this, false);
    WriteMessage(HeaderPlaintext(HEARTBEAT_REQUEST, std::nullopt, 0));
}

// Sends the indication's own sid back in the place of the serial number, without counting
// m_serialId up.
void SocketClient::SendAck(int32_t sid) { SendPlain(INDICATION_RESPONSE, sid, nullptr); }

void SocketClient::RegistNetMessage(int32_t msgId, NetHandler handle) {
    auto& d = dispatchers_[msgId];
    if (!d) d = std::make_shared<SimpleDispatcher>();
    d->Add(std::move(handle));
}

// Removes all handlers of the id; the handler passed in is not looked at.
void SocketClient::UnregistNetMessage(int32_t msgId, const NetHandler&) {
    auto it = dispatchers_.find(msgId);
    if (it == dispatchers_.end()) return;
    dispatchers_.erase(it);
    BaseLogger::Log("-------------------UnregistNetMessage================================" + std::to_string(msgId) +
                    ipAddress_ + std::to_string(port_));
}

size_t SocketClient::handlerCount(int32_t msgId) const {
    auto it = dispatchers_.find(msgId);
    return it == dispatchers_.end() ? 0 : it->second->Count();
}

bool SocketClient::isConnecting() const { return shared_->connecting.load(); }

size_t SocketClient::pendingStates() const {
    std::lock_guard lock(shared_->stateLock);
    return shared_->stateQueue.size();
}

size_t SocketClient::pendingMessages() const {
    std::lock_guard lock(shared_->queueLock);
    return shared_->mEvents.size();
}

void SocketClient::CallLua(const std::string& func) {
    Util::CallMethod("SocketManager", func, {LuaObjectRef::Of(shared_from_this())});
}

void SocketClient::CallLua(const std::string& func, const std::shared_ptr<ByteBuffer>& buffer) {
    Util::CallMethod("SocketManager", func, {LuaObjectRef::Of(shared_from_this()), LuaObjectRef::Of(buffer)});
}

// Runs again after a connect or reconnect, since Close has emptied dispatchers_. The handler holds
// the client weakly because the client owns the handler, and a strong pointer would keep both
// alive.
void SocketClient::RegisterErrorIndication() {
    std::weak_ptr<SocketClient> weak = weak_from_this();
    RegistNetMessage(INDICATION_ERROR_CODE, MakeNetHandler([weak](const std::shared_ptr<ByteBuffer>& buffer) {
                         if (auto self = weak.lock()) self->CallLua("ReceiveErrorInfo", buffer);
                     }));
}

void SocketClient::Update() {
    auto keep = shared_from_this();  // a Lua call below may drop every other reference
    bool haveState = false;
    NetworkStateInfo state;
    {
        std::lock_guard lock(shared_->stateLock);
        if (!shared_->stateQueue.empty()) {
            state = std::move(shared_->stateQueue.front());
            shared_->stateQueue.pop_front();
            haveState = true;
        }
    }
    if (haveState) {
        switch (state.type) {
            case NetworkStateType::Connected:
                m_isConnected = true;
                RegisterErrorIndication();
                CallLua("OnConnect");
                break;
            case NetworkStateType::ConnectFail:
                CallLua("OnConnectFail");
                break;
            case NetworkStateType::Reconnected:
                m_isConnected = true;
                RegisterErrorIndication();
                CallLua("OnReconnect");
                break;
            case NetworkStateType::ReconnectFail:
                CallLua("OnReconnectFail");
                break;
            case NetworkStateType::Exception:
                DispatchPendingMessages();
                Disconnect("NetworkStateType.Exception");
                break;
            case NetworkStateType::Disconnect:
                DispatchPendingMessages();
                Disconnect(state.scriptReason.empty() ? " NetworkStateType.Disconnect" : state.scriptReason);
                break;
        }
        return;
    }
    DispatchPendingMessages();
    // The test key is for developers on a device with a keyboard; a release build ignores it.
    testConnect_ = engine::Application::isDevelopmentBuild() && engine::Input::GetKeyDown(engine::KeyCode::F1);
    if (testConnect_) BaseLogger::Log("~~~~~~~~~~~~~测试掉线~~~~~~~~~~~~~~~");
    // A connection found down with its loss still unreported is left to that report next frame.
    bool lostUnreported = false;
    if (!testConnect_ && !shared_->connecting.load()) {
        std::lock_guard lock(shared_->stateLock);
        lostUnreported = !IsConnected() && shared_->stateQueue.empty();
    }
    if (testConnect_ || lostUnreported) {
        if (m_isConnected) Disconnect("TEST");
    }
}

// The lock is held through the handlers, so the worker waits in OnReceivedMessage meanwhile. A
// message leaves the queue before its handler runs; a handler that closes the client empties the
// queue, which ends the loop.
void SocketClient::DispatchPendingMessages() {
    std::lock_guard lock(shared_->queueLock);
    while (!shared_->mEvents.empty()) {
        NetMsg event = std::move(shared_->mEvents.front());
        shared_->mEvents.pop_front();
        DispatchMessage(event);
    }
}

void SocketClient::DispatchMessage(const NetMsg& event) {
    if (event.msgId == HEARTBEAT_RESPONSE) {
        if (heartbeatObserver) heartbeatObserver(*this, true);
        CallLua("ReceiveClientHeartBeat", event.msg);
        return;
    }
    if (event.result == 0) {
        m_serialId += 1;
        CallLua("ReceiveErrorInfo", event.msg);
        callbacks_.erase(event.msgId);
        return;
    }
    bool indication = false;
    if (auto it = dispatchers_.find(event.msgId); it != dispatchers_.end()) {
        auto dispatcher = it->second;  // a handler may unregister its own id
        if (event.sid == m_indicationSid + 1) {
            m_indicationSid = event.sid;
            if (!dispatcher->Process(event.msg))
                BaseLogger::LogError(util::CsFormat("Failed to process message. msgId : {0}", std::to_string(event.msgId)));
        }
        if (event.sid <= m_indicationSid) SendAck(event.sid);
        indication = true;
    }
    if (auto it = callbacks_.find(event.msgId); it != callbacks_.end()) {
        auto callback = it->second;
        callbacks_.erase(it);
        m_serialId += 1;
        if (!callback->Process(event.msg))
            BaseLogger::LogError(util::CsFormat("Failed to process message. msgId : {0}", std::to_string(event.msgId)));
        return;
    }
    if (!indication && event.msgId != SILENT_RESPONSE) {
        BaseLogger::LogError("*** 后端推送了未请求的回调消息或者未注册的 indication 消息：" + std::to_string(event.msgId));
        if (event.sid == m_indicationSid + 1) m_indicationSid = event.sid;
        if (event.sid <= m_indicationSid) SendAck(event.sid);
    }
}

}  // namespace GameLogic
