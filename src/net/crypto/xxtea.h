#pragma once
// Corrected Block TEA (XXTEA) over little-endian packed words. Encode zero-pads to a multiple of 8
// bytes and appends the padded length as a last word before encrypting; Decode gives back the padded
// data. The key is the build setting "TeaKey" taken as unsigned words.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/crypto/icrypto.h"

namespace GameLogic {

class XXTEA : public ICrypto {
public:
    using KeyWords = std::array<uint32_t, 4>;

    XXTEA() = default;  // uses Key() at every call
    explicit XXTEA(const KeyWords& key) : key_(key) {}

    // The build setting "TeaKey"; CipherError when the settings have none.
    static KeyWords Key();

    std::vector<uint8_t> Encode(std::span<const uint8_t> Data) override;
    std::vector<uint8_t> Decode(std::span<const uint8_t> Data) override;

    // The block cipher on a word array, in place; fewer than 2 words are left as they are. A key
    // shorter than 4 words is zero-extended (longer keys use their first 4).
    static void Encrypt(std::span<uint32_t> v, std::span<const uint32_t> key);
    static void Decrypt(std::span<uint32_t> v, std::span<const uint32_t> key);
    // Byte i goes to word i / 4 at bit 8 * (i % 4); with `includeLength` a last word holds the length.
    static std::vector<uint32_t> ToUInt32Array(std::span<const uint8_t> data, bool includeLength);
    // With `includeLength` the byte count is the last word (CipherError when it exceeds the bytes
    // before it), else 4 per word.
    static std::vector<uint8_t> ToByteArray(std::span<const uint32_t> data, bool includeLength);

private:
    KeyWords key() const { return key_ ? *key_ : Key(); }
    std::optional<KeyWords> key_;
};

}  // namespace GameLogic
