/*
 * Packs and unpacks one blob at a time as a plain copy, an LZ4 frame or an xz stream, picked by
 * the codec. CompressBlob gives the whole input to a one-shot encoder whose output buffer is sized
 * for the worst case, then trimmed. DecompressBlob first checks the claimed raw size, then runs a
 * decoder loop that writes through GrowingOutput into the caller's vector, and empties that vector
 * if the loop fails. Failures come back as text in `error` with an empty result or false.
 */
#include "engine/bundle/bundle_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <lz4frame.h>
#include <lzma.h>

namespace engine {

namespace {

// The xz decoder refuses streams that need more working memory than this (presets 0-9 need < 70 MiB).
constexpr uint64_t kLzmaMemoryLimit = 128ull << 20;
constexpr uint32_t kLzmaPreset = 6;
constexpr int kLz4Level = 9;  // high-compression mode: packing is rare, decoding speed is the same

std::optional<std::vector<uint8_t>> CompressLz4(std::span<const uint8_t> raw, std::string& error) {
    LZ4F_preferences_t prefs;
    // Zero fields mean the LZ4F defaults, so only the two set below differ.
    std::memset(&prefs, 0, sizeof prefs);
    // Recorded in the frame header. LZ4F takes 0 as "unknown", so an empty input gets a frame
    // without a size.
    prefs.frameInfo.contentSize = raw.size();
    prefs.compressionLevel = kLz4Level;
    std::vector<uint8_t> out(LZ4F_compressFrameBound(raw.size(), &prefs));
    const size_t n = LZ4F_compressFrame(out.data(), out.size(), raw.data(), raw.size(), &prefs);
    if (LZ4F_isError(n)) {
        error = std::string("lz4: ") + LZ4F_getErrorName(n);
        return std::nullopt;
    }
    out.resize(n);
    return out;
}

std::optional<std::vector<uint8_t>> CompressLzma(std::span<const uint8_t> raw, std::string& error) {
    // Worst-case xz size for this input; `pos` ends as the length really written.
    std::vector<uint8_t> out(lzma_stream_buffer_bound(raw.size()));
    size_t pos = 0;
    // Our table keeps a CRC-32 of the raw bytes, so the stream carries no check of its own.
    lzma_ret ret = lzma_easy_buffer_encode(kLzmaPreset, LZMA_CHECK_NONE, nullptr, raw.data(), raw.size(), out.data(),
                                           &pos, out.size());
    if (ret != LZMA_OK) {
        error = "lzma: encoder error " + std::to_string(static_cast<int>(ret));
        return std::nullopt;
    }
    out.resize(pos);
    return out;
}

// The output grows with what the stream really produces, up to the raw size: a table that claims a
// huge raw size for a few stored bytes fails before anything large is allocated.
class GrowingOutput {
public:
    GrowingOutput(std::vector<uint8_t>& out, uint64_t rawSize, size_t storedSize) : out_(out), raw_(static_cast<size_t>(rawSize)) {
        // Starts at four times the stored size but at least 64 KiB, saturating instead of
        // wrapping, then cut to the raw size. For 100 stored bytes claiming 512 MiB, the first
        // buffer is 65536 bytes.
        const size_t first = std::max<size_t>(64 * 1024, storedSize > SIZE_MAX / 4 ? SIZE_MAX : storedSize * 4);
        out_.resize(std::min(raw_, first));
    }
    // An empty vector may return a null data(), so a zero raw size gets the spare byte's address
    // together with a capacity of 0.
    uint8_t* at(size_t pos) { return out_.empty() ? &spare_ : out_.data() + pos; }
    size_t capacity() const { return out_.size(); }
    // Room for more output; false once the whole raw size is in use.
    bool Grow() {
        if (out_.size() >= raw_) return false;
        // Doubles, with the last step landing exactly on the raw size: for 200000 raw bytes the
        // sizes go 65536, 131072, 200000. Resizing can move the buffer, so the decoders call at()
        // again each round.
        out_.resize(out_.size() > raw_ / 2 ? raw_ : std::max<size_t>(out_.size() * 2, 1));
        return true;
    }

private:
    std::vector<uint8_t>& out_;
    size_t raw_;
    uint8_t spare_ = 0;  // a valid pointer for empty outputs
};

bool DecompressLz4(std::span<const uint8_t> in, GrowingOutput& dst, size_t rawSize, std::string& error) {
    LZ4F_dctx* ctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) {
        error = "lz4: cannot create a decoder";
        return false;
    }
    size_t srcPos = 0, dstPos = 0;
    bool ok = false;
    for (;;) {
        // Grow() returning false is no error here: with no room left the decoder can still read
        // the end mark of a frame whose data is complete.
        if (dstPos == dst.capacity()) dst.Grow();
        size_t dstAvail = dst.capacity() - dstPos;
        size_t srcAvail = in.size() - srcPos;
        // Both sizes go in as the room or input available and come back as bytes written and
        // consumed. A hint of 0 means the frame is finished.
        const size_t hint = LZ4F_decompress(ctx, dst.at(dstPos), &dstAvail, in.data() + srcPos, &srcAvail, nullptr);
        if (LZ4F_isError(hint)) {
            error = std::string("lz4: corrupt stream (") + LZ4F_getErrorName(hint) + ")";
            break;
        }
        dstPos += dstAvail;
        srcPos += srcAvail;
        if (hint == 0) {
            // Exactly one frame is accepted; a second one appended to it counts as extra bytes.
            if (srcPos != in.size()) error = "lz4: bytes after the end of the stream";
            else if (dstPos != rawSize) error = "lz4: stream shorter than the raw size";
            else ok = true;
            break;
        }
        if (dstAvail == 0 && srcAvail == 0) {
            // No progress: either the input ran out, or the output is full at the raw size.
            if (srcPos == in.size()) {
                error = "lz4: truncated stream";
                break;
            }
            if (dstPos == rawSize) {
                error = "lz4: stream longer than the raw size";
                break;
            }
            if (dstPos < dst.capacity()) {  // never expected; refuse rather than spin
                error = "lz4: decoder made no progress";
                break;
            }
        }
    }
    // Decoder errors break out of the loop instead of returning, so this one call frees the
    // context for them too.
    LZ4F_freeDecompressionContext(ctx);
    return ok;
}

bool DecompressLzma(std::span<const uint8_t> in, GrowingOutput& dst, size_t rawSize, std::string& error) {
    lzma_stream strm = LZMA_STREAM_INIT;
    // Without the concatenated flag, decoding stops after the first stream and leaves later bytes
    // in avail_in, where the end check finds them.
    if (lzma_stream_decoder(&strm, kLzmaMemoryLimit, 0) != LZMA_OK) {
        error = "lzma: cannot create a decoder";
        return false;
    }
    strm.next_in = in.data();
    strm.avail_in = in.size();
    size_t dstPos = 0;
    bool ok = false;
    for (;;) {
        if (dstPos == dst.capacity()) dst.Grow();
        strm.next_out = dst.at(dstPos);
        strm.avail_out = dst.capacity() - dstPos;
        const size_t before = strm.avail_out;
        // All input is present from the start, hence LZMA_FINISH on each call. liblzma returns
        // LZMA_BUF_ERROR on the second call in a row without progress, so looping on LZMA_OK
        // cannot spin.
        lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
        dstPos += before - strm.avail_out;
        if (ret == LZMA_OK) continue;
        if (ret == LZMA_STREAM_END) {
            if (strm.avail_in != 0) error = "lzma: bytes after the end of the stream";
            else if (dstPos != rawSize) error = "lzma: stream shorter than the raw size";
            else ok = true;
        } else if (ret == LZMA_BUF_ERROR) {
            // A stall with input left and all raw bytes written means that the output is full;
            // otherwise the input ran out.
            error = strm.avail_in != 0 && dstPos == rawSize ? "lzma: stream longer than the raw size"
                                                            : "lzma: truncated stream";
        } else if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_MEM_ERROR) {
            error = "lzma: stream needs too much memory";
        } else {
            error = "lzma: corrupt stream (code " + std::to_string(static_cast<int>(ret)) + ")";
        }
        break;
    }
    lzma_end(&strm);
    return ok;
}

}  // namespace

std::optional<std::vector<uint8_t>> CompressBlob(BundleCodec codec, std::span<const uint8_t> raw, std::string& error) {
    switch (codec) {
        case BundleCodec::Stored: return std::vector<uint8_t>(raw.begin(), raw.end());
        case BundleCodec::LZ4: return CompressLz4(raw, error);
        case BundleCodec::LZMA: return CompressLzma(raw, error);
    }
    // Reached when the value matches no enumerator, such as one cast from an unchecked byte.
    error = "unknown codec";
    return std::nullopt;
}

bool DecompressBlob(BundleCodec codec, std::span<const uint8_t> stored, uint64_t rawSize, std::vector<uint8_t>& out,
                    std::string& error) {
    // Must come before the casts to size_t below: the 512 MiB cap fits even a 32-bit size_t.
    if (rawSize > bundle_format::kMaxRawSize) {
        error = "raw size exceeds the limit";
        return false;
    }
    if (codec == BundleCodec::Stored) {
        // These early failures leave `out` as the caller passed it, unlike a failed decode, which
        // clears it.
        if (stored.size() != rawSize) {
            error = "stored blob size differs from its raw size";
            return false;
        }
        out.assign(stored.begin(), stored.end());
        return true;
    }
    GrowingOutput dst(out, rawSize, stored.size());
    bool ok = false;
    switch (codec) {
        case BundleCodec::LZ4: ok = DecompressLz4(stored, dst, static_cast<size_t>(rawSize), error); break;
        case BundleCodec::LZMA: ok = DecompressLzma(stored, dst, static_cast<size_t>(rawSize), error); break;
        default: error = "unknown codec"; break;
    }
    // Drops the partial output, so a failed decode leaves no half-written data behind.
    if (!ok) out.clear();
    return ok;
}

}  // namespace engine
