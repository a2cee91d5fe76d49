/*
 * Checks the ciphers by known answers and by round trips, since a mistake made alike in both
 * directions would pass a round trip. TEA and XXTEA take their key from the global BuildSettings,
 * so the fixture loads these from a file before each of its tests and puts the old ones back
 * afterwards. Encryptor and Crypto are given their key through Init instead. Crypto compresses
 * first and then encrypts, and the last test feeds it ciphertext made by an Encryptor with the
 * same key to reach its decompression errors.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/build_settings.h"
#include "net/crypto/crypto.h"
#include "net/crypto/encryptor.h"
#include "net/crypto/tea.h"
#include "net/crypto/xxtea.h"
#include "support/temp_dir.h"

namespace {

using namespace GameLogic;
using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "012C" gives 01 2C. Writing the condition as i + 1 < size drops an
// odd last digit and also ends at once for empty text, where size() - 1 would wrap around.
Bytes Hex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The C++ standard fixes the output of mt19937 for a given seed, so a failing input is the same on
// each run and platform.
Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// The ciphers read their key from the build settings the shell ships.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Load, which writes into the same global object.
        saved_ = BuildSettings::Current();
        std::string error;
        // A fatal failure here skips the test body but not TearDown, which can still restore
        // because saved_ is already filled.
        ASSERT_TRUE(BuildSettings::Load(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json",
                                        BuildSettings::Current(), error))
            << error;
    }
    void TearDown() override { BuildSettings::Current() = saved_; }
    BuildSettings saved_;
};

TEST_F(CipherTest, ShippedSettingsCarryTheServerKey) {
    const TEA::Key k = TEA::KEY();
    // TEA holds the key as signed words and XXTEA as unsigned ones. The casts let the same bits be
    // compared with literals above 0x7FFFFFFF.
    EXPECT_EQ(static_cast<uint32_t>(k[0]), 0x1B2C3D4Eu);
    EXPECT_EQ(static_cast<uint32_t>(k[1]), 0x5A6F7081u);
    EXPECT_EQ(static_cast<uint32_t>(k[2]), 0x92A3B4C5u);
    EXPECT_EQ(static_cast<uint32_t>(k[3]), 0xD6E7F809u);
    EXPECT_LT(k[2], 0);  // the upper two words are negative as signed words
    EXPECT_EQ(XXTEA::Key(), (XXTEA::KeyWords{0x1B2C3D4E, 0x5A6F7081, 0x92A3B4C5, 0xD6E7F809}));
}

TEST_F(CipherTest, MissingOrMalformedKeySettingIsAnError) {
    // Empties the optional in the global settings. TearDown restores it, so later tests find their
    // key again.
    BuildSettings::Current().TeaKey.reset();
    EXPECT_THROW(TEA().Encode(Bytes{1}), CipherError);
    EXPECT_THROW(XXTEA().Encode(Bytes{1}), CipherError);

    testsupport::TempDir dir;
    // In order: too few words, a word of nine digits, text that is not hexadecimal, numbers in
    // place of strings, and one long string in place of the array.
    const char* bad[] = {
        R"({"TeaKey": ["1B2C3D4E", "5A6F7081", "92A3B4C5"]})",
        R"({"TeaKey": ["1B2C3D4E", "5A6F7081", "92A3B4C5", "D6E7F8091"]})",
        R"({"TeaKey": ["1B2C3D4E", "5A6F7081", "92A3B4C5", "xyz"]})",
        R"({"TeaKey": [1, 2, 3, 4]})",
        R"({"TeaKey": "1B2C3D4E5A6F708192A3B4C5D6E7F809"})",
    };
    for (const char* text : bad) {
        dir.Write("s.json", text);
        BuildSettings out;
        std::string error;
        EXPECT_FALSE(BuildSettings::Load((dir.path() / "s.json").string(), out, error)) << text;
        EXPECT_NE(error.find("\"TeaKey\""), std::string::npos) << error;
    }
    // Words may be shorter than eight digits, may start with 0x or 0X and may mix letter case, so
    // "0XaBcD" is read as 0xABCD.
    dir.Write("s.json", R"({"TeaKey": ["1", "0XaBcD", "0x0", "ffffffff"]})");
    BuildSettings out;
    std::string error;
    // Has to be an ASSERT, because the next line dereferences the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(BuildSettings::Load((dir.path() / "s.json").string(), out, error)) << error;
    EXPECT_EQ(*out.TeaKey, (std::array<uint32_t, 4>{1, 0xABCD, 0, 0xFFFFFFFF}));
}

TEST_F(CipherTest, TeaBlockKnownAnswersUseTheArithmeticShift) {
    // Expected blocks from an independent implementation; the "logical" column is what textbook TEA
    // (logical shift) gives for the same block, which must not come out.
    struct Case {
        const char* plain;
        const char* cipher;
        const char* logical;
    };
    const Case cases[] = {
        {"0000000000000000", "F4AC7452B6FEE5C5", "1F97136A89F957F3"},
        {"80000000FFFFFFFF", "EE95C175E1AF943C", "5A0E86936E1CC157"},  // top bits set
        {"0102030405060708", "A30CDC6992347623", "8B7BB85C9A29F04E"},
    };
    const TEA::Key key = TEA::KEY();
    for (const Case& c : cases) {
        Bytes b = Hex(c.plain);
        // Works in place from the offset to the end, so the same buffer then goes through decrypt
        // and must return to the plain text.
        TEA::encrypt(b, 0, key);
        EXPECT_EQ(b, Hex(c.cipher)) << c.plain;
        // Decrypting would restore the plain text under either kind of shift if both directions
        // used the same one. Only this comparison and the one above tell them apart.
        EXPECT_NE(b, Hex(c.logical)) << c.plain;
        TEA::decrypt(b, 0, key);
        EXPECT_EQ(b, Hex(c.plain)) << c.plain;
    }
    // Blocks are independent (ECB) and processing starts at the offset.
    Bytes two = Hex("AABBCCDD" "0000000000000000" "80000000FFFFFFFF");
    // The four bytes before the offset stay as they are, and the remaining sixteen are two blocks
    // that match their rows in the table.
    TEA::encrypt(two, 4, key);
    EXPECT_EQ(two, Hex("AABBCCDD" "F4AC7452B6FEE5C5" "EE95C175E1AF943C"));
}

TEST_F(CipherTest, TeaFramingSizesAndLengthPrefix) {
    struct Case {
        size_t in, out;
        const char* prefix;
    };
    // The output is the input rounded up to whole blocks of 8 plus the 4-byte prefix: 9 becomes 16
    // + 4 = 20, and 300 becomes 304 + 4 = 308 with the prefix 0x12C. A full block gets no extra
    // padding, and an empty message is the prefix alone.
    const Case cases[] = {{0, 4, "00000000"}, {1, 12, "00000001"}, {5, 12, "00000005"}, {8, 12, "00000008"},
                          {9, 20, "00000009"}, {16, 20, "00000010"}, {300, 308, "0000012C"}};
    const TEA tea;
    for (const Case& c : cases) {
        const Bytes m = Random(c.in, unsigned(c.in));
        const Bytes enc = tea.Encode(m);
        ASSERT_EQ(enc.size(), c.out) << c.in;
        EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 4), Hex(c.prefix)) << c.in;
        const Bytes body(enc.begin() + 4, enc.end());
        // Decode takes the body without its prefix and trusts the length passed in, so a caller
        // has to split off the first four bytes itself.
        EXPECT_EQ(tea.Decode(body, int(m.size())), m) << c.in;
    }
    // The padding is zeros encrypted: a 5-byte message decrypts to it plus three zero bytes.
    const Bytes enc = tea.Encode(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(tea.Decode(Bytes(enc.begin() + 4, enc.end()), 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST_F(CipherTest, TeaDecodeLengthRules) {
    const TEA tea;
    const Bytes enc = tea.Encode(Bytes{9, 9, 9});
    // Three bytes are padded to one block, so the body is 8 bytes long and the lengths below are
    // to be read against that.
    const Bytes body(enc.begin() + 4, enc.end());
    EXPECT_EQ(tea.Decode(body, 12), (Bytes{9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // len > data: zero-extended
    EXPECT_EQ(tea.Decode(body, 1), (Bytes{9}));
    EXPECT_EQ(tea.Decode(body, 0), Bytes{});
    EXPECT_EQ(tea.Decode(Bytes{}, 0), Bytes{});
    EXPECT_THROW(tea.Decode(body, -1), CipherError);
    EXPECT_THROW(tea.Decode(Bytes(7), 7), CipherError);          // not whole blocks
    EXPECT_THROW(tea.Decode(body, 0x7FFFFFFF), CipherError);     // no 2 GiB zero fill
    // The limit itself is still accepted; the check refuses only what lies above it.
    EXPECT_EQ(tea.Decode(body, int(TEA::kMaxDecodedLength)).size(), TEA::kMaxDecodedLength);
    // Twelve bytes are one and a half blocks, and the offset 13 lies behind the end. Both calls
    // have to be refused.
    Bytes odd(12);
    EXPECT_THROW(TEA::encrypt(odd, 0, TEA::KEY()), CipherError);
    EXPECT_THROW(TEA::encrypt(odd, 13, TEA::KEY()), CipherError);
}

TEST_F(CipherTest, TeaWordHelpersAreBigEndian) {
    Bytes b(6);
    // The offset 1 leaves one zero byte on either side, which would show a write outside the four
    // bytes of the word.
    TEA::intToByte(b, 1, -2);
    EXPECT_EQ(b, (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFE, 0}));
    EXPECT_EQ(TEA::byteToInt(b, 1), -2);
    TEA::shortToByte(b, 4, int16_t(0x1234));
    EXPECT_EQ(b[4], 0x12);
    EXPECT_EQ(b[5], 0x34);
    EXPECT_EQ(TEA::byteToShort(b, 4), 0x1234);
}

TEST_F(CipherTest, XxteaKnownAnswersAndFraming) {
    // The published all-zero vector of the block cipher.
    std::vector<uint32_t> v{0, 0};
    const uint32_t zeroKey[4] = {0, 0, 0, 0};
    XXTEA::Encrypt(v, zeroKey);
    EXPECT_EQ(v, (std::vector<uint32_t>{0x053704ab, 0x575d8c80}));
    XXTEA::Decrypt(v, zeroKey);
    EXPECT_EQ(v, (std::vector<uint32_t>{0, 0}));
    // A short key is zero-extended.
    std::vector<uint32_t> w{0, 0};
    const uint32_t shortKey[1] = {0};
    XXTEA::Encrypt(w, shortKey);
    EXPECT_EQ(w, (std::vector<uint32_t>{0x053704ab, 0x575d8c80}));
    // One word is left alone.
    std::vector<uint32_t> one{42};
    XXTEA::Encrypt(one, zeroKey);
    EXPECT_EQ(one, std::vector<uint32_t>{42});

    XXTEA x;
    EXPECT_EQ(x.Encode(Bytes{}), Bytes{});
    EXPECT_EQ(x.Decode(Bytes{}), Bytes{});
    // 5 bytes: padded to 8, plus the length word: 12 bytes (from an independent implementation).
    const Bytes enc = x.Encode(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(enc, Hex("04d244a5ff831c3c3a30192a"));
    // The padding stays in the result, so the original length is lost here. A caller who needs it
    // must carry it separately.
    EXPECT_EQ(x.Decode(enc), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    for (size_t n : {1u, 8u, 9u, 64u, 1000u}) {
        const Bytes m = Random(n, unsigned(n));
        Bytes padded = m;
        // Rounds up to a multiple of 8: 1 becomes 8, 9 becomes 16, and 64 and 1000 stay as they
        // are.
        padded.resize((n + 7) / 8 * 8);
        const Bytes e = x.Encode(m);
        EXPECT_EQ(e.size(), padded.size() + 4) << n;
        EXPECT_EQ(x.Decode(e), padded) << n;
    }
}

TEST_F(CipherTest, XxteaDecodeRefusesLengthBeyondData) {
    XXTEA x;
    Bytes enc = x.Encode(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    // Encrypt a length word of 9 over 8 bytes of data: decode must refuse, not read past the words.
    std::vector<uint32_t> words{0, 0, 9};
    XXTEA::Encrypt(words, XXTEA::Key());
    // ToByteArray is called with false to keep the length word among the bytes, so that Decode
    // meets the forged 9.
    EXPECT_THROW(x.Decode(XXTEA::ToByteArray(words, false)), CipherError);
    EXPECT_THROW(x.Decode(Bytes{1, 2, 3, 4}), CipherError);  // one word: no room for any data
    enc[0] ^= 1;                                               // corruption scrambles the length word
    EXPECT_THROW(x.Decode(enc), CipherError);
}

TEST(EncryptorTest, TripleDesSizesAndKnownAnswers) {
    const Bytes key = Hex("000102030405060708090a0b0c0d0e0f1011121314151617");
    Encryptor e;
    EXPECT_FALSE(e.IsValid());
    EXPECT_THROW(e.Encode(Bytes{1}), CipherError);
    e.Init(key);
    EXPECT_TRUE(e.IsValid());
    // Known answers (OpenSSL's command line, des-ede3 ECB with PKCS#7).
    EXPECT_EQ(e.Encode(Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), Hex("ad87ef3d744a8f3da3cf6ec88bd97d73"));
    // PKCS#7 pads an empty message with a full block. It equals the second block above, because
    // that too is pure padding and ECB encrypts equal blocks alike.
    EXPECT_EQ(e.Encode(Bytes{}), Hex("a3cf6ec88bd97d73"));
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 65535u}) {
        const Bytes m = Random(n, unsigned(n));
        const Bytes c = e.Encode(m);
        // Padding adds between 1 and 8 bytes, so 7 gives 8 while 8 gives 16. The expression n / 8
        // * 8 + 8 says just that.
        EXPECT_EQ(c.size(), n / 8 * 8 + 8) << n;
        EXPECT_EQ(e.Decode(c), m) << n;
    }
    // One byte above the largest input that the loop has just encoded.
    EXPECT_THROW(e.Encode(Bytes(65536)), CipherError);
    e.SetValid(false);
    EXPECT_FALSE(e.IsValid());

    Encryptor two;
    // Sixteen bytes are accepted as the two-key form of triple DES.
    two.Init(Hex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(two.Encode(Bytes{'a', 'b', 'c'}), Hex("1b36f0b65925ee52"));
    Encryptor text;
    text.Init(std::string_view("abcdefgh12345678ABCDEFGH"));
    EXPECT_EQ(text.Decode(text.Encode(Bytes{5, 6})), (Bytes{5, 6}));
}

TEST(EncryptorTest, BadKeysAndBadCiphertext) {
    Encryptor e;
    EXPECT_THROW(e.Init(Bytes(23, 1)), CipherError);
    EXPECT_THROW(e.Init(std::string_view("8bytekey")), CipherError);
    // The first two 8-byte parts are equal, so the encryption with one and the decryption with the
    // other cancel out and a single DES remains.
    EXPECT_THROW(e.Init(std::string_view("1234567812345678abcdefgh")), CipherError);  // reduces to DES
    EXPECT_FALSE(e.IsValid());
    e.Init(std::string_view("abcdefgh12345678ABCDEFGH"));
    Bytes c = e.Encode(Bytes{1, 2, 3});
    EXPECT_THROW(e.Decode(Bytes(c.begin(), c.end() - 1)), CipherError);
    // Even an empty message encrypts to 8 bytes, so no valid ciphertext is empty.
    EXPECT_THROW(e.Decode(Bytes{}), CipherError);
    Encryptor other;
    // The keys differ in letter case, which is bit 0x20. DES ignores only the lowest bit of each
    // key byte, so these really are two different keys.
    other.Init(std::string_view("ABCDEFGH12345678abcdefgh"));
    // A wrong key almost always breaks the padding; the fixed case here does.
    EXPECT_THROW(other.Decode(c), CipherError);
}

TEST(CryptoTest, CompressThenEncrypt) {
    Crypto c;
    c.Init("abcdefgh12345678ABCDEFGH");
    // Empty input stays empty in both directions, unlike with Encryptor, which turns it into a
    // padding block.
    EXPECT_EQ(c.Encode(Bytes{}), Bytes{});
    EXPECT_EQ(c.Decode(Bytes{}), Bytes{});
    const Bytes text(20000, 'z');
    const Bytes enc = c.Encode(text);
    EXPECT_LT(enc.size(), 200u);  // compressed before encryption
    EXPECT_EQ(enc.size() % 8, 0u);
    EXPECT_EQ(c.Decode(enc), text);
    // Random bytes hardly compress, which covers a stream that does not shrink.
    const Bytes noise = Random(3000, 3);
    EXPECT_EQ(c.Decode(c.Encode(noise)), noise);

    // Valid padding around a corrupt zlib stream: a decompression error.
    Encryptor e;
    // With the same key the padding check passes, so the errors below can come only from the
    // decompression step.
    e.Init(std::string_view("abcdefgh12345678ABCDEFGH"));
    EXPECT_THROW(c.Decode(e.Encode(Bytes{0x78, 0xDA, 0xFF, 0xFF, 0xFF})), CipherError);
    Bytes z = Crypto::Compress(text);
    // A zlib stream ends in a four-byte checksum, so this cut leaves the compressed data whole but
    // the stream without its end.
    z.resize(z.size() - 3);
    EXPECT_THROW(c.Decode(e.Encode(z)), CipherError);  // truncated
    // The limit is one byte below the 5000 that come out, so exceeding it must be an error and not
    // a silent cut.
    EXPECT_THROW(Crypto::Decompress(Crypto::Compress(Bytes(5000, 0)), 4999), CipherError);
}

}  // namespace
