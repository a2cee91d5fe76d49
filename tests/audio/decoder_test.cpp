// The clip decoders on small checked-in files (every WAV sample format, an Ogg Vorbis tone) and on
// broken or hostile ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_decoder.h"
#include "support/ogg_writer.h"

namespace {

using engine::DecodedAudio;

// EXPECT is used because ASSERT cannot return from a function with a result. A missing file is
// reported by name and gives an empty vector.
std::vector<uint8_t> ReadClip(const std::string& name) {
    std::ifstream in(std::string(KVB_TEST_SOURCE_DIR) + "/tests/audio/clips/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the low byte first, as WAV stores its numbers, whatever the host's byte order: 4000000000
// (0xEE6B2800) becomes 00 28 6B EE. There is no bounds check, so `at + 3` must lie inside the
// vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(AudioDecoder, WavDecodesEverySampleFormat) {
    struct Case {
        const char* file;
        int channels, frequency;
        // Interleaved samples as floats. Signed formats are divided by half their range, so the
        // lowest value is exactly -1 and the highest 16-bit one is 32767/32768. 8-bit WAV is
        // unsigned around 128, so byte 255 becomes 127/128.
        std::vector<float> values;
    } cases[] = {
        {"pcm8_mono_8k.wav", 1, 8000, {-1.0f, -0.5f, 0.0f, 0.5f, 127 / 128.0f}},  // a LIST chunk before "fmt "
        {"pcm16_stereo_22k.wav", 2, 22050, {-1.0f, 32767 / 32768.0f, 0.5f, -0.5f, 0.0f, 1 / 32768.0f}},
        {"pcm24_mono_44k.wav", 1, 44100, {-1.0f, 0.5f, 8388607 / 8388608.0f}},
        {"pcm32_mono_48k.wav", 1, 48000, {-1.0f, 0.5f, 0.0f}},
        {"float32_stereo_48k.wav", 2, 48000, {-1.0f, 0.25f, 0.5f, 1.0f}},  // 1.5 is limited to 1
        {"float64_mono_16k.wav", 1, 16000, {0.125f, -0.75f}},
        {"ext16_mono_32k.wav", 1, 32000, {1000 / 32768.0f, -1000 / 32768.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadClip(c.file);
        DecodedAudio out;
        std::string error;
        // The decoder gets only the bytes, not the file name, so it has to recognise the format
        // from the content.
        ASSERT_TRUE(engine::DecodeAudio(bytes.data(), bytes.size(), out, error)) << error;
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.frequency, c.frequency);
        // An ASSERT, because the loop below indexes the decoded samples by the expected count.
        ASSERT_EQ(out.samples.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(out.samples[i], c.values[i], 1e-6) << i;
    }
}

TEST(AudioDecoder, OggVorbisToneDecodesToItsShapeAndLevel) {
    const auto bytes = ReadClip("tone_440_mono_22k.ogg");
    DecodedAudio out;
    std::string error;
    ASSERT_TRUE(engine::DecodeAudio(bytes.data(), bytes.size(), out, error)) << error;
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.frequency, 22050);
    // Integer division: a quarter second is 5512.5 frames, and 5512 are expected.
    EXPECT_EQ(out.frames(), 22050 / 4);
    // A sine of amplitude 0.5: RMS 0.354, about 110 rising zero crossings in 0.25 s.
    double sum = 0;
    int crossings = 0;
    for (size_t i = 0; i < out.samples.size(); ++i) {
        sum += out.samples[i] * out.samples[i];
        // Only the step from below zero to zero or above counts, so a sine gives one crossing a
        // cycle.
        if (i > 0 && out.samples[i - 1] < 0 && out.samples[i] >= 0) ++crossings;
    }
    // Vorbis is lossy, so level and crossings are compared with some room and not sample by
    // sample.
    EXPECT_NEAR(std::sqrt(sum / out.samples.size()), 0.3536, 0.03);
    EXPECT_NEAR(crossings, 110, 3);

    // The clip asset decodes the same bytes and takes its shape from them.
    engine::AudioClip clip("tone", bytes);
    ASSERT_TRUE(clip.LoadAudioData());
    EXPECT_EQ(clip.samples(), 22050 / 4);
    // 5512 / 22050 is 0.24998, just under the nominal quarter second.
    EXPECT_NEAR(clip.length(), 0.25f, 1e-4);
}

TEST(AudioDecoder, BrokenAndHostileClipsAreRefused) {
    const auto good = ReadClip("pcm16_stereo_22k.wav");  // fmt at 12, data at 36
    // Works on a copy, so a case carries only its own damage. The offsets used are the RIFF size
    // at 4, format chunk size at 16, channels at 22, rate at 24, block size at 32, bits per sample
    // at 34, and the data chunk's name at 36 and size at 40.
    auto mutate = [&](auto fn) {
        auto b = good;
        fn(b);
        return b;
    };
    auto ogg = ReadClip("tone_440_mono_22k.ogg");
    // The nine-channel case also sets the block size to 18 (9 × 2 bytes), so the count is the only
    // thing wrong. The 65535-channel case leaves the block size unmatched and still expects the
    // channel message, so the channel count has to be checked first.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* error;  // a part of the message
    } cases[] = {
        {"checked-in: no channels", ReadClip("bad_channels.wav"), "channel count 0"},
        {"checked-in: ADPCM", ReadClip("adpcm.wav"), "unsupported WAV encoding 2"},
        {"checked-in: truncated Ogg", ReadClip("truncated.ogg"), "Vorbis"},
        {"nine channels", mutate([](auto& b) { Put16(b, 22, 9); Put16(b, 32, 18); }), "channel count 9"},
        {"65535 channels", mutate([](auto& b) { Put16(b, 22, 65535); }), "channel count 65535"},
        {"rate 0", mutate([](auto& b) { Put32(b, 24, 0); }), "sample rate 0"},
        {"rate 4e9", mutate([](auto& b) { Put32(b, 24, 4000000000u); }), "sample rate 4000000000"},
        {"12-bit samples", mutate([](auto& b) { Put16(b, 34, 12); }), "sample size 12"},
        {"block size lies", mutate([](auto& b) { Put16(b, 32, 3); }), "block size"},
        {"short format chunk", mutate([](auto& b) { Put32(b, 16, 8); }), "short format chunk"},
        {"no data chunk", mutate([](auto& b) { std::copy_n("junk", 4, b.begin() + 36); }), "no data chunk"},
        {"not RIFF", mutate([](auto& b) { b[0] = 'X'; }), "not a WAV or Ogg Vorbis clip"},
        {"Ogg page with garbage", [&] { auto b = ogg; for (size_t i = 40; i < b.size(); i += 7) b[i] ^= 0x5A; return b; }(), ""},
        {"Ogg magic only", {'O', 'g', 'g', 'S'}, "Vorbis"},
        {"empty", {}, "not a WAV or Ogg Vorbis clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DecodedAudio out;
        std::string error;
        EXPECT_FALSE(engine::DecodeAudio(c.bytes.data(), c.bytes.size(), out, error));
        // Only a part of the message is compared, which leaves the rest of its wording free to
        // change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // A refusal must not hand back samples decoded before the error was found.
        EXPECT_TRUE(out.samples.empty());
    }
}

TEST(AudioDecoder, DeclaredSizesBeyondTheBytesTakeOnlyWhatIsThere) {
    auto b = ReadClip("pcm16_stereo_22k.wav");
    Put32(b, 40, 0xFFFFFFFFu);  // data chunk claims 4 GB
    // The outer RIFF size is overstated too, so neither declared length can serve as a limit; only
    // the byte count passed in can.
    Put32(b, 4, 0xFFFFFFFFu);
    DecodedAudio out;
    std::string error;
    ASSERT_TRUE(engine::DecodeAudio(b.data(), b.size(), out, error)) << error;
    // The file's six samples in two channels, the same as when its sizes are right.
    EXPECT_EQ(out.frames(), 3);
}

TEST(AudioDecoder, ClipAssetRefusesUndecodableBytesAndKeepsTheReason) {
    engine::AudioClip clip("broken", ReadClip("adpcm.wav"));
    std::string error;
    // The reason is handed to the caller here and also kept by the clip, which is compared below.
    EXPECT_FALSE(clip.LoadAudioData(&error));
    EXPECT_NE(error.find("unsupported WAV encoding"), std::string::npos);
    EXPECT_EQ(clip.pcm(), nullptr);
    EXPECT_EQ(clip.decodeError(), error);
}

TEST(AudioDecoder, WavWriterRoundTripsThroughTheDecoder) {
    DecodedAudio in;
    in.channels = 2;
    in.frequency = 44100;
    in.samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f};  // 2.0 is limited to 1
    const auto bytes = engine::EncodeWav16(in);
    DecodedAudio out;
    std::string error;
    ASSERT_TRUE(engine::DecodeWav(bytes.data(), bytes.size(), out, error)) << error;
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.frequency, 44100);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    // The expected value is clamped like the writer's input. Two 16-bit steps (2/32768) are
    // allowed, because 1.0 has no exact 16-bit value: the largest reads back as 32767/32768.
    for (size_t i = 0; i < in.samples.size(); ++i) EXPECT_NEAR(out.samples[i], std::clamp(in.samples[i], -1.0f, 1.0f), 1.0 / 16384) << i;
}

TEST(AudioDecoder, OggStereoKeepsItsChannelsApart) {
    // Left a 440 Hz tone, right silence.
    std::vector<float> s;
    // Half a second at 22050 Hz, pushed as left and right pairs.
    for (int i = 0; i < 11025; ++i) {
        s.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 22050.0)));
        s.push_back(0.0f);
    }
    const auto bytes = testsupport::EncodeOggVorbis(s, 2, 22050);
    DecodedAudio out;
    std::string error;
    ASSERT_TRUE(engine::DecodeOggVorbis(bytes.data(), bytes.size(), out, error)) << error;
    ASSERT_EQ(out.channels, 2);
    double left = 0, right = 0;
    // Runs over the decoded length, not the 11025 frames put in, so it stays within the samples
    // whatever the decoder returned.
    for (long long i = 0; i < out.frames(); ++i) {
        left += std::fabs(out.samples[2 * i]);
        right += std::fabs(out.samples[2 * i + 1]);
    }
    // A ratio, since a lossy codec may leave traces in the silent channel. Being strict, it also
    // fails when both sides come out silent.
    EXPECT_GT(left, 50 * right);
}

}  // namespace
