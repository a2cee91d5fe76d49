// Sound: the mixer with 32 voices at 48 kHz stereo, and decoding a 3-minute Ogg Vorbis file.
// "x_realtime" is seconds of sound handled per second of CPU; one core's share is 100 / x_realtime %.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/audio_decoder.h"
#include "engine/audio/mixer.h"
#include "support/ogg_writer.h"

namespace {

std::shared_ptr<const engine::DecodedAudio> Tone(double hz, double seconds, int rate, int channels) {
    auto a = std::make_shared<engine::DecodedAudio>();
    a->channels = channels;
    a->frequency = rate;
    a->samples = testsupport::SineTone(hz, seconds, rate, channels, 0.05f);
    return a;
}

// One second of a game's sound per iteration, mixed frame by frame (800 output frames at 60 fps),
// from 32 voices: stereo 44.1 kHz and mono 22.05 kHz clips (both resampled), some at other pitches,
// all looping so none ends.
void BM_Mixer32Voices48kStereo(benchmark::State& state) {
    engine::Mixer mixer(48000);
    std::vector<std::shared_ptr<const engine::DecodedAudio>> clips = {
        Tone(220, 3.0, 44100, 2), Tone(330, 2.0, 22050, 1), Tone(440, 1.5, 48000, 2), Tone(550, 0.5, 32000, 1)};
    for (int i = 0; i < 32; ++i) mixer.Start(clips[i % clips.size()], 0.8f, i % 3 == 0 ? 1.25f : 1.0f, true);
    if (mixer.activeVoices() != 32) state.SkipWithError("voices did not start");
    std::vector<float> out(2 * 800);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) mixer.Mix(out.data(), 800, 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixer32Voices48kStereo)->Unit(benchmark::kMillisecond);

// The same second of 32 voices when nobody listens (a headless run's output): only advanced.
void BM_Mixer32VoicesUnheard(benchmark::State& state) {
    engine::Mixer mixer(48000);
    std::vector<std::shared_ptr<const engine::DecodedAudio>> clips = {
        Tone(220, 3.0, 44100, 2), Tone(330, 2.0, 22050, 1), Tone(440, 1.5, 48000, 2), Tone(550, 0.5, 32000, 1)};
    for (int i = 0; i < 32; ++i) mixer.Start(clips[i % clips.size()], 0.8f, i % 3 == 0 ? 1.25f : 1.0f, true);
    if (mixer.activeVoices() != 32) state.SkipWithError("voices did not start");
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) mixer.Advance(800);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixer32VoicesUnheard)->Unit(benchmark::kMicrosecond);

// A 3-minute stereo 44.1 kHz music track (a chord with a slow tremolo), encoded once.
const std::vector<uint8_t>& ThreeMinuteOgg() {
    static const std::vector<uint8_t> ogg = [] {
        const int rate = 44100;
        const long frames = 180L * rate;
        std::vector<float> s(static_cast<size_t>(frames * 2));
        for (long i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
            s[2 * i] = static_cast<float>(0.2 * env * (std::sin(2 * M_PI * 261.6 * t) + std::sin(2 * M_PI * 329.6 * t)));
            s[2 * i + 1] = static_cast<float>(0.2 * env * (std::sin(2 * M_PI * 392.0 * t) + std::sin(2 * M_PI * 523.3 * t)));
        }
        return testsupport::EncodeOggVorbis(s, 2, rate, 0.4f);
    }();
    return ogg;
}

void BM_DecodeOgg3Minutes(benchmark::State& state) {
    const auto& ogg = ThreeMinuteOgg();
    double seconds = 0;
    for (auto _ : state) {
        engine::DecodedAudio out;
        std::string error;
        if (!engine::DecodeOggVorbis(ogg.data(), ogg.size(), out, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        seconds = static_cast<double>(out.frames()) / out.frequency;
        benchmark::DoNotOptimize(out.samples.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_kB"] = static_cast<double>(ogg.size()) / 1024.0;
}
BENCHMARK(BM_DecodeOgg3Minutes)->Unit(benchmark::kMillisecond);

}  // namespace
