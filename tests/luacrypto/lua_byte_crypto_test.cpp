// The script container: round trips on real LuaJIT bytecode, every refusal with its log line, the
// ChaCha20 core against OpenSSL and RFC 8439, the nonce rule and the key from the build settings.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "lua/lua_byte_crypto.h"
#include "lua_bytecode.h"
#include "support/log_capture.h"
#include "engine/io/file_io.h"
#include "support/temp_dir.h"

namespace {

using GameLogic::BuildSettings;
using GameLogic::LuaByteCrypto;
using Bytes = std::vector<uint8_t>;

// Drives LuaByteCrypto from both ends: containers made by EncodeContainer or assembled by hand go
// through TryDecrypt, and the cipher, little-endian and inflate helpers are also checked alone.
// Hand-made input takes the path RawDeflate, Container, TryDecrypt, which lets a test declare
// lengths and versions that do not fit the payload. The fixture's tests share the process-wide
// BuildSettings::Current().LuaMasterKey, replaced in SetUp and put back in TearDown, and a
// LogCapture whose error lines are compared. Tests outside the fixture pass keys explicitly or
// load their own settings, so they do not depend on that shared key.
constexpr const char* kTestKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// The test key's bytes in reverse order. It parses as a valid key, so a container made with it
// fails on its decrypted content and not on the key's format.
constexpr const char* kOtherKeyHex = "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100";

const std::string kDecompressFailed =
    "。资源可能损坏或密钥/版本不匹配";  // tail of the "Lua 解压失败" line
// One line covers two causes, a wrong key and a right key over something that is not bytecode,
// because the check looks at the decrypted bytes.
const std::string kNotBytecode =
    "[LuaByteCrypto] 解密结果不是 LuaJIT 字节码：密钥或资源版本不匹配，请重新打 AB 并重新发布资源线";

// Builds the summary line that follows the more specific Deflate line in the refusal cases.
// `payload` is the compressed size without the 20 header bytes.
std::string DecompressFailed(long long expected, long long payload) {
    return "[LuaByteCrypto] Lua 解压失败: 期望 " + std::to_string(expected) + " 字节, 压缩体 " +
           std::to_string(payload) + " 字节" + kDecompressFailed;
}

// Dereferences the parse result unchecked, so `hex` must be a valid key of 64 hex digits.
LuaByteCrypto::Key KeyOf(const char* hex) { return *BuildSettings::ParseLuaMasterKey(hex); }

// Raw Deflate of `data`, for streams the packer would never write.
Bytes RawDeflate(const Bytes& data) {
    // Zeroing the struct leaves the allocator callbacks null, which tells zlib to use its own.
    z_stream zs{};
    // The negative window size, -15, selects raw Deflate with a 32 KiB window and no zlib header
    // or checksum. With +15 the reader would meet a wrapper it does not accept.
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after the init so that it accounts for these settings. A buffer of
    // that size lets the single Z_FINISH call below write the whole stream.
    Bytes out(deflateBound(&zs, data.size()));
    // zlib declares the input pointer non-const by default but does not write through it while
    // deflating.
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A container written by hand: header fields as given, `payload` encrypted with `key`.
Bytes Container(uint8_t version, uint8_t algorithm, uint32_t plainLength, uint64_t nonce, const Bytes& payload,
                const LuaByteCrypto::Key& key) {
    // The layout is magic at 0..3, version at 4, algorithm at 5, plain length at 8..11, nonce at
    // 12..19 and payload from 20. Bytes 6 and 7 are not written and stay zero from the vector's
    // initialization.
    Bytes out(20 + payload.size());
    out[0] = 'K', out[1] = 'V', out[2] = 'B', out[3] = 'L';
    out[4] = version;
    out[5] = algorithm;
    // The length is stored as given and not compared with `payload`; the refusal cases rely on
    // this to declare one byte too many or too few.
    LuaByteCrypto::WriteUInt32LE(out, 8, plainLength);
    LuaByteCrypto::WriteUInt64LE(out, 12, nonce);
    // For algorithm 2 the caller must deflate first, since this step encrypts `payload` exactly as
    // it is.
    LuaByteCrypto::ChaCha20Xor(payload, 0, payload.size(), nonce, out, 20, key);
    return out;
}

// Fixture for tests that use the key from the build settings. It swaps that global key for the
// test key, compiles a small script once per test and captures the log.
class LuaByteCryptoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved as an optional, so TearDown also restores the state in which no key was set.
        saved_ = BuildSettings::Current().LuaMasterKey;
        BuildSettings::Current().LuaMasterKey = KeyOf(kTestKeyHex);
        // The script adds t[3] = 9 and t[10] = 100, so a correct run answers "sum=109".
        bytecode_ = luacryptotest::CompileLua("local t = {} for i = 1, 10 do t[#t + 1] = i * i end "
                                              "return 'sum=' .. (t[3] + t[10])");
        // CompileLua answers an empty vector when compiling fails, and this stops the test there.
        // gtest still runs TearDown after a fatal failure in SetUp, so the saved key is restored.
        ASSERT_GT(bytecode_.size(), 20u);
    }
    void TearDown() override { BuildSettings::Current().LuaMasterKey = saved_; }

    std::vector<std::string> Errors() const { return log_.texts(engine::LogType::Error); }

    Bytes bytecode_;
    testsupport::LogCapture log_;
    std::optional<LuaByteCrypto::Key> saved_;
};

TEST_F(LuaByteCryptoTest, BothAlgorithmsRoundTripRealBytecodeThatStillRuns) {
    const std::string big = luacryptotest::LargeScript(64 * 1024);
    const Bytes large = luacryptotest::CompileLua(big);
    ASSERT_FALSE(large.empty());
    for (uint8_t algorithm : {LuaByteCrypto::AlgoChaCha20, LuaByteCrypto::AlgoDeflateChaCha20}) {
        // The cast gives both list elements one type: &bytecode_ is a Bytes* here while &large is
        // a const Bytes*, and a braced list in a range-for must deduce a single type.
        for (const Bytes* code : {static_cast<const Bytes*>(&bytecode_), &large}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << int(algorithm) << ", " << code->size() << " bytes");
            // The nonce follows from the name and the plain length alone, so encoding the same
            // input again gives the same nonce.
            const uint64_t nonce = LuaByteCrypto::DeriveNonce("Logic%Game%64", static_cast<uint32_t>(code->size()));
            auto container = LuaByteCrypto::EncodeContainer(*code, nonce, algorithm);
            ASSERT_TRUE(container);
            EXPECT_TRUE(LuaByteCrypto::IsEncoded(*container));
            EXPECT_EQ((*container)[5], algorithm);
            EXPECT_EQ(LuaByteCrypto::ReadUInt32LE(*container, 8), code->size());
            EXPECT_EQ(LuaByteCrypto::ReadUInt64LE(*container, 12), nonce);
            // Encrypted: the payload does not show the bytecode.
            EXPECT_NE((*container)[20], 0x1B);
            // The size check is limited to the large script, whose many similar functions compress
            // well. The small one may gain little.
            if (algorithm == LuaByteCrypto::AlgoDeflateChaCha20 && code == &large) {
                EXPECT_LT(container->size(), code->size() / 2) << "compressed";
            }
            // Starts with two stray bytes to show that TryDecrypt replaces the output instead of
            // appending to it.
            Bytes plain{9, 9};
            ASSERT_TRUE(LuaByteCrypto::TryDecrypt(*container, plain));
            EXPECT_EQ(plain, *code);
        }
    }
    // Runs the untouched bytecode first, so that a failure of the decrypted copy below points at
    // the container and not at the script.
    EXPECT_EQ(luacryptotest::RunBytecode(bytecode_), "sum=109");
    Bytes plain;
    ASSERT_TRUE(LuaByteCrypto::TryDecrypt(*LuaByteCrypto::EncodeContainer(bytecode_, 7, 2), plain));
    EXPECT_EQ(luacryptotest::RunBytecode(plain), "sum=109");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(LuaByteCryptoTest, VersionOneIsReadLikeVersionTwo) {
    // Built by hand because a version 1 header is needed, while EncodeContainer's output carries
    // the version that IsEncoded recognizes.
    const Bytes one = Container(1, 1, static_cast<uint32_t>(bytecode_.size()), 42, bytecode_, KeyOf(kTestKeyHex));
    const Bytes deflated = RawDeflate(bytecode_);
    const Bytes two = Container(1, 2, static_cast<uint32_t>(bytecode_.size()), 43, deflated, KeyOf(kTestKeyHex));
    Bytes plain;
    EXPECT_TRUE(LuaByteCrypto::TryDecrypt(one, plain));
    EXPECT_EQ(plain, bytecode_);
    EXPECT_TRUE(LuaByteCrypto::TryDecrypt(two, plain));
    EXPECT_EQ(plain, bytecode_);
    // A false answer from IsEncoded therefore does not mean that TryDecrypt will refuse the data:
    // both containers above were just decoded.
    EXPECT_FALSE(LuaByteCrypto::IsEncoded(one)) << "IsEncoded names version 2 only";
    EXPECT_TRUE(Errors().empty());
}

// Every refusal: false, `plain` emptied, and exactly the log lines the container earns.
TEST_F(LuaByteCryptoTest, RefusalsLogExactlyTheirLines) {
    const auto key = KeyOf(kTestKeyHex);
    const auto n = static_cast<uint32_t>(bytecode_.size());
    const Bytes deflated = RawDeflate(bytecode_);
    const auto d = static_cast<long long>(deflated.size());
    Bytes valid = *LuaByteCrypto::EncodeContainer(bytecode_, 5, 2);
    // A header with nothing behind it. TryDecrypt refuses it silently, although IsEncoded accepts
    // a bare 20-byte header.
    Bytes header20(valid.begin(), valid.begin() + 20);
    Bytes v3 = valid;
    // Version and algorithm are changed one at a time in an otherwise valid container, so each
    // copy can fail for one reason.
    v3[4] = 3;
    Bytes algo3 = valid;
    algo3[5] = 3;
    Bytes source = {'r', 'e', 't', 'u', 'r', 'n', ' ', '1'};
    // Deflate data that is not a stream: a block type 3 (reserved) in the first byte.
    Bytes corrupt = {0x07, 0x00, 0x00, 0x00};

    // `errors` lists the expected lines in the order they are logged; an empty list means that the
    // refusal must be silent.
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::string> errors;  // exact lines, or a prefix ending in "*"
    };
    // Data that does not look like a container is refused without a line; forty 'K' bytes, for
    // example, match the first magic byte and fail on the second. The declared length is read as a
    // signed 32-bit number, so 0x80000000 is reported as -2147483648. Inflate failures log two
    // lines, the detail and then the summary: with n bytes of bytecode and n - 1 declared, data is
    // left over, and with n + 1 declared, the output ends one byte short.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"exactly a header", header20, {}},
        {"no magic", Bytes(40, 0x4B), {}},
        {"plain source", Bytes{'p', 'r', 'i', 'n', 't', '(', '1', ')', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                               ' ', ' ', ' ', ' ', ' '},
         {}},
        {"version 3", v3,
         {"[LuaByteCrypto] Lua 加密版本不支持: 文件 v3, 客户端支持 v1 与 v2。请重新走一次「打 AB → 发布到资源线」"}},
        {"negative length", Container(2, 2, 0x80000000u, 1, deflated, key),
         {"[LuaByteCrypto] Lua 密文头部长度非法: -2147483648"}},
        {"zero length", Container(2, 1, 0, 1, bytecode_, key), {"[LuaByteCrypto] Lua 密文头部长度非法: 0"}},
        {"v1 length one larger than the payload", Container(2, 1, n + 1, 1, bytecode_, key),
         {"[LuaByteCrypto] v1 密文长度异常: 头声明 " + std::to_string(n + 1) + ", 实际 " + std::to_string(n)}},
        {"unknown algorithm", algo3, {"[LuaByteCrypto] 未知的 Lua 加密算法编号: 3"}},
        {"inflates to one byte more than declared", Container(2, 2, n - 1, 1, deflated, key),
         {"[LuaByteCrypto] Deflate 解压后仍有残留数据: 头声明长度 " + std::to_string(n - 1) + " 偏小",
          DecompressFailed(n - 1, d)}},
        {"inflates to one byte less than declared", Container(2, 2, n + 1, 1, deflated, key),
         {"[LuaByteCrypto] Deflate 解压长度不足: 期望 " + std::to_string(n + 1) + ", 实际 " + std::to_string(n),
          DecompressFailed(n + 1, d)}},
        // The largest length a header can declare, over a few bytes: refused without reserving 2 GiB.
        {"declared length far beyond the stream", Container(2, 2, 0x7FFFFFFF, 1, deflated, key),
         {"[LuaByteCrypto] Deflate 解压长度不足: 期望 2147483647, 实际 " + std::to_string(n),
          DecompressFailed(0x7FFFFFFF, d)}},
        {"stream cut short", Container(2, 2, n, 1, Bytes(deflated.begin(), deflated.begin() + d / 2), key),
         {"[LuaByteCrypto] Deflate 解压长度不足: 期望 " + std::to_string(n) + ", 实际 *", DecompressFailed(n, d / 2)}},
        {"corrupt stream", Container(2, 2, 100, 1, corrupt, key),
         {"[LuaByteCrypto] Deflate 解压异常: invalid block type", DecompressFailed(100, 4)}},
        {"another key, algorithm 1", Container(2, 1, n, 1, bytecode_, KeyOf(kOtherKeyHex)), {kNotBytecode}},
        {"another key, algorithm 2", Container(2, 2, n, 1, deflated, KeyOf(kOtherKeyHex)),
         {"[LuaByteCrypto] Deflate 解压*", DecompressFailed(n, d)}},
        {"the right key over source text", Container(2, 1, 8, 1, source, key), {kNotBytecode}},
        {"a deflated signature of two bytes", Container(2, 2, 2, 1, RawDeflate({0x1B, 0x4C}), key), {kNotBytecode}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, because the number of captured lines is compared exactly.
        log_.Clear();
        // Starts non-empty so that the check for an emptied output can fail.
        Bytes plain{1, 2, 3};
        EXPECT_FALSE(LuaByteCrypto::TryDecrypt(c.data, plain));
        EXPECT_TRUE(plain.empty());
        const auto errors = Errors();
        // The loop below indexes c.errors by the size of `errors`, so the counts must match before
        // it runs. The conditional keeps front() from being called on an empty list.
        ASSERT_EQ(errors.size(), c.errors.size()) << (errors.empty() ? "" : errors.front());
        for (size_t i = 0; i < errors.size(); ++i) {
            // A trailing "*" compares only the text before it. It serves lines whose end depends
            // on how far inflate got or on which error the garbled data happened to trigger.
            if (c.errors[i].ends_with("*"))
                EXPECT_TRUE(errors[i].starts_with(c.errors[i].substr(0, c.errors[i].size() - 1))) << errors[i];
            else
                EXPECT_EQ(errors[i], c.errors[i]);
        }
        EXPECT_TRUE(log_.texts(engine::LogType::Warning).empty());
    }
}

TEST_F(LuaByteCryptoTest, WithoutAKeyContainersAreRefusedAndSaySo) {
    // Encoded while the key is still set, since EncodeContainer needs it as well.
    const Bytes container = *LuaByteCrypto::EncodeContainer(bytecode_, 5, 1);
    // Clears the global key for the rest of this test; TearDown puts back the value from before
    // SetUp.
    BuildSettings::Current().LuaMasterKey.reset();
    Bytes plain;
    EXPECT_FALSE(LuaByteCrypto::TryDecrypt(container, plain));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("\"LuaMasterKey\""), std::string::npos) << Errors()[0];
    // Encoding without a key is refused too. It comes after the line count above, so anything it
    // logs does not disturb that check.
    EXPECT_FALSE(LuaByteCrypto::EncodeContainer(bytecode_, 5, 1));
    // The explicit-key form still works.
    EXPECT_TRUE(LuaByteCrypto::TryDecrypt(container, plain, KeyOf(kTestKeyHex)));
    EXPECT_EQ(plain, bytecode_);
}

TEST_F(LuaByteCryptoTest, EncodeRefusesWhatNoReaderAccepts) {
    // An empty script would produce a declared length of 0, which TryDecrypt rejects. The next two
    // calls try the numbers on either side of the valid algorithms 1 and 2.
    EXPECT_FALSE(LuaByteCrypto::EncodeContainer(Bytes{}, 1, 2));
    EXPECT_FALSE(LuaByteCrypto::EncodeContainer(bytecode_, 1, 0));
    EXPECT_FALSE(LuaByteCrypto::EncodeContainer(bytecode_, 1, 3));
}

// A 100-byte container of algorithm 1: payload bytes 0..63 use block counter 0, 64..79 counter 1.
TEST_F(LuaByteCryptoTest, TheSecondBlockOfAHundredByteContainerUsesCounterOne) {
    // 80 bytes are one full 64-byte block and 16 bytes of a second, enough to show whether the
    // counter advances.
    Bytes plain80(80);
    // The pattern wraps at 256, for example 253 at index 36 and then 4 at index 37, so
    // neighbouring bytes differ and a shifted key stream shows up.
    for (size_t i = 0; i < plain80.size(); ++i) plain80[i] = static_cast<uint8_t>(i * 7 + 1);
    // The LuaJIT signature is needed because TryDecrypt at the end of the test rejects plain data
    // that does not start like bytecode.
    plain80[0] = 0x1B, plain80[1] = 0x4C, plain80[2] = 0x4A;
    const uint64_t nonce = 0x0123456789ABCDEFull;
    const Bytes container = *LuaByteCrypto::EncodeContainer(plain80, nonce, 1);
    ASSERT_EQ(container.size(), 100u);

    const auto key = KeyOf(kTestKeyHex);
    // The ChaCha state is laid out by hand: constants in words 0..3, key in 4..11, block counter
    // in 12 and the nonce from 13 on. The expected key stream is thus independent of how
    // EncodeContainer fills its state.
    LuaByteCrypto::State state{0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
    for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
    // The low half of the 64-bit nonce goes first: 0x0123456789ABCDEF becomes 0x89ABCDEF in word
    // 13 and 0x01234567 in word 14. Word 15 stays zero.
    state[13] = 0x89ABCDEF, state[14] = 0x01234567;
    LuaByteCrypto::State x{};
    LuaByteCrypto::Block block0{}, block1{};
    state[12] = 0;
    LuaByteCrypto::ChaChaBlock(state, x, block0);
    // Only the counter changes between the two blocks, so ChaChaBlock must leave `state` as it was
    // and must not depend on what the first call left in `x`.
    state[12] = 1;
    LuaByteCrypto::ChaChaBlock(state, x, block1);
    for (size_t i = 0; i < 80; ++i) {
        // Payload byte 70, for example, takes its key stream byte from block1[6].
        const uint8_t ks = i < 64 ? block0[i] : block1[i - 64];
        ASSERT_EQ(container[20 + i], plain80[i] ^ ks) << "byte " << i;
    }
    Bytes plain;
    ASSERT_TRUE(LuaByteCrypto::TryDecrypt(container, plain));
    EXPECT_EQ(plain, plain80);
}

// RFC 8439: the quarter-round vector (2.1.1) and the block function vector (2.3.2).
TEST(ChaChaCore, MatchesTheRfc8439TestVectors) {
    LuaByteCrypto::State q{};
    q[0] = 0x11111111, q[1] = 0x01020304, q[2] = 0x9b8d6f43, q[3] = 0x01234567;
    // The quarter round works in place on the four words named by the indices, so the results are
    // read back from the same array.
    LuaByteCrypto::QuarterRound(q, 0, 1, 2, 3);
    EXPECT_EQ(q[0], 0xea2a92f4u);
    EXPECT_EQ(q[1], 0xcb1cf8ceu);
    EXPECT_EQ(q[2], 0x4581472eu);
    EXPECT_EQ(q[3], 0x5881c4bbu);

    LuaByteCrypto::State state{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    const auto key = KeyOf(kTestKeyHex);
    for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
    EXPECT_EQ(state[4], 0x03020100u) << "key bytes are read little-endian";
    // Here the counter starts at 1 and the nonce fills words 13 to 15 directly. The nonce bytes 00
    // 00 00 09 read little-endian give 0x09000000.
    state[12] = 0x00000001, state[13] = 0x09000000, state[14] = 0x4a000000, state[15] = 0x00000000;
    LuaByteCrypto::State x{};
    LuaByteCrypto::Block out{};
    LuaByteCrypto::ChaChaBlock(state, x, out);
    const uint8_t expected[64] = {
        0x10, 0xf1, 0xe7, 0xe4, 0xd1, 0x3b, 0x59, 0x15, 0x50, 0x0f, 0xdd, 0x1f, 0xa3, 0x20, 0x71, 0xc4,
        0xc7, 0xd1, 0xf4, 0xc7, 0x33, 0xc0, 0x68, 0x03, 0x04, 0x22, 0xaa, 0x9a, 0xc3, 0xd4, 0x6c, 0x4e,
        0xd2, 0x82, 0x64, 0x46, 0x07, 0x9f, 0xaa, 0x09, 0x14, 0xc2, 0xd7, 0x05, 0xd9, 0x8b, 0x02, 0xa2,
        0xb5, 0x12, 0x9c, 0xd1, 0xde, 0x16, 0x4e, 0xb9, 0xcb, 0xd0, 0x83, 0xe8, 0xa2, 0x50, 0x3c, 0x4e};
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bytes(std::begin(expected), std::end(expected)));

    // The top bit must wrap round to bit 0, which turns 0x80000001 into 3. Counts 0 and 32 are
    // checked below because a plain shift of a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(LuaByteCrypto::RotateLeft(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(LuaByteCrypto::RotateLeft(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(LuaByteCrypto::RotateLeft(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(LuaByteCrypto::RotateLeft(0x12345678u, 8), 0x34567812u);
}

// Our key stream equals OpenSSL's IETF ChaCha20 with counter 0 and nonce (8 bytes LE, 4 zero bytes),
// across block boundaries and at offsets.
TEST(ChaChaCore, AgreesWithOpenSslAtEveryLengthAndOffset) {
    const auto key = KeyOf(kOtherKeyHex);
    uint8_t keyBytes[32];
    // OpenSSL takes the key as bytes, while Key holds words read little-endian. Writing them back
    // little-endian restores the order of the hex text.
    for (int i = 0; i < 8; ++i) LuaByteCrypto::WriteUInt32LE(keyBytes, 4 * i, key[i]);
    // The fixed seed makes a failing length reproducible.
    std::mt19937_64 rng(2024);
    // The lengths sit on and around the 64-byte block edges; 4097 is 64 full blocks and one byte.
    for (size_t len : {0u, 1u, 63u, 64u, 65u, 100u, 127u, 128u, 1000u, 4097u}) {
        SCOPED_TRACE(len);
        const uint64_t nonce = rng();
        // Source and target use different offsets, 3 and 5, so confusing one with the other
        // changes the result.
        Bytes src(len + 3);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        Bytes ours(len + 5, 0xAA);
        ASSERT_TRUE(LuaByteCrypto::ChaCha20Xor(src, 3, len, nonce, ours, 5, key));
        EXPECT_EQ(Bytes(ours.begin(), ours.begin() + 5), Bytes(5, 0xAA)) << "nothing before dstOffset";

        uint8_t iv[16] = {};
        // OpenSSL's 16-byte iv holds a 4-byte counter followed by 12 nonce bytes. Writing at
        // offset 4 keeps the counter at 0 and the last four bytes zero.
        LuaByteCrypto::WriteUInt64LE(iv, 4, nonce);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, keyBytes, iv), 1);
        // The spare byte keeps the buffer non-empty at length 0; the resize below cuts it to what
        // was written.
        Bytes theirs(len + 1);
        int outLen = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &outLen, src.data() + 3, static_cast<int>(len)), 1);
        EVP_CIPHER_CTX_free(ctx);
        theirs.resize(static_cast<size_t>(outLen));
        EXPECT_EQ(Bytes(ours.begin() + 5, ours.end()), theirs);

        // The same operation decrypts, in place.
        ASSERT_TRUE(LuaByteCrypto::ChaCha20Xor(ours, 5, len, nonce, ours, 5, key));
        EXPECT_EQ(Bytes(ours.begin() + 5, ours.end()), Bytes(src.begin() + 3, src.end()));
    }
    // Ten bytes: 5 + 6 = 11 runs one past the end, first for the source and then for the target.
    // An offset of 11 is refused even for length 0, whereas an offset equal to the size passed in
    // the loop above.
    Bytes small(10);
    EXPECT_FALSE(LuaByteCrypto::ChaCha20Xor(small, 5, 6, 1, small, 0, key)) << "source range past the end";
    EXPECT_FALSE(LuaByteCrypto::ChaCha20Xor(small, 0, 6, 1, small, 5, key)) << "target range past the end";
    EXPECT_FALSE(LuaByteCrypto::ChaCha20Xor(small, 11, 0, 1, small, 0, key)) << "offset past the end";
}

TEST(ContainerPrimitives, NonceRuleAndLittleEndianFields) {
    // The FNV prime times the offset basis: no seed byte, a zero length, and no substitution.
    EXPECT_EQ(LuaByteCrypto::DeriveNonce("", 0), 0xAF63BD4C8601B7DFull);
    // The product wraps modulo 2^64, which is well defined for unsigned types.
    EXPECT_EQ(LuaByteCrypto::DeriveNonce("", 0), 0xCBF29CE484222325ull * 1099511628211ull);
    // Fixed values pin the rule: a change to the hashing would give existing names and lengths
    // other nonces.
    EXPECT_EQ(LuaByteCrypto::DeriveNonce("Logic%Game%64", 1234), 0x01055C733610CB0Bull);
    EXPECT_EQ(LuaByteCrypto::DeriveNonce("a", 0), 0x089BE207B544F1E4ull);
    EXPECT_NE(LuaByteCrypto::DeriveNonce("a", 1), LuaByteCrypto::DeriveNonce("a", 0));

    Bytes buf(12, 0);
    // Eight bytes at offset 2 fill 2..9, so the two zero bytes at either end show a write that
    // strays.
    ASSERT_TRUE(LuaByteCrypto::WriteUInt64LE(buf, 2, 0x1122334455667788ull));
    EXPECT_EQ(buf, (Bytes{0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0}));
    EXPECT_EQ(LuaByteCrypto::ReadUInt32LE(buf, 2), 0x55667788u);
    EXPECT_EQ(LuaByteCrypto::ReadUInt32LE(buf, 6), 0x11223344u);
    EXPECT_EQ(LuaByteCrypto::ReadUInt64LE(buf, 2), 0x1122334455667788ull);
    // Offset 8 is the last that fits four bytes into twelve; offset 9 is refused below.
    ASSERT_TRUE(LuaByteCrypto::WriteUInt32LE(buf, 8, 0xA1B2C3D4u));
    EXPECT_EQ(buf[8], 0xD4);
    EXPECT_EQ(buf[11], 0xA1);
    // Out of range: reads answer 0, writes change nothing.
    EXPECT_EQ(LuaByteCrypto::ReadUInt32LE(buf, 9), 0u);
    EXPECT_EQ(LuaByteCrypto::ReadUInt64LE(buf, 5), 0u);
    // Adding 4 to SIZE_MAX wraps to 3, so a bounds check that sums offset and size would let this
    // read through.
    EXPECT_EQ(LuaByteCrypto::ReadUInt32LE(buf, SIZE_MAX), 0u);
    const Bytes before = buf;
    EXPECT_FALSE(LuaByteCrypto::WriteUInt32LE(buf, 9, 1));
    EXPECT_FALSE(LuaByteCrypto::WriteUInt64LE(buf, 5, 1));
    // The same wrap for writes: SIZE_MAX - 2 + 8 comes out as 5, which looks in range for a
    // 12-byte buffer.
    EXPECT_FALSE(LuaByteCrypto::WriteUInt64LE(buf, SIZE_MAX - 2, 1));
    EXPECT_EQ(buf, before);

    EXPECT_FALSE(LuaByteCrypto::HasMagic(Bytes{'K', 'V', 'B'}));
    EXPECT_TRUE(LuaByteCrypto::HasMagic(Bytes{'K', 'V', 'B', 'L'}));
    EXPECT_FALSE(LuaByteCrypto::HasMagic(Bytes{'K', 'V', 'B', 'X', 0}));
    // Algorithm and length stay zero, yet IsEncoded answers true: it judges size, magic and
    // version, not whether the container can be decoded. The next check drops one byte and is
    // refused.
    Bytes header(20, 0);
    header[0] = 'K', header[1] = 'V', header[2] = 'B', header[3] = 'L', header[4] = 2;
    EXPECT_TRUE(LuaByteCrypto::IsEncoded(header));
    EXPECT_FALSE(LuaByteCrypto::IsEncoded(Bytes(header.begin(), header.end() - 1)));
    header[4] = 1;
    EXPECT_FALSE(LuaByteCrypto::IsEncoded(header));
}

TEST(ContainerPrimitives, DeflateDecompressAnswersExactLengthsOnly) {
    // This test has no fixture, so it captures the log itself.
    testsupport::LogCapture log;
    const Bytes data(5000, 'x');
    const Bytes comp = RawDeflate(data);
    EXPECT_EQ(LuaByteCrypto::DeflateDecompress(comp, 5000), data);
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress(comp, 0));
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress(comp, -1));
    EXPECT_TRUE(log.texts(engine::LogType::Error).empty()) << "a length of 0 or less is refused without a line";
    // One byte too few leaves output pending, one too many ends short, and empty input counts as a
    // short result of 0 bytes. Each logs one line.
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress(comp, 4999));
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress(comp, 5001));
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress({}, 10));
    const auto errors = log.texts(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "[LuaByteCrypto] Deflate 解压后仍有残留数据: 头声明长度 4999 偏小");
    EXPECT_EQ(errors[1], "[LuaByteCrypto] Deflate 解压长度不足: 期望 5001, 实际 5000");
    EXPECT_EQ(errors[2], "[LuaByteCrypto] Deflate 解压长度不足: 期望 10, 实际 0");
    // A zlib-wrapped stream is not raw Deflate.
    Bytes wrapped(compressBound(data.size()));
    // In and out parameter: it passes the buffer's capacity and comes back with the compressed
    // size.
    uLongf wrappedLen = wrapped.size();
    compress(wrapped.data(), &wrappedLen, data.data(), data.size());
    wrapped.resize(wrappedLen);
    log.Clear();
    EXPECT_FALSE(LuaByteCrypto::DeflateDecompress(wrapped, 5000));
    ASSERT_EQ(log.texts(engine::LogType::Error).size(), 1u);
    // The part after the prefix is the decoder's own message, so it is left open.
    EXPECT_TRUE(log.texts(engine::LogType::Error)[0].starts_with("[LuaByteCrypto] Deflate 解压异常: "));
}

TEST(ScriptKeySetting, ParsesSixtyFourHexDigitsAsTheKeyBytesInOrder) {
    const auto key = BuildSettings::ParseLuaMasterKey(kTestKeyHex);
    ASSERT_TRUE(key);
    // The digits 00 01 02 03 form the first word with its lowest byte first, 0x03020100.
    EXPECT_EQ((*key)[0], 0x03020100u);
    EXPECT_EQ((*key)[7], 0x1F1E1D1Cu);
    EXPECT_EQ(BuildSettings::ParseLuaMasterKey("00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397"), key);
    // The second to fourth entries have the wrong length: 2, 63 and 65 digits. The last two have
    // 64 characters and fail only because of a 'g' and a leading space, so spaces are not trimmed.
    for (const char* bad : {"", "00", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1",
                            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f0",
                            "g00102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                            " 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1"}) {
        EXPECT_FALSE(BuildSettings::ParseLuaMasterKey(bad)) << bad;
    }
}

TEST(ScriptKeySetting, ASettingsFileWithABadKeyIsRefusedNamingTheKeyButNotItsValue) {
    testsupport::TempDir dir;
    // 64 characters of which only the last is not a hex digit. It contains "abcd", the text that
    // the check for an echoed value searches for.
    const std::string secretish = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeZ";
    struct Case {
        const char* name;
        std::string json;
        bool loads;
        bool hasKey;
    };
    // An absent key is no load error: the file loads and MissingShellKeys reports the gap. A key
    // that is present but malformed fails the whole load.
    const Case cases[] = {
        {"good", std::string(R"({"AppKey": "k", "LuaMasterKey": ")") + kTestKeyHex + "\"}", true, true},
        {"missing", R"({"AppKey": "k"})", true, false},
        {"not hex", R"({"LuaMasterKey": ")" + secretish + "\"}", false, false},
        {"short", R"({"LuaMasterKey": "abcd"})", false, false},
        {"a number", R"({"LuaMasterKey": 12})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(std::string(c.name) + ".json", c.json);
        BuildSettings s;
        std::string error;
        EXPECT_EQ(BuildSettings::Load(path, s, error), c.loads) << error;
        EXPECT_EQ(s.LuaMasterKey.has_value(), c.hasKey);
        if (c.loads) {
            const auto missing = s.MissingShellKeys();
            // Both sides must agree: the name is missing from the list exactly when a key was
            // read.
            EXPECT_EQ(std::find(missing.begin(), missing.end(), "LuaMasterKey") == missing.end(), c.hasKey);
        } else {
            EXPECT_NE(error.find("\"LuaMasterKey\" must be 64 hex digits"), std::string::npos) << error;
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_EQ(error.find("abcd"), std::string::npos) << "the value is not echoed: " << error;
        }
    }
    // The settings file the build ships carries a usable key.
    BuildSettings shipped;
    std::string error;
    ASSERT_TRUE(BuildSettings::Load(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json", shipped, error))
        << error;
    EXPECT_TRUE(shipped.LuaMasterKey);
    EXPECT_TRUE(shipped.MissingShellKeys().empty());
}


// The fuzz target's seeds stay what their names say (written with the target's key, the test key):
// valid containers decode, "clear_" ones decode once their payload is encrypted, "broken_" ones fail.
TEST(FuzzSeeds, DecodeAsTheirNamesSay) {
    const std::filesystem::path dir = std::filesystem::path(KVB_TEST_SOURCE_DIR) / "fuzz/corpus/lua_container";
    const auto key = KeyOf(kTestKeyHex);
    // Counted so that an empty or one-sided seed directory cannot pass unnoticed.
    int valid = 0, broken = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(engine::io::ReadFileBytes(entry.path().string(), bytes, error)) << error;
        // A "clear_" seed keeps its payload readable, so it is encrypted in place with the nonce
        // from its own header. Such a seed needs at least 20 bytes, since the subtraction is
        // unsigned.
        if (name.starts_with("clear_")) {
            ASSERT_TRUE(LuaByteCrypto::ChaCha20Xor(bytes, 20, bytes.size() - 20, LuaByteCrypto::ReadUInt64LE(bytes, 12),
                                                   bytes, 20, key));
        }
        Bytes plain;
        const bool ok = LuaByteCrypto::TryDecrypt(bytes, plain, key);
        // A seed without the "broken_" prefix must decode, which includes the "clear_" ones after
        // the step above.
        EXPECT_EQ(ok, !name.starts_with("broken_"));
        (ok ? valid : broken)++;
    }
    EXPECT_GT(valid, 0);
    EXPECT_GT(broken, 0);
}

}  // namespace
