/*
 * Packs a message into 32-bit words, mixes the whole array in place as one block and unpacks it
 * again. The words form a ring in which each is changed by its two neighbours, so the block grows
 * with the message instead of being split up. Encode encrypts the length word along with the data,
 * and Decode reads it back after decryption to find where the data ends.
 */
#include "net/crypto/xxtea.h"

#include <string>

#include "base/build_settings.h"

namespace GameLogic {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

std::array<uint32_t, 4> FullKey(std::span<const uint32_t> key) {
    std::array<uint32_t, 4> k{};
    for (size_t i = 0; i < k.size() && i < key.size(); ++i) k[i] = key[i];
    return k;
}

// y is the word after position p and z the one before it. Both p & 3 and e lie between 0 and 3, so
// their xor does too and stays within the four key words.
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const std::array<uint32_t, 4>& k) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

}  // namespace

XXTEA::KeyWords XXTEA::Key() {
    const auto& words = BuildSettings::Current().TeaKey;
    if (!words) throw CipherError("XXTEA.Key: the build settings have no \"TeaKey\"");
    return *words;
}

void XXTEA::Encrypt(std::span<uint32_t> v, std::span<const uint32_t> key) {
    const size_t len = v.size();
    if (len < 2) return;
    const auto k = FullKey(key);
    const size_t n = len - 1;
    // z starts as the last word because that is the ring neighbour before word 0.
    uint32_t z = v[n], y, sum = 0;
    // Short arrays get more rounds: 3 words take 6 + 17 = 23, and 53 words or more take 6.
    for (size_t q = 6 + 52 / len; q > 0; --q) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        for (size_t p = 0; p <= n; ++p) {
            y = v[p == n ? 0 : p + 1];
            // The new value becomes z for the next position. The last word in turn uses word 0 as
            // already changed in this round, so Decrypt must go from the end to the start.
            z = v[p] += Mx(sum, y, z, p, e, k);
        }
    }
}

void XXTEA::Decrypt(std::span<uint32_t> v, std::span<const uint32_t> key) {
    const size_t len = v.size();
    if (len < 2) return;
    const auto k = FullKey(key);
    const size_t n = len - 1;
    const size_t q = 6 + 52 / len;
    // The product is cut to 32 bits, which matches the wrapped sum at the end of Encrypt.
    uint32_t z, y = v[0], sum = static_cast<uint32_t>(q * kDelta);
    for (size_t round = q; round > 0; --round) {
        const uint32_t e = (sum >> 2) & 3;
        // The test comes before the decrement, so the body sees n down to 0 although p is
        // unsigned.
        for (size_t p = n + 1; p-- > 0;) {
            z = v[p == 0 ? n : p - 1];
            y = v[p] -= Mx(sum, y, z, p, e, k);
        }
        sum -= kDelta;
    }
}

std::vector<uint32_t> XXTEA::ToUInt32Array(std::span<const uint8_t> data, bool includeLength) {
    // Rounds up: 5 bytes take two words, and the unused high bytes of the second stay 0.
    const size_t words = (data.size() + 3) / 4;
    std::vector<uint32_t> out(words + (includeLength ? 1 : 0), 0);
    for (size_t i = 0; i < data.size(); ++i) out[i / 4] |= uint32_t(data[i]) << (8 * (i % 4));
    if (includeLength) out[words] = static_cast<uint32_t>(data.size());
    return out;
}

std::vector<uint8_t> XXTEA::ToByteArray(std::span<const uint32_t> data, bool includeLength) {
    size_t n = data.size() * 4;
    if (includeLength) {
        const size_t available = data.empty() ? 0 : (data.size() - 1) * 4;
        const size_t m = data.empty() ? 0 : data.back();
        // A length below the available bytes is accepted and cuts the result. An empty array has
        // no length word and throws.
        if (data.empty() || m > available) {
            throw CipherError("XXTEA.Decode: length word " + std::to_string(m) + " exceeds the " +
                              std::to_string(available) + " bytes of data");
        }
        n = m;
    }
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(data[i / 4] >> (8 * (i % 4)));
    return out;
}

std::vector<uint8_t> XXTEA::Encode(std::span<const uint8_t> Data) {
    if (Data.empty()) return {};
    if (Data.size() > UINT32_MAX - 8) throw CipherError("XXTEA.Encode: data too long");
    std::vector<uint8_t> padded(Data.begin(), Data.end());
    // 5 bytes become 8, hence two data words and a length word of 8, 12 bytes in all. At least
    // three words thus reach Encrypt, which leaves fewer than two unchanged.
    padded.resize((padded.size() + 7) / 8 * 8, 0);
    std::vector<uint32_t> words = ToUInt32Array(padded, true);
    const KeyWords k = key();
    Encrypt(words, k);
    return ToByteArray(words, false);
}

std::vector<uint8_t> XXTEA::Decode(std::span<const uint8_t> Data) {
    if (Data.empty()) return {};
    std::vector<uint32_t> words = ToUInt32Array(Data, false);
    const KeyWords k = key();
    Decrypt(words, k);
    // A wrong key or damaged data often shows up here, as a decrypted length that is too large.
    return ToByteArray(words, true);
}

}  // namespace GameLogic
