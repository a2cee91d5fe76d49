#pragma once
// Detached Ed25519 signatures of script assets. LuaJIT runs bytecode without verifying it and the
// script container carries no authentication, so every script asset of the script bundle has a
// sibling asset "<asset name>.sig": 64 raw bytes, the Ed25519 signature of
//
//   "kvbshell-lua-sig-v1" 00 <asset name, UTF-8> 00 <the asset's bytes as stored>
//
// The asset name is part of what is signed, so a signed script cannot be replayed under another
// name (a harmless module's bytes served as "Main%64", or a "%64" build as the plain one).
//
// The shell holds only the public key (build setting "LuaVerifyKey"); kvbpack signs with the
// private key file named by "LuaSigningKeyFile" or --signing-key (PEM, PKCS#8).
//
// Thread rule: every function is callable from any thread; a signer is used by one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace GameLogic {

class LuaScriptSignature {
public:
    static constexpr std::size_t SignatureSize = 64;
    static constexpr std::size_t PublicKeySize = 32;
    using PublicKey = std::array<std::uint8_t, PublicKeySize>;
    static constexpr const char* Suffix = ".sig";
    static constexpr const char* Context = "kvbshell-lua-sig-v1";

    // "Logic%Game%64" -> "Logic%Game%64.sig".
    static std::string SignatureAssetName(const std::string& assetName) { return assetName + Suffix; }
    // The bytes the signature covers (see above).
    static std::vector<std::uint8_t> SignedMessage(const std::string& assetName, std::span<const std::uint8_t> bytes);
    // True when `signature` is the signature of (`assetName`, `bytes`) under `key`. A signature of
    // another length is false. Never throws.
    static bool Verify(const PublicKey& key, const std::string& assetName, std::span<const std::uint8_t> bytes,
                       std::span<const std::uint8_t> signature);
    // True when `signature` is the Ed25519 signature of exactly `message` under `key`.
    static bool VerifyMessage(const PublicKey& key, std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t> signature);
};

// The packer's side: an Ed25519 private key.
class LuaScriptSigner {
public:
    // Reads a PEM PKCS#8 Ed25519 private key (at most 64 KiB). None with `error` naming the file and
    // the fault (missing, unreadable, encrypted, not Ed25519). The key text is never echoed.
    static std::optional<LuaScriptSigner> FromPemFile(const std::string& path, std::string& error);
    static std::optional<LuaScriptSigner> FromPem(const std::string& pem, std::string& error);
    // A fresh random key (tests and key generation).
    static std::optional<LuaScriptSigner> Generate();

    LuaScriptSignature::PublicKey publicKey() const { return publicKey_; }
    // The 64-byte signature of (`assetName`, `bytes`); none only when OpenSSL fails.
    std::optional<std::vector<std::uint8_t>> Sign(const std::string& assetName, std::span<const std::uint8_t> bytes) const;
    // The 64-byte signature of exactly `message` (the caller puts its own context in front).
    std::optional<std::vector<std::uint8_t>> SignMessage(std::span<const std::uint8_t> message) const;
    // The private key as PEM PKCS#8 (tests write key files with it).
    std::string ToPem() const;

private:
    struct Key;
    std::shared_ptr<Key> key_;
    LuaScriptSignature::PublicKey publicKey_{};
};

}  // namespace GameLogic
