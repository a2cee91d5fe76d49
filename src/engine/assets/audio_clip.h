#pragma once
// Sound data as stored (WAV or Ogg Vorbis bytes). The header is read for length, channels and
// frequency; decoding to samples is the audio back end's job.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
};

}  // namespace engine
