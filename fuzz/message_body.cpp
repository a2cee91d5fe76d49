// Fuzzes what a game server's bytes pass through: the byte buffer's reads (the first input byte picks
// the sequence of read operations) and the decoders of the message ciphers. Every failure must be the
// buffer's or the cipher's own error, never a crash, an over-read or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/byte_buffer.h"
#include "net/crypto/crypto.h"
#include "net/crypto/tea.h"
#include "net/crypto/xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t ops = data[0];
    std::vector<uint8_t> body(data + 1, data + size);

    GameLogic::ByteBuffer buffer(body);
    try {
        for (int step = 0; step < 64 && buffer.Remaining() > 0; ++step) {
            switch ((ops + step * 7) % 11) {
                case 0: (void)buffer.ReadByte(); break;
                case 1: (void)buffer.ReadInt(); break;
                case 2: (void)buffer.ReadIntToByte(); break;
                case 3: (void)buffer.ReadShort(); break;
                case 4: (void)buffer.ReadLong(); break;
                case 5: (void)buffer.ReadFloat(); break;
                case 6: (void)buffer.ReadDouble(); break;
                case 7: (void)buffer.ReadString(); break;
                case 8: (void)buffer.ReadBytes(); break;
                case 9: (void)buffer.ReadBuffer(); break;
                default: (void)buffer.DataByte(); break;
            }
        }
    } catch (const GameLogic::ByteBufferError&) {
    }

    // Any key: decoding must hold up whatever the key is.
    const GameLogic::TEA::Key key{1, 2, 3, 4};
    try {
        const int len = size >= 5 ? int(uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | data[3] << 8 | data[4]) : 0;
        (void)GameLogic::TEA(key).Decode(body, len);
    } catch (const GameLogic::CipherError&) {
    }
    try {
        (void)GameLogic::XXTEA({1, 2, 3, 4}).Decode(body);
    } catch (const GameLogic::CipherError&) {
    }
    try {
        (void)GameLogic::Crypto::Decompress(body, 1 << 20);
    } catch (const GameLogic::CipherError&) {
    }
    return 0;
}
