/*
 * Holds a sound's stored bytes and turns them into playable samples in two stages. Construction
 * checks the signature and walks the header for the clip's shape; the first LoadAudioData decodes
 * the samples and replaces that shape with the decoded one. Create and FromSamples make clips
 * without stored bytes: the former leaves its silence to be filled in by the first load, the
 * latter installs its samples and marks decoding as done.
 */
#include "engine/assets/audio_clip.h"

#include <cstring>

namespace engine {

namespace {
// These readers assemble values byte by byte, so they work at any alignment and on any host byte
// order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }
}  // namespace

AudioClip::AudioClip(std::string name, std::vector<uint8_t> bytes) : Object(std::move(name)), bytes_(std::move(bytes)) {
    // Twelve bytes cover the RIFF tag, the size field and the WAVE tag. Bytes matching neither
    // signature leave the format Unknown.
    if (bytes_.size() >= 12 && std::memcmp(bytes_.data(), "RIFF", 4) == 0 && std::memcmp(bytes_.data() + 8, "WAVE", 4) == 0)
        ParseWav();
    else if (bytes_.size() >= 4 && std::memcmp(bytes_.data(), "OggS", 4) == 0)
        ParseOgg();
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency) {
    auto clip = std::make_shared<AudioClip>();
    clip->setName(std::move(name));
    clip->samples_ = lengthSamples > 0 ? lengthSamples : 0;
    clip->channels_ = channels > 0 ? channels : 0;
    clip->frequency_ = frequency > 0 ? frequency : 0;
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, int channels, int frequency, std::vector<float> samples) {
    if (channels < 1 || channels > audio_limits::kMaxChannels || frequency < audio_limits::kMinFrequency ||
        frequency > audio_limits::kMaxFrequency || static_cast<long long>(samples.size()) > audio_limits::kMaxDecodedValues)
        return nullptr;
    auto clip = std::make_shared<AudioClip>();
    clip->setName(std::move(name));
    auto pcm = std::make_shared<DecodedAudio>();
    pcm->channels = channels;
    pcm->frequency = frequency;
    pcm->samples = std::move(samples);
    // Drops a trailing partial frame: 7 values in 2 channels are cut to 6, which is 3 whole
    // frames.
    pcm->samples.resize(pcm->samples.size() - pcm->samples.size() % static_cast<size_t>(channels));
    clip->channels_ = channels;
    clip->frequency_ = frequency;
    clip->samples_ = pcm->frames();
    clip->pcm_ = std::move(pcm);
    // Without this flag LoadAudioData would take the clip for one made by Create, having no bytes
    // and an Unknown format, and replace its samples with silence.
    clip->decodeTried_ = true;
    return clip;
}

bool AudioClip::LoadAudioData(std::string* error) {
    if (!decodeTried_) {
        // Set before the attempt, so a failed decode is not repeated; later calls report the
        // stored error.
        decodeTried_ = true;
        if (bytes_.empty() && format_ == Format::Unknown && channels_ > 0 && frequency_ > 0) {
            // A clip of silence made by Create.
            auto pcm = std::make_shared<DecodedAudio>();
            pcm->channels = channels_;
            pcm->frequency = frequency_;
            // The product is computed in 64 bits and both factors come from int values, so it
            // cannot overflow before the limit check.
            if (samples_ * channels_ <= audio_limits::kMaxDecodedValues) pcm->samples.assign(static_cast<size_t>(samples_ * channels_), 0.0f);
            pcm_ = std::move(pcm);
        } else {
            auto pcm = std::make_shared<DecodedAudio>();
            // On failure pcm_ stays empty and the shape read from the header is kept.
            if (DecodeAudio(bytes_.data(), bytes_.size(), *pcm, decodeError_)) {
                // The decoded shape is the truth; a header can lie about the length.
                channels_ = pcm->channels;
                frequency_ = pcm->frequency;
                samples_ = pcm->frames();
                pcm_ = std::move(pcm);
            }
        }
    }
    if (!pcm_ && error) *error = decodeError_;
    return pcm_ != nullptr;
}

std::shared_ptr<const DecodedAudio> AudioClip::pcm() {
    LoadAudioData();
    return pcm_;
}

void AudioClip::ParseWav() {
    const uint8_t* p = bytes_.data();
    const size_t size = bytes_.size();
    size_t pos = 12;
    int blockAlign = 0;
    bool haveFormat = false;
    uint64_t dataBytes = 0;
    bool haveData = false;
    while (pos + 8 <= size) {
        const uint8_t* chunk = p + pos;
        const uint64_t chunkSize = Le32(chunk + 4);
        const size_t body = pos + 8;
        const uint64_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize >= 16 && available >= 16) {
            channels_ = Le16(p + body + 2);
            // Masking the top bit keeps the value non-negative once it is an int.
            frequency_ = static_cast<int>(Le32(p + body + 4) & 0x7FFFFFFF);
            blockAlign = Le16(p + body + 12);
            bitsPerSample_ = Le16(p + body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A streamed file may carry a placeholder size: count what is there.
            dataBytes = chunkSize < available ? chunkSize : available;
            haveData = true;
        }
        // A chunk reaching past the end is the last one that can be read.
        if (chunkSize > available) break;
        // RIFF chunks are padded to even length: a body of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos = body + static_cast<size_t>(chunkSize) + (chunkSize & 1);
    }
    if (!haveFormat) {
        channels_ = frequency_ = bitsPerSample_ = 0;
        return;
    }
    format_ = Format::Wav;
    // With 176400 data bytes and a block of 4 bytes per frame this gives 44100 frames. The
    // division waits until after the loop, so it does not depend on chunk order.
    if (haveData && blockAlign > 0) samples_ = static_cast<long long>(dataBytes / static_cast<uint64_t>(blockAlign));
}

void AudioClip::ParseOgg() {
    const uint8_t* p = bytes_.data();
    const size_t size = bytes_.size();
    // First page: 27-byte header, segment table, then the Vorbis identification packet.
    if (size < 27) return;
    const size_t segments = p[26];
    const size_t packet = 27 + segments;
    // Sixteen bytes reach the end of the sample rate field, the last one read from this packet.
    if (packet + 16 > size) return;
    if (p[packet] != 0x01 || std::memcmp(p + packet + 1, "vorbis", 6) != 0) return;
    format_ = Format::OggVorbis;
    channels_ = p[packet + 11];
    frequency_ = static_cast<int>(Le32(p + packet + 12) & 0x7FFFFFFF);
    // The granule position of the last page is the stream's length in sample frames.
    for (size_t pos = size - 27 + 1; pos-- > 0;) {
        // The scan runs backwards from size - 27, the last place where a whole page header fits,
        // so the first match is the last page and the granule read stays in bounds.
        if (std::memcmp(p + pos, "OggS", 4) == 0) {
            const uint64_t granule = Le64(p + pos + 6);
            // All bits set marks a page on which no packet ends. That value, or one of 2^40 and
            // above, leaves the length at 0 until the samples are decoded.
            if (granule != UINT64_MAX && granule < (1ull << 40)) samples_ = static_cast<long long>(granule);
            break;
        }
    }
}

}  // namespace engine
