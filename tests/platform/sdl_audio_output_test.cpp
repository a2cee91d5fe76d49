// The sound device back end over SDL's dummy driver (no sound hardware needed): it opens, takes
// the frames' samples and keeps its queue bounded when the device falls behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio/sdl_audio_output.h"

namespace {

using platform::audio::SdlAudioOutput;

TEST(SdlAudioOutput, QueuesSamplesAndDropsThemBeyondItsBound) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    EXPECT_TRUE(SdlAudioOutput::DevicePresent(why));
    std::string error;
    auto out = SdlAudioOutput::Open(48000, error);
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->sampleRate(), 48000);
    EXPECT_NE(out->describe().find("dummy"), std::string::npos) << out->describe();
    // A second of sound handed over at once: about a quarter of it fits in the queue.
    std::vector<float> chunk(2 * 6000, 0.1f);
    for (int i = 0; i < 8; ++i) out->Submit(chunk.data(), 6000);
    EXPECT_GE(out->droppedFrames(), 24000);
    EXPECT_LE(out->droppedFrames(), 36000);
}

}  // namespace
