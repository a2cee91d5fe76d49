/*
 * Packs a message body by compressing it with zlib and passing the result to encryptor, and
 * unpacks it in the opposite order. Compression has to come first, since encrypted bytes hardly
 * shrink. Empty input skips both stages in either direction and stays empty.
 */
#include "net/crypto/crypto.h"

#include <string>

#include <zlib.h>

namespace GameLogic {

std::vector<uint8_t> Crypto::Compress(std::span<const uint8_t> data) {
    // An upper bound for the compressed size, so one compress2 call is enough. The call takes size
    // as the capacity and overwrites it with the length used, to which out is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
        throw CipherError("Crypto.Encode: compression failed");
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> Crypto::Decompress(std::span<const uint8_t> data, size_t maxSize) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw CipherError("Crypto.Decode: cannot start decompression");
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    // Runs until zlib reports the stream's end. Input that stops early makes inflate return
    // Z_BUF_ERROR once it can make no progress, which ends the loop with an exception.
    while (rc != Z_STREAM_END) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string why = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "truncated stream" : "corrupt stream");
            inflateEnd(&zs);
            throw CipherError("Crypto.Decode: decompression failed: " + why);
        }
        const size_t got = sizeof chunk - zs.avail_out;
        // Checked before the chunk is stored, so out never grows past maxSize; exactly maxSize
        // bytes still pass.
        if (out.size() + got > maxSize) {
            inflateEnd(&zs);
            throw CipherError("Crypto.Decode: decompressed data exceeds " + std::to_string(maxSize) + " bytes");
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    // Input left after the end marker means the data isn't one single stream, so the result is
    // rejected.
    const bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (trailing) throw CipherError("Crypto.Decode: bytes after the end of the compressed stream");
    return out;
}

std::vector<uint8_t> Crypto::Encode(std::span<const uint8_t> data) {
    if (data.empty()) return {};
    return encryptor.Encode(Compress(data));
}

std::vector<uint8_t> Crypto::Decode(std::span<const uint8_t> data) {
    if (data.empty()) return {};
    return Decompress(encryptor.Decode(data));
}

}  // namespace GameLogic
