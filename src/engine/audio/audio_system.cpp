#include "engine/audio/audio_system.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_listener.h"
#include "engine/engine.h"

namespace engine {

namespace {
// The system of the engine that installed it last. Its engine pointer is cleared when the engine
// drops the frame hook (engine gone or system replaced), so a later engine at the same address is
// never taken for the old one, even while someone still holds the system.
std::weak_ptr<AudioSystem>& CurrentSlot() {
    static std::weak_ptr<AudioSystem> slot;
    return slot;
}
}  // namespace

struct AudioSystem::HookOwner {
    std::shared_ptr<AudioSystem> system;
    ~HookOwner() { system->engine_ = nullptr; }
};

AudioSystem::AudioSystem(std::unique_ptr<AudioOutput> output)
    : output_(output ? std::move(output) : std::make_unique<NullAudioOutput>()), mixer_(output_->sampleRate()) {}

AudioSystem::~AudioSystem() = default;

std::shared_ptr<AudioSystem> AudioSystem::Install(Engine& engine, std::unique_ptr<AudioOutput> output) {
    if (auto old = CurrentSlot().lock(); old && old->engine_ == &engine) engine.RemoveFrameHook(old->hookId_);
    auto system = std::make_shared<AudioSystem>(std::move(output));
    system->engine_ = &engine;
    // The hook owns the system; the system only names the hook.
    auto owner = std::make_shared<HookOwner>();
    owner->system = system;
    system->hookId_ = engine.AddFrameHook(FramePhase::PostUpdate, [owner, &engine] { owner->system->OnFrame(engine.time().unscaledDeltaTime); });
    CurrentSlot() = system;
    return system;
}

std::shared_ptr<AudioSystem> AudioSystem::Current() {
    Engine* e = Engine::Current();
    if (!e) return nullptr;
    if (auto s = CurrentSlot().lock(); s && s->engine_ == e) return s;
    return Install(*e, std::make_unique<NullAudioOutput>());
}

void AudioSystem::OnFrame(double dt) {
    if (!(dt > 0)) return;
    carry_ += std::min(dt, kMaxFrameSeconds) * output_->sampleRate();
    const double whole = std::floor(carry_);
    carry_ -= whole;
    MixFrames(static_cast<int>(whole));
}

void AudioSystem::MixFrames(int frames) {
    if (frames <= 0) return;
    if (!output_->listens()) {
        mixer_.Advance(frames);
        framesMixed_ += frames;
        return;
    }
    buffer_.resize(2 * static_cast<size_t>(frames));
    mixer_.Mix(buffer_.data(), frames, AudioListener::masterGain());
    output_->Submit(buffer_.data(), frames);
    framesMixed_ += frames;
}

}  // namespace engine
