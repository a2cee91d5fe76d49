#pragma once
// What the socket workers hand to the main thread: decoded messages and connection-state changes.
#include <cstdint>
#include <memory>
#include <string>

namespace GameLogic {

class ByteBuffer;

// One decoded incoming message; `msg` is positioned at the payload.
struct NetMsg {
    int32_t msgId = 0;
    int32_t sid = 0;
    int32_t result = 0;
    std::shared_ptr<ByteBuffer> msg;

    NetMsg() = default;
    NetMsg(int32_t id, int32_t s, int32_t r, std::shared_ptr<ByteBuffer> m)
        : msgId(id), sid(s), result(r), msg(std::move(m)) {}
};

enum class NetworkStateType : int32_t {
    Connected = 0,
    ConnectFail = 1,
    Reconnected = 2,
    ReconnectFail = 3,
    Exception = 4,
    Disconnect = 5,
};

// `msg` is a reason kept for diagnostics; the main thread acts on `type`, and on `scriptReason`
// where one is given: the reason "OnDisconnect" passes on instead of the state's usual text (a
// loss the client decided itself, such as a full send queue, says why).
struct NetworkStateInfo {
    NetworkStateType type = NetworkStateType::Connected;
    std::string msg;
    std::string scriptReason;
};

}  // namespace GameLogic
