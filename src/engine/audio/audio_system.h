#pragma once
// The engine's sound: one mixer and one output per engine, mixed in step with the frames. After
// the updates of each frame (FramePhase::PostUpdate) the frame's unscaled time, in output frames
// (fractions carried over), is mixed and handed to the output, so a stepped engine produces the
// same samples on every run and a recording is as long as the run's game time.
//
// Audio sources find the system through Current(): the one installed on the running engine, or a
// silent one created on first use. The engine owns the system (through its frame hook): it goes
// away with the engine. Main thread only.
#include <memory>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"

namespace engine {

class Engine;

class AudioSystem {
public:
    // At most this much time is mixed in one frame; a longer stall is skipped, not caught up.
    static constexpr double kMaxFrameSeconds = 1.0;

    // Replaces the engine's system (voices of the old one stop). Returns it for the caller to
    // keep, e.g. to write a recording once the engine is gone.
    static std::shared_ptr<AudioSystem> Install(Engine& engine, std::unique_ptr<AudioOutput> output);
    // The running engine's system (created silent on first use); none without a running engine.
    static std::shared_ptr<AudioSystem> Current();

    ~AudioSystem();
    Mixer& mixer() { return mixer_; }
    AudioOutput& output() { return *output_; }
    // Mixes `frames` output frames now and submits them.
    void MixFrames(int frames);
    long long framesMixed() const { return framesMixed_; }

    explicit AudioSystem(std::unique_ptr<AudioOutput> output);

    // The engine it is installed on; none once the engine dropped it.
    Engine* engine() const { return engine_; }

private:
    struct HookOwner;
    void OnFrame(double dt);

    std::unique_ptr<AudioOutput> output_;
    Mixer mixer_;
    double carry_ = 0;
    long long framesMixed_ = 0;
    std::vector<float> buffer_;
    Engine* engine_ = nullptr;
    int hookId_ = 0;
};

}  // namespace engine
