// Audio sources and the listener on a stepped engine with the recording output: the mix follows
// the frames exactly, a source's state follows its voices.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "support/temp_dir.h"

namespace {

using namespace engine;

// Each sample holds the same value, so what is recorded is that value times the volume, whatever
// the play position or the resampling. The sample count is cut down to a whole number: 0.5 s at
// 48000 gives 24000.
std::shared_ptr<AudioClip> ConstantClip(const char* name, float value, double seconds, int rate = 48000) {
    return AudioClip::FromSamples(name, 1, rate, std::vector<float>(static_cast<size_t>(seconds * rate), value));
}

class AudioSourceTest : public ::testing::Test {
protected:
    AudioSourceTest() {
        auto out = std::make_unique<RecordingAudioOutput>(48000);
        // The raw pointer has to be taken before the move, which leaves `out` null.
        recording = out.get();
        system = AudioSystem::Install(engine, std::move(out));
        listenerObject = GameObject::Create("ears");
        listenerObject->AddComponent<AudioListener>();
        // The volume is set through the class, not on a component, so a value left by an earlier
        // test could otherwise scale the expected levels.
        AudioListener::setVolume(1.0f);
    }
    // The body runs before the members are destroyed, so the engine still exists here. A test may
    // have destroyed the listener already; the shared pointer keeps the address valid for this
    // second call.
    ~AudioSourceTest() override { Destroy(listenerObject.get()); }
    // The recorded value (left) at `seconds` of game time.
    float At(double seconds) const { return recording->samples().at(2 * static_cast<size_t>(seconds * 48000)); }

    // Declared first, so it is built before the constructor body installs the audio system and
    // destroyed after the pointers below.
    Engine engine{true};
    RecordingAudioOutput* recording = nullptr;
    std::shared_ptr<AudioSystem> system;
    std::shared_ptr<GameObject> listenerObject;
};

TEST_F(AudioSourceTest, TheRecordingFollowsTheFramesExactly) {
    struct Case {
        double dt;
        int frames;
        long long expect;
    } cases[] = {
        {1.0 / 60, 60, 48000},
        {1.0 / 30, 15, 24000},
        {1.0 / 144, 144, 48000},  // 333.33 output frames a frame: fractions carried over
        {0.007, 1000, 336000},
        {5.0, 1, 48000},  // a stall is not caught up beyond one second
    };
    // The recording runs on through the cases, so each one is measured from where the last ended.
    long long before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        for (int i = 0; i < c.frames; ++i) engine.Step(c.dt);
        // Rounding each frame down would fail the 1/144 case: 144 frames of 333 give 47952, 48
        // short. The one frame allowed is the fraction still waiting to be carried over.
        EXPECT_NEAR(recording->frames() - before, c.expect, 1);
        before = recording->frames();
    }
}

TEST_F(AudioSourceTest, PlayStopVolumeAndTimeReachTheVoice) {
    auto go = GameObject::Create("speaker");
    auto* s = go->AddComponent<AudioSource>();
    s->clip = ConstantClip("tone", 0.5f, 1.0);
    s->setVolume(0.5f);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    engine.StepSeconds(0.25);
    EXPECT_NEAR(s->time(), 0.25, 1e-3);
    // Clip value 0.5 times source volume 0.5.
    EXPECT_NEAR(At(0.1), 0.25f, 1e-4);
    s->setVolume(1.0f);
    engine.StepSeconds(0.25);
    // 0.4 s lies in the second step, after the volume change, so the new volume reached a voice
    // that was already playing.
    EXPECT_NEAR(At(0.4), 0.5f, 1e-4);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    engine.StepSeconds(0.1);
    // 0.55 s falls in the 0.1 s stepped after Stop. The comparison is exact because no voice adds
    // to the mix there.
    EXPECT_EQ(At(0.55), 0.0f);

    // A clip that is not looped ends by itself; a looped one plays on.
    s->Play();
    engine.StepSeconds(1.1);
    EXPECT_FALSE(s->isPlaying());
    s->setLoop(true);
    s->Play();
    // Two and a half passes of the one-second clip, so the loop point is crossed twice.
    engine.StepSeconds(2.5);
    EXPECT_TRUE(s->isPlaying());
}

TEST_F(AudioSourceTest, OneShotsLayerOverThePlayingClipAndCountAsPlaying) {
    auto go = GameObject::Create("speaker");
    auto* s = go->AddComponent<AudioSource>();
    auto shot = ConstantClip("shot", 0.25f, 0.1);
    s->PlayOneShot(shot, 0.5f);
    // The one-shot alone makes the source count as playing; it does not become the source's clip,
    // which is still null.
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(s->clip, nullptr);
    s->clip = ConstantClip("bed", 0.125f, 1.0);
    s->Play();
    engine.StepSeconds(0.05);
    // No step came between the two starts, so both sound from the same frame: the bed's 0.125 plus
    // the shot's 0.25 at scale 0.5.
    EXPECT_NEAR(At(0.02), 0.125f + 0.125f, 1e-4);
    engine.StepSeconds(0.2);
    // The 0.1 s shot is over by now and only the bed is left.
    EXPECT_NEAR(At(0.2), 0.125f, 1e-4);
    s->Stop();
    s->PlayOneShot(shot);
    engine.StepSeconds(0.2);
    // The second shot has run out. Had Stop left the one-second bed running, it would still be
    // playing here, at about 0.45 s.
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioSourceTest, WithoutAListenerVoicesAdvanceSilently) {
    Destroy(listenerObject.get());
    // A step passes before the source starts, so the listener is gone by the first frame that
    // could be heard.
    engine.Step(1.0 / 60);
    auto go = GameObject::Create("speaker");
    auto* s = go->AddComponent<AudioSource>();
    s->clip = ConstantClip("tone", 0.5f, 0.5);
    s->Play();
    engine.StepSeconds(0.25);
    // The peak covers the whole recording, so a single audible sample would fail this.
    EXPECT_EQ(recording->peak(), 0.0f);
    EXPECT_NEAR(s->time(), 0.25, 1e-3);
    engine.StepSeconds(0.3);
    // 0.55 s have passed for a 0.5 s clip: a voice also reaches its end when nobody hears it.
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioSourceTest, PlayOnAwakeAndDisablingOrDestroyingStops) {
    auto go = GameObject::CreateDetached("speaker");
    auto* s = go->AddComponent<AudioSource>();
    s->clip = ConstantClip("tone", 0.5f, 2.0);
    auto live = Instantiate(*go);
    auto* ls = live->GetComponent<AudioSource>();
    ASSERT_NE(ls, nullptr);
    // The clone is given the clip directly, so the enabling below has something to play.
    ls->clip = s->clip;
    ls->setEnabled(false);
    ls->setEnabled(true);  // enabling with a clip plays it
    EXPECT_TRUE(ls->isPlaying());
    ls->setEnabled(false);
    EXPECT_FALSE(ls->isPlaying());
    ls->setEnabled(true);
    EXPECT_TRUE(ls->isPlaying());
    DestroyImmediate(live.get());
    engine.StepSeconds(0.1);
    // `live` still holds the object, so its voice has to be given up by the destruction itself and
    // not by the memory being freed.
    EXPECT_EQ(system->mixer().activeVoices(), 0);
}

TEST_F(AudioSourceTest, AnUndecodableClipIsNotPlayedAndSaysWhy) {
    auto go = GameObject::Create("speaker");
    auto* s = go->AddComponent<AudioSource>();
    // Only the 12-byte RIFF/WAVE header, with neither a format nor a data chunk after it.
    s->clip = std::make_shared<AudioClip>("junk", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    s->Play();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(system->mixer().activeVoices(), 0);
}

TEST_F(AudioSourceTest, TheRecordingIsWrittenAsAWavFileOfTheMix) {
    auto go = GameObject::Create("speaker");
    auto* s = go->AddComponent<AudioSource>();
    // A rate other than the output's 48000, so the clip is resampled on its way into the mix.
    s->clip = ConstantClip("tone", 0.5f, 1.0, 22050);
    s->Play();
    engine.StepSeconds(0.5);
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "mix.wav").string();
    std::string error;
    ASSERT_TRUE(recording->WriteWav(path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DecodedAudio back;
    ASSERT_TRUE(DecodeWav(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.frequency, 48000);
    EXPECT_EQ(back.frames(), recording->frames());
    // Frame 1000 is about 21 ms in, well inside the tone. Indices 2000 and 2001 are its left and
    // right samples; the mono clip is heard on both.
    EXPECT_NEAR(back.samples[2 * 1000], 0.5f, 1e-3);
    EXPECT_NEAR(back.samples[2 * 1000 + 1], 0.5f, 1e-3);
    // The parent directories do not exist, and the writer is expected to report that instead of
    // creating them.
    EXPECT_FALSE(recording->WriteWav((dir.path() / "no" / "such" / "dir.wav").string(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);
}

TEST(AudioSystem, ANewEngineGetsAFreshSystemNeverTheOldOne) {
    std::shared_ptr<AudioSystem> kept;
    {
        Engine first(true);
        kept = AudioSystem::Current();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->engine(), &first);
    }
    EXPECT_EQ(kept->engine(), nullptr);  // still held here, but its engine is gone
    Engine second(true);
    auto fresh = AudioSystem::Current();
    // `kept` is still alive, so the new system cannot have been given its address and comparing
    // the pointers is meaningful.
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(fresh->engine(), &second);
}

}  // namespace
