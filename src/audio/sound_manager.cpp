/*
 * Runs one looping music channel and a set of effect channels on clips loaded asynchronously by
 * name. PlayMusic starts a load, OnMusicArrived parks the clip in nextBGM, and FadeMusic, called
 * from Update, fades the old track out, swaps and fades the new one in. PlayAudio leads through
 * OnAudioArrived to a channel from GetAudioSoure. A loaded asset's reference goes back through
 * UnLoadAsset or, once GetClip has wrapped the clip, through ReleaseClip. Awake must run first, as
 * it creates the channels.
 */
#include "audio/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/log/base_logger.h"
#include "engine/audio/audio_listener.h"
#include "engine/prefs/player_prefs.h"
#include "engine/scene/game_object.h"
#include "res/resources_manager.h"

namespace GameLogic {

namespace {
// NaN would pass through std::clamp unchanged, so non-finite values become 0: 1.7 gives 1, but
// infinity gives 0.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
}  // namespace

// The pool's callback unloads the clip, so releasing a wrapper also gives back its asset
// reference.
SoundManager::SoundManager() : audioClipPool({}, [](const std::shared_ptr<ExtAudioClip>& c) { c->UnLoad(); }) {}

void SoundManager::Awake() {
    Init();
    gameObject().AddComponent<engine::AudioListener>();
    for (int32_t i = 0; i < aduioCount; ++i) audioSources.push_back(gameObject().AddComponent<ExtAudioSource>());
    audioSource = gameObject().AddComponent<ExtAudioSource>();
    // Starting silent lets the first track fade in from 0.
    audioSource->setVolume(0);
    audioSource->setLoop(true);
    nextBGM.reset();
}

void SoundManager::Init() {
    // A missing key counts as on; a stored value other than 1 counts as off.
    isPlayMusic = engine::PlayerPrefs::GetInt(IsPlayMusicKey, 1) == 1;
    isPlayAudio = engine::PlayerPrefs::GetInt(IsPlayAudioKey, 1) == 1;
}

std::shared_ptr<ExtAudioClip> SoundManager::GetClip(std::shared_ptr<engine::AudioClip> audioClip) {
    auto c = audioClipPool.Get();
    c->Init(std::move(audioClip));
    return c;
}

void SoundManager::ReleaseClip(const std::shared_ptr<ExtAudioClip>& extAudioClip) { audioClipPool.Release(extAudioClip); }

void SoundManager::ReleaseChannelClip(ExtAudioSource& channel) {
    // The channel stops and drops its own clip reference before the wrapper is released, so it no
    // longer holds the clip when the asset is unloaded.
    channel.Stop();
    if (channel.audioSource) channel.audioSource->clip.reset();
    if (auto old = std::move(channel.clip)) ReleaseClip(old);
}

void SoundManager::PlayMusic(const std::string& name) {
    if (name.empty()) return;
    if (audioSource && audioSource->clip && audioSource->clip->name() == name) {
        // The track asked for is the one playing: it stays, and a switch still on its way or
        // waiting is called off, as the newest request wins.
        ++musicRequest_;
        if (auto waiting = std::move(nextBGM)) ReleaseClip(waiting);
        return;
    }
    // The token marks the newest request: if A gets 1 and B gets 2, A's clip is turned away on
    // arrival even when it loads after B's.
    const uint64_t token = ++musicRequest_;
    try {
        auto self = engine::Ref<SoundManager>::FromRaw(this);
        ResourcesManager::Instance().LoadAssetAsync<engine::AudioClip>(
            name, [self, token](const std::string& assetName, const std::shared_ptr<engine::Object>& asset) {
                auto clip = std::dynamic_pointer_cast<engine::AudioClip>(asset);
                // If the manager is gone by now, the callback itself must return the reference the
                // load counted.
                if (SoundManager* m = self.get()) m->OnMusicArrived(token, assetName, std::move(clip));
                else ResourcesManager::Instance().UnLoadAsset(assetName);
            });
    } catch (const std::exception& e) {
        GameCore::BaseLogger::LogError(std::string("PlayMusic error:") + e.what());
    }
}

void SoundManager::OnMusicArrived(uint64_t token, const std::string& name, std::shared_ptr<engine::AudioClip> clip) {
    // None, a request overtaken by a newer one, or the track already waiting: the reference this
    // load counted goes back at once.
    if (!clip || token != musicRequest_ || (nextBGM && nextBGM->audioClip == clip)) {
        ResourcesManager::Instance().UnLoadAsset(name);
        return;
    }
    // A track still waiting is displaced: its reference goes back with its wrapper.
    if (auto displaced = std::move(nextBGM)) ReleaseClip(displaced);
    // The clip waits here while music is switched off, until FadeMusic takes it.
    nextBGM = GetClip(std::move(clip));
}

void SoundManager::PlayAudio(const std::string& name) {
    // Unlike music, effects are not even loaded while switched off.
    if (name.empty() || !isPlayAudio) return;
    try {
        auto self = engine::Ref<SoundManager>::FromRaw(this);
        ResourcesManager::Instance().LoadAssetAsync<engine::AudioClip>(
            name, [self](const std::string& assetName, const std::shared_ptr<engine::Object>& asset) {
                auto clip = std::dynamic_pointer_cast<engine::AudioClip>(asset);
                // No token here: a later effect request does not cancel an earlier one.
                if (SoundManager* m = self.get()) m->OnAudioArrived(assetName, std::move(clip));
                else ResourcesManager::Instance().UnLoadAsset(assetName);
            });
    } catch (const std::exception& e) {
        GameCore::BaseLogger::LogError(std::string("PlayAudio error:") + e.what());
    }
}

void SoundManager::OnAudioArrived(const std::string& name, std::shared_ptr<engine::AudioClip> clip) {
    // Effects switched off while the clip was loading: it is not played.
    if (!clip || !isPlayAudio) {
        ResourcesManager::Instance().UnLoadAsset(name);
        return;
    }
    ExtAudioSource* channel = GetAudioSoure();
    if (!channel) {
        ResourcesManager::Instance().UnLoadAsset(name);
        return;
    }
    if (channel->isPlaying()) channel->Stop();
    channel->setVolume(aduioVolume);
    channel->PlayOneShot(GetClip(std::move(clip)));
}

ExtAudioSource* SoundManager::GetAudioSoure() {
    if (audioSources.empty()) return nullptr;
    ExtAudioSource* pick = nullptr;
    // The loop runs on, so the last idle channel wins: with the first and third idle, the third is
    // taken. With all busy, the first is cut off.
    for (ExtAudioSource* s : audioSources)
        if (!s->isPlaying()) pick = s;
    if (!pick) pick = audioSources.front();
    // A finished effect keeps its clip until its channel is picked again or StopAllAudio runs; its
    // reference goes back here.
    ReleaseChannelClip(*pick);
    return pick;
}

void SoundManager::StopAllAudio() {
    for (ExtAudioSource* s : audioSources) ReleaseChannelClip(*s);
}

void SoundManager::SetMusicVolume(float value) {
    // Only the target changes; FadeMusic moves the channel towards it step by step.
    musicVolume = Clamp01(value);
    engine::PlayerPrefs::SetFloat(MusicVolumeKey, musicVolume);
}

void SoundManager::SetAduioVolume(float value) {
    // Applies to effects started from now on; those already playing keep their volume.
    aduioVolume = Clamp01(value);
    engine::PlayerPrefs::SetFloat(AudioVolumeKey, aduioVolume);
}

void SoundManager::SetIsPlayMusic(bool value) {
    isPlayMusic = value;
    // Nothing is stopped here, as FadeMusic fades the track out or back in.
    engine::PlayerPrefs::SetInt(IsPlayMusicKey, value ? 1 : 0);
}

void SoundManager::SetIsPlayAudio(bool value) {
    isPlayAudio = value;
    engine::PlayerPrefs::SetInt(IsPlayAudioKey, value ? 1 : 0);
    // Effects have no fade and are cut off at once.
    if (!value) StopAllAudio();
}

void SoundManager::Update() { FadeMusic(); }

void SoundManager::FadeMusic() {
    if (!audioSource) return;
    ExtAudioSource& ch = *audioSource;
    const float volume = ch.volume();
    if (nextBGM && isPlayMusic) {
        if (ch.hasClip() && volume > 0) {
            const float v = volume - kFadeStep;
            // Snapping a tiny remainder to 0 lets the next call go on to the swap.
            ch.setVolume(v <= kFadeEpsilon ? 0.0f : v);
            return;
        }
        ReleaseChannelClip(ch);
        // Play takes a const reference, so the move empties nothing; without the reset below, the
        // next frame would treat the same track as a new one.
        ch.Play(std::move(nextBGM));
        nextBGM.reset();
        return;
    }
    // The exact comparison ends the fade because the last step is set to musicVolume itself.
    if (ch.hasClip() && isPlayMusic && std::fabs(volume - musicVolume) > 0) {
        // Towards the target volume, up or down (the target can move during a fade).
        if (!ch.isPlaying()) ch.Play();
        const float diff = musicVolume - volume;
        // Limits the change to one step either way; a smaller gap is closed in one go, so the
        // target is not overshot.
        float v = volume + std::clamp(diff, -kFadeStep, kFadeStep);
        if (std::fabs(musicVolume - v) <= kFadeEpsilon) v = musicVolume;
        ch.setVolume(v);
        return;
    }
    if (!isPlayMusic && volume > 0) {
        const float v = volume - kFadeStep;
        if (v <= kFadeEpsilon) {
            // The clip stays on the channel, so switching music on again restarts this track
            // through the branch above, unless another one is waiting.
            ch.setVolume(0);
            ch.Stop();
        } else {
            ch.setVolume(v);
        }
    }
}

}  // namespace GameLogic
