#pragma once
// The sound manager over real bundles of clips (the loader's fixture), on a stepped engine whose
// mix goes to a recording. Clips are constant-valued WAV files, so the recorded value of each
// frame is the clip's value times the channel's volume: the fades can be read off the recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_manager.h"
#include "engine/audio/audio_decoder.h"
#include "engine/audio/audio_system.h"
#include "resloader/resloader_fixture.h"

namespace soundtest {

using namespace resloadertest;

inline std::vector<uint8_t> ConstantWav(float value, double seconds, int rate = 22050) {
    engine::DecodedAudio a;
    a.channels = 1;
    a.frequency = rate;
    a.samples.assign(static_cast<size_t>(seconds * rate), value);
    return engine::EncodeWav16(a);
}

struct ClipDef {
    std::string name;
    float value;
    double seconds;
};

class SoundTest : public ResLoaderTest {
protected:
    SoundTest() {
        auto out = std::make_unique<engine::RecordingAudioOutput>(48000);
        recording = out.get();
        audio = engine::AudioSystem::Install(*engine, std::move(out));
    }

    // A bundle of clips, listed in the path table.
    void AddClipBundle(const std::string& key, const std::vector<ClipDef>& clips) {
        engine::BundleWriter w(key, engine::BundleWriter::CodecForKey(key));
        for (const auto& c : clips) {
            ASSERT_TRUE(w.Add(c.name, engine::AudioClip::kTypeTag, ConstantWav(c.value, c.seconds)));
            entries.push_back({c.name, ".wav", "Assets/Sound", key, {}});
        }
        std::string error;
        const std::string path = GameLogic::AppConst::StreamPath + key;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(w.WriteFile(path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }

    static GameLogic::SoundManager& Sound() { return *GameLogic::SoundManager::Instance(); }
    // The asset references the runtime loader counts for the name (0: no record).
    int Refs(const std::string& name) const {
        const auto* r = Record(name);
        return r ? r->RefCount : 0;
    }
    static std::string MusicName() {
        auto* ch = Sound().musicChannel();
        return ch && ch->clip ? ch->clip->name() : "";
    }
    static float MusicVolumeNow() { return Sound().musicChannel()->volume(); }
    // The recorded (left) value in the middle of the last frame.
    float LastFrameValue() const {
        const auto& s = recording->samples();
        return s.size() >= 800 ? s[s.size() - 800] : 0.0f;
    }
    void Frame() { engine->Step(1.0 / 60.0); }

    engine::RecordingAudioOutput* recording = nullptr;
    std::shared_ptr<engine::AudioSystem> audio;
};

}  // namespace soundtest
