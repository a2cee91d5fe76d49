// The sound manager on the recording output: the cross-fade curve, channel reuse and the asset
// references it gives back, the stored switches and volumes, and clips arriving late or out of
// order.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/sound_manager.h"
#include "audio/sound_fixture.h"
#include "engine/prefs/player_prefs.h"

namespace {

using namespace soundtest;
using GameLogic::SoundManager;

class SoundManagerTest : public SoundTest {
protected:
    void SetUpClips() {
        AddClipBundle("lz4/musica.resbk", {{"MusicA", 0.5f, 2.0}});
        AddClipBundle("lz4/musicb.resbk", {{"MusicB", 0.25f, 2.0}});
        AddClipBundle("lz4/musicc.resbk", {{"MusicC", 0.125f, 2.0}});
        std::vector<ClipDef> fx;
        for (int i = 1; i <= 6; ++i) fx.push_back({"Fx" + std::to_string(i), 0.01f * i, 3.0});
        AddClipBundle("lz4/fx.resbk", fx);
        Init();
    }
    // Plays the track and waits until it is on the channel at full volume.
    void StartMusic(const std::string& name) {
        Sound().PlayMusic(name);
        ASSERT_TRUE(StepUntil([&] { return MusicName() == name && MusicVolumeNow() == Sound().MusicVolume(); }));
    }
    struct Sample {
        std::string clip;
        float volume;
        float recorded;
    };
    // One sample a frame for `frames` frames.
    std::vector<Sample> Trace(int frames) {
        std::vector<Sample> out;
        for (int i = 0; i < frames; ++i) {
            Frame();
            out.push_back({MusicName(), MusicVolumeNow(), LastFrameValue()});
        }
        return out;
    }
};

TEST_F(SoundManagerTest, CrossFadeTakesFiftyFramesEachWayAndEndsOnItsTargets) {
    SetUpClips();
    StartMusic("MusicA");
    EXPECT_EQ(Refs("MusicA"), 1);
    EXPECT_TRUE(Sound().musicChannel()->loop());

    Sound().PlayMusic("MusicB");
    ASSERT_TRUE(StepUntil([&] { return MusicVolumeNow() < 1.0f; }, 600));
    // The first frame of the fade is behind us: 0.98.
    std::vector<Sample> t{{MusicName(), MusicVolumeNow(), LastFrameValue()}};
    for (auto& s : Trace(110)) t.push_back(s);

    struct Point {
        int frame;  // 0: the first frame of the fade-out
        const char* clip;
        float volume;
    } points[] = {
        {0, "MusicA", 0.98f}, {24, "MusicA", 0.50f}, {48, "MusicA", 0.02f},
        {49, "MusicA", 0.0f},   // the 50th frame lands on 0, not on a float rounding above it
        {50, "MusicB", 0.0f},   // swapped in
        {51, "MusicB", 0.02f}, {75, "MusicB", 0.50f}, {99, "MusicB", 0.98f},
        {100, "MusicB", 1.0f},  // the 50th frame of the fade-in
        {110, "MusicB", 1.0f},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.frame);
        EXPECT_EQ(t[p.frame].clip, p.clip);
        EXPECT_NEAR(t[p.frame].volume, p.volume, 1e-4);
        // What was heard: the clip's constant value times the volume of that frame.
        const float value = std::string(p.clip) == "MusicA" ? 0.5f : 0.25f;
        EXPECT_NEAR(t[p.frame].recorded, value * p.volume, 2e-4);
    }
    EXPECT_EQ(t[49].volume, 0.0f);
    EXPECT_EQ(t[100].volume, 1.0f);
    // A stopped, replaced track gives its reference back; the new one holds one.
    EXPECT_EQ(Refs("MusicA"), 0);
    EXPECT_EQ(Refs("MusicB"), 1);
    EXPECT_EQ(audio->mixer().activeVoices(), 1);

    // The same track again: nothing happens.
    Sound().PlayMusic("MusicB");
    for (auto& s : Trace(5)) EXPECT_EQ(s.volume, 1.0f);
    EXPECT_EQ(Refs("MusicB"), 1);
}

TEST_F(SoundManagerTest, VolumeMovesBothWaysDuringAndAfterAFade) {
    SetUpClips();
    StartMusic("MusicA");
    Sound().SetMusicVolume(0.5f);
    auto down = Trace(30);
    EXPECT_NEAR(down[0].volume, 0.98f, 1e-4);
    EXPECT_EQ(down[24].volume, 0.5f);  // 25 frames, exactly on the target
    EXPECT_EQ(down[29].volume, 0.5f);
    Sound().SetMusicVolume(0.8f);
    auto up = Trace(20);
    EXPECT_EQ(up[14].volume, 0.8f);
    // Mid fade-in the target drops below the volume reached: it turns round.
    Sound().SetMusicVolume(0.0f);
    Frame();
    Sound().SetMusicVolume(0.3f);
    Sound().SetMusicVolume(0.79f);
    auto turn = Trace(3);
    EXPECT_NEAR(turn[0].volume, 0.79f, 1e-4);
    EXPECT_EQ(turn[1].volume, 0.79f);
}

TEST_F(SoundManagerTest, ADisplacedWaitingTrackIsReleased) {
    SetUpClips();
    StartMusic("MusicA");
    Sound().PlayMusic("MusicB");
    ASSERT_TRUE(StepUntil([&] { return Sound().waitingMusic() != nullptr; }));
    EXPECT_EQ(Refs("MusicB"), 1);
    Sound().PlayMusic("MusicC");
    ASSERT_TRUE(StepUntil([&] { return Sound().waitingMusic() && Sound().waitingMusic()->name() == "MusicC"; }));
    EXPECT_EQ(Refs("MusicB"), 0);
    ASSERT_TRUE(StepUntil([&] { return MusicName() == "MusicC" && MusicVolumeNow() == 1.0f; }));
    EXPECT_EQ(Refs("MusicA"), 0);
    EXPECT_EQ(Refs("MusicC"), 1);
}

TEST_F(SoundManagerTest, AnOvertakenMusicRequestIsDroppedWhenItArrivesLate) {
    SetUpClips();
    // MusicC is loaded already (held here), so its request is answered at once; MusicB's bundle
    // still has to be read, so it arrives later although it was asked for first.
    auto held = Facade().LoadAsset("MusicC");
    ASSERT_TRUE(held);
    Sound().PlayMusic("MusicB");
    EXPECT_EQ(Refs("MusicB"), 1);  // pending
    Sound().PlayMusic("MusicC");
    ASSERT_TRUE(Sound().waitingMusic());
    EXPECT_EQ(Sound().waitingMusic()->name(), "MusicC");
    ASSERT_TRUE(StepUntil([&] { return Refs("MusicB") == 0; }));
    ASSERT_TRUE(StepUntil([&] { return MusicName() == "MusicC" && MusicVolumeNow() == 1.0f; }));
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(MusicName(), "MusicC");
    EXPECT_EQ(Refs("MusicC"), 2);  // ours and the channel's
    Facade().UnLoadAsset("MusicC");
}

TEST_F(SoundManagerTest, TheSameTrackAskedForWhileASwitchIsOnItsWayCallsTheSwitchOff) {
    SetUpClips();
    StartMusic("MusicA");
    Sound().PlayMusic("MusicB");
    Sound().PlayMusic("MusicA");  // the newest request: stay on A
    ASSERT_TRUE(StepUntil([&] { return Refs("MusicB") == 0; }));
    for (auto& s : Trace(60)) {
        EXPECT_EQ(s.clip, "MusicA");
        EXPECT_EQ(s.volume, 1.0f);
    }
}

TEST_F(SoundManagerTest, ASixthEffectReusesTheFirstChannelStoppedAndReleased) {
    SetUpClips();
    const auto& ch = Sound().effectChannels();
    // One at a time (load answers may come in any order): each effect takes the last free
    // channel, Fx1 the fifth, Fx5 the first.
    for (int i = 1; i <= 5; ++i) {
        Sound().PlayAudio("Fx" + std::to_string(i));
        ASSERT_TRUE(StepUntil([&] { return ch[5 - i]->isPlaying(); })) << i;
        EXPECT_EQ(ch[5 - i]->clip->name(), "Fx" + std::to_string(i));
    }
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(Refs("Fx" + std::to_string(i)), 1);
    EXPECT_EQ(audio->mixer().activeVoices(), 5);

    Sound().PlayAudio("Fx6");
    ASSERT_TRUE(StepUntil([&] { return ch[0]->clip && ch[0]->clip->name() == "Fx6"; }));
    EXPECT_EQ(Refs("Fx5"), 0);
    EXPECT_EQ(Refs("Fx6"), 1);
    EXPECT_EQ(audio->mixer().activeVoices(), 5);  // Fx5 was stopped, not left playing
    // The mix: Fx1..Fx4 and Fx6 (0.01 × 1+2+3+4+6), no Fx5.
    Frame();
    EXPECT_NEAR(LastFrameValue(), 0.16f, 5e-4);

    // Switching effects off stops them all at once and gives every reference back.
    Sound().SetIsPlayAudio(false);
    for (auto* c : ch) EXPECT_FALSE(c->isPlaying());
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(Refs("Fx" + std::to_string(i)), 0) << i;
    EXPECT_EQ(engine::PlayerPrefs::GetInt(SoundManager::IsPlayAudioKey, -1), 0);
    Sound().PlayAudio("Fx1");
    EXPECT_EQ(Refs("Fx1"), 0);  // not even loaded
}

TEST_F(SoundManagerTest, AnEffectArrivingAfterEffectsWereSwitchedOffIsNotPlayed) {
    SetUpClips();
    Sound().PlayAudio("Fx1");
    ASSERT_EQ(Refs("Fx1"), 1);
    Sound().SetIsPlayAudio(false);
    ASSERT_TRUE(StepUntil([&] { return Refs("Fx1") == 0; }));
    for (auto* c : Sound().effectChannels()) EXPECT_FALSE(c->isPlaying());
    EXPECT_EQ(audio->mixer().activeVoices(), 0);
}

TEST_F(SoundManagerTest, AMissingClipIsNotPlayedAndCountsNothing) {
    SetUpClips();
    Sound().PlayAudio("NoSuchClip");
    Sound().PlayMusic("NoSuchTrack");
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(Refs("NoSuchClip"), 0);
    EXPECT_EQ(Refs("NoSuchTrack"), 0);
    EXPECT_EQ(Sound().waitingMusic(), nullptr);
    EXPECT_EQ(audio->mixer().activeVoices(), 0);
}

TEST_F(SoundManagerTest, SwitchesAndVolumesAreStoredAndClamped) {
    SetUpClips();
    struct Case {
        const char* label;
        std::function<void(SoundManager&)> act;
        const char* key;
        float stored;
        std::function<float(SoundManager&)> read;
    } cases[] = {
        {"music volume", [](SoundManager& m) { m.SetMusicVolume(0.4f); }, SoundManager::MusicVolumeKey, 0.4f, [](SoundManager& m) { return m.MusicVolume(); }},
        {"music volume above 1", [](SoundManager& m) { m.SetMusicVolume(1.5f); }, SoundManager::MusicVolumeKey, 1.0f, [](SoundManager& m) { return m.MusicVolume(); }},
        {"effects volume below 0", [](SoundManager& m) { m.SetAduioVolume(-0.2f); }, SoundManager::AudioVolumeKey, 0.0f, [](SoundManager& m) { return m.AduioVolume(); }},
        {"effects volume NaN", [](SoundManager& m) { m.SetAduioVolume(NAN); }, SoundManager::AudioVolumeKey, 0.0f, [](SoundManager& m) { return m.AduioVolume(); }},
        {"effects volume", [](SoundManager& m) { m.SetAduioVolume(0.7f); }, SoundManager::AudioVolumeKey, 0.7f, [](SoundManager& m) { return m.AduioVolume(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.act(Sound());
        EXPECT_FLOAT_EQ(engine::PlayerPrefs::GetFloat(c.key, -9), c.stored);
        EXPECT_FLOAT_EQ(c.read(Sound()), c.stored);
    }
    struct Switch {
        bool value;
        int stored;
    } switches[] = {{false, 0}, {true, 1}};
    for (const auto& s : switches) {
        Sound().SetIsPlayMusic(s.value);
        EXPECT_EQ(engine::PlayerPrefs::GetInt(SoundManager::IsPlayMusicKey, -1), s.stored);
        Sound().SetIsPlayAudio(s.value);
        EXPECT_EQ(engine::PlayerPrefs::GetInt(SoundManager::IsPlayAudioKey, -1), s.stored);
    }
    // Effects play at the stored effects volume.
    Sound().PlayAudio("Fx2");
    ASSERT_TRUE(StepUntil([&] { return Sound().effectChannels().back()->isPlaying(); }));
    EXPECT_FLOAT_EQ(Sound().effectChannels().back()->volume(), 0.7f);
}

TEST_F(SoundManagerTest, StoredMusicSwitchOffHoldsTheTrackUntilItIsTurnedOn) {
    engine::PlayerPrefs::SetInt(SoundManager::IsPlayMusicKey, 0);
    engine::PlayerPrefs::SetFloat(SoundManager::MusicVolumeKey, 0.3f);
    SetUpClips();
    EXPECT_FALSE(Sound().IsPlayMusic());
    EXPECT_TRUE(Sound().IsPlayAudio());
    EXPECT_EQ(Sound().MusicVolume(), 1.0f);  // volumes start at 1 whatever is stored
    Sound().PlayMusic("MusicA");
    ASSERT_TRUE(StepUntil([&] { return Sound().waitingMusic() != nullptr; }));
    for (auto& s : Trace(100)) EXPECT_EQ(s.volume, 0.0f);
    EXPECT_EQ(recording->peak(), 0.0f);
    Sound().SetIsPlayMusic(true);
    auto in = Trace(60);
    EXPECT_EQ(in[0].clip, "MusicA");
    EXPECT_EQ(in[50].volume, 1.0f);
    // Off again: it fades out over 50 frames and stops; the track stays on the channel.
    Sound().SetIsPlayMusic(false);
    auto out = Trace(55);
    EXPECT_NEAR(out[0].volume, 0.98f, 1e-4);
    EXPECT_EQ(out[49].volume, 0.0f);
    EXPECT_FALSE(Sound().musicChannel()->isPlaying());
    EXPECT_EQ(Refs("MusicA"), 1);
}

}  // namespace
