/*
 * Turns WAV and Ogg Vorbis bytes into interleaved float samples and writes such samples back as
 * 16-bit WAV. DecodeAudio looks at the leading signature and hands the whole buffer to DecodeWav,
 * which walks the chunks itself, or to DecodeOggVorbis, which lets libvorbisfile pull bytes
 * through the MemoryStream callbacks. Both clear the result first, pass the stream's channels and
 * rate through ShapeOk, and hold the sample count to the decoding limit before growing the buffer.
 * When either returns false the result is empty and the error text says why.
 */
#include "engine/audio/audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vorbis/vorbisfile.h>

namespace engine {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting, because a top byte of 0x80 or more shifted
    // left by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The wide parameters take a 32-bit WAV rate or a libvorbisfile long without narrowing, so a huge
// rate is refused here before it is cast to int.
bool ShapeOk(long long channels, long long frequency, std::string& error) {
    if (channels < 1 || channels > audio_limits::kMaxChannels) {
        error = "unsupported channel count " + std::to_string(channels);
        return false;
    }
    if (frequency < audio_limits::kMinFrequency || frequency > audio_limits::kMaxFrequency) {
        error = "unsupported sample rate " + std::to_string(frequency);
        return false;
    }
    return true;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Relies on DecodeWav having checked the pair of format and bits: a float that is not 32-bit is
// read as 64-bit, and an integer of any other width than 8, 16 or 24 is read as 32-bit. The bytes
// at p must cover the whole sample.
float ReadSample(const uint8_t* p, uint16_t format, int bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            uint32_t u = Le32(p);
            float f;
            // Copying the bits avoids the alignment and aliasing trouble of reading the buffer
            // through a float pointer.
            std::memcpy(&f, &u, 4);
            // Float files may hold NaN, infinity or values beyond full scale; the first two become
            // silence and the rest are clamped, which keeps the -1..1 promise.
            return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
        }
        uint64_t u = static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return std::isfinite(d) ? static_cast<float>(std::clamp(d, -1.0, 1.0)) : 0.0f;
    }
    switch (bits) {
        // 8-bit WAV is unsigned with its midpoint at 128: 0 gives -1, 128 gives 0 and 255 gives
        // 127/128.
        case 8: return (static_cast<int>(p[0]) - 128) / 128.0f;
        case 16: return static_cast<int16_t>(Le16(p)) / 32768.0f;
        case 24: {
            // The three bytes go into the top of a 32-bit word, so that the shift right by 8
            // spreads the sign. Bytes 00 00 80 make 0x80000000, which shifts to -8388608 and
            // divides to -1.
            int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24)) >> 8;
            return static_cast<float>(v / 8388608.0);
        }
        default: return static_cast<float>(static_cast<int32_t>(Le32(p)) / 2147483648.0);
    }
}

}  // namespace

// Walks the chunks and only notes where the format and the samples are; checking and conversion
// wait until the loop ends, so the two chunks may come in either order. The first data chunk is
// used, while a later format chunk replaces an earlier one. A data chunk with no whole frame still
// succeeds, with zero samples.
bool DecodeWav(const uint8_t* p, size_t size, DecodedAudio& out, std::string& error) {
    out = {};
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    size_t pos = 12;
    bool haveFormat = false;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t frequency = 0;
    const uint8_t* data = nullptr;
    uint64_t dataBytes = 0;
    // Room for the 8-byte chunk header is required on each round, which also keeps the subtraction
    // for the available bytes from wrapping below zero.
    while (pos + 8 <= size) {
        const uint8_t* chunk = p + pos;
        const uint64_t chunkSize = Le32(chunk + 4);
        const size_t body = pos + 8;
        const uint64_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both sizes are tested: the chunk must claim the 16 bytes read below, and the buffer
            // must really hold them.
            if (chunkSize < 16 || available < 16) {
                error = "short format chunk";
                return false;
            }
            const uint8_t* f = p + body;
            format = Le16(f);
            channels = Le16(f + 2);
            frequency = Le32(f + 4);
            blockAlign = Le16(f + 12);
            bits = Le16(f + 14);
            if (format == kFormatExtensible) {
                if (chunkSize < 40 || available < 40) {
                    error = "short extensible format chunk";
                    return false;
                }
                format = Le16(f + 24);  // the sub-format GUID starts with the plain format code
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
            // A streamed file may carry a placeholder size: take what is there.
            data = p + body;
            // A chunk claiming 0xFFFFFFFF bytes with 1000 left in the buffer yields 1000.
            dataBytes = std::min(chunkSize, available);
        }
        // A chunk that runs past the buffer has nothing after it. Leaving here also means the size
        // added to the position below is never larger than the buffer.
        if (chunkSize > available) break;
        // RIFF chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte
        // body moves the position on by 6.
        pos = body + static_cast<size_t>(chunkSize) + (chunkSize & 1);
    }
    if (!haveFormat) {
        error = "no format chunk";
        return false;
    }
    if (!data) {
        error = "no data chunk";
        return false;
    }
    if (format != kFormatPcm && format != kFormatFloat) {
        error = "unsupported WAV encoding " + std::to_string(format);
        return false;
    }
    const bool bitsOk = format == kFormatPcm ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : (bits == 32 || bits == 64);
    if (!bitsOk) {
        error = "unsupported sample size " + std::to_string(bits) + " bits";
        return false;
    }
    if (!ShapeOk(channels, frequency, error)) return false;
    const size_t sampleBytes = bits / 8u;
    // After this check the block size is also known not to be zero, as channels and sample bytes
    // are both at least 1, so it can be divided by below. For 16-bit stereo it must be 2 * 2 = 4.
    if (blockAlign != sampleBytes * channels) {
        error = "block size does not match the channels and sample size";
        return false;
    }
    // The division drops an incomplete last frame: 1003 bytes in blocks of 4 give 250 frames and
    // leave 3 bytes unread.
    const uint64_t frames = dataBytes / blockAlign;
    if (frames * channels > static_cast<uint64_t>(audio_limits::kMaxDecodedValues)) {
        error = "clip longer than the decoding limit";
        return false;
    }
    out.channels = channels;
    out.frequency = static_cast<int>(frequency);
    out.samples.resize(static_cast<size_t>(frames * channels));
    const uint8_t* s = data;
    for (float& v : out.samples) {
        v = ReadSample(s, format, bits);
        s += sampleBytes;
    }
    return true;
}

namespace {
// A read position over bytes owned by the caller, handed to libvorbisfile as its file. The
// position never passes size, which the subtraction in ReadMem depends on.
struct MemoryStream {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
// Follows fread: the result counts whole items, not bytes, and 0 means the end. Fewer items are
// copied when the buffer runs short.
size_t ReadMem(void* ptr, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryStream*>(source);
    if (size == 0) return 0;
    const size_t n = std::min(count, (m->size - m->pos) / size);
    std::memcpy(ptr, m->data + m->pos, n * size);
    m->pos += n * size;
    return n;
}
// Follows fseek with 0 for success. Seeking exactly to the end is allowed, as finding the length
// needs it; a target outside the buffer returns -1 and leaves the position alone.
int SeekMem(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(source);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(m->pos) : static_cast<long long>(m->size);
    long long target = base + offset;
    if (target < 0 || target > static_cast<long long>(m->size)) return -1;
    m->pos = static_cast<size_t>(target);
    return 0;
}
long TellMem(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->pos); }
}  // namespace

bool DecodeOggVorbis(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error) {
    out = {};
    MemoryStream stream{data, size};
    // There is no close callback because the stream is a local and the bytes stay the caller's.
    ov_callbacks callbacks{&ReadMem, &SeekMem, nullptr, &TellMem};
    OggVorbis_File vf;
    if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) {
        error = "not an Ogg Vorbis stream";
        return false;
    }
    // Built only once the open has succeeded, so that each return from here on releases the
    // decoder's memory.
    struct Closer {
        OggVorbis_File* f;
        ~Closer() { ov_clear(f); }
    } closer{&vf};
    vorbis_info* info = ov_info(&vf, -1);
    if (!info || !ShapeOk(info->channels, info->rate, error)) {
        if (!info) error = "no Vorbis stream information";
        return false;
    }
    const int channels = info->channels;
    // Chained streams may change shape: only the first link's shape is taken, and decoding stops
    // where it changes.
    const long firstRate = info->rate;
    out.channels = channels;
    out.frequency = static_cast<int>(firstRate);
    // The total is only a hint for reserving memory: it may be an error code or cover later links
    // that are not taken. The limit itself is enforced block by block in the loop.
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    if (total > 0 && total * channels <= audio_limits::kMaxDecodedValues) out.samples.reserve(static_cast<size_t>(total * channels));
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // Returns up to 4096 frames per call, as one array per channel that belongs to the
        // library, and sets section to the link they came from.
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n == OV_HOLE) continue;  // a gap in the data: keep going with what follows
        if (n < 0) {
            error = "corrupt Vorbis data";
            out = {};
            return false;
        }
        if (n == 0) break;
        // The shape is compared before the block is appended, so samples of a differing link never
        // mix with those already taken, which are kept as the result.
        vorbis_info* now = ov_info(&vf, section);
        if (!now || now->channels != channels || now->rate != firstRate) break;
        if (static_cast<long long>(out.samples.size()) + static_cast<long long>(n) * channels > audio_limits::kMaxDecodedValues) {
            error = "clip longer than the decoding limit";
            out = {};
            return false;
        }
        const size_t start = out.samples.size();
        out.samples.resize(start + static_cast<size_t>(n) * channels);
        float* dst = out.samples.data() + start;
        // Weaves the separate channel arrays into frames: stereo comes out as left 0, right 0,
        // left 1, right 1. Decoded Vorbis can overshoot full scale, hence the clamp.
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) {
                const float v = pcm[c][i];
                *dst++ = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            }
    }
    if (out.samples.empty()) {
        error = "no audio in the Vorbis stream";
        out = {};
        return false;
    }
    return true;
}

bool DecodeAudio(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error) {
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0) return DecodeWav(data, size, out, error);
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) return DecodeOggVorbis(data, size, out, error);
    out = {};
    error = "not a WAV or Ogg Vorbis clip";
    return false;
}

// Lays out a fixed 44-byte header followed by the samples. A channel count below 1 is written as
// 1.
std::vector<uint8_t> EncodeWav16(const DecodedAudio& audio) {
    const uint32_t channels = static_cast<uint32_t>(std::max(audio.channels, 1));
    // The RIFF size field holds 36 plus the data bytes in 32 bits, so at most 2147483629 values
    // fit; later ones are left out.
    const uint64_t valueLimit = (0xFFFFFFFFull - 36) / 2;
    const size_t values = static_cast<size_t>(std::min<uint64_t>(audio.samples.size(), valueLimit));
    const auto dataBytes = static_cast<uint32_t>(values * 2);
    std::vector<uint8_t> w(44 + static_cast<size_t>(dataBytes));
    uint8_t* p = w.data();
    auto tag = [&](size_t at, const char* s) { std::memcpy(p + at, s, 4); };
    auto u16 = [&](size_t at, uint32_t v) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto u32 = [&](size_t at, uint32_t v) {
        u16(at, v & 0xFFFF);
        u16(at + 2, v >> 16);
    };
    tag(0, "RIFF");
    u32(4, 36 + dataBytes);
    tag(8, "WAVE");
    tag(12, "fmt ");
    u32(16, 16);
    u16(20, kFormatPcm);
    u16(22, channels);
    u32(24, static_cast<uint32_t>(audio.frequency));
    // Bytes per second: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
    u32(28, static_cast<uint32_t>(audio.frequency) * channels * 2);
    u16(32, channels * 2);
    u16(34, 16);
    tag(36, "data");
    u32(40, dataBytes);
    for (size_t i = 0; i < values; ++i) {
        const float v = std::isfinite(audio.samples[i]) ? std::clamp(audio.samples[i], -1.0f, 1.0f) : 0.0f;
        // Scaling by 32767 keeps +1 inside a signed 16-bit value, where 32768 would overflow; -1
        // becomes -32767.
        u16(44 + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v * 32767.0f))));
    }
    return w;
}

}  // namespace engine
