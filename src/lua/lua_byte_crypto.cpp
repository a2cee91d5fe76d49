/*
 * Unpacks and packs the encrypted script container, so that callers hand over stored bytes and get
 * LuaJIT bytecode back, or the reverse. Decoding runs from the TryDecrypt overloads through
 * Guarded to TryDecryptWith, which checks the header, decrypts the payload, inflates it if the
 * algorithm byte says so and accepts the result by its signature. Encoding does the same steps
 * backwards: compress first, then encrypt, because cipher output hardly compresses. The two
 * directions use different ChaCha20 implementations, so the key, nonce and counter layout has to
 * stay equal in both. No state is kept between calls; the key is passed in or read from the build
 * settings.
 */
#include "lua/lua_byte_crypto.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <string>

#include "base/build_settings.h"
#include "base/log/base_logger.h"

namespace GameLogic {

namespace {

using GameCore::BaseLogger;

constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};  // "expand 32-byte k"
constexpr std::uint8_t kLuaJitSignature[3] = {0x1B, 0x4C, 0x4A};
// The largest expansion raw Deflate can encode is 1032:1; a declared length beyond what the stream
// could ever yield must not become an allocation of that size (the header is outside input).
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// zlib counts in uInt and OpenSSL in int: large buffers go through in pieces of this size.
constexpr std::size_t kChunk = 1u << 30;

// Lets unique_ptr release the OpenSSL context on each way out of OpenSslChaCha20.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// IETF ChaCha20 as OpenSSL takes it: a 16-byte IV of the 32-bit block counter (0) and the 96-bit
// nonce, which is our 64-bit nonce followed by four zero bytes; the key is the eight words
// written little-endian. This is exactly the state our own block function builds.
bool OpenSslChaCha20(std::span<const std::uint8_t> in, std::uint8_t* out, const LuaByteCrypto::Key& key,
                     std::uint64_t nonce) {
    std::uint8_t keyBytes[32];
    // The words are written out byte by byte, so the key OpenSSL sees doesn't depend on the byte
    // order of the machine.
    for (int i = 0; i < 8; ++i) LuaByteCrypto::WriteUInt32LE(keyBytes, static_cast<std::size_t>(4 * i), key[i]);
    std::uint8_t iv[16] = {};
    // Bytes 0 to 3 stay zero as the starting block counter, the nonce fills 4 to 11, and 12 to 15
    // stay zero.
    LuaByteCrypto::WriteUInt64LE(iv, 4, nonce);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, keyBytes, iv) == 1;
    // The context carries the block counter and any partly used block from one update to the next,
    // so splitting the input doesn't change the output. Empty input skips the loop and succeeds if
    // the set-up did.
    for (std::size_t done = 0; ok && done < in.size();) {
        const std::size_t n = std::min(kChunk, in.size() - done);
        int written = 0;
        // A stream cipher gives one byte out for each byte in, so a different count is treated as
        // failure, and no final call is needed to flush a block.
        ok = EVP_EncryptUpdate(ctx.get(), out + done, &written, in.data() + done, static_cast<int>(n)) == 1 &&
             written == static_cast<int>(n);
        done += n;
    }
    // Wipes the local key copy on success and failure alike; a plain memset before the return
    // could be optimised away.
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    return ok;
}

// Checks run from cheap to costly, and nothing is allocated for the payload until the header has
// passed. The key is looked at after the header, so a damaged header is reported as such even in a
// build without a key. A buffer of exactly 20 bytes has no payload and is turned away along with
// buffers that lack the magic.
bool TryDecryptWith(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain,
                    const std::optional<LuaByteCrypto::Key>& key) {
    plain.clear();
    if (data.size() <= static_cast<std::size_t>(LuaByteCrypto::HeaderSize) || !LuaByteCrypto::HasMagic(data))
        return false;
    const std::uint8_t version = data[4];
    if (version != 1 && version != 2) {
        BaseLogger::LogErrorFormat(
            "[LuaByteCrypto] Lua 加密版本不支持: 文件 v{0}, 客户端支持 v1 与 v{1}。请重新走一次「打 AB → 发布到资源线」",
            {static_cast<int>(version), static_cast<int>(LuaByteCrypto::CurrentVersion)});
        return false;
    }
    // The cast makes lengths from 0x80000000 up negative, so the test below refuses them together
    // with zero: 0xFFFFFFFF reads as -1.
    const auto plainLength = static_cast<std::int32_t>(LuaByteCrypto::ReadUInt32LE(data, 8));
    if (plainLength <= 0) {
        BaseLogger::LogErrorFormat("[LuaByteCrypto] Lua 密文头部长度非法: {0}", {plainLength});
        return false;
    }
    const std::uint64_t nonce = LuaByteCrypto::ReadUInt64LE(data, 12);
    const std::span<const std::uint8_t> payload = data.subspan(static_cast<std::size_t>(LuaByteCrypto::HeaderSize));
    const auto payloadLength = static_cast<long long>(payload.size());
    const std::uint8_t algorithm = data[5];
    if (algorithm != LuaByteCrypto::AlgoChaCha20 && algorithm != LuaByteCrypto::AlgoDeflateChaCha20) {
        BaseLogger::LogErrorFormat("[LuaByteCrypto] 未知的 Lua 加密算法编号: {0}", {static_cast<int>(algorithm)});
        return false;
    }
    // Encryption keeps the length, so without compression the two must match: a 120-byte container
    // has to declare 100. For compressed payloads the declared length is enforced later, by
    // DeflateDecompress.
    if (algorithm == LuaByteCrypto::AlgoChaCha20 && plainLength != payloadLength) {
        BaseLogger::LogErrorFormat("[LuaByteCrypto] v1 密文长度异常: 头声明 {0}, 实际 {1}", {plainLength, payloadLength});
        return false;
    }
    if (!key) {
        BaseLogger::LogError("[LuaByteCrypto] 构建设置里没有 \"LuaMasterKey\"，无法解密 Lua 字节码");
        return false;
    }
    // Decrypts into a separate buffer because the input is read-only and may be needed again by
    // the caller if decoding fails.
    std::vector<std::uint8_t> decrypted(payload.size());
    if (!OpenSslChaCha20(payload, decrypted.data(), *key, nonce)) {
        BaseLogger::LogError("[LuaByteCrypto] OpenSSL ChaCha20 解密失败");
        return false;
    }
    // ChaCha20 carries no integrity check and turns a wrong key into noise without an error; the
    // signature test at the end is what notices it.
    if (algorithm == LuaByteCrypto::AlgoChaCha20) return LuaByteCrypto::AcceptLuaBytecode(std::move(decrypted), plain);

    // Under a wrong key the noise usually fails here already, which is why the message below
    // mentions the key as well as damaged data.
    auto inflated = LuaByteCrypto::DeflateDecompress(decrypted, plainLength);
    if (inflated) return LuaByteCrypto::AcceptLuaBytecode(std::move(*inflated), plain);
    BaseLogger::LogErrorFormat(
        "[LuaByteCrypto] Lua 解压失败: 期望 {0} 字节, 压缩体 {1} 字节。资源可能损坏或密钥/版本不匹配",
        {plainLength, payloadLength});
    return false;
}

// Both public overloads come through here, which keeps exceptions from reaching the script loader.
// An empty key is passed on rather than refused here, so the header checks still get their turn.
bool Guarded(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain,
             const std::optional<LuaByteCrypto::Key>& key) {
    try {
        return TryDecryptWith(data, plain, key);
    } catch (const std::exception& e) {
        // Only an allocation can fail here; the script then falls back to its stored bytes.
        plain.clear();
        BaseLogger::LogError(std::string("[LuaByteCrypto] Lua 解密异常: ") + e.what());
        return false;
    }
}

}  // namespace

// Returns a copy of the key taken from the settings at the time of the call.
std::optional<LuaByteCrypto::Key> LuaByteCrypto::MasterKey() { return BuildSettings::Current().LuaMasterKey; }

bool LuaByteCrypto::TryDecrypt(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain) {
    return Guarded(data, plain, MasterKey());
}

bool LuaByteCrypto::TryDecrypt(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& plain, const Key& key) {
    return Guarded(data, plain, key);
}

bool LuaByteCrypto::HasMagic(std::span<const std::uint8_t> data) {
    // The size test comes first because std::equal reads four bytes of data without knowing where
    // it ends.
    return data.size() > 3 && std::equal(Magic.begin(), Magic.end(), data.begin());
}

bool LuaByteCrypto::IsEncoded(std::span<const std::uint8_t> data) {
    // Narrower than what TryDecrypt reads: a version 1 container answers false here although it
    // can be decoded. A bare 20-byte header answers true although there is nothing in it to
    // decode.
    return data.size() >= static_cast<std::size_t>(HeaderSize) && HasMagic(data) && data[4] == CurrentVersion;
}

// Looks at the first three bytes only and takes over the buffer without copying when they match.
// On a mismatch the buffer stays with the caller.
bool LuaByteCrypto::AcceptLuaBytecode(std::vector<std::uint8_t>&& result, std::vector<std::uint8_t>& plain) {
    if (result.size() > 2 && std::equal(std::begin(kLuaJitSignature), std::end(kLuaJitSignature), result.begin())) {
        plain = std::move(result);
        return true;
    }
    plain.clear();
    BaseLogger::LogError("[LuaByteCrypto] 解密结果不是 LuaJIT 字节码：密钥或资源版本不匹配，请重新打 AB 并重新发布资源线");
    return false;
}

std::optional<std::vector<std::uint8_t>> LuaByteCrypto::DeflateDecompress(std::span<const std::uint8_t> comp,
                                                                          std::int64_t expectedLength) {
    if (expectedLength <= 0) return std::nullopt;
    const auto expected = static_cast<std::uint64_t>(expectedLength);
    // The division tests for overflow before multiplying. A 10-byte stream gives 10 * 1032 + 1024
    // = 11344, so a header claiming 2 GB allocates 11344 bytes and then fails the length check,
    // since outDone can't reach expected.
    const std::uint64_t reachable = comp.size() > (UINT64_MAX - 1024) / kMaxDeflateRatio
                                        ? UINT64_MAX
                                        : comp.size() * kMaxDeflateRatio + 1024;
    // Allocated before inflateInit2, so a failed allocation leaves no zlib state behind to
    // release.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(expected, reachable)));

    z_stream zs{};
    // Negative window bits select raw Deflate without a header or checksum; 15 is the largest
    // window, so it can read streams made with any smaller one.
    if (inflateInit2(&zs, -15) != Z_OK) {
        BaseLogger::LogError(std::string("[LuaByteCrypto] Deflate 解压异常: ") + (zs.msg ? zs.msg : "inflateInit2"));
        return std::nullopt;
    }
    std::size_t inDone = 0, outDone = 0;
    int ret = Z_OK;
    // Feeds input and output in pieces zlib can count; stops when the output is full, the stream
    // ends, the input runs out, or the stream is corrupt.
    while (outDone < out.size()) {
        // Refills only when zlib has used up the last piece, since replacing next_in earlier would
        // drop unread bytes. inDone counts bytes handed over, not bytes consumed.
        if (zs.avail_in == 0 && inDone < comp.size()) {
            const std::size_t n = std::min(kChunk, comp.size() - inDone);
            zs.next_in = const_cast<Bytef*>(comp.data() + inDone);
            zs.avail_in = static_cast<uInt>(n);
            inDone += n;
        }
        const std::size_t room = std::min(kChunk, out.size() - outDone);
        zs.next_out = out.data() + outDone;
        zs.avail_out = static_cast<uInt>(room);
        ret = inflate(&zs, Z_NO_FLUSH);
        // avail_out now holds the unused space: with room 100 and 30 left, 70 bytes were produced.
        outDone += room - zs.avail_out;
        if (ret == Z_OK) continue;
        // No progress: more input to give, else the stream was cut short.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && inDone < comp.size()) continue;
        break;
    }
    // The message is copied before inflateEnd tears the stream down. Each failing exit after a
    // successful inflateInit2 has to call inflateEnd once, either here or by itself.
    auto failure = [&](int code) {
        const std::string why = zs.msg ? zs.msg : zError(code);
        inflateEnd(&zs);
        BaseLogger::LogError("[LuaByteCrypto] Deflate 解压异常: " + why);
        return std::nullopt;
    };
    // Z_BUF_ERROR is left out on purpose: it means the input ran out, and the length test below
    // reports that with both numbers.
    if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) return failure(ret);
    if (outDone < expected) {
        inflateEnd(&zs);
        BaseLogger::LogErrorFormat("[LuaByteCrypto] Deflate 解压长度不足: 期望 {0}, 实际 {1}",
                                   {static_cast<long long>(expected), static_cast<long long>(outDone)});
        return std::nullopt;
    }
    // Z_STREAM_END with a full buffer is an exact fit and needs no probe. Otherwise the output
    // filled before zlib reached the end marker, so the stream may have just that marker left or
    // more data.
    if (ret != Z_STREAM_END) {
        // Full: one more byte from the stream means the header declared too little.
        std::uint8_t extra = 0;
        for (;;) {
            if (zs.avail_in == 0 && inDone < comp.size()) {
                const std::size_t n = std::min(kChunk, comp.size() - inDone);
                zs.next_in = const_cast<Bytef*>(comp.data() + inDone);
                zs.avail_in = static_cast<uInt>(n);
                inDone += n;
            }
            // A one-byte window is reset on each turn; if zlib fills it, the stream is longer than
            // declared.
            zs.next_out = &extra;
            zs.avail_out = 1;
            ret = inflate(&zs, Z_NO_FLUSH);
            if (zs.avail_out == 0) {
                inflateEnd(&zs);
                BaseLogger::LogErrorFormat("[LuaByteCrypto] Deflate 解压后仍有残留数据: 头声明长度 {0} 偏小",
                                           {static_cast<long long>(expected)});
                return std::nullopt;
            }
            if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
                return failure(ret);
            if (ret == Z_OK) continue;  // read a block header, no byte yet
            if (ret == Z_BUF_ERROR && zs.avail_in == 0 && inDone < comp.size()) continue;
            break;  // ended, or nothing more to read: nothing extra came
        }
    }
    inflateEnd(&zs);
    return out;
}

// Works in place when both ranges start at the same byte, because each byte is read before it is
// overwritten; EncodeContainer relies on this.
bool LuaByteCrypto::ChaCha20Xor(std::span<const std::uint8_t> src, std::size_t srcOffset, std::size_t count,
                                std::uint64_t nonce, std::span<std::uint8_t> dst, std::size_t dstOffset,
                                const Key& key) {
    // Each offset is tested before it is subtracted, so the unsigned differences can't wrap, as
    // offset + count could with huge values.
    if (srcOffset > src.size() || count > src.size() - srcOffset || dstOffset > dst.size() ||
        count > dst.size() - dstOffset)
        return false;
    State state{};
    for (int i = 0; i < 4; ++i) state[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
    // Words 13 and 14 hold the low and high halves of the nonce and word 15 stays zero, the same
    // layout OpenSslChaCha20 puts into its IV.
    state[13] = static_cast<std::uint32_t>(nonce);
    state[14] = static_cast<std::uint32_t>(nonce >> 32);
    state[15] = 0;
    State x{};
    Block block{};
    std::uint32_t counter = 0;
    // Each turn makes one key-stream block and uses as much of it as is needed: 150 bytes take
    // blocks 0, 1 and 2 with 64, 64 and 22 bytes.
    for (std::size_t done = 0; done < count; ++counter) {
        state[12] = counter;
        ChaChaBlock(state, x, block);
        const std::size_t n = std::min<std::size_t>(64, count - done);
        const std::uint8_t* in = src.data() + srcOffset + done;
        std::uint8_t* out = dst.data() + dstOffset + done;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ block[i]);
        done += n;
    }
    return true;
}

bool LuaByteCrypto::ChaCha20Xor(std::span<const std::uint8_t> src, std::size_t srcOffset, std::size_t count,
                                std::uint64_t nonce, std::span<std::uint8_t> dst, std::size_t dstOffset) {
    const auto key = MasterKey();
    return key && ChaCha20Xor(src, srcOffset, count, nonce, dst, dstOffset, *key);
}

// Ten passes of four column rounds and four diagonal rounds make the 20 rounds of ChaCha20. The
// starting state must remain unchanged in its own array, because it is added back at the end;
// without that addition the rounds could be run backwards to recover the key.
void LuaByteCrypto::ChaChaBlock(const State& state, State& x, Block& outBlock) {
    x = state;
    for (int round = 0; round < 10; ++round) {
        QuarterRound(x, 0, 4, 8, 12);
        QuarterRound(x, 1, 5, 9, 13);
        QuarterRound(x, 2, 6, 10, 14);
        QuarterRound(x, 3, 7, 11, 15);
        QuarterRound(x, 0, 5, 10, 15);
        QuarterRound(x, 1, 6, 11, 12);
        QuarterRound(x, 2, 7, 8, 13);
        QuarterRound(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) WriteUInt32LE(outBlock, static_cast<std::size_t>(4 * i), x[i] + state[i]);
}

// The four lines depend on each other's results, so neither their order nor the rotation counts
// can change without breaking every existing container.
void LuaByteCrypto::QuarterRound(State& x, int a, int b, int c, int d) {
    x[a] += x[b]; x[d] ^= x[a]; x[d] = RotateLeft(x[d], 16);
    x[c] += x[d]; x[b] ^= x[c]; x[b] = RotateLeft(x[b], 12);
    x[a] += x[b]; x[d] ^= x[a]; x[d] = RotateLeft(x[d], 8);
    x[c] += x[d]; x[b] ^= x[c]; x[b] = RotateLeft(x[b], 7);
}

// Deterministic, so packing the same seed and length again gives the same nonce. The length goes
// in as one 32-bit value in a single step, not byte by byte as the seed does.
std::uint64_t LuaByteCrypto::DeriveNonce(std::string_view seed, std::uint32_t length) {
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : seed) h = (h ^ c) * kPrime;
    h = (h ^ static_cast<std::uint64_t>(length)) * kPrime;
    return h == 0 ? 0x9E3779B97F4A7C15ull : h;
}

std::uint32_t LuaByteCrypto::ReadUInt32LE(std::span<const std::uint8_t> data, std::size_t offset) {
    // Testing the offset first keeps the subtraction from wrapping. With 10 bytes and offset 8
    // only 2 remain, so the answer is 0, which a caller can't tell from a stored zero.
    if (offset > data.size() || data.size() - offset < 4) return 0;
    const std::uint8_t* p = data.data() + offset;
    // Widening before the shift matters: a byte of 0x80 or more, promoted to signed int, would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t LuaByteCrypto::ReadUInt64LE(std::span<const std::uint8_t> data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 8) return 0;
    return static_cast<std::uint64_t>(ReadUInt32LE(data, offset)) |
           (static_cast<std::uint64_t>(ReadUInt32LE(data, offset + 4)) << 32);
}

bool LuaByteCrypto::WriteUInt32LE(std::span<std::uint8_t> data, std::size_t offset, std::uint32_t value) {
    if (offset > data.size() || data.size() - offset < 4) return false;
    for (int i = 0; i < 4; ++i) data[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

bool LuaByteCrypto::WriteUInt64LE(std::span<std::uint8_t> data, std::size_t offset, std::uint64_t value) {
    // Checks all eight bytes up front, so the low half isn't written when the high half wouldn't
    // fit.
    if (offset > data.size() || data.size() - offset < 8) return false;
    WriteUInt32LE(data, offset, static_cast<std::uint32_t>(value));
    WriteUInt32LE(data, offset + 4, static_cast<std::uint32_t>(value >> 32));
    return true;
}

std::optional<std::vector<std::uint8_t>> LuaByteCrypto::EncodeContainer(std::span<const std::uint8_t> bytecode,
                                                                        std::uint64_t nonce, std::uint8_t algorithm,
                                                                        const Key& key) {
    // The reader takes the length as a positive signed 32-bit number, so anything larger could be
    // packed but not read back. The bytecode signature isn't checked here, yet TryDecrypt refuses
    // a container whose content lacks it.
    if (bytecode.empty() || bytecode.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    if (algorithm != AlgoChaCha20 && algorithm != AlgoDeflateChaCha20) return std::nullopt;
    // The vector starts zeroed, which also sets the two reserved bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(HeaderSize));
    std::copy(Magic.begin(), Magic.end(), out.begin());
    out[4] = CurrentVersion;
    out[5] = algorithm;
    WriteUInt32LE(out, 8, static_cast<std::uint32_t>(bytecode.size()));
    WriteUInt64LE(out, 12, nonce);

    if (algorithm == AlgoChaCha20) {
        // Only makes room; the cipher step below fills it straight from bytecode.
        out.resize(out.size() + bytecode.size());
    } else {
        z_stream zs{};
        // Uses the same -15 as the reader's inflateInit2; a zlib or gzip wrapper would make
        // decoding fail.
        if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
        // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream and
        // no output loop is needed.
        out.resize(out.size() + deflateBound(&zs, static_cast<uLong>(bytecode.size())));
        zs.next_in = const_cast<Bytef*>(bytecode.data());
        zs.avail_in = static_cast<uInt>(bytecode.size());
        zs.next_out = out.data() + HeaderSize;
        zs.avail_out = static_cast<uInt>(out.size() - static_cast<std::size_t>(HeaderSize));
        const int ret = deflate(&zs, Z_FINISH);
        const std::size_t produced = static_cast<std::size_t>(zs.total_out);
        deflateEnd(&zs);
        if (ret != Z_STREAM_END) return std::nullopt;
        // Cuts off the unused part of the bound, so the payload ends where the Deflate stream
        // ends.
        out.resize(static_cast<std::size_t>(HeaderSize) + produced);
    }
    const std::size_t payload = out.size() - static_cast<std::size_t>(HeaderSize);
    // Compressed data already sits behind the header and is encrypted in place. The span is taken
    // after the last resize, which could have moved the buffer. The header itself stays readable.
    const std::span<const std::uint8_t> src =
        algorithm == AlgoChaCha20 ? bytecode : std::span<const std::uint8_t>(out).subspan(HeaderSize);
    if (!ChaCha20Xor(src, 0, payload, nonce, out, static_cast<std::size_t>(HeaderSize), key)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> LuaByteCrypto::EncodeContainer(std::span<const std::uint8_t> bytecode,
                                                                        std::uint64_t nonce, std::uint8_t algorithm) {
    const auto key = MasterKey();
    if (!key) return std::nullopt;
    return EncodeContainer(bytecode, nonce, algorithm, *key);
}

}  // namespace GameLogic
