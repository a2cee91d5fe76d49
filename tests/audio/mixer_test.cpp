// The mixer: resampling to the output rate, pitch, mono and stereo, looping, the limit on the sum,
// and the voice table (cap, stale ids).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/mixer.h"

namespace {

using engine::DecodedAudio;
using engine::Mixer;

std::shared_ptr<const DecodedAudio> Constant(float value, long long frames, int rate, int channels = 1) {
    auto a = std::make_shared<DecodedAudio>();
    a->channels = channels;
    a->frequency = rate;
    a->samples.assign(static_cast<size_t>(frames * channels), value);
    return a;
}

// Output frames until the voice ends (at most `limit`).
long long PlayedFrames(Mixer& m, Mixer::VoiceId id, long long limit = 1000000) {
    std::vector<float> buf(2 * 100);
    long long n = 0;
    while (m.IsPlaying(id) && n < limit) {
        m.Mix(buf.data(), 100, 1.0f);
        n += 100;
    }
    return n;
}

TEST(Mixer, ResamplesToTheOutputRateAndPitchScalesTheLength) {
    struct Case {
        int clipRate;
        float pitch;
        long long clipFrames;
        long long expectOut;  // frames of output, to the nearest 100 (the mix granularity)
    } cases[] = {
        {48000, 1.0f, 48000, 48000},
        {22050, 1.0f, 22050, 48000},
        {44100, 1.0f, 4410, 4800},
        {48000, 2.0f, 48000, 24000},
        {48000, 0.5f, 4800, 9600},
        {96000, 1.0f, 9600, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipRate << " Hz, pitch " << c.pitch);
        Mixer m(48000);
        const auto id = m.Start(Constant(0.1f, c.clipFrames, c.clipRate), 1.0f, c.pitch, false);
        ASSERT_NE(id, 0u);
        EXPECT_NEAR(PlayedFrames(m, id), c.expectOut, 100);
    }
}

TEST(Mixer, MonoPlaysOnBothSidesStereoStaysApartAndVolumeScales) {
    Mixer m(48000);
    m.Start(Constant(0.4f, 1000, 48000), 0.5f, 1.0f, false);
    auto stereo = std::make_shared<DecodedAudio>();
    stereo->channels = 2;
    stereo->frequency = 48000;
    for (int i = 0; i < 1000; ++i) stereo->samples.insert(stereo->samples.end(), {0.1f, -0.3f});
    m.Start(stereo, 1.0f, 1.0f, false);
    std::vector<float> buf(2 * 10);
    m.Mix(buf.data(), 10, 1.0f);
    EXPECT_NEAR(buf[0], 0.2f + 0.1f, 1e-6);
    EXPECT_NEAR(buf[1], 0.2f - 0.3f, 1e-6);
    m.Mix(buf.data(), 10, 0.5f);  // master gain
    EXPECT_NEAR(buf[0], 0.15f, 1e-6);
}

TEST(Mixer, TheSumIsLimitedAndNeverWraps) {
    Mixer m(48000);
    for (int i = 0; i < 8; ++i) m.Start(Constant(i % 2 ? 0.9f : 1.0f, 1000, 48000), 1.0f, 1.0f, false);
    m.Start(Constant(-1.0f, 1000, 48000, 2), 1.0f, 1.0f, false);
    std::vector<float> buf(2 * 64);
    m.Mix(buf.data(), 64, 1.0f);
    for (float v : buf) EXPECT_EQ(v, 1.0f);
    Mixer low(48000);
    for (int i = 0; i < 8; ++i) low.Start(Constant(-1.0f, 1000, 48000), 1.0f, 1.0f, false);
    low.Mix(buf.data(), 64, 1.0f);
    for (float v : buf) EXPECT_EQ(v, -1.0f);
}

TEST(Mixer, LoopingVoicesWrapAndOthersEndAndFreeTheirVoice) {
    Mixer m(48000);
    const auto once = m.Start(Constant(0.5f, 480, 48000), 1.0f, 1.0f, false);
    const auto looped = m.Start(Constant(0.25f, 480, 48000), 1.0f, 1.0f, true);
    std::vector<float> buf(2 * 480);
    m.Mix(buf.data(), 480, 1.0f);
    m.Mix(buf.data(), 480, 1.0f);
    EXPECT_FALSE(m.IsPlaying(once));
    EXPECT_TRUE(m.IsPlaying(looped));
    EXPECT_NEAR(buf[0], 0.25f, 1e-6);
    EXPECT_NEAR(buf[2 * 479], 0.25f, 1e-6);
    EXPECT_EQ(m.activeVoices(), 1);
    EXPECT_NEAR(std::fmod(m.Position(looped), 0.01), 0.0, 1e-9);  // two whole loops
    m.SetLoop(looped, false);
    m.Mix(buf.data(), 480, 1.0f);
    EXPECT_FALSE(m.IsPlaying(looped));
}

TEST(Mixer, VoicesAreCappedAndStaleIdsControlNothing) {
    Mixer m(48000);
    std::vector<Mixer::VoiceId> ids;
    for (int i = 0; i < Mixer::kMaxVoices; ++i) ids.push_back(m.Start(Constant(0.01f, 48000, 48000), 1.0f, 1.0f, false));
    for (auto id : ids) EXPECT_NE(id, 0u);
    EXPECT_EQ(m.Start(Constant(0.01f, 48000, 48000), 1.0f, 1.0f, false), 0u);  // refused, nobody cut off
    EXPECT_EQ(m.activeVoices(), Mixer::kMaxVoices);

    m.Stop(ids[3]);
    const auto reused = m.Start(Constant(0.01f, 48000, 48000), 1.0f, 1.0f, false);
    ASSERT_NE(reused, 0u);
    EXPECT_NE(reused, ids[3]);
    m.Stop(ids[3]);  // the old id: the new voice in its slot plays on
    EXPECT_TRUE(m.IsPlaying(reused));
    m.SetVolume(ids[3], 0.0f);
    EXPECT_FALSE(m.IsPlaying(ids[3]));
    EXPECT_EQ(m.Start(nullptr, 1.0f, 1.0f, false), 0u);
}

TEST(Mixer, OutOfRangeSettingsAreHeldToTheirBounds) {
    Mixer m(48000);
    const auto id = m.Start(Constant(0.5f, 48000, 48000), NAN, INFINITY, false, -3.0);
    ASSERT_NE(id, 0u);
    std::vector<float> buf(2 * 4);
    m.Mix(buf.data(), 4, 1.0f);
    EXPECT_EQ(buf[0], 0.0f);  // NaN volume counts as silent
    m.SetVolume(id, 7.0f);
    m.Mix(buf.data(), 4, 1.0f);
    EXPECT_NEAR(buf[0], 0.5f, 1e-6);
    m.SetPosition(id, 1e12);
    m.Mix(buf.data(), 4, 1.0f);
    EXPECT_FALSE(m.IsPlaying(id));
}

}  // namespace

// With nobody listening the voices are only advanced: each chunk must leave them where a mix of it
// would (playing or ended, position), including a clip that ends exactly on a chunk's boundary.
TEST(Mixer, AdvancingWithoutOutputLeavesTheVoicesWhereAMixWould) {
    struct Case {
        int clipRate;
        long long clipFrames;
        float pitch;
        bool loop;
        int chunk;
    } cases[] = {
        {48000, 480, 1.0f, false, 480},   // ends exactly at the end of the first chunk
        {48000, 480, 1.0f, true, 480},    // wraps exactly at a chunk boundary
        {48000, 4800, 1.0f, false, 801},
        {22050, 2205, 1.0f, true, 800},
        {44100, 1000, 0.73f, true, 799},
        {48000, 300, 2.5f, true, 801},    // several wraps in one chunk
        {48000, 3000, 8.0f, false, 100},
        {96000, 960, 0.5f, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipFrames << " frames at " << c.clipRate << " Hz, pitch " << c.pitch
                                        << (c.loop ? ", looped" : "") << ", chunks of " << c.chunk);
        Mixer mixed(48000), advanced(48000);
        const auto clip = Constant(0.1f, c.clipFrames, c.clipRate);
        const auto a = mixed.Start(clip, 1.0f, c.pitch, c.loop);
        const auto b = advanced.Start(clip, 1.0f, c.pitch, c.loop);
        std::vector<float> buf(2 * static_cast<size_t>(c.chunk));
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(testing::Message() << "chunk " << i);
            mixed.Mix(buf.data(), c.chunk, 1.0f);
            advanced.Advance(c.chunk);
            ASSERT_EQ(advanced.IsPlaying(b), mixed.IsPlaying(a));
            ASSERT_NEAR(advanced.Position(b), mixed.Position(a), 1e-9);
            ASSERT_EQ(advanced.activeVoices(), mixed.activeVoices());
        }
    }
}
