#pragma once
// A sound player on a scene object. Play() plays `clip` (looping when `loop` is set), restarting
// it when it is already playing; PlayOneShot() plays a clip once on top of whatever the source
// plays, without changing `clip`. Volume, pitch and loop changes reach the voices already playing.
// isPlaying is true while any of the source's voices sounds; Stop() silences them all, and so do
// disabling and destroying the source. With `playOnAwake` (the default) a source with a clip
// starts playing when it is enabled. A source routed to a mixer group plays at its own volume times
// the group's. Main thread only.
#include <memory>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/mixer.h"
#include "engine/scene/component.h"

namespace engine {

class AudioSystem;

class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    bool playOnAwake = true;

    void Play();
    void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1.0f);
    void Stop();
    bool isPlaying() const;

    float volume() const { return volume_; }
    void setVolume(float value);
    float pitch() const { return pitch_; }
    void setPitch(float value);
    bool loop() const { return loop_; }
    void setLoop(bool value);
    // The mixer group the source plays through (none: straight to the output).
    const std::shared_ptr<AudioMixerGroup>& outputGroup() const { return group_; }
    void setOutputGroup(std::shared_ptr<AudioMixerGroup> group);
    // Seconds into the clip started by Play(); 0 when it is not playing.
    float time() const;
    void setTime(float seconds);

    void OnEnable() override;
    void OnDisable() override { Stop(); }
    void OnDestroy() override { Stop(); }
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;

private:
    friend class AudioMixerGroup;
    struct OneShot {
        Mixer::VoiceId id;
        float scale;
    };
    Mixer* mixer() const;
    void Prune() const;
    // The volume the voices get: the source's times its group's.
    float Gain() const { return group_ ? volume_ * group_->volume() : volume_; }
    void ApplyVolume();

    float volume_ = 1.0f;
    float pitch_ = 1.0f;
    bool loop_ = false;
    std::weak_ptr<AudioSystem> system_;
    Mixer::VoiceId main_ = 0;
    std::shared_ptr<AudioMixerGroup> group_;
    mutable std::vector<OneShot> oneShots_;
};

}  // namespace engine
