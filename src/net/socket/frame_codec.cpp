/*
 * Packs outgoing plaintext into length-prefixed encrypted frames and cuts the incoming byte stream
 * back into plaintexts. OnReceive appends what arrived to one accumulator, loops over the complete
 * frames in it and passes the decrypted plaintexts to the frame callback; a bad length or an
 * exception empties the accumulator and goes to the fail callback instead. ParseServerMessage then
 * reads the header words from such a plaintext.
 */
#include "net/socket/frame_codec.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "base/cs_format.h"
#include "base/log/base_logger.h"
#include "net/byte_buffer.h"
#include "net/crypto/tea.h"

namespace GameLogic {

namespace {
// The shared cipher; stateless, so the main thread encodes and the worker decodes with it.
const TEA crypto;
}  // namespace

namespace frame {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& plaintext) {
    std::vector<uint8_t> encoded = crypto.Encode(plaintext);
    std::vector<uint8_t> out;
    out.reserve(encoded.size() + 4);
    PutInt(out, static_cast<int32_t>(encoded.size()));
    out.insert(out.end(), encoded.begin(), encoded.end());
    return out;
}

NetMsg ParseServerMessage(std::shared_ptr<ByteBuffer> buffer) {
    buffer->ReadIntToByte();
    buffer->ReadIntToByte();
    int32_t msgId = buffer->ReadIntToByte();
    // This id has no sid and result words, so reading them would eat into the payload; both are
    // set to 0.
    if (msgId == 1001) return NetMsg(1001, 0, 0, std::move(buffer));
    int32_t sid = buffer->ReadIntToByte();
    int32_t result = buffer->ReadIntToByte();
    return NetMsg(msgId, sid, result, std::move(buffer));
}

}  // namespace frame

FrameReceiver::FrameReceiver(FrameFn onFrame, FailFn onFail) : onFrame_(std::move(onFrame)), onFail_(std::move(onFail)) {}

void FrameReceiver::Clear() {
    // Clearing alone keeps the capacity; shrink_to_fit asks for the memory back, which matters
    // after a large frame.
    acc_.clear();
    acc_.shrink_to_fit();
}

void FrameReceiver::OnReceive(const uint8_t* bytes, size_t length) {
    acc_.insert(acc_.end(), bytes, bytes + length);
    size_t pos = 0;
    try {
        while (acc_.size() - pos >= 5) {
            const int32_t messageLen = frame::GetInt(acc_.data() + pos);
            if (messageLen < frame::kMinMessageLen || messageLen > frame::kMaxMessageLen) {
                GameCore::BaseLogger::LogError(util::CsFormat("[SocketClient] 非法 messageLen={0}, 强制断线重连", std::to_string(messageLen)));
                acc_.clear();
                onFail_(NetworkStateType::Disconnect, "invalid messageLen=" + std::to_string(messageLen));
                return;
            }
            const int32_t encLen = messageLen - 4;
            // The cipher works on 8-byte blocks. A messageLen of 5 passes the range test but gives
            // encLen 1 and fails here; the smallest length that passes is 12, with encLen 8.
            if (encLen <= 0 || encLen % 8 != 0) {
                GameCore::BaseLogger::LogError(util::CsFormat("[SocketClient] 非法 encLen={0} (messageLen={1}), 强制断线",
                                                              std::to_string(encLen), std::to_string(messageLen)));
                acc_.clear();
                onFail_(NetworkStateType::Disconnect, "invalid encLen=" + std::to_string(encLen));
                return;
            }
            // With messageLen 12 a frame takes 16 bytes in all; if 10 are buffered, the 6 after
            // the length word are fewer than 12 and the loop stops with pos still at the frame's
            // start.
            if (acc_.size() - pos - 4 < static_cast<size_t>(messageLen)) break;  // the rest comes later
            const uint8_t* p = acc_.data() + pos + 4;
            const int32_t plainLen = frame::GetInt(p);
            // The cipher would zero-fill a plain length beyond the ciphertext; from a peer that is
            // a 12-byte frame asking for 16 MiB, queued until the next frame. No server sends one.
            if (plainLen > encLen)
                throw std::length_error("plain length " + std::to_string(plainLen) + " exceeds the ciphertext of " +
                                        std::to_string(encLen) + " bytes");
            std::vector<uint8_t> cipher(p + 4, p + 4 + encLen);
            pos += 4 + static_cast<size_t>(messageLen);
            onFrame_(crypto.Decode(std::move(cipher), plainLen));
        }
    } catch (const std::exception& e) {
        std::string text = std::string("Network Read Exception: ") + e.what();
        GameCore::BaseLogger::LogError(text);
        acc_.clear();
        onFail_(NetworkStateType::Disconnect, text);
        return;
    }
    // Keep only the partial frame, at the start.
    if (pos > 0) acc_.erase(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace GameLogic
