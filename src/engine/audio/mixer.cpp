/*
 * Plays sounds through a fixed table of voices that callers reach only by id, never by pointer.
 * Start claims the first free slot, and the setters look the id up again on each call, so an id
 * whose voice has ended does nothing. Time moves only in Mix, which renders and sums the active
 * voices, or in Advance, which moves them equally far without samples. Both drop a voice's samples
 * once it runs out, which frees its slot.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {
// An id holds the slot number plus one in its low 8 bits and a 24-bit generation above. The first
// voice in slot 0 gets (1 << 8) | 1 = 257, and the next one there gets 513, so 257 no longer
// matches. kMaxVoices must stay at or below 255 to fit.
constexpr uint32_t kSlotBits = 8;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = 0xFFFFFFu;

// std::clamp lets NaN through, so values are checked here before clamping.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

Mixer::Mixer(int outputRate) : outputRate_(outputRate > 0 ? outputRate : 48000), voices_(kMaxVoices) {}

Mixer::Voice* Mixer::Find(VoiceId id) {
    const uint32_t slot = (id & kSlotMask);
    if (slot == 0 || slot > voices_.size()) return nullptr;
    Voice& v = voices_[slot - 1];
    return v.active && v.generation == (id >> kSlotBits) ? &v : nullptr;
}
const Mixer::Voice* Mixer::Find(VoiceId id) const { return const_cast<Mixer*>(this)->Find(id); }

void Mixer::UpdateStep(Voice& v) const {
    // A 44100 Hz clip at 48000 Hz output and pitch 2 steps 1.8375 source frames per output frame.
    // Must be redone whenever the pitch changes.
    v.step = static_cast<double>(v.pcm->frequency) / outputRate_ * v.pitch;
}

Mixer::VoiceId Mixer::Start(std::shared_ptr<const DecodedAudio> pcm, float volume, float pitch, bool loop, double startSeconds) {
    // Later code divides by the frequency and takes remainders by the frame count, so neither may
    // be zero in an active voice.
    if (!pcm || pcm->channels < 1 || pcm->frequency < 1 || pcm->frames() == 0) return 0;
    for (size_t i = 0; i < voices_.size(); ++i) {
        Voice& v = voices_[i];
        if (v.active) continue;
        v.generation = (v.generation + 1) & kGenerationMask;
        if (v.generation == 0) v.generation = 1;
        v.pcm = std::move(pcm);
        v.volume = std::clamp(Finite(volume, 0.0f), 0.0f, 1.0f);
        v.pitch = std::clamp(Finite(pitch, 1.0f), 0.0f, kMaxPitch);
        v.loop = loop;
        v.active = true;
        UpdateStep(v);
        const double start = std::isfinite(startSeconds) && startSeconds > 0 ? startSeconds * v.pcm->frequency : 0.0;
        v.pos = std::min(start, static_cast<double>(v.pcm->frames()));
        return (v.generation << kSlotBits) | static_cast<uint32_t>(i + 1);
    }
    return 0;
}

void Mixer::Stop(VoiceId id) {
    if (Voice* v = Find(id)) {
        v->active = false;
        v->pcm.reset();
    }
}
bool Mixer::IsPlaying(VoiceId id) const { return Find(id) != nullptr; }
void Mixer::SetVolume(VoiceId id, float volume) {
    if (Voice* v = Find(id)) v->volume = std::clamp(Finite(volume, 0.0f), 0.0f, 1.0f);
}
void Mixer::SetPitch(VoiceId id, float pitch) {
    if (Voice* v = Find(id)) {
        v->pitch = std::clamp(Finite(pitch, 1.0f), 0.0f, kMaxPitch);
        UpdateStep(*v);
    }
}
void Mixer::SetLoop(VoiceId id, bool loop) {
    if (Voice* v = Find(id)) v->loop = loop;
}
double Mixer::Position(VoiceId id) const {
    const Voice* v = Find(id);
    return v ? v->pos / v->pcm->frequency : 0.0;
}
void Mixer::SetPosition(VoiceId id, double seconds) {
    if (Voice* v = Find(id)) {
        const double frames = static_cast<double>(v->pcm->frames());
        v->pos = std::isfinite(seconds) && seconds > 0 ? std::min(seconds * v->pcm->frequency, frames) : 0.0;
    }
}
int Mixer::activeVoices() const {
    return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}

void Mixer::Render(Voice& v, float* out, int frames) {
    const DecodedAudio& a = *v.pcm;
    const float* s = a.samples.data();
    const int ch = a.channels;
    const long long total = a.frames();
    const double end = static_cast<double>(total);
    double pos = v.pos;
    const double step = v.step;
    const float gain = v.volume;
    for (int f = 0; f < frames; ++f) {
        if (pos >= end) {
            // At pitch 0 a voice before the end holds its position and stays active, but one at
            // the end finishes even when looping.
            if (!v.loop || step <= 0) {
                v.active = false;
                break;
            }
            // A remainder, not one subtraction, because a large step can pass a short clip several
            // times over.
            pos = std::fmod(pos, end);
        }
        const long long i = static_cast<long long>(pos);
        const float t = static_cast<float>(pos - static_cast<double>(i));
        long long j = i + 1;
        const bool haveNext = j < total || v.loop;
        // Keeps the second read inside the samples; without looping, the last frame fades towards
        // silence instead.
        if (j >= total) j = 0;
        const float* a0 = s + i * ch;
        const float* a1 = s + j * ch;
        float l, r;
        if (ch == 1) {
            const float n = haveNext ? a1[0] : 0.0f;
            l = r = a0[0] + (n - a0[0]) * t;
        } else {
            const float nl = haveNext ? a1[0] : 0.0f, nr = haveNext ? a1[1] : 0.0f;
            l = a0[0] + (nl - a0[0]) * t;
            r = a0[1] + (nr - a0[1]) * t;
        }
        out[2 * f] += l * gain;
        out[2 * f + 1] += r * gain;
        pos += step;
    }
    v.pos = pos;
    if (!v.active) v.pcm.reset();
}

void Mixer::Mix(float* stereo, int frames, float masterGain) {
    if (frames <= 0) return;
    // Render adds to the buffer, so it must start at zero.
    std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    for (Voice& v : voices_)
        if (v.active) Render(v, stereo, frames);
    const float g = std::clamp(Finite(masterGain, 0.0f), 0.0f, 1.0f);
    for (int i = 0; i < 2 * frames; ++i) stereo[i] = std::clamp(stereo[i] * g, -1.0f, 1.0f);
}

void Mixer::Advance(int frames) {
    if (frames <= 0) return;
    // Where Render would leave each voice: it checks the end (and wraps a loop) at the start of
    // every output frame, so what counts is where the chunk's last frame starts; the position
    // after it is never folded back until the next chunk.
    for (Voice& v : voices_) {
        if (!v.active) continue;
        const double end = static_cast<double>(v.pcm->frames());
        const double last = v.pos + v.step * (frames - 1);
        if (last >= end) {
            if (!v.loop || v.step <= 0) {
                v.active = false;
                v.pcm.reset();
                continue;
            }
            // With end 100, position 90, step 2 and 10 frames, the last frame starts at 108, which
            // folds to 8, leaving the voice at 10.
            v.pos = std::fmod(last, end) + v.step;
        } else {
            v.pos = last + v.step;
        }
    }
}

}  // namespace engine
