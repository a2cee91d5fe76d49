// libFuzzer target: sound clips from outside bytes. The bytes are decoded the way a clip from a
// bundle or a download is (the asset registry's "AudioClip" kind: WAV or Ogg Vorbis, bounded
// shapes and lengths), and a clip that decodes is played through the mixer at a pitch and with
// looping picked by the first byte, so every decoded shape also meets the resampler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_registry.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/mixer.h"
#include "engine/log/logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::string error;
    auto object = engine::AssetRegistry::Instance().Decode("clip", engine::AudioClip::kTypeTag, bytes, {}, error);
    auto clip = std::dynamic_pointer_cast<engine::AudioClip>(object);
    if (!clip) return 0;
    auto pcm = clip->pcm();
    if (!pcm || pcm->channels < 1 || pcm->samples.size() % static_cast<size_t>(pcm->channels) != 0) __builtin_trap();
    engine::Mixer mixer(48000);
    const float pitch = 0.25f * static_cast<float>((mode & 0x1F) + 1);
    const auto id = mixer.Start(pcm, 1.0f, pitch, (mode & 0x20) != 0, (mode & 0x40) ? 0.01 : 0.0);
    std::vector<float> out(2 * 512);
    for (int i = 0; i < 8 && mixer.IsPlaying(id); ++i) {
        mixer.Mix(out.data(), 512, 1.0f);
        for (float v : out)
            if (!(v >= -1.0f && v <= 1.0f)) __builtin_trap();
    }
    return 0;
}
