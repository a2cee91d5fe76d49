#pragma once
// The script container: LuaJIT bytecode, optionally raw-Deflate compressed, encrypted with ChaCha20
// (20 rounds, 32-bit block counter from 0, 64-bit nonce) behind a 20-byte header:
//
//   0  4  magic "KVBL"
//   4  1  version (1 or 2, read the same way)
//   5  1  algorithm: 1 = ChaCha20, 2 = raw Deflate then ChaCha20
//   6  2  reserved
//   8  4  plain length (little-endian, read as signed, > 0)
//  12  8  nonce (little-endian)
//  20  .. payload
//
// The reader (TryDecrypt) goes through OpenSSL's ChaCha20 and zlib; the packer writes the same
// container with EncodeContainer. Our own ChaCha20 core stays beside it: it is what the packer can
// rely on without a cipher context, and the tests hold the two against each other.
//
// The key is the build's "LuaMasterKey" (build_settings.json), never a literal here: MasterKey()
// answers the one BuildSettings::Current() holds.
//
// Thread rule: every operation is callable from any thread (the key is set once at start-up).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace GameLogic {

class LuaByteCrypto {
public:
    using Key = std::array<std::uint32_t, 8>;
    using State = std::array<std::uint32_t, 16>;
    using Block = std::array<std::uint8_t, 64>;

    static constexpr std::int32_t HeaderSize = 20;
    static constexpr std::uint8_t CurrentVersion = 2;
    static constexpr std::uint8_t AlgoChaCha20 = 1;
    static constexpr std::uint8_t AlgoDeflateChaCha20 = 2;
    static constexpr std::array<std::uint8_t, 4> Magic{0x4B, 0x56, 0x42, 0x4C};  // "KVBL"

    // The build's key; none when the settings in force carry no "LuaMasterKey".
    static std::optional<Key> MasterKey();

    // True with `plain` = the LuaJIT bytecode when `data` is a valid container; false with `plain`
    // empty otherwise. Bytes that are no container are refused silently; every refusal of a
    // container is logged once at error level. Never throws.
    static bool TryDecrypt(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain);

    // More than 3 bytes, beginning with Magic.
    static bool HasMagic(std::span<const std::uint8_t> data);
    // At least HeaderSize bytes, Magic, version byte 2.
    static bool IsEncoded(std::span<const std::uint8_t> data);
    // True (and `plain` = `result`) when `result` begins with the LuaJIT signature 0x1B 'L' 'J';
    // else false, `plain` empty and the mismatch logged.
    static bool AcceptLuaBytecode(std::vector<std::uint8_t>&& result, std::vector<std::uint8_t>& plain);
    // Raw Deflate (no zlib or gzip wrapper) inflated into exactly `expectedLength` bytes; none (and
    // one error line) when the stream is shorter, longer or corrupt, or `expectedLength` is <= 0.
    static std::optional<std::vector<std::uint8_t>> DeflateDecompress(std::span<const std::uint8_t> comp,
                                                                      std::int64_t expectedLength);

    // XORs `count` bytes of `src` (from `srcOffset`) with the key stream of (`key`, `nonce`) into
    // `dst` (from `dstOffset`); `src` and `dst` may be the same bytes. False, nothing written, when
    // a range lies outside its span. Encryption and decryption are the same operation.
    static bool ChaCha20Xor(std::span<const std::uint8_t> src, std::size_t srcOffset, std::size_t count,
                            std::uint64_t nonce, std::span<std::uint8_t> dst, std::size_t dstOffset, const Key& key);
    // The same with MasterKey(); false when there is none.
    static bool ChaCha20Xor(std::span<const std::uint8_t> src, std::size_t srcOffset, std::size_t count,
                            std::uint64_t nonce, std::span<std::uint8_t> dst, std::size_t dstOffset);
    // One 64-byte key-stream block of `state` (x is the work array).
    static void ChaChaBlock(const State& state, State& x, Block& outBlock);
    static void QuarterRound(State& x, int a, int b, int c, int d);
    static constexpr std::uint32_t RotateLeft(std::uint32_t v, int n) {
        n &= 31;
        return n == 0 ? v : (v << n) | (v >> (32 - n));
    }

    // The packer's nonce: 64-bit FNV-1a over the seed's UTF-8 bytes, then the length (as unsigned
    // 32-bit, zero-extended); 0x9E3779B97F4A7C15 in place of 0.
    static std::uint64_t DeriveNonce(std::string_view seed, std::uint32_t length);

    // Little-endian fields. Reads outside `data` answer 0; writes outside it return false and
    // write nothing. The 64-bit forms are two 32-bit halves, low half first.
    static std::uint32_t ReadUInt32LE(std::span<const std::uint8_t> data, std::size_t offset);
    static std::uint64_t ReadUInt64LE(std::span<const std::uint8_t> data, std::size_t offset);
    static bool WriteUInt32LE(std::span<std::uint8_t> data, std::size_t offset, std::uint32_t value);
    static bool WriteUInt64LE(std::span<std::uint8_t> data, std::size_t offset, std::uint64_t value);

    // The container holding `bytecode` (the packer's side): header with CurrentVersion, then the
    // payload as `algorithm` asks. None when `bytecode` is empty or above the signed 32-bit
    // length, the algorithm is unknown or compression fails.
    static std::optional<std::vector<std::uint8_t>> EncodeContainer(std::span<const std::uint8_t> bytecode,
                                                                    std::uint64_t nonce, std::uint8_t algorithm,
                                                                    const Key& key);
    // The same with MasterKey(); none when there is none.
    static std::optional<std::vector<std::uint8_t>> EncodeContainer(std::span<const std::uint8_t> bytecode,
                                                                    std::uint64_t nonce, std::uint8_t algorithm);

    // TryDecrypt with an explicit key (tests, tools that check another build's containers).
    static bool TryDecrypt(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain, const Key& key);
};

}  // namespace GameLogic
