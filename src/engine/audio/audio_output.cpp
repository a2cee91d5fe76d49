/*
 * Collects the mixed stereo samples in memory and saves them as a WAV file. Submit appends until
 * the time limit is reached and counts what it drops, while WriteWav encodes a copy of the
 * samples, so recording can go on after a save.
 */
#include "engine/audio/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/audio/audio_decoder.h"

namespace engine {

void RecordingAudioOutput::Submit(const float* stereo, int frames) {
    if (frames <= 0) return;
    const long long room = static_cast<long long>(kMaxSeconds) * rate_ - this->frames();
    // With room for 100 frames, a block of 800 keeps its first 100 and adds 700 to the dropped
    // count.
    const long long take = std::clamp<long long>(frames, 0, std::max<long long>(room, 0));
    samples_.insert(samples_.end(), stereo, stereo + 2 * take);
    dropped_ += frames - take;
}

float RecordingAudioOutput::peak() const {
    float p = 0;
    for (float v : samples_) p = std::max(p, std::fabs(v));
    return p;
}

bool RecordingAudioOutput::WriteWav(const std::string& path, std::string& error) const {
    DecodedAudio audio;
    audio.channels = 2;
    audio.frequency = rate_;
    audio.samples = samples_;
    const std::vector<uint8_t> bytes = EncodeWav16(audio);
    // The temporary file sits beside the target, so the rename stays on one file system and the
    // old recording remains until the new one is complete.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create " + tmp;
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out errors of buffered writes, such as a full disk, before the stream is
        // tested. The enclosing block then closes the file ahead of the rename.
        out.flush();
        if (!out) {
            error = "cannot write " + tmp;
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = "cannot move the recording to " + path + ": " + ec.message();
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
