#pragma once
// The sound device back end of the mix (SDL2 audio) for windowed runs. The engine mixes in step
// with its frames; this queues each frame's samples on the device. The queue is bounded: when
// the device falls behind by more than kMaxQueuedSeconds (a stalled device, a suspended machine),
// new samples are dropped rather than piling up. Main thread only.
#include <memory>
#include <string>

#include "engine/audio/audio_output.h"

namespace platform::audio {

class SdlAudioOutput : public engine::AudioOutput {
public:
    static constexpr double kMaxQueuedSeconds = 0.25;
    // None, with `error` set, when no device can be opened.
    static std::unique_ptr<SdlAudioOutput> Open(int rate, std::string& error);
    // Whether the machine shows a sound device or server at all (ALSA devices, a PulseAudio or
    // PipeWire socket, or an SDL driver named in SDL_AUDIODRIVER). Without one, opening is not
    // tried: the sound libraries would only print their failures on the console.
    static bool DevicePresent(std::string& why);
    ~SdlAudioOutput() override;

    int sampleRate() const override { return rate_; }
    void Submit(const float* stereo, int frames) override;
    std::string describe() const override;
    long long droppedFrames() const { return dropped_; }

private:
    SdlAudioOutput(unsigned device, int rate, std::string driver) : device_(device), rate_(rate), driver_(std::move(driver)) {}
    unsigned device_;
    int rate_;
    std::string driver_;
    long long dropped_ = 0;
};

}  // namespace platform::audio
