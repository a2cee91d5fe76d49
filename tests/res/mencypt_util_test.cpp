/*
 * Pins down the byte-level contract of MEncyptUtil: where bundle data starts, how a plain key is
 * put before it and dropped again, and how the sparse XOR and AES transforms reverse. Most tests
 * work on small in-memory arrays with results that can be checked by hand. The EncyptAB tests
 * instead write real files under the fixture's root and read them back, because that call changes
 * a file in place and reports through its bool. StartOffset also depends on the shared
 * AppConst::PlatformPath, so that has to be set before the call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/app_const.h"
#include "res/mencypt_util.h"
#include "support/shell_fixture.h"

using GameLogic::AppConst;
using GameLogic::Bytes;
using GameLogic::MEncyptUtil;

namespace {

class MEncyptUtilTest : public testsupport::ShellTest {};

TEST_F(MEncyptUtilTest, StartOffsetDependsOnPlatformAndKeyLength) {
    struct Case { const char* platform; std::optional<std::string> key; uint64_t offset; uint64_t expected; };
    const std::string key32(32, 'k');
    // The key's byte length is added to the offset unless the platform is exactly "Android". With
    // a 32-byte key, "IOS" gives 128 + 32 = 160, while an empty or absent key adds nothing.
    const Case cases[] = {
        {"Android", key32, 128, 128},
        {"Android", std::nullopt, 128, 128},
        {"IOS", key32, 128, 160},
        {"IOS", std::string(), 128, 128},
        {"IOS", std::nullopt, 128, 128},
        {"android", key32, 128, 160},  // ordinal, case-sensitive
        {"IOS", std::string("\xe4\xb8\xad"), 0, 3},  // UTF-8 bytes, not characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " offset " + std::to_string(c.offset));
        AppConst::PlatformPath = c.platform;
        EXPECT_EQ(MEncyptUtil::StartOffset(c.key, c.offset), c.expected);
    }
}

TEST_F(MEncyptUtilTest, HeadPrependAndStripRoundTrip) {
    Bytes data{1, 2, 3, 4, 5};
    Bytes withHead = MEncyptUtil::encryptHead(data, "key");
    EXPECT_EQ(withHead, (Bytes{'k', 'e', 'y', 1, 2, 3, 4, 5}));
    EXPECT_EQ(MEncyptUtil::decryptHead(withHead, "key"), data);
    // DecyptAB drops the key's length plus the extra offset: 3 + 2 = 5 of the 8 bytes go, leaving
    // 3, 4, 5. The key's content is not stored apart from the data, so both lengths must match
    // what was written.
    EXPECT_EQ(MEncyptUtil::DecyptAB(withHead, "key", 2), (Bytes{3, 4, 5}));
    EXPECT_EQ(MEncyptUtil::DecyptAB(data, "", 1), (Bytes{2, 3, 4, 5}));
    // Arrays shorter than what is dropped give nothing instead of reading past the end.
    EXPECT_TRUE(MEncyptUtil::decryptHead(Bytes{1}, "key").empty());
    EXPECT_TRUE(MEncyptUtil::DecyptAB(withHead, "key", 50).empty());
}

TEST_F(MEncyptUtilTest, SparseXorTouchesOnlyEveryFourthByteAndIsItsOwnInverse) {
    Bytes data(37);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string key = "abc";
    Bytes once = MEncyptUtil::crypt(data, key);
    for (size_t i = 0; i < data.size(); ++i) {
        // The key index follows the position in the data, not the number of bytes changed so far.
        // Byte 4 is therefore XORed with key[4 % 3], which is 'b', and byte 8 with key[2], 'c'.
        if (i % 4 == 0) EXPECT_EQ(once[i], data[i] ^ static_cast<uint8_t>(key[i % key.size()])) << i;
        else EXPECT_EQ(once[i], data[i]) << i;
    }
    EXPECT_EQ(MEncyptUtil::crypt(once, key), data);
    EXPECT_EQ(MEncyptUtil::crypt(data, ""), data) << "an empty key must not divide by zero";
}

TEST_F(MEncyptUtilTest, AesEcbWithPkcs7MatchesTheStandardVector) {
    // FIPS-197 C.1: AES-128 of 00112233..ff under key 000102..0f; PKCS#7 then adds a full pad block.
    std::string key;
    for (int i = 0; i < 16; ++i) key += static_cast<char>(i);
    Bytes plain;
    for (int i = 0; i < 16; ++i) plain.push_back(static_cast<uint8_t>(i * 0x11));
    Bytes cipher = MEncyptUtil::encryptAES(plain, key);
    ASSERT_EQ(cipher.size(), 32u);
    const Bytes expectedFirst{0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), expectedFirst);
    EXPECT_EQ(MEncyptUtil::decryptAES(cipher, key), plain);
    // Covers the three AES key lengths with a partial block: 3 bytes of data are padded with 13
    // bytes, and decryption must take exactly those off again.
    for (size_t len : {16u, 24u, 32u}) EXPECT_EQ(MEncyptUtil::decryptAES(MEncyptUtil::encryptAES({1, 2, 3}, std::string(len, 'x')), std::string(len, 'x')), (Bytes{1, 2, 3}));
    EXPECT_THROW(MEncyptUtil::encryptAES(plain, "short"), std::invalid_argument);
    // The input is one whole block and the key is valid, so the refusal comes from the decrypted
    // content, which does not end in PKCS#7 padding.
    EXPECT_THROW(MEncyptUtil::decryptAES(Bytes(16, 0), key), std::invalid_argument);
}

TEST_F(MEncyptUtilTest, EncyptABPrefixesEveryBundleButTheSplash) {
    const std::string content = "bundle-bytes";
    std::string splash = root.Write("out/lz4/splashpanel.resbk", content);
    std::string other = root.Write("out/lz4/updatepanel.resbk", content);
    EXPECT_TRUE(MEncyptUtil::EncyptAB(splash, std::string("KEY")));
    EXPECT_TRUE(MEncyptUtil::EncyptAB(other, std::string("KEY")));
    EXPECT_EQ(testsupport::ReadFile(splash), content);
    EXPECT_EQ(testsupport::ReadFile(other), "KEY" + content);
    // True also means that there was nothing to do: an empty key, an absent key and a missing file
    // all succeed without writing.
    EXPECT_TRUE(MEncyptUtil::EncyptAB(other, std::string()));
    EXPECT_TRUE(MEncyptUtil::EncyptAB(other, std::nullopt));
    EXPECT_EQ(testsupport::ReadFile(other), "KEY" + content);
    EXPECT_TRUE(MEncyptUtil::EncyptAB(root.str() + "/missing.resbk", std::string("KEY")));
    EXPECT_FALSE(std::filesystem::exists(root.str() + "/missing.resbk"));
}

// A bundle path that is a directory (or otherwise unreadable) is a failed encryption, not an
// abort, and leaves nothing behind.
TEST_F(MEncyptUtilTest, EncyptABOfAnUnreadablePathFailsCleanly) {
    const std::string folder = root.str() + "/out/lz4/folder.resbk";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(MEncyptUtil::EncyptAB(folder, std::string("KEY")));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
}

}  // namespace
