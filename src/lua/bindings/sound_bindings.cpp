// Sound for scripts: Engine.AudioClip, Engine.AudioSource, Engine.AudioListener and the sound
// manager's classes GameLogic.SoundManager, GameLogic.ExtAudioSource, GameLogic.ExtAudioClip,
// GameLogic.AudioPlayHelper.
#include "audio/audio_play_helper.h"
#include "audio/ext_audio.h"
#include "audio/sound_manager.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_source.h"
#include "lua/bind/binder.h"
#include "lua/bindings/bindings.h"

namespace GameLogic::bindings {

namespace {

using engine::AudioClip;
using engine::AudioListener;
using engine::AudioSource;

float ClipLength(const AudioClip& c) { return c.length(); }
int ClipChannels(const AudioClip& c) { return c.channels(); }
int ClipFrequency(const AudioClip& c) { return c.frequency(); }
double ClipSamples(const AudioClip& c) { return static_cast<double>(c.samples()); }

std::shared_ptr<AudioClip> SourceClip(const AudioSource& s) { return s.clip; }
void SetSourceClip(AudioSource& s, const std::shared_ptr<AudioClip>& c) { s.clip = c; }
float SourceVolume(const AudioSource& s) { return s.volume(); }
void SetSourceVolume(AudioSource& s, float v) { s.setVolume(v); }
float SourcePitch(const AudioSource& s) { return s.pitch(); }
void SetSourcePitch(AudioSource& s, float v) { s.setPitch(v); }
bool SourceLoop(const AudioSource& s) { return s.loop(); }
void SetSourceLoop(AudioSource& s, bool v) { s.setLoop(v); }
float SourceTime(const AudioSource& s) { return s.time(); }
void SetSourceTime(AudioSource& s, float v) { s.setTime(v); }
bool SourcePlaying(const AudioSource& s) { return s.isPlaying(); }
bool SourcePlayOnAwake(const AudioSource& s) { return s.playOnAwake; }
void SetSourcePlayOnAwake(AudioSource& s, bool v) { s.playOnAwake = v; }
void PlayOneShot(AudioSource& s, const std::shared_ptr<AudioClip>& c) { s.PlayOneShot(c); }
void PlayOneShotScaled(AudioSource& s, const std::shared_ptr<AudioClip>& c, float scale) { s.PlayOneShot(c, scale); }

float ListenerVolume() { return AudioListener::volume(); }
void SetListenerVolume(float v) { AudioListener::setVolume(v); }

using M = SoundManager;
float MusicVolume(const M& m) { return m.MusicVolume(); }
void SetMusicVolume(M& m, float v) { m.SetMusicVolume(v); }
float AduioVolume(const M& m) { return m.AduioVolume(); }
void SetAduioVolume(M& m, float v) { m.SetAduioVolume(v); }
bool IsPlayMusic(const M& m) { return m.IsPlayMusic(); }
void SetIsPlayMusic(M& m, bool v) { m.SetIsPlayMusic(v); }
bool IsPlayAudio(const M& m) { return m.IsPlayAudio(); }
void SetIsPlayAudio(M& m, bool v) { m.SetIsPlayAudio(v); }

std::string ExtClipName(const ExtAudioClip& c) { return c.name(); }
std::shared_ptr<AudioClip> ExtClipAudio(const ExtAudioClip& c) { return c.audioClip; }

using E = ExtAudioSource;
bool ExtPlaying(const E& e) { return e.isPlaying(); }
float ExtVolume(const E& e) { return e.volume(); }
void SetExtVolume(E& e, float v) { e.setVolume(v); }
bool ExtLoop(const E& e) { return e.loop(); }
void SetExtLoop(E& e, bool v) { e.setLoop(v); }
AudioSource* ExtEngineSource(const E& e) { return e.audioSource; }
std::shared_ptr<ExtAudioClip> ExtClip(const E& e) { return e.clip; }
void ExtPlay(E& e) { e.Play(); }
void ExtPlayClip(E& e, const std::shared_ptr<ExtAudioClip>& c) { e.Play(c); }

using H = AudioPlayHelper;
void HelperPlay(H& h, const std::shared_ptr<AudioClip>& c, float v) { h.PlayAudio(c, v); }
void HelperPlayAt(H& h, const std::shared_ptr<AudioClip>& c, float v, float x, float y, float z) { h.PlayAudio(c, v, x, y, z); }
int HelperSourceCount(const H& h) { return static_cast<int>(h.sourceList.size()); }

}  // namespace

void RegisterSound(lua_State* L) {
    binder::Class<AudioClip>(L, "Engine.AudioClip")
        .Base<engine::Object>()
        .Getter<&ClipLength>("length")
        .Getter<&ClipChannels>("channels")
        .Getter<&ClipFrequency>("frequency")
        .Getter<&ClipSamples>("samples");

    binder::Class<AudioSource>(L, "Engine.AudioSource")
        .Base<engine::Component>()
        .Property<&SourceClip, &SetSourceClip>("clip")
        .Property<&SourceVolume, &SetSourceVolume>("volume")
        .Property<&SourcePitch, &SetSourcePitch>("pitch")
        .Property<&SourceLoop, &SetSourceLoop>("loop")
        .Property<&SourceTime, &SetSourceTime>("time")
        .Property<&SourcePlayOnAwake, &SetSourcePlayOnAwake>("playOnAwake")
        .Getter<&SourcePlaying>("isPlaying")
        .Method<&AudioSource::Play>("Play")
        .Method<&PlayOneShot>("PlayOneShot")
        .Method<&PlayOneShotScaled>("PlayOneShot")
        .Method<&AudioSource::Stop>("Stop");

    binder::Class<AudioListener>(L, "Engine.AudioListener")
        .Base<engine::Component>()
        .Static<&ListenerVolume>("GetVolume")
        .Static<&SetListenerVolume>("SetVolume");

    binder::Class<ExtAudioClip>(L, "GameLogic.ExtAudioClip")
        .Getter<&ExtClipName>("name")
        .Getter<&ExtClipAudio>("audioClip");

    binder::Class<ExtAudioSource>(L, "GameLogic.ExtAudioSource")
        .Base<engine::Component>()
        .Getter<&ExtEngineSource>("audioSource")
        .Getter<&ExtClip>("clip")
        .Getter<&ExtPlaying>("isPlaying")
        .Property<&ExtVolume, &SetExtVolume>("volume")
        .Property<&ExtLoop, &SetExtLoop>("loop")
        .Method<&ExtPlay>("Play")
        .Method<&ExtPlayClip>("Play")
        .Method<&ExtAudioSource::PlayOneShot>("PlayOneShot")
        .Method<&ExtAudioSource::Stop>("Stop");

    binder::Class<SoundManager>(L, "GameLogic.SoundManager")
        .Base<engine::Component>()
        .Method<&M::PlayMusic>("PlayMusic")
        .Method<&M::PlayAudio>("PlayAudio")
        .Method<&M::StopAllAudio>("StopAllAudio")
        .Property<&MusicVolume, &SetMusicVolume>("MusicVolume")
        .Property<&AduioVolume, &SetAduioVolume>("AduioVolume")
        .Property<&IsPlayMusic, &SetIsPlayMusic>("IsPlayMusic")
        .Property<&IsPlayAudio, &SetIsPlayAudio>("IsPlayAudio");

    binder::Class<AudioPlayHelper>(L, "GameLogic.AudioPlayHelper")
        .Base<engine::Component>()
        .Getter<&HelperSourceCount>("sourceCount")
        .Method<&H::GenAudioSources>("GenAudioSources")
        .Method<&H::CreateAudioSource>("CreateAudioSource")
        .Method<&H::GetAvaliableAudioSource>("GetAvaliableAudioSource")
        .Method<&HelperPlay>("PlayAudio")
        .Method<&HelperPlayAt>("PlayAudio")
        .Method<&H::UnloadSound>("UnloadSound")
        .Method<&H::Reset>("Reset");
}

}  // namespace GameLogic::bindings
