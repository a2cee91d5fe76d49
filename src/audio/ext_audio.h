#pragma once
// The sound manager's clip and channel wrappers.
//  - ExtAudioClip: an engine clip loaded through the resources facade. UnLoad() gives back the one
//    asset reference the load counted (the asset named like the clip) and lets go of the clip.
//  - ExtAudioSource: a channel, a component that creates its own engine audio source on creation
//    (not looping, not playing on creation) and remembers the wrapper it was last given.
// Main thread only.
#include <memory>
#include <string>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/scene/component.h"

namespace GameLogic {

class ExtAudioClip {
public:
    std::shared_ptr<engine::AudioClip> audioClip;

    // The clip's name, or "" without a clip.
    std::string name() const { return audioClip ? audioClip->name() : std::string(); }
    void Init(std::shared_ptr<engine::AudioClip> clip) { audioClip = std::move(clip); }
    void UnLoad();
};

class ExtAudioSource : public engine::Component {
public:
    engine::AudioSource* audioSource = nullptr;
    std::shared_ptr<ExtAudioClip> clip;

    void Awake() override;

    void Play();
    void Play(const std::shared_ptr<ExtAudioClip>& c);
    void PlayOneShot(const std::shared_ptr<ExtAudioClip>& c);
    void Stop();

    bool isPlaying() const { return audioSource && audioSource->isPlaying(); }
    float volume() const { return audioSource ? audioSource->volume() : 0.0f; }
    void setVolume(float v) {
        if (audioSource) audioSource->setVolume(v);
    }
    bool loop() const { return audioSource && audioSource->loop(); }
    void setLoop(bool v) {
        if (audioSource) audioSource->setLoop(v);
    }
    // Whether the channel holds a playable clip.
    bool hasClip() const { return clip && clip->audioClip; }

    std::string TypeName() const override { return "GameLogic.ExtAudioSource"; }
};

}  // namespace GameLogic
