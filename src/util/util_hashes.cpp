// Util: MD5 digests and Base64 for scripts.
#include <openssl/evp.h>

#include <stdexcept>

#include "engine/io/file_io.h"
#include "util/util.h"

namespace GameLogic::UtilLib {

namespace {

// Writes two lowercase digits per byte, high half first: 0xA7 gives 10 and 7, so "a7". MD5 has 16
// bytes, hence 32 characters. On failure `out` is left untouched.
bool Md5Hex(const void* data, size_t size, std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr) != 1) return false;
    static const char* kHex = "0123456789abcdef";
    out.clear();
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return true;
}

std::string Md5OrThrow(const void* data, size_t size, const char* prefix) {
    std::string out;
    if (!Md5Hex(data, size, out)) throw std::runtime_error(std::string(prefix) + "digest failed");
    return out;
}

}  // namespace

std::string md5(const std::string& source) { return Md5OrThrow(source.data(), source.size(), "md5() fail, error:"); }

std::string MD5Encrypt(const std::string& str) {
    // Every character outside ASCII (one UTF-8 sequence, or one stray byte) becomes one "?".
    std::string ascii;
    ascii.reserve(str.size());
    for (size_t i = 0; i < str.size();) {
        const auto c = static_cast<unsigned char>(str[i]);
        if (c < 0x80) {
            ascii.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte gives the expected length, and the loop counts the continuation bytes
        // present. C3 A9 is complete and becomes one "?". A cut-off E4 B8 has two of three bytes,
        // so only one byte is skipped and B8 then counts as a stray: two "?".
        size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t k = 1;
        while (k < n && i + k < str.size() && (static_cast<unsigned char>(str[i + k]) & 0xC0) == 0x80) ++k;
        ascii.push_back('?');
        i += k == n ? n : 1;
    }
    return Md5OrThrow(ascii.data(), ascii.size(), "MD5Encrypt() fail, error:");
}

std::string md5bytes(const std::vector<uint8_t>& b) { return Md5OrThrow(b.data(), b.size(), "md5bytes() fail, error:"); }

// Reads the whole file into memory before hashing it.
std::string md5file(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!engine::io::ReadFileBytes(file, bytes, error)) throw std::runtime_error("md5file() fail, error:" + error);
    return Md5OrThrow(bytes.data(), bytes.size(), "md5file() fail, error:");
}

std::string Base64Encode(const std::string& source) {
    // EVP_EncodeBlock takes and returns an int; at this limit the output is still below 2^31. A
    // larger source comes back unencoded.
    if (source.size() > (static_cast<size_t>(1) << 30)) return source;
    // Each started group of 3 bytes gives 4 characters, plus one for the terminating zero
    // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9, and the resize below cuts that to 8.
    std::string out(4 * ((source.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(source.data()), static_cast<int>(source.size()));
    if (n < 0) return source;
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace GameLogic::UtilLib
