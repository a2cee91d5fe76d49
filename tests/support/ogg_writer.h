/*
 * Encodes float samples into a complete Ogg Vorbis stream held in a byte vector, and generates
 * sine tones to feed it. Samples pass through libvorbis analysis into packets, libogg gathers the
 * packets into pages, and each finished page is appended to the result. Nothing touches the disk.
 */
#pragma once
// Ogg Vorbis files made in memory (libvorbisenc), for tests and benchmarks that need real clips,
// and the small tone generators they are made from. Header-only: link PkgConfig::KVB_VORBISENC.
#include <cmath>
#include <cstdint>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace testsupport {

// `samples` interleaved in -1..1; quality -0.1 (smallest) to 1.
inline std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality = 0.3f) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Settings the encoder rejects give an empty vector, which callers can test for.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_page og;
    ogg_packet op;
    // The page only points into the stream state's buffers, so its bytes are copied out before the
    // next libogg call.
    auto putPage = [&] {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    // The three header packets are flushed at once, because Vorbis audio data has to begin on a
    // fresh page.
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og) != 0) putPage();
    // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
    const long frames = static_cast<long>(samples.size()) / channels;
    long done = 0;
    bool eos = false;
    while (!eos) {
        // 10000 frames go in as 4096, 4096 and 1808; the next pass gets 0 and ends the stream.
        const long n = std::min<long>(4096, frames - done);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buf[c][i] = samples[static_cast<size_t>((done + i) * channels + c)];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        } else {
            // Writing zero frames tells libvorbis that the input is over, so it marks the last
            // packet as end of stream.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    putPage();
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n <= 0 && !eos) {
            // Everything written: the last page carries the end-of-stream flag.
            while (ogg_stream_flush(&os, &og) != 0) {
                putPage();
                if (ogg_page_eos(&og)) eos = true;
            }
            // Ends the loop even if no page carried the flag.
            eos = true;
        }
    }
    // Torn down in reverse order of setup: the block and the analysis state refer to `vi`, so it
    // is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// A sine tone, interleaved (the same on every channel).
inline std::vector<float> SineTone(double hz, double seconds, int rate, int channels, float amplitude = 0.5f) {
    // The frame count is truncated: 0.5 s at 44100 Hz is 22050 frames, or 44100 floats in stereo.
    const long frames = static_cast<long>(seconds * rate);
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (long i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c) s[static_cast<size_t>(i * channels + c)] = v;
    }
    return s;
}

}  // namespace testsupport
