/*
 * Opens bundle files past the bytes that precede their data, and holds the byte transforms used in
 * packaging. Both load calls take their start position from StartOffset and leave the reading to
 * the engine. EncyptAB puts a key in front of a file through encryptHead; DecyptAB undoes that in
 * memory and also drops a fixed header. The AES pair shares RunAes, which reports failure by
 * throwing, while the head functions return empty bytes for input that is too short.
 */
#include "res/mencypt_util.h"

#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "base/app_const.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_format.h"
#include "engine/io/file_io.h"

namespace GameLogic {

// Off Android, an offset of 8 with a 16-byte key gives 24; an absent key counts as zero bytes and
// gives 8. On Android the key is ignored and the offset keeps its full 64 bits.
uint64_t MEncyptUtil::StartOffset(const std::optional<std::string>& encryptKey, uint64_t offset) {
    if (AppConst::PlatformPath == "Android") return offset;
    const size_t keyBytes = encryptKey ? encryptKey->size() : 0;
    // As the packaging side computes it: a 32-bit signed sum, then widened.
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(keyBytes));
    // Widening through int64_t keeps the sign: a sum of 0x80000000 becomes 0xFFFFFFFF80000000, not
    // 0x80000000.
    return static_cast<uint64_t>(static_cast<int64_t>(sum));
}

std::shared_ptr<engine::AssetBundle> MEncyptUtil::LoadAssetBundle(const std::string& path,
                                                                  const std::optional<std::string>& encryptKey,
                                                                  uint64_t offset) {
    return engine::AssetBundle::LoadFromFile(path, 0, StartOffset(encryptKey, offset));
}

std::shared_ptr<engine::AssetBundleCreateRequest> MEncyptUtil::LoadAssetBundleAsync(
    const std::string& path, const std::optional<std::string>& encryptKey, uint64_t offset) {
    return engine::AssetBundle::LoadFromFileAsync(path, 0, StartOffset(encryptKey, offset));
}

Bytes MEncyptUtil::encryptHead(const Bytes& data, const std::string& key) {
    Bytes out(key.begin(), key.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes MEncyptUtil::decryptHead(const Bytes& data, const std::string& key) {
    if (data.size() < key.size()) return {};
    return Bytes(data.begin() + static_cast<long>(key.size()), data.end());
}

// Drops the key first, then the header. With 100 bytes, a 16-byte key and an offset of 8, the
// result is the 76 bytes from index 24. Input with nothing left after the header gives an empty
// result.
Bytes MEncyptUtil::DecyptAB(const Bytes& data, const std::string& key, uint64_t offset) {
    Bytes head = key.empty() ? data : decryptHead(data, key);
    if (offset >= head.size()) return {};
    return Bytes(head.begin() + static_cast<long>(offset), head.end());
}

// A skipped file counts as success, so true does not prove that the file was changed. Nothing
// marks a file as done: a second call puts the key in front again.
bool MEncyptUtil::EncyptAB(const std::string& path, const std::optional<std::string>& key) {
    if (!key || key->empty()) return true;
    // Only the file name is tested, not its directory, and the match is case-sensitive.
    if (std::filesystem::path(path).filename().string().find("splashpanel") != std::string::npos) return true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    Bytes content;
    std::string error;
    if (!engine::io::ReadFileBytes(path, content, error, engine::bundle_format::kMaxRawSize)) return false;
    Bytes out = encryptHead(content, *key);
    // Atomic: a failed write never leaves a half file or a stray ".tmp".
    return engine::io::WriteFileAtomic(
        path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), error);
}

Bytes MEncyptUtil::crypt(const Bytes& data, const std::string& key) {
    Bytes out = data;
    if (key.empty()) return out;
    // The key index follows the data position, not the number of bytes changed: a 6-byte key is
    // used at 0, 4, 2 and then 0 again for positions 0, 4, 8 and 12.
    for (size_t i = 0; i < out.size(); i += 4) out[i] = data[i] ^ static_cast<uint8_t>(key[i % key.size()]);
    return out;
}

namespace {
const EVP_CIPHER* AesEcb(size_t keyBytes) {
    switch (keyBytes) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        case 32: return EVP_aes_256_ecb();
        default: throw std::invalid_argument("AES key must be 16, 24 or 32 bytes, got " + std::to_string(keyBytes));
    }
}

Bytes RunAes(const Bytes& data, const std::string& key, bool encrypt) {
    const EVP_CIPHER* cipher = AesEcb(key.size());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("cannot create cipher context");
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        throw std::runtime_error("cannot initialise AES");
    // Padding adds 1 to 16 bytes, so one extra block is enough: 32 bytes of input encrypt to 48,
    // and empty input to 16.
    Bytes out(data.size() + 16);
    int written = 0, final = 0;
    // The final call writes behind what the update produced. When decrypting, it is also the step
    // that checks the padding and rejects input that is not a whole number of blocks.
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final) != 1)
        throw std::invalid_argument(encrypt ? "AES encryption failed" : "AES decryption failed: bad padding or key");
    out.resize(static_cast<size_t>(written + final));
    return out;
}
}  // namespace

Bytes MEncyptUtil::encryptAES(const Bytes& data, const std::string& key) { return RunAes(data, key, true); }
Bytes MEncyptUtil::decryptAES(const Bytes& data, const std::string& key) { return RunAes(data, key, false); }

}  // namespace GameLogic
