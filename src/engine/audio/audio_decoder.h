#pragma once
// Decoding of stored sound (WAV, Ogg Vorbis) to interleaved float samples in -1..1.
//
// The bytes come from bundles and downloads, so every size is checked before it is used: channel
// counts, sample rates and the decoded length are bounded (kMax* below) and a stream that claims
// more is refused rather than allocated. Worker-thread safe (no engine state).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct DecodedAudio {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;  // interleaved, frames() * channels values
    long long frames() const { return channels > 0 ? static_cast<long long>(samples.size()) / channels : 0; }
};

namespace audio_limits {
inline constexpr int kMaxChannels = 8;
inline constexpr int kMinFrequency = 1000;
inline constexpr int kMaxFrequency = 384000;
// 64 Mi values (256 MB of floats): a little over 11 minutes of 48 kHz stereo.
inline constexpr long long kMaxDecodedValues = 64ll * 1024 * 1024;
}  // namespace audio_limits

// WAV: PCM 8 (unsigned), 16, 24 and 32-bit integers, 32 and 64-bit floats, plain or extensible
// format chunk. Ogg Vorbis: through libvorbisfile. False with `error` set for anything else.
bool DecodeAudio(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error);
bool DecodeWav(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error);
bool DecodeOggVorbis(const uint8_t* data, size_t size, DecodedAudio& out, std::string& error);

// A 16-bit PCM WAV file of the samples (values clamped to -1..1).
std::vector<uint8_t> EncodeWav16(const DecodedAudio& audio);

}  // namespace engine
