#pragma once
// Plays the clips it is given on child objects, each with its own engine audio source, created as
// needed: a free source (no clip, or not playing) is reused, else a new one is made. The number of
// sources is capped at kMaxSources: with every one of them busy, the oldest (the first) is stopped
// and reused, so a burst of sounds never grows the object tree without bound. Main thread only.
#include <memory>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/scene/component.h"

namespace GameLogic {

class AudioPlayHelper : public engine::Component {
public:
    static constexpr int kMaxSources = 32;

    std::vector<engine::Ref<engine::AudioSource>> sourceList;

    void GenAudioSources(int count);
    engine::AudioSource* CreateAudioSource();
    engine::AudioSource* GetAvaliableAudioSource();
    void PlayAudio(const std::shared_ptr<engine::AudioClip>& clip, float volume);
    void PlayAudio(const std::shared_ptr<engine::AudioClip>& clip, float volume, float offset_x, float offset_y, float offset_z);
    void UnloadSound(const std::shared_ptr<engine::AudioClip>& clip);
    void Reset();

    std::string TypeName() const override { return "GameLogic.AudioPlayHelper"; }

private:
    engine::AudioSource* Take(const std::shared_ptr<engine::AudioClip>& clip, float volume);
    int created_ = 0;  // sources created so far (names the next one)
};

}  // namespace GameLogic
