/*
 * Wraps two OpenSSL cipher contexts, one keyed for encryption and one for decryption, which Init
 * builds and later Encode and Decode calls reuse. Init has to succeed first: until then both
 * contexts are null and a message call throws CipherError. The contexts keep the key, so a call
 * restarts its context without being given the key again. Encoding pads in the shared scratch
 * buffer, while decoding writes straight into its result.
 */
#include "net/crypto/encryptor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "net/crypto/icrypto.h"

namespace GameLogic {

Encryptor::~Encryptor() { Release(); }

// Freeing a null context does nothing in OpenSSL, and the pointers are nulled here, so this may
// run before any Init and more than once.
void Encryptor::Release() {
    EVP_CIPHER_CTX_free(m_Encrypt);
    EVP_CIPHER_CTX_free(m_Decrypt);
    m_Encrypt = m_Decrypt = nullptr;
    m_service = nullptr;
    m_bValid = false;
}

void Encryptor::Init(std::string_view sKey) {
    Init(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sKey.data()), sKey.size()));
}

void Encryptor::Init(std::span<const uint8_t> key) {
    // The old contexts go before the new key is checked, so a refused key does not leave the
    // engine working with the previous one.
    Release();
    if (key.size() != 24 && key.size() != 16) {
        throw CipherError("Encryptor.Init: a Triple-DES key has 16 or 24 bytes, not " + std::to_string(key.size()));
    }
    // Triple-DES encrypts, decrypts and encrypts again, so two equal neighbouring parts cancel
    // out. The second comparison reads up to byte 24 and is therefore made for 24-byte keys alone.
    auto same = [&](size_t a, size_t b) { return std::memcmp(key.data() + a, key.data() + b, 8) == 0; };
    if (same(0, 8) || (key.size() == 24 && same(8, 16))) {
        throw CipherError("Encryptor.Init: the key's parts repeat, which reduces Triple-DES to single DES");
    }
    m_service = key.size() == 24 ? EVP_des_ede3_ecb() : EVP_des_ede_ecb();
    m_Encrypt = EVP_CIPHER_CTX_new();
    m_Decrypt = EVP_CIPHER_CTX_new();
    if (!m_Encrypt || !m_Decrypt || !EVP_EncryptInit_ex(m_Encrypt, m_service, nullptr, key.data(), nullptr) ||
        !EVP_DecryptInit_ex(m_Decrypt, m_service, nullptr, key.data(), nullptr)) {
        Release();
        throw CipherError("Encryptor.Init: the Triple-DES cipher is not available");
    }
    // Encode pads itself (into the scratch buffer); Decode lets the cipher check and strip padding.
    EVP_CIPHER_CTX_set_padding(m_Encrypt, 0);
    EVP_CIPHER_CTX_set_padding(m_Decrypt, 1);
    m_OriginalBuff.assign(kScratchSize, 0);
    m_bValid = true;
}

std::vector<uint8_t> Encryptor::Encode(std::span<const uint8_t> szData) {
    if (!m_Encrypt) throw CipherError("Encryptor.Encode: not initialised");
    const size_t n = szData.size();
    if (n > kScratchSize - 1) {
        throw CipherError("Encryptor.Encode: " + std::to_string(n) + " bytes is more than the 65535 it takes");
    }
    // A full block is added when n is already a multiple of 8: 5 bytes give end 8 and three bytes
    // of value 3, 8 bytes give end 16 and eight of value 8. The largest n, 65535, fills the buffer
    // exactly.
    const size_t end = n / 8 * 8 + 8;
    std::copy(szData.begin(), szData.end(), m_OriginalBuff.begin());
    std::fill(m_OriginalBuff.begin() + n, m_OriginalBuff.begin() + end, static_cast<uint8_t>(end - n));
    std::vector<uint8_t> out(end);
    int written = 0;
    // With a null cipher and key this resets the context for a new message and keeps the key.
    if (!EVP_EncryptInit_ex(m_Encrypt, nullptr, nullptr, nullptr, nullptr) ||
        !EVP_EncryptUpdate(m_Encrypt, out.data(), &written, m_OriginalBuff.data(), static_cast<int>(end)) ||
        static_cast<size_t>(written) != end) {
        throw CipherError("Encryptor.Encode: encryption failed");
    }
    return out;
}

std::vector<uint8_t> Encryptor::Decode(std::span<const uint8_t> szData) {
    if (!m_Decrypt) throw CipherError("Encryptor.Decode: not initialised");
    if (szData.empty() || szData.size() % 8 != 0 || szData.size() > size_t(INT32_MAX) - 8) {
        throw CipherError("Encryptor.Decode: " + std::to_string(szData.size()) +
                          " bytes are not a whole number of 8-byte blocks");
    }
    // OpenSSL may need room for one block more than the input.
    std::vector<uint8_t> out(szData.size() + 8);
    int a = 0, b = 0;
    if (!EVP_DecryptInit_ex(m_Decrypt, nullptr, nullptr, nullptr, nullptr) ||
        !EVP_DecryptUpdate(m_Decrypt, out.data(), &a, szData.data(), static_cast<int>(szData.size()))) {
        throw CipherError("Encryptor.Decode: decryption failed");
    }
    // With padding on, the update call holds back the last block until its padding is checked
    // here. For 16 bytes that end in three padding bytes, a is 8 and b is 5, so 13 bytes remain.
    if (!EVP_DecryptFinal_ex(m_Decrypt, out.data() + a, &b)) {
        throw CipherError("Encryptor.Decode: invalid padding");
    }
    out.resize(static_cast<size_t>(a + b));
    return out;
}

}  // namespace GameLogic
