#pragma once
// Triple-DES in ECB mode with PKCS#7 padding (OpenSSL EVP; both key sizes are in OpenSSL 3's default
// provider, no legacy provider needed). Encode pads into a 65,536-byte scratch buffer, so it takes at
// most 65,535 bytes. One thread at a time.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace GameLogic {

class Encryptor {
public:
    static constexpr size_t kScratchSize = 65536;

    Encryptor() = default;
    ~Encryptor();
    Encryptor(const Encryptor&) = delete;
    Encryptor& operator=(const Encryptor&) = delete;

    // A 24-byte (three-key) or 16-byte (two-key) Triple-DES key; a key that makes the cipher single
    // DES (equal parts) is refused. CipherError on a bad key; the engine is then not valid.
    void Init(std::span<const uint8_t> key);
    // The UTF-8 bytes of `sKey`.
    void Init(std::string_view sKey);

    std::vector<uint8_t> Encode(std::span<const uint8_t> szData);
    // CipherError on a length that is not whole blocks or on invalid padding.
    std::vector<uint8_t> Decode(std::span<const uint8_t> szData);

    bool IsValid() const { return m_bValid; }
    void SetValid(bool bValid) { m_bValid = bValid; }

private:
    void Release();
    const EVP_CIPHER* m_service = nullptr;
    EVP_CIPHER_CTX* m_Encrypt = nullptr;
    EVP_CIPHER_CTX* m_Decrypt = nullptr;
    std::vector<uint8_t> m_OriginalBuff;
    bool m_bValid = false;
};

}  // namespace GameLogic
