#pragma once
// The one place where the shell opens a bundle file: turns the configured header length and key
// string into the engine's start offset. Also the byte transforms the packaging tools apply (key
// prefix, sparse XOR, AES), which the running game does not call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine { class AssetBundle; class AssetBundleCreateRequest; }

namespace GameLogic {

using Bytes = std::vector<uint8_t>;

class MEncyptUtil {
public:
    // Where the bundle data starts: `offset` on Android; elsewhere `offset` + the key's byte count
    // (the packaging tool prepends the key there). The sum is formed in 32-bit signed arithmetic.
    static uint64_t StartOffset(const std::optional<std::string>& encryptKey, uint64_t offset);

    // None when the file is missing or unreadable or the header does not match; nothing is logged.
    static std::shared_ptr<engine::AssetBundle> LoadAssetBundle(const std::string& path,
                                                                const std::optional<std::string>& encryptKey,
                                                                uint64_t offset);
    static std::shared_ptr<engine::AssetBundleCreateRequest> LoadAssetBundleAsync(
        const std::string& path, const std::optional<std::string>& encryptKey, uint64_t offset);

    static Bytes encryptHead(const Bytes& data, const std::string& key);
    // Bytes shorter than the part to drop give an empty result rather than reading past the end.
    static Bytes decryptHead(const Bytes& data, const std::string& key);
    static Bytes DecyptAB(const Bytes& data, const std::string& key, uint64_t offset);
    // Rewrites the file with the key bytes in front; never the splash bundle (opened before the key
    // is known), never with an empty key, never a missing file. False when the rewrite failed.
    static bool EncyptAB(const std::string& path, const std::optional<std::string>& key);
    // Sparse XOR over every fourth byte; its own inverse. An empty key leaves the data unchanged.
    static Bytes crypt(const Bytes& data, const std::string& key);
    // AES-ECB with PKCS#7 padding over the whole array; the key must be 16, 24 or 32 bytes.
    // Throws std::invalid_argument for another key length or undecryptable input.
    static Bytes encryptAES(const Bytes& data, const std::string& key);
    static Bytes decryptAES(const Bytes& data, const std::string& key);
};

}  // namespace GameLogic
