#pragma once
// One TCP connection to a game server.
//
// Main thread: everything a script calls (connect, reconnect, sends, handler registration) and
// the per-frame Update that hands decoded messages and connection-state changes to Lua. I/O
// worker (the one SocketIo thread shared by every client): connect completions, reads with frame
// reassembly, decryption and header parsing, and writes. The two meet in the locked message queue
// and the locked state queue, nowhere else: completions never touch the client object, only the
// connection record (`Link`) they were started for, so a client may go away at any time.
//
// Frames out: at most one asynchronous write in flight per connection; frames sent meanwhile wait
// in order and go out together in the next write. What waits for the peer is bounded
// (AppConst::MaxSendQueueBytes): a send past it ends the connection, and the scripts hear
// "OnDisconnect" with the reason "send queue full (N bytes)".
#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/routine/routine.h"
#include "net/socket/dispatcher.h"
#include "net/socket/net_types.h"

namespace GameLogic {

class ByteBuffer;
class NetworkManager;
class SocketIo;

enum class AddressFamily { InterNetwork, InterNetworkV6 };

class SocketClient : public std::enable_shared_from_this<SocketClient> {
public:
    static constexpr int MAX_READ = 8192;
    static constexpr int32_t INDICATION_RESPONSE = 10046;
    static constexpr int32_t INDICATION_ERROR_CODE = 10400;
    static constexpr int32_t HEARTBEAT_REQUEST = 1000;
    static constexpr int32_t HEARTBEAT_RESPONSE = 1001;
    static constexpr int32_t SILENT_RESPONSE = 10047;

    // Always held by a shared_ptr (Lua and the network manager share it): use Create.
    static std::shared_ptr<SocketClient> Create(const std::string& ipAddress, int port);
    SocketClient(const std::string& ipAddress, int port);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    void SetIpAddress(const std::string& ipAddress, int port);
    bool IsConnected() const;
    void TryConnect();
    void TryReconnect();
    void Connect();
    void Reconnect();
    void Close();
    void Disconnect(const std::string& err);

    void SendMessage(int32_t msgId, std::shared_ptr<ByteBuffer> msg);
    void SendMessageWithCallBack(int32_t msgId, int32_t receiveMsgId, std::shared_ptr<ByteBuffer> message,
                                 NetHandler callback);
    void SendHeartBeat();

    void RegistNetMessage(int32_t msgId, NetHandler handle);
    void UnregistNetMessage(int32_t msgId, const NetHandler& handle);

    void AddStateInfo(NetworkStateType dis, const std::string& msg);
    void OnConnectFail();
    void OnReconnectFail();

    static AddressFamily GetIPAddressType(const std::string& ip);

    // Told of every heartbeat sent (reply false) and of every heartbeat reply before the scripts
    // hear it (reply true), on the main thread; none by default. A load-test host measures round
    // trips with it.
    using HeartbeatObserver = void (*)(SocketClient& client, bool reply);
    static inline HeartbeatObserver heartbeatObserver = nullptr;

    void Update();

    const std::string& IpAddress() const { return ipAddress_; }
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    NetworkManager* netMgr() const { return netMgr_.get(); }
    void setNetMgr(NetworkManager* mgr) { netMgr_ = engine::Ref<NetworkManager>::FromRaw(mgr); }

    // Read-only views for diagnostics and tests.
    int32_t serialId() const { return m_serialId; }
    int32_t indicationSid() const { return m_indicationSid; }
    bool isConnectedAnnounced() const { return m_isConnected; }
    bool isConnecting() const;
    size_t handlerCount(int32_t msgId) const;
    bool hasCallback(int32_t msgId) const { return callbacks_.count(msgId) != 0; }
    size_t pendingStates() const;
    size_t pendingMessages() const;

private:
    struct Shared;
    struct Link;

    void WriteMessage(const std::vector<uint8_t>& plaintext);
    void SendPlain(int32_t msgId, int32_t sn, std::shared_ptr<ByteBuffer> payload);
    void DispatchPendingMessages();
    void DispatchMessage(const NetMsg& event);
    void SendAck(int32_t sid);
    void RegisterErrorIndication();
    void CallLua(const std::string& func);
    void CallLua(const std::string& func, const std::shared_ptr<ByteBuffer>& buffer);
    // Starts a connection record and its asynchronous connect; false when setting up failed
    // (`error` says why).
    bool StartLink(bool reconnect, std::string& error);
    // Ends the connection record's socket; its completions find it closed and do nothing.
    void DropLink();
    NetworkManager* RoutineHost();

    // Members only for the compiler's sake (a sanitised clang build fails on static coroutines);
    // the bodies use `weak` alone, never `this`, which may be gone by the time they resume.
    engine::Routine ConnectRoutine(std::weak_ptr<SocketClient> weak);
    engine::Routine ReconnectRoutine(std::weak_ptr<SocketClient> weak);
    // Each routine notes the attempt it started (`attempt`) and, when its wait ends, acts on
    // that attempt alone.
    static double ConnectStart(const std::weak_ptr<SocketClient>& weak, uint64_t& attempt);
    static void ConnectFinish(const std::weak_ptr<SocketClient>& weak, uint64_t attempt);
    static int ReconnectStart(const std::weak_ptr<SocketClient>& weak);
    static double ReconnectAttempt(const std::weak_ptr<SocketClient>& weak, uint64_t& attempt);
    static void ReconnectFinish(const std::weak_ptr<SocketClient>& weak, uint64_t attempt);
    enum class AttemptOutcome { Superseded, Connected, Lost, Failed };
    // Superseded: a later attempt has begun; Lost: it came up and went down again.
    AttemptOutcome OutcomeOf(uint64_t attempt) const;

    engine::Ref<NetworkManager> netMgr_;
    std::shared_ptr<SocketIo> io_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Link> link_;
    uint64_t attempts_ = 0;  // connection attempts begun (StartLink), numbering them
    std::map<int32_t, std::shared_ptr<SimpleDispatcher>> dispatchers_;
    std::map<int32_t, std::shared_ptr<SimpleDispatcher>> callbacks_;
    int32_t m_serialId = 0;
    int32_t m_indicationSid = 0;
    bool m_isConnected = false;
    std::string ipAddress_;
    int port_ = 0;
    bool testConnect_ = false;
    std::string error_;
    engine::Coroutine checkConnect_co_;
    engine::Coroutine reconnect_co_;
};

}  // namespace GameLogic
