/*
 * Checks a manifest's signature and release record, hashes files, and keeps the highest applied
 * release number in a small text file. CheckFiles reads the signature and the manifest from disk
 * and passes them to Verify, which rebuilds the signed message and tests it. CheckRecord takes a
 * manifest that is already parsed and does not look at the signature, so a caller needs both
 * checks. A failed check returns false or nothing, with the reason in `error`.
 */
#include "update/release_signature.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "engine/io/file_io.h"
#include "lua/lua_script_signature.h"

namespace ResUpdate {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The high four bits come first: byte 0xAF gives index 10, 'a', then index 15, 'f'.
std::string Hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

// The signature file is 64 bytes; anything much larger is not one.
constexpr size_t kMaxSignatureFileBytes = 4096;
// A signed 64-bit number has at most 19 digits, so a stored number with its newline takes 20 bytes
// at most.
constexpr size_t kMaxNumberFileBytes = 64;

}  // namespace

// kContext is 23 characters long, so a manifest of 1000 bytes gives a message of 23 + 1 + 1000 =
// 1024 bytes.
std::vector<std::uint8_t> ReleaseSignature::SignedMessage(std::span<const std::uint8_t> manifest) {
    const size_t contextLength = std::strlen(kContext);
    // Sized once and copied in (the context's terminating zero is the separator).
    std::vector<std::uint8_t> message(contextLength + 1 + manifest.size());
    std::memcpy(message.data(), kContext, contextLength + 1);
    // An empty span may hold a null pointer, which memcpy must not be given even for a length of
    // zero.
    if (!manifest.empty()) std::memcpy(message.data() + contextLength + 1, manifest.data(), manifest.size());
    return message;
}

bool ReleaseSignature::Verify(const PublicKey& key, std::span<const std::uint8_t> manifest,
                              std::span<const std::uint8_t> signature, std::string& error) {
    if (signature.size() != kSignatureBytes) {
        error = std::string(kSignatureFile) + " is " + std::to_string(signature.size()) + " bytes, not " +
                std::to_string(kSignatureBytes) + " (truncated or not a signature)";
        return false;
    }
    if (!GameLogic::LuaScriptSignature::VerifyMessage(key, SignedMessage(manifest), signature)) {
        error = std::string(kSignatureFile) +
                " does not verify under \"ReleaseVerifyKey\" (signed by another key, or the manifest was changed)";
        return false;
    }
    return true;
}

bool ReleaseSignature::CheckFiles(const PublicKey& key, const std::string& manifestPath, const std::string& signaturePath,
                                  std::string& error) {
    std::vector<uint8_t> manifest, signature;
    std::string readError;
    // The limit is well above 64 bytes so that a file of, say, 65 bytes reaches Verify, which
    // reports its actual length.
    if (!engine::io::ReadFileBytes(signaturePath, signature, readError, kMaxSignatureFileBytes)) {
        error = "no usable " + std::string(kSignatureFile) + " (" + readError + ")";
        return false;
    }
    if (!engine::io::ReadFileBytes(manifestPath, manifest, readError, ResourceFiles::kMaxFileBytes)) {
        error = "cannot read the manifest (" + readError + ")";
        return false;
    }
    return Verify(key, manifest, signature, error);
}

std::optional<std::string> ReleaseSignature::FileSha256(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        error = "SHA-256 is not available";
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One 1 MiB buffer per thread, reused by later calls, so threads can hash at the same time
    // without sharing it.
    thread_local std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before it got any data, so trying again loses nothing.
            if (errno == EINTR) continue;
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        error = "SHA-256 failed";
        return std::nullopt;
    }
    // SHA-256 gives 32 bytes, so the result is 64 characters, the form IsSha256Hex accepts.
    return Hex(digest, length);
}

std::string ReleaseSignature::Sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

std::optional<int64_t> ReleaseSignature::ReadHighestRelease(const std::string& dir, std::string& error) {
    const std::string path = dir + kReleaseNumberFile;
    // Only a missing file means 0. After another access failure the code goes on to the read, so
    // that a number that is there but cannot be reached is not taken for one never stored.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return 0;
    std::vector<uint8_t> bytes;
    std::string readError;
    if (!engine::io::ReadFileBytes(path, bytes, readError, kMaxNumberFileBytes)) {
        error = "cannot read the highest applied release number (" + readError + ")";
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    int64_t value = 0;
    // from_chars stops at the first character that is not a digit, so the end is compared as well:
    // "12x" parses as 12 but leaves "x" and is refused. "-1" parses fully and is refused by the
    // sign test.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
        error = path + " does not hold a release number; it is kept as it is (repair or remove it by hand)";
        return std::nullopt;
    }
    return value;
}

bool ReleaseSignature::WriteHighestRelease(const std::string& dir, int64_t number, std::string& error) {
    // The number is not compared with the stored one, so a caller must not pass a lower one.
    return engine::io::WriteFileAtomic(dir + kReleaseNumberFile, std::to_string(number) + "\n", error);
}

bool ReleaseSignature::CheckRecord(const ResourceFiles& manifest, const std::string& dir, std::string& error) {
    if (!manifest.release) {
        error = "the signed manifest has no \"release\" record";
        return false;
    }
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        if (manifest.files[i].sha256.empty()) {
            error = "entry " + std::to_string(i + 1) + " " + ResourceFiles::QuoteName(manifest.files[i].fileName) +
                    ": no \"sha256\" in a signed manifest";
            return false;
        }
    }
    auto highest = ReadHighestRelease(dir, error);
    if (!highest) return false;
    // An equal number passes, so the release in force can be applied again: with 7 stored, 7 and 8
    // pass and 6 is refused. With no number stored the bound is 0.
    if (manifest.release->number < *highest) {
        error = "release number " + std::to_string(manifest.release->number) + " is lower than " +
                std::to_string(*highest) + ", the highest applied here (a release going backwards)";
        return false;
    }
    return true;
}

}  // namespace ResUpdate
