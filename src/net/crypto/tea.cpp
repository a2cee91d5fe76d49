/*
 * Encrypts and decrypts byte arrays block by block in place, with a thin layer on top that adds or
 * applies the message length. The two directions are not mirror images: Encode puts a 4-byte
 * length in front, while Decode takes the blocks without it and the length as an argument. A
 * caller therefore reads and strips the prefix between the two. The key is looked up at each
 * Encode or Decode and passed down to the static methods.
 */
#include "net/crypto/tea.h"

#include <string>

#include "base/build_settings.h"
#include "net/crypto/icrypto.h"

namespace GameLogic {

namespace {

// Added to the running sum once a round, modulo 2^32, so each round mixes in a different value.
constexpr uint32_t kDelta = 0x9E3779B9u;

// Arithmetic right shift of the signed word, on the unsigned representation.
inline uint32_t Sar5(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 5); }

// Each byte is widened before the shift, because a byte of 0x80 or more, promoted to int, would be
// shifted into the sign bit. Bytes 00 00 01 02 give 258.
inline uint32_t LoadBE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The offset is compared first so that size - offset cannot wrap around. 20 bytes from offset 4
// leave 16 and pass; from offset 0 they throw. An empty rest passes too, and the cipher loops then
// do nothing.
void CheckBlocks(const char* op, size_t size, size_t offset) {
    if (offset > size || (size - offset) % 8 != 0) {
        throw CipherError(std::string("TEA.") + op + ": " + std::to_string(size - std::min(offset, size)) +
                          " bytes from offset " + std::to_string(offset) + " are not whole 8-byte blocks");
    }
}

}  // namespace

TEA::Key TEA::KEY() {
    const auto& words = BuildSettings::Current().TeaKey;
    if (!words) throw CipherError("TEA.KEY: the build settings have no \"TeaKey\"");
    Key k{};
    // The cast keeps the 32 bits: a word with its top bit set turns negative here and gets its old
    // value back when the cipher reads it as unsigned.
    for (size_t i = 0; i < 4; ++i) k[i] = static_cast<int32_t>((*words)[i]);
    return k;
}

int32_t TEA::byteToInt(std::span<const uint8_t> content, size_t offset) {
    return static_cast<int32_t>(LoadBE(content.data() + offset));
}

void TEA::intToByte(std::span<uint8_t> bys, size_t offset, int32_t content) {
    StoreBE(bys.data() + offset, static_cast<uint32_t>(content));
}

int16_t TEA::byteToShort(std::span<const uint8_t> content, size_t offset) {
    // The cast restores the sign: bytes FF FE make 0xFFFE, which is returned as -2.
    return static_cast<int16_t>((uint16_t(content[offset]) << 8) | content[offset + 1]);
}

void TEA::shortToByte(std::span<uint8_t> bys, size_t offset, int16_t content) {
    bys[offset] = uint8_t(uint16_t(content) >> 8);
    bys[offset + 1] = uint8_t(content);
}

void TEA::encrypt(std::span<uint8_t> content, size_t offset, const Key& key) {
    CheckBlocks("encrypt", content.size(), offset);
    // Unsigned words make the additions wrap modulo 2^32, where signed overflow would be
    // undefined.
    const uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3];
    for (size_t at = offset; at < content.size(); at += 8) {
        uint8_t* b = content.data() + at;
        uint32_t y = LoadBE(b), z = LoadBE(b + 4), sum = 0;
        for (int i = 0; i < TIMES; ++i) {
            sum += kDelta;
            y += ((z << 4) + k0) ^ (z + sum) ^ (Sar5(z) + k1);
            // z is changed with the y just computed, so decrypt has to undo z before y.
            z += ((y << 4) + k2) ^ (y + sum) ^ (Sar5(y) + k3);
        }
        StoreBE(b, y);
        StoreBE(b + 4, z);
    }
}

void TEA::decrypt(std::span<uint8_t> encryptContent, size_t offset, const Key& key) {
    CheckBlocks("decrypt", encryptContent.size(), offset);
    const uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3];
    for (size_t at = offset; at < encryptContent.size(); at += 8) {
        uint8_t* b = encryptContent.data() + at;
        // Starts at the sum encrypt ends with and steps back to 0, undoing the rounds from last to
        // first.
        uint32_t y = LoadBE(b), z = LoadBE(b + 4), sum = kDelta * uint32_t(TIMES);
        for (int i = 0; i < TIMES; ++i) {
            z -= ((y << 4) + k2) ^ (y + sum) ^ (Sar5(y) + k3);
            y -= ((z << 4) + k0) ^ (z + sum) ^ (Sar5(z) + k1);
            sum -= kDelta;
        }
        StoreBE(b, y);
        StoreBE(b + 4, z);
    }
}

std::vector<uint8_t> TEA::encrypt2(std::span<const uint8_t> content, const Key& key) {
    // The 4-byte prefix carries the length as a signed 32-bit value.
    if (content.size() > size_t(INT32_MAX) - 7) {
        throw CipherError("TEA.Encode: message of " + std::to_string(content.size()) + " bytes is too long");
    }
    // Rounds up to whole blocks: 5 bytes give 8 and a result of 12, while 8 bytes stay 8. An empty
    // message gives just the four zero bytes of its length.
    const size_t padded = (content.size() + 7) / 8 * 8;
    std::vector<uint8_t> out(padded + 4, 0);
    std::copy(content.begin(), content.end(), out.begin() + 4);
    // Starts behind the prefix, so the length stays readable before decryption.
    encrypt(out, 4, key);
    StoreBE(out.data(), static_cast<uint32_t>(content.size()));
    return out;
}

std::vector<uint8_t> TEA::decrypt2(std::vector<uint8_t> encryptContent, int len, size_t offset, const Key& key) {
    if (len < 0) throw CipherError("TEA.Decode: negative length " + std::to_string(len));
    // A length beyond the data is zero-filled; the bound keeps a hostile length word from making a
    // multi-gigabyte allocation (no frame of the connection is larger).
    if (static_cast<size_t>(len) > encryptContent.size() && static_cast<size_t>(len) > TEA::kMaxDecodedLength) {
        throw CipherError("TEA.Decode: length " + std::to_string(len) + " exceeds the data (" +
                          std::to_string(encryptContent.size()) + " bytes) and the limit of " +
                          std::to_string(TEA::kMaxDecodedLength) + " bytes");
    }
    // Decrypts before resizing, since the cipher needs whole blocks and len need not be a multiple
    // of 8. With 8 bytes and a len of 5, all 8 are decrypted and the last 3 dropped. len counts
    // from the start of the array, including bytes before offset.
    decrypt(encryptContent, offset, key);
    if (static_cast<size_t>(len) != encryptContent.size()) encryptContent.resize(static_cast<size_t>(len), 0);
    return encryptContent;
}

std::vector<uint8_t> TEA::Encode(std::span<const uint8_t> message) const { return encrypt2(message, key()); }

std::vector<uint8_t> TEA::Decode(std::vector<uint8_t> data, int len) const {
    return decrypt2(std::move(data), len, 0, key());
}

}  // namespace GameLogic
