/*
 * Both PlayAudio overloads go through Take, which gets a source from GetAvaliableAudioSource and
 * sets its volume and clip but leaves Play to the caller. The sources are shared through
 * sourceList, whose entries yield null once their source is gone; loops skip those until
 * CreateAudioSource removes them.
 */
#include "audio/audio_play_helper.h"

#include <string>

#include "engine/scene/game_object.h"

namespace GameLogic {

void AudioPlayHelper::GenAudioSources(int count) {
    // Stops at the first refusal, as the cap is then reached: a count of 40 on an empty list makes
    // 32.
    for (int i = 0; i < count; ++i)
        if (!CreateAudioSource()) break;
}

engine::AudioSource* AudioPlayHelper::CreateAudioSource() {
    // Dead entries go first so they don't count towards the cap: 32 entries with 2 dead leave 30,
    // and a new source fits.
    std::erase_if(sourceList, [](const engine::Ref<engine::AudioSource>& r) { return !r.get(); });
    if (static_cast<int>(sourceList.size()) >= kMaxSources) return nullptr;
    // The counter never goes down, so a destroyed source's name is not given out again.
    auto go = engine::GameObject::Create(std::to_string(created_++));
    go->transform().SetParent(&transform(), false);
    go->transform().localPosition = engine::Vector3{0, 0, 0};
    auto* source = go->AddComponent<engine::AudioSource>();
    source->setLoop(false);
    source->playOnAwake = false;
    sourceList.push_back(engine::Ref<engine::AudioSource>::FromRaw(source));
    return source;
}

engine::AudioSource* AudioPlayHelper::GetAvaliableAudioSource() {
    for (auto& r : sourceList)
        if (auto* s = r.get(); s && (!s->clip || !s->isPlaying())) return s;
    if (auto* created = CreateAudioSource()) return created;
    // At the cap with every source busy: the first one is taken over.
    for (auto& r : sourceList)
        if (auto* s = r.get()) {
            // The old clip stays set here; Take replaces it.
            s->Stop();
            return s;
        }
    return nullptr;
}

engine::AudioSource* AudioPlayHelper::Take(const std::shared_ptr<engine::AudioClip>& clip, float volume) {
    if (!clip) return nullptr;
    engine::AudioSource* s = GetAvaliableAudioSource();
    if (!s) return nullptr;
    s->setVolume(volume);
    s->clip = clip;
    return s;
}

void AudioPlayHelper::PlayAudio(const std::shared_ptr<engine::AudioClip>& clip, float volume) {
    if (auto* s = Take(clip, volume)) s->Play();
}

void AudioPlayHelper::PlayAudio(const std::shared_ptr<engine::AudioClip>& clip, float volume, float offset_x, float offset_y,
                                float offset_z) {
    if (auto* s = Take(clip, volume)) {
        // Placed before Play, so the sound starts at its position.
        s->transform().setPosition(engine::Vector3{offset_x, offset_y, offset_z});
        s->Play();
    }
}

void AudioPlayHelper::UnloadSound(const std::shared_ptr<engine::AudioClip>& clip) {
    if (!clip) return;
    for (auto& r : sourceList)
        if (auto* s = r.get(); s && s->clip == clip) {
            // Each source holding the clip is stopped and drops its reference, which also makes it
            // free for reuse.
            s->Stop();
            s->clip.reset();
        }
}

void AudioPlayHelper::Reset() {
    for (auto& r : sourceList)
        if (auto* s = r.get()) {
            s->Stop();
            s->clip.reset();
        }
}

}  // namespace GameLogic
