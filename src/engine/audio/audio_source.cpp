/*
 * Steers voices in the audio system's mixer on behalf of a scene component. A source holds one
 * main voice for Play and a list of overlapping one-shot voices, both as ids that mean something
 * only in the mixer that issued them. It refers to its system weakly, and when Play or PlayOneShot
 * meets a different current system the old ids are forgotten. Setters store the value first and
 * then push it to living voices, so settings made without a system still count at the next start.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_system.h"
#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"

namespace engine {

namespace {
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Null means the clip could not be decoded; the warning names the calling method and the callers
// just return.
std::shared_ptr<const DecodedAudio> PlayableSamples(AudioClip& c, const char* what) {
    auto pcm = c.pcm();
    if (!pcm) Debug::LogWarning(std::string("AudioSource.") + what + ": the clip " + c.name() + " cannot be played (" + c.decodeError() + ")");
    return pcm;
}
}  // namespace

float AudioListener::volume() { return volume_; }
void AudioListener::setVolume(float value) { volume_ = Clamp01(value); }

void RegisterAudioComponents() {
    auto& r = ComponentRegistry::Instance();
    r.Register<AudioSource>("AudioSource");
    r.Register<AudioListener>("AudioListener");
}

// The returned pointer does not keep the system alive, so fetch it anew in each call and do not
// store it.
Mixer* AudioSource::mixer() const {
    auto s = system_.lock();
    return s ? &s->mixer() : nullptr;
}

// Drops the ids of finished one-shots. With no system left the whole list goes, since none of
// those voices exists any more.
void AudioSource::Prune() const {
    Mixer* m = mixer();
    std::erase_if(oneShots_, [m](const OneShot& o) { return !m || !m->IsPlaying(o.id); });
}

// Starts the clip afresh. The previous main voice is stopped before the checks, so a call with no
// clip or an undecodable one leaves the main voice silent; one-shots play on.
void AudioSource::Play() {
    if (Mixer* m = mixer()) m->Stop(main_);
    main_ = 0;
    if (!clip || isDestroyed()) return;
    auto pcm = PlayableSamples(*clip, "Play");
    if (!pcm) return;
    auto system = AudioSystem::Current();
    if (!system) return;
    if (system_.lock() != system) {
        oneShots_.clear();  // voices of an older system are gone with it
        system_ = system;
    }
    main_ = system->mixer().Start(std::move(pcm), Gain(), pitch_, loop_);
    if (!main_) Debug::LogWarning("AudioSource.Play: every voice is busy, " + clip->name() + " is not played");
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
    if (!oneShot || isDestroyed()) return;
    auto pcm = PlayableSamples(*oneShot, "PlayOneShot");
    if (!pcm) return;
    auto system = AudioSystem::Current();
    if (!system) return;
    if (system_.lock() != system) {
        // The main id came from the other system's mixer and could match an unrelated voice in
        // this one.
        main_ = 0;
        oneShots_.clear();
        system_ = system;
    }
    Prune();
    // The scale may exceed 1, and only its product with the gain is clamped: gain 0.4 with scale 2
    // plays at 0.8, gain 0.8 at 1. The unclamped scale is stored so that ApplyVolume can work out
    // the right level after later changes.
    const float scale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.0f) : 0.0f;
    const Mixer::VoiceId id = system->mixer().Start(std::move(pcm), Clamp01(Gain() * scale), pitch_, false);
    if (id) oneShots_.push_back({id, scale});
    else Debug::LogWarning("AudioSource.PlayOneShot: every voice is busy, " + oneShot->name() + " is not played");
}

void AudioSource::Stop() {
    if (Mixer* m = mixer()) {
        m->Stop(main_);
        for (const auto& o : oneShots_) m->Stop(o.id);
    }
    main_ = 0;
    oneShots_.clear();
}

bool AudioSource::isPlaying() const {
    Mixer* m = mixer();
    if (!m) return false;
    if (m->IsPlaying(main_)) return true;
    Prune();
    return !oneShots_.empty();
}

void AudioSource::setVolume(float value) {
    volume_ = Clamp01(value);
    ApplyVolume();
}

// Also called by AudioMixerGroup::setVolume for each source routed to that group.
void AudioSource::ApplyVolume() {
    if (Mixer* m = mixer()) {
        m->SetVolume(main_, Gain());
        for (const auto& o : oneShots_) m->SetVolume(o.id, Clamp01(Gain() * o.scale));
    }
}

void AudioSource::setOutputGroup(std::shared_ptr<AudioMixerGroup> group) {
    if (group_ == group) {
        ApplyVolume();
        return;
    }
    // Empty when no shared_ptr owns this source; it is then not entered in the group's list, and
    // later volume changes of the group do not reach it by themselves.
    auto self = std::static_pointer_cast<AudioSource>(std::const_pointer_cast<Object>(weak_from_this().lock()));
    // Must run before group_ is replaced, while the old group can still be reached. Expired
    // entries of other sources are swept out in the same pass.
    if (group_)
        std::erase_if(group_->routed_, [this](const std::weak_ptr<AudioSource>& w) {
            auto s = w.lock();
            return !s || s.get() == this;
        });
    group_ = std::move(group);
    if (group_ && self) group_->routed_.push_back(self);
    ApplyVolume();
}

void AudioSource::setPitch(float value) {
    // A non-finite pitch falls back to normal speed, unlike volume, which falls back to 0.
    pitch_ = std::isfinite(value) ? std::clamp(value, 0.0f, Mixer::kMaxPitch) : 1.0f;
    if (Mixer* m = mixer()) {
        m->SetPitch(main_, pitch_);
        for (const auto& o : oneShots_) m->SetPitch(o.id, pitch_);
    }
}

void AudioSource::setLoop(bool value) {
    loop_ = value;
    // Only the main voice is told, because one-shots are always started without looping.
    if (Mixer* m = mixer()) m->SetLoop(main_, loop_);
}

float AudioSource::time() const {
    Mixer* m = mixer();
    return m ? static_cast<float>(m->Position(main_)) : 0.0f;
}

void AudioSource::setTime(float seconds) {
    if (Mixer* m = mixer()) m->SetPosition(main_, seconds);
}

// Runs on each enable, so switching the component off and on again restarts the clip from Play.
void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::Serialize(nlohmann::json& out) const {
    out["volume"] = volume_;
    out["pitch"] = pitch_;
    out["loop"] = loop_;
    out["playOnAwake"] = playOnAwake;
}

// Missing keys or values of the wrong type leave the current setting alone. Volume and pitch go
// through their setters so that stored numbers are brought into range.
void AudioSource::Deserialize(const nlohmann::json& in) {
    if (auto it = in.find("volume"); it != in.end() && it->is_number()) setVolume(it->get<float>());
    if (auto it = in.find("pitch"); it != in.end() && it->is_number()) setPitch(it->get<float>());
    if (auto it = in.find("loop"); it != in.end() && it->is_boolean()) loop_ = it->get<bool>();
    if (auto it = in.find("playOnAwake"); it != in.end() && it->is_boolean()) playOnAwake = it->get<bool>();
}

}  // namespace engine
