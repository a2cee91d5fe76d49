#pragma once
// Music and sound effects. One looping music channel cross-fades from track to track (0.02 of
// volume per frame: 50 frames for a full fade each way); effects play once on a small set of
// channels. Clips load by asset name through the resources facade and hold one asset reference
// each until their wrapper goes back to the clip pool (channel reused, music replaced, effects
// stopped). The two switches and the two volumes are stored preferences.
//
// Load answers can come late and out of order: each music request carries a token and only the
// newest request's clip is kept; the others give their reference back at once. An effect whose
// clip arrives after effects were switched off is not played. A channel is always stopped before
// its clip is given back. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/ext_audio.h"
#include "base/singleton.h"
#include "res/pool/object_pool.h"

namespace GameLogic {

class SoundManager : public GameCore::ComponentSingleton<SoundManager> {
public:
    static constexpr const char* IsPlayMusicKey = "IsPlayMusicKey";
    static constexpr const char* IsPlayAudioKey = "IsPlayAudioKey";
    static constexpr const char* MusicVolumeKey = "MusicVolumeKey";
    static constexpr const char* AudioVolumeKey = "AudioVolumeKey";
    static constexpr float kFadeStep = 0.02f;
    // A fade closer than this to its target ends on it (float steps never land exactly).
    static constexpr float kFadeEpsilon = 1e-4f;

    SoundManager();

    void Awake() override;
    void Update() override;

    void PlayMusic(const std::string& name);
    void PlayAudio(const std::string& name);
    void StopAllAudio();

    float MusicVolume() const { return musicVolume; }
    void SetMusicVolume(float value);
    float AduioVolume() const { return aduioVolume; }
    void SetAduioVolume(float value);
    bool IsPlayMusic() const { return isPlayMusic; }
    void SetIsPlayMusic(bool value);
    bool IsPlayAudio() const { return isPlayAudio; }
    void SetIsPlayAudio(bool value);

    // Internal, reachable for the owner's tests and tools.
    std::shared_ptr<ExtAudioClip> GetClip(std::shared_ptr<engine::AudioClip> audioClip);
    void ReleaseClip(const std::shared_ptr<ExtAudioClip>& extAudioClip);
    ExtAudioSource* GetAudioSoure();
    void Init();

    ExtAudioSource* musicChannel() const { return audioSource; }
    const std::vector<ExtAudioSource*>& effectChannels() const { return audioSources; }
    const std::shared_ptr<ExtAudioClip>& waitingMusic() const { return nextBGM; }
    const GameCore::ObjectPool<ExtAudioClip>& clipPool() const { return audioClipPool; }

    GameCore::ObjectPool<ExtAudioClip> audioClipPool;
    int32_t aduioCount = 5;
    float musicVolume = 1;
    float aduioVolume = 1;
    bool isPlayMusic = true;
    bool isPlayAudio = true;
    ExtAudioSource* audioSource = nullptr;
    std::vector<ExtAudioSource*> audioSources;
    std::shared_ptr<ExtAudioClip> nextBGM;

private:
    void OnMusicArrived(uint64_t token, const std::string& name, std::shared_ptr<engine::AudioClip> clip);
    void OnAudioArrived(const std::string& name, std::shared_ptr<engine::AudioClip> clip);
    // Stops the channel and gives its clip back to the pool.
    void ReleaseChannelClip(ExtAudioSource& channel);
    void FadeMusic();

    uint64_t musicRequest_ = 0;  // token of the newest music request
};

}  // namespace GameLogic
