#pragma once
// The game-server framing: [messageLen: int32 BE][plain length: int32 BE][TEA ciphertext], where
// messageLen counts the bytes after itself (4 + the ciphertext length).
//
// FrameReceiver is the receive accumulator of one connection: bytes go in as they arrive (any
// split), whole frames come out decrypted, in order. It belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/socket/net_types.h"

namespace GameLogic {

class ByteBuffer;

namespace frame {
constexpr int32_t kMinMessageLen = 5;
constexpr int32_t kMaxMessageLen = 16 * 1024 * 1024;

inline void PutInt(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    out.push_back(static_cast<uint8_t>(u >> 24));
    out.push_back(static_cast<uint8_t>(u >> 16));
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
}
inline int32_t GetInt(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]));
}

// The whole frame for a plaintext: messageLen, then TEA.Encode of the plaintext.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& plaintext);

// The header words of a server message read out of `buffer` (left at the payload): two words
// skipped, the id, then sid and result unless the id is the heartbeat reply. Throws when the
// plaintext is too short.
NetMsg ParseServerMessage(std::shared_ptr<ByteBuffer> buffer);
}  // namespace frame

class FrameReceiver {
public:
    // One decrypted plaintext, in arrival order.
    using FrameFn = std::function<void(std::vector<uint8_t> plaintext)>;
    // The stream cannot go on: the state to push and its reason text.
    using FailFn = std::function<void(NetworkStateType type, const std::string& reason)>;

    FrameReceiver(FrameFn onFrame, FailFn onFail);

    // Appends `length` bytes and hands out every frame now complete. A frame whose lengths break
    // the limits logs, empties the accumulator and fails with "invalid messageLen=..." or
    // "invalid encLen=..."; an error while decrypting or handling a frame logs "Network Read
    // Exception: ..." and fails with that text.
    void OnReceive(const uint8_t* bytes, size_t length);

    // Bytes waiting for the rest of their frame.
    size_t Buffered() const { return acc_.size(); }
    size_t Capacity() const { return acc_.capacity(); }
    void Clear();

private:
    FrameFn onFrame_;
    FailFn onFail_;
    std::vector<uint8_t> acc_;
};

}  // namespace GameLogic
