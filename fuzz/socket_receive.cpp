// The socket client's receive path over arbitrary bytes in arbitrary reads: length checks,
// reassembly, decryption and the header parse of every frame that comes out.
//
// Input: the first byte seeds the read sizes (1..8192 each, as the socket's reads may be); the
// rest is the byte stream from the peer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/build_settings.h"
#include "engine/log/logger.h"
#include "net/byte_buffer.h"
#include "net/socket/frame_codec.h"

namespace {
bool Init() {
    // The cipher's key comes from the build settings; the fuzzer needs some key, not the real one.
    GameLogic::BuildSettings::Current().TeaKey = std::array<uint32_t, 4>{0x1B2C3D4E, 0x5A6F7081, 0x92A3B4C5, 0xD6E7F809};
    engine::Debug::logger().setLogEnabled(false);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Init();
    (void)ready;
    if (size < 1) return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    ++data;
    --size;
    size_t frames = 0;
    bool failed = false;
    GameLogic::FrameReceiver receiver(
        [&](std::vector<uint8_t> plain) {
            ++frames;
            auto msg = GameLogic::frame::ParseServerMessage(std::make_shared<GameLogic::ByteBuffer>(std::move(plain)));
            (void)msg.msg->DataByte();
        },
        [&](GameLogic::NetworkStateType, const std::string&) { failed = true; });
    size_t off = 0;
    while (off < size && !failed) {
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 8) % 8192;
        if (n > size - off) n = size - off;
        receiver.OnReceive(data + off, n);
        off += n;
        // Never more than one partial frame plus the last read.
        if (receiver.Buffered() > 16 * 1024 * 1024 + 4 + 8192) __builtin_trap();
    }
    return 0;
}
