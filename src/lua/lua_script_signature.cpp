/*
 * Builds the byte string that a script signature covers, and makes and checks Ed25519 signatures
 * over it through OpenSSL's EVP calls. Signing and verifying by asset name both go through
 * SignedMessage, so the two sides agree on the layout byte for byte. A signer comes from PEM text,
 * a PEM file or fresh key generation, and holds its public key beside the private one. OpenSSL
 * objects are held by owning pointers, so the early returns release them.
 */
#include "lua/lua_script_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "engine/io/file_io.h"

namespace GameLogic {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key file is a few hundred bytes; the bound keeps a wrong path harmless.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// Never prompts: an encrypted key file is refused instead of reading a passphrase from the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

}  // namespace

// Defined here so that the header needs no OpenSSL types. Copies of a signer share one Key through
// the shared_ptr.
struct LuaScriptSigner::Key {
    PkeyPtr pkey;
};

std::vector<std::uint8_t> LuaScriptSignature::SignedMessage(const std::string& assetName,
                                                            std::span<const std::uint8_t> bytes) {
    // Context, NUL, asset name, NUL, bytes: sized once and copied in place.
    const std::size_t contextLength = std::strlen(Context);
    // The zero fill supplies both NUL separators, which the copies below step over. With the
    // 19-byte context, the name "Main%64" (7 bytes) and 10 bytes of script, the size is 19 + 1 + 7
    // + 1 + 10 = 38.
    std::vector<std::uint8_t> message(contextLength + 1 + assetName.size() + 1 + bytes.size(), 0);
    std::uint8_t* at = message.data();
    std::memcpy(at, Context, contextLength);
    at += contextLength + 1;
    if (!assetName.empty()) std::memcpy(at, assetName.data(), assetName.size());
    at += assetName.size() + 1;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return message;
}

bool LuaScriptSignature::Verify(const PublicKey& key, const std::string& assetName, std::span<const std::uint8_t> bytes,
                                std::span<const std::uint8_t> signature) {
    // Tested before SignedMessage copies the whole asset; VerifyMessage tests again because it can
    // be called directly.
    if (signature.size() != SignatureSize) return false;
    return VerifyMessage(key, SignedMessage(assetName, bytes), signature);
}

bool LuaScriptSignature::VerifyMessage(const PublicKey& key, std::span<const std::uint8_t> message,
                                       std::span<const std::uint8_t> signature) {
    if (signature.size() != SignatureSize) return false;
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL takes no
    // separate digest for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match: a wrong signature gives 0 and other failures may be negative, so a
    // plain truth test would accept an error.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<LuaScriptSigner> LuaScriptSigner::FromPem(const std::string& pem, std::string& error) {
    // The bound also keeps the size within int for the cast below.
    if (pem.size() > kMaxKeyFileBytes) {
        error = "too large for a key file";
        return std::nullopt;
    }
    // The BIO reads from the string's own memory without copying it, so `pem` has to outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        error = "out of memory";
        return std::nullopt;
    }
    PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!pkey) {
        error = "not a PEM PKCS#8 private key (or an encrypted one)";
        return std::nullopt;
    }
    // The PEM reader accepts other key kinds too, such as RSA, so the type is tested before the
    // key is used.
    if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
        error = "not an Ed25519 key";
        return std::nullopt;
    }
    LuaScriptSigner signer;
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which must
    // be the full 32.
    std::size_t length = signer.publicKey_.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), signer.publicKey_.data(), &length) != 1 ||
        length != signer.publicKey_.size()) {
        error = "cannot derive the public key";
        return std::nullopt;
    }
    signer.key_ = std::make_shared<Key>(Key{std::move(pkey)});
    return signer;
}

std::optional<LuaScriptSigner> LuaScriptSigner::FromPemFile(const std::string& path, std::string& error) {
    engine::io::ReadResult file = engine::io::ReadFile(path, kMaxKeyFileBytes);
    if (!file) {
        error = file.error;
        return std::nullopt;
    }
    std::string why;
    auto signer = FromPem(file.data, why);
    // FromPem knows no file name, so the path is put in front here. On success `error` is left
    // untouched.
    if (!signer) error = path + ": " + why;
    return signer;
}

std::optional<LuaScriptSigner> LuaScriptSigner::Generate() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                               EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) return std::nullopt;
    // Key generation hands over a raw pointer; from here on it is owned and freed on each return.
    PkeyPtr pkey(raw);
    LuaScriptSigner signer;
    std::size_t length = signer.publicKey_.size();
    if (EVP_PKEY_get_raw_public_key(pkey.get(), signer.publicKey_.data(), &length) != 1) return std::nullopt;
    signer.key_ = std::make_shared<Key>(Key{std::move(pkey)});
    return signer;
}

std::optional<std::vector<std::uint8_t>> LuaScriptSigner::Sign(const std::string& assetName,
                                                               std::span<const std::uint8_t> bytes) const {
    return SignMessage(LuaScriptSignature::SignedMessage(assetName, bytes));
}

std::optional<std::vector<std::uint8_t>> LuaScriptSigner::SignMessage(std::span<const std::uint8_t> message) const {
    // A default-constructed signer has no key and ends here.
    if (!key_ || !key_->pkey) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_->pkey.get()) != 1) return std::nullopt;
    std::vector<std::uint8_t> signature(LuaScriptSignature::SignatureSize);
    std::size_t length = signature.size();
    // One call signs the whole message, as Ed25519 has no incremental form in this interface.
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != signature.size())
        return std::nullopt;
    return signature;
}

std::string LuaScriptSigner::ToPem() const {
    if (!key_ || !key_->pkey) return {};
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted, in the form
    // FromPem reads back.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key_->pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied into a string before the BIO
    // is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace GameLogic
