#pragma once
// The game-server message cipher: TEA in ECB over 8-byte blocks, 32 rounds, words big-endian.
// Unlike textbook TEA the right shift by 5 is arithmetic (the sign bit is copied in): the server
// shifts the same way, and a block whose words have the top bit set encrypts differently from the
// textbook cipher.
//
// The key is the build setting "TeaKey" (settings/build_settings.json), shared with the game server.
// Stateless apart from the key, so one instance may be used from several threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace GameLogic {

class TEA {
public:
    using Key = std::array<int32_t, 4>;
    static constexpr int TIMES = 32;
    // Decode zero-fills a length beyond its data up to this many bytes (the largest frame).
    static constexpr size_t kMaxDecodedLength = 16 * 1024 * 1024;

    // Uses KEY() at every call, so an instance made before the settings are loaded still works.
    TEA() = default;
    explicit TEA(const Key& key) : key_(key) {}

    // The build setting "TeaKey" as four signed words; CipherError when the settings have none.
    static Key KEY();

    // 4-byte big-endian plaintext length, then the ciphertext of the zero-padded plaintext.
    std::vector<uint8_t> Encode(std::span<const uint8_t> message) const;
    // `data` (whole blocks, no length prefix) decrypted in place and cut or zero-extended to `len`.
    std::vector<uint8_t> Decode(std::vector<uint8_t> data, int len) const;

    // Big-endian reads and writes at an offset (the caller keeps within the array).
    static int32_t byteToInt(std::span<const uint8_t> content, size_t offset);
    static void intToByte(std::span<uint8_t> bys, size_t offset, int32_t content);
    static int16_t byteToShort(std::span<const uint8_t> content, size_t offset);
    static void shortToByte(std::span<uint8_t> bys, size_t offset, int16_t content);

    // In place from `offset` to the end, which must be a whole number of blocks (else CipherError).
    static void encrypt(std::span<uint8_t> content, size_t offset, const Key& key);
    static void decrypt(std::span<uint8_t> encryptContent, size_t offset, const Key& key);
    static std::vector<uint8_t> encrypt2(std::span<const uint8_t> content, const Key& key);
    static std::vector<uint8_t> decrypt2(std::vector<uint8_t> encryptContent, int len, size_t offset,
                                         const Key& key);

private:
    Key key() const { return key_ ? *key_ : KEY(); }
    std::optional<Key> key_;
};

}  // namespace GameLogic
