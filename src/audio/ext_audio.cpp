/*
 * ExtAudioClip::UnLoad gives its asset back once, as a second call finds no clip and returns.
 * ExtAudioSource forwards to the engine source made in Awake, so Awake must run before anything
 * can be heard.
 */
#include "audio/ext_audio.h"

#include "engine/scene/game_object.h"
#include "res/resources_manager.h"

namespace GameLogic {

void ExtAudioClip::UnLoad() {
    if (!audioClip) return;
    // Copied because the clip, and its name with it, may be gone after the reset.
    const std::string assetName = audioClip->name();
    // Let go of the clip first: the asset's last reference may free it.
    audioClip.reset();
    ResourcesManager::Instance().UnLoadAsset(assetName);
}

void ExtAudioSource::Awake() {
    audioSource = gameObject().AddComponent<engine::AudioSource>();
    audioSource->playOnAwake = false;
}

void ExtAudioSource::Play() {
    if (audioSource) audioSource->Play();
}

void ExtAudioSource::Play(const std::shared_ptr<ExtAudioClip>& c) {
    // Remembered even without an engine source.
    clip = c;
    if (!audioSource) return;
    audioSource->clip = c ? c->audioClip : nullptr;
    audioSource->Play();
}

void ExtAudioSource::PlayOneShot(const std::shared_ptr<ExtAudioClip>& c) {
    clip = c;
    if (!audioSource) return;
    audioSource->clip = c ? c->audioClip : nullptr;
    if (c && c->audioClip) audioSource->PlayOneShot(c->audioClip);
}

void ExtAudioSource::Stop() {
    if (audioSource) audioSource->Stop();
}

}  // namespace GameLogic
