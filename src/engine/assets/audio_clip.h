#pragma once
// Sound data as stored (WAV or Ogg Vorbis bytes). The constructor reads the header for length,
// channels and frequency; LoadAudioData decodes the samples the mixer plays (once; the asset loader
// does it on its worker thread, so a clip from a bundle arrives ready to play).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_decoder.h"
#include "engine/core/object.h"

namespace engine {

class AudioClip : public Object {
public:
    static constexpr const char* kTypeTag = "AudioClip";
    enum class Format { Unknown, Wav, OggVorbis };

    AudioClip() = default;
    // Reads the header when the bytes are WAV (RIFF/WAVE) or Ogg Vorbis; other bytes are kept with
    // no length.
    AudioClip(std::string name, std::vector<uint8_t> bytes);
    // A clip of silence with the given shape (no stored bytes).
    static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency);
    // A clip of the given samples (interleaved, -1..1); none when the shape is outside the limits.
    static std::shared_ptr<AudioClip> FromSamples(std::string name, int channels, int frequency, std::vector<float> samples);

    // Decodes the stored bytes once; later calls answer from the first. False with `error` set when
    // the bytes are not a clip within the decoder's limits (audio_decoder.h). Not thread-safe: call
    // it before the clip is shared (the asset loader does).
    bool LoadAudioData(std::string* error = nullptr);
    // The decoded samples, decoding on first use; none for a clip that cannot be decoded. Shared so
    // that a voice keeps playing them after the clip itself is released.
    std::shared_ptr<const DecodedAudio> pcm();
    const std::string& decodeError() const { return decodeError_; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    Format format() const { return format_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    int bitsPerSample() const { return bitsPerSample_; }
    // Sample frames (one sample per channel each).
    long long samples() const { return samples_; }
    // Seconds; 0 when the header gave no length.
    float length() const { return frequency_ > 0 ? static_cast<float>(static_cast<double>(samples_) / frequency_) : 0.0f; }

private:
    void ParseWav();
    void ParseOgg();

    std::vector<uint8_t> bytes_;
    Format format_ = Format::Unknown;
    int channels_ = 0;
    int frequency_ = 0;
    int bitsPerSample_ = 0;
    long long samples_ = 0;
    std::shared_ptr<const DecodedAudio> pcm_;
    bool decodeTried_ = false;
    std::string decodeError_;
};

}  // namespace engine
