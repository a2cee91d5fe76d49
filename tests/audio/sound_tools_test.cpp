// Sound as a user reaches it: kvbpack packing clips, kvbshell run --record-audio FILE.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/audio/audio_decoder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// An exit code of -1 remains when the pipe could not be opened or the shell did not end by a
// normal exit, so a check for 0 or 1 fails in those cases too.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A non-empty KVB_BINARY_DIR wins. Otherwise the directory is two levels above the running test
// executable: /build/tests/some_test gives /build.
std::string BinaryDir() {
    const char* dir = std::getenv("KVB_BINARY_DIR");
    if (dir && *dir) return dir;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// The command line goes through a shell, which splits args at spaces and applies the redirections.
// popen returns one pipe, here stdout, so stderr takes a detour through a file in errDir, which
// must be read before errDir goes out of scope.
RunResult RunTool(const std::string& tool, const std::string& args) {
    RunResult r;
    testsupport::TempDir errDir;
    const std::string errFile = (errDir.path() / "stderr.txt").string();
    // No display: the run never reaches for a sound device.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + BinaryDir() + "/" + tool + " " + args + " 2>" + errFile + " </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Reading to end of file comes first so that the tool cannot stall on a full pipe. pclose then
    // waits for the command to end, so the stderr file is complete when it is read below.
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadFile(errFile);
    return r;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

class SoundToolsTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a build without the tools
    // reports skipped tests and not failures.
    void SetUp() override {
        for (const char* tool : {"kvbshell", "kvbpack"})
            if (!fs::exists(BinaryDir() + "/" + tool)) GTEST_SKIP() << tool << " is not built";
    }
    testsupport::TempDir dir;
};

TEST_F(SoundToolsTest, KvbpackPacksPlayableClipsAndRefusesBrokenOnes) {
    const std::string clips = std::string(KVB_TEST_SOURCE_DIR) + "/tests/audio/clips/";
    fs::create_directories(dir.path() / "good");
    fs::copy_file(clips + "tone_440_mono_22k.ogg", dir.path() / "good/Tone.ogg");
    fs::copy_file(clips + "pcm24_mono_44k.wav", dir.path() / "good/Blip.wav");
    RunResult ok = RunTool("kvbpack", "bundle --key lz4/sound.resbk --out " + (dir.path() / "sound.resbk").string() + " " +
                                          (dir.path() / "good").string());
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir.path() / "sound.resbk"));

    struct Case {
        const char* file;
        const char* as;
        // Fragment of the decoder's reason that must appear in stderr beside the general refusal.
        const char* says;
    } cases[] = {
        {"adpcm.wav", "Old.wav", "unsupported WAV encoding 2"},
        {"truncated.ogg", "Cut.ogg", "Vorbis"},
        {"bad_channels.wav", "None.wav", "channel count 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case packs its own directory holding one broken clip, for example
        // bad-Old.wav/Old.wav, so a failure can only come from that clip.
        const fs::path src = dir.path() / (std::string("bad-") + c.as);
        fs::create_directories(src);
        fs::copy_file(clips + c.file, src / c.as);
        RunResult bad = RunTool("kvbpack", "bundle --key lz4/bad.resbk --out " + (dir.path() / "bad.resbk").string() + " " + src.string());
        EXPECT_NE(bad.exitCode, 0);
        // The message must name the clip as it was packed, Old.wav, and not the fixture it was
        // copied from, adpcm.wav.
        EXPECT_TRUE(Has(bad.err, std::string(c.as) + ": not a playable WAV or Ogg Vorbis clip")) << bad.err;
        EXPECT_TRUE(Has(bad.err, c.says)) << bad.err;
        // The cases share this output path, so a file left behind by one refused run would also
        // fail the cases after it.
        EXPECT_FALSE(fs::exists(dir.path() / "bad.resbk"));
    }
}

TEST_F(SoundToolsTest, RecordAudioWritesTheMixAsAWavFile) {
    fs::create_directories(dir.path() / "package/Android");
    // Both URLs point at the loopback address, so the run does not depend on an outside server.
    dir.Write("package/Android/version.txt",
              R"({"version":"1.0.0","packageVersion":"1.0.0","resUrl":"http://127.0.0.1:9/res/","serverUrl":"http://127.0.0.1:9/"})");
    dir.Write("package/Android/config.txt", R"({"Setting":{}})");
    const std::string dirs = "--package " + (dir.path() / "package").string() + " --data " + (dir.path() / "data").string();
    const std::string wav = (dir.path() / "mix.wav").string();
    RunResult r = RunTool("kvbshell", "run " + dirs + " --quiet --frames 20 --record-audio " + wav);
    EXPECT_TRUE(Has(r.out, "sound recorded: ")) << r.out;
    EXPECT_TRUE(Has(r.out, "to " + wav)) << r.out;
    std::ifstream in(wav, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    engine::DecodedAudio back;
    std::string error;
    // The recording is read back with the engine's own WAV decoder. This has to be an ASSERT
    // because the fields checked below mean nothing after a failed decode.
    ASSERT_TRUE(engine::DecodeWav(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.frequency, 48000);
    EXPECT_GT(back.frames(), 0);
    EXPECT_TRUE(Has(testsupport::ReadFile((dir.path() / "data/kvbshell.log").string()), "[kvbshell] sound: recording"));

    // A recording that cannot be written stops the run before it starts.
    RunResult bad = RunTool("kvbshell", "run " + dirs + " --quiet --frames 5 --record-audio " + (dir.path() / "no/such/dir/mix.wav").string());
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Has(bad.err, "cannot be written")) << bad.err;
    // The missing word "frames" in stdout is the evidence that the run stopped before stepping;
    // the exit code alone would not show that.
    EXPECT_FALSE(Has(bad.out, "frames")) << bad.out;
}

}  // namespace
