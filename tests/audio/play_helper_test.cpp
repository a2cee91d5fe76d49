// AudioPlayHelper: sources on child objects, reused when free, capped in number.
#include <gtest/gtest.h>

#include "audio/audio_play_helper.h"
#include "engine/audio/audio_listener.h"
#include "engine/audio/audio_system.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"

namespace {

using GameLogic::AudioPlayHelper;

// The tests here look at lengths and not at levels: 0.05 s makes 2400 samples at 48000 Hz.
std::shared_ptr<engine::AudioClip> Clip(const char* name, double seconds) {
    return engine::AudioClip::FromSamples(name, 1, 48000, std::vector<float>(static_cast<size_t>(seconds * 48000), 0.01f));
}

class PlayHelperTest : public ::testing::Test {
protected:
    // The members are initialised in this order, so the engine exists before the object and the
    // object before its component. Inside the class `engine::` still means the namespace, because
    // a name before `::` is not looked up as a variable.
    engine::Engine engine{true};
    std::shared_ptr<engine::GameObject> go = engine::GameObject::Create("helper");
    AudioPlayHelper* helper = go->AddComponent<AudioPlayHelper>();
};

TEST_F(PlayHelperTest, CreatesNamedChildSourcesThatNeitherLoopNorPlayOnCreation) {
    // The helper is moved away from the origin, so a zero local position below shows that the
    // sources sit at the helper.
    go->transform().localPosition = {5, 0, 0};
    helper->GenAudioSources(3);
    ASSERT_EQ(helper->sourceList.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto* s = helper->sourceList[i].get();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->gameObject().name(), std::to_string(i));
        EXPECT_EQ(s->transform().parent(), &go->transform());
        EXPECT_EQ(s->transform().localPosition.x, 0.0f);
        EXPECT_FALSE(s->loop());
        EXPECT_FALSE(s->playOnAwake);
        EXPECT_FALSE(s->isPlaying());
    }
}

TEST_F(PlayHelperTest, ReusesFreeSourcesAndIsCappedWithTheFirstTakenOver) {
    auto longClip = Clip("long", 5.0);
    helper->PlayAudio(nullptr, 1.0f);  // ignored
    EXPECT_TRUE(helper->sourceList.empty());
    helper->PlayAudio(longClip, 0.5f);
    helper->PlayAudio(Clip("short", 0.05), 0.5f);
    // The first source was still busy with the long clip, so the short one needed a second.
    ASSERT_EQ(helper->sourceList.size(), 2u);
    engine.StepSeconds(0.2);  // the short one ended: its source is free again
    // The long clip still holds source 0, so the freed source 1 is taken, moved to (1, 2, 3) and
    // given the new clip.
    helper->PlayAudio(longClip, 1.0f, 1, 2, 3);
    ASSERT_EQ(helper->sourceList.size(), 2u);
    auto* moved = helper->sourceList[1].get();
    EXPECT_EQ(moved->transform().position().y, 2.0f);
    EXPECT_EQ(moved->clip, longClip);

    // Two sources are already busy and no time passes in the loop, so this asks for ten more than
    // the cap.
    for (int i = 0; i < AudioPlayHelper::kMaxSources + 8; ++i) helper->PlayAudio(longClip, 1.0f);
    EXPECT_EQ(static_cast<int>(helper->sourceList.size()), AudioPlayHelper::kMaxSources);
    // The child count matches the list, so requests beyond the cap left no extra objects behind.
    EXPECT_EQ(go->transform().childCount(), AudioPlayHelper::kMaxSources);
    int playing = 0;
    for (auto& r : helper->sourceList) playing += r.get()->isPlaying();
    // The source that was taken over must be playing again, not just stopped.
    EXPECT_EQ(playing, AudioPlayHelper::kMaxSources);
}

TEST_F(PlayHelperTest, UnloadSoundAndResetStopAndClear) {
    auto a = Clip("a", 5.0), b = Clip("b", 5.0);
    helper->PlayAudio(a, 1.0f);
    helper->PlayAudio(b, 1.0f);
    helper->PlayAudio(a, 1.0f);
    // Clip `a` is on sources 0 and 2, so unloading has to go through the whole list and not stop
    // at the first match; `b` on source 1 plays on.
    helper->UnloadSound(a);
    EXPECT_EQ(helper->sourceList[0].get()->clip, nullptr);
    EXPECT_FALSE(helper->sourceList[0].get()->isPlaying());
    EXPECT_EQ(helper->sourceList[2].get()->clip, nullptr);
    EXPECT_TRUE(helper->sourceList[1].get()->isPlaying());
    helper->Reset();
    for (auto& r : helper->sourceList) {
        EXPECT_EQ(r.get()->clip, nullptr);
        EXPECT_FALSE(r.get()->isPlaying());
    }
    // Asks the mixer itself, so a voice left running behind a cleared source would be noticed.
    EXPECT_EQ(engine::AudioSystem::Current()->mixer().activeVoices(), 0);
}

}  // namespace
