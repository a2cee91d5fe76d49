#pragma once
// Where the mix goes. The engine mixes in step with its frames (audio_system.h) and hands each
// frame's stereo samples to one output: nothing (headless), a recording buffer (tests, recorded
// runs) or a sound device (the platform layer's back end). Main thread only.
#include <string>
#include <vector>

namespace engine {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Frames per second the mixer renders at; the output takes two channels (left, right).
    virtual int sampleRate() const = 0;
    // One frame's worth of interleaved stereo samples, each in -1..1.
    virtual void Submit(const float* stereo, int frames) = 0;
    virtual std::string describe() const = 0;
    // False for an output that throws the samples away: the mixer then only advances its voices
    // (positions, loops and ends exactly as a mix would leave them) and renders nothing.
    virtual bool listens() const { return true; }
};

class NullAudioOutput : public AudioOutput {
public:
    explicit NullAudioOutput(int rate = 48000) : rate_(rate) {}
    int sampleRate() const override { return rate_; }
    void Submit(const float*, int) override {}
    std::string describe() const override { return "no sound output"; }
    bool listens() const override { return false; }

private:
    int rate_;
};

// Keeps every sample it is given, up to kMaxSeconds (later ones are counted and dropped), and
// writes them as a 16-bit stereo WAV file.
class RecordingAudioOutput : public AudioOutput {
public:
    static constexpr int kMaxSeconds = 3600;
    explicit RecordingAudioOutput(int rate = 48000) : rate_(rate) {}
    int sampleRate() const override { return rate_; }
    void Submit(const float* stereo, int frames) override;
    std::string describe() const override { return "recording"; }

    const std::vector<float>& samples() const { return samples_; }
    long long frames() const { return static_cast<long long>(samples_.size() / 2); }
    double seconds() const { return static_cast<double>(frames()) / rate_; }
    long long droppedFrames() const { return dropped_; }
    // The largest absolute sample value recorded.
    float peak() const;
    // Writes the file (replacing it through a temporary file); false with `error` set.
    bool WriteWav(const std::string& path, std::string& error) const;

private:
    int rate_;
    std::vector<float> samples_;
    long long dropped_ = 0;
};

}  // namespace engine
