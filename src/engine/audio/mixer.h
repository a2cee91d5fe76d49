#pragma once
// The software mixer: a fixed set of voices, each playing decoded samples at its own volume and
// pitch, resampled (linear interpolation) to the output rate and summed into stereo. The sum is
// scaled by the master gain and limited to -1..1, so any number of loud voices never wraps or
// produces values a device cannot take. Mono clips play on both sides; of more than two channels,
// the first two are heard. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_decoder.h"

namespace engine {

class Mixer {
public:
    using VoiceId = uint32_t;  // 0 is never a voice
    static constexpr int kMaxVoices = 64;
    static constexpr float kMaxPitch = 8.0f;

    explicit Mixer(int outputRate);

    int outputRate() const { return outputRate_; }
    // Starts a voice at `startSeconds` into the samples; 0 when there is nothing to play or every
    // voice is busy (the request is refused rather than cutting another sound off).
    VoiceId Start(std::shared_ptr<const DecodedAudio> pcm, float volume, float pitch, bool loop, double startSeconds = 0);
    void Stop(VoiceId id);
    bool IsPlaying(VoiceId id) const;
    void SetVolume(VoiceId id, float volume);
    void SetPitch(VoiceId id, float pitch);
    void SetLoop(VoiceId id, bool loop);
    // Seconds into the clip; 0 for a voice that is not playing.
    double Position(VoiceId id) const;
    void SetPosition(VoiceId id, double seconds);
    int activeVoices() const;

    // Writes `frames` stereo frames (2 × frames values) of the mix and advances every voice.
    void Mix(float* stereo, int frames, float masterGain);
    // Advances every voice by `frames` without producing output (nobody listens).
    void Advance(int frames);

private:
    struct Voice {
        std::shared_ptr<const DecodedAudio> pcm;
        double pos = 0;   // in source frames
        double step = 1;  // source frames per output frame
        float volume = 1;
        float pitch = 1;
        bool loop = false;
        bool active = false;
        uint32_t generation = 0;
    };
    Voice* Find(VoiceId id);
    const Voice* Find(VoiceId id) const;
    void Render(Voice& v, float* stereo, int frames);
    void UpdateStep(Voice& v) const;

    int outputRate_;
    std::vector<Voice> voices_;
};

}  // namespace engine
