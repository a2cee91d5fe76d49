#pragma once
// zlib (level 9) then Triple-DES: the alternative message cipher. Its key comes from whoever calls
// Init. One thread at a time (the Triple-DES engine has a scratch buffer).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "net/crypto/encryptor.h"
#include "net/crypto/icrypto.h"

namespace GameLogic {

class Crypto : public ICrypto {
public:
    // A decompressed message larger than this is refused (CipherError), so a small corrupt or hostile
    // input cannot expand without bound.
    static constexpr size_t kMaxDecodedSize = 64 * 1024 * 1024;

    // Prepares Triple-DES with the UTF-8 bytes of `key` (see Encryptor::Init).
    void Init(std::string_view key) { encryptor.Init(key); }

    // Empty input comes back unchanged; otherwise compress, then encrypt.
    std::vector<uint8_t> Encode(std::span<const uint8_t> data) override;
    // Empty input comes back unchanged; otherwise decrypt, then decompress (CipherError when corrupt).
    std::vector<uint8_t> Decode(std::span<const uint8_t> data) override;

    static std::vector<uint8_t> Compress(std::span<const uint8_t> data);
    static std::vector<uint8_t> Decompress(std::span<const uint8_t> data, size_t maxSize = kMaxDecodedSize);

private:
    Encryptor encryptor;
};

}  // namespace GameLogic
