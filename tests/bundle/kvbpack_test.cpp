// kvbpack bundle, end to end: the built binary packs a source tree and the engine opens the result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle_test_util.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_format.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// Gives each test its own temporary source tree with seven packable files and one hidden file, and
// runs the built tool on it through Run. Tests may add files to the tree, since it is rebuilt for
// the next one.
class KvbpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool = testsupport::BuiltTool("kvbpack");
        // A missing binary skips the test instead of failing it, so the rest of the suite can run
        // without the tool.
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
        src = dir.path() / "src";
        const auto png = bundletest::GradientPng(3, 2);
        dir.Write("src/UpdatePanel.prefab.json", R"({"components":[],"children":[{"name":"Tip"}]})");
        dir.Write("src/config/InitResConfig.StringArrayConfig.json", R"({"Configs":["UpdatePanel"]})");
        dir.Write("src/ui/bg.png", std::string(png.begin(), png.end()));
        // A clip must decode to be packed: a 16-bit mono WAV of four samples.
        dir.Write("src/sound/click.wav", std::string("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
                                                     "data\x08\0\0\0\0\0\xff\x7f\0\x80\0\0",
                                                     52));
        dir.Write("src/fonts/UpdatePanelFont.ttf", std::string("\0\1\0\0", 4));
        dir.Write("src/Glow.mat.json", R"({"shader":"UI/Default","properties":{"_Speed":2}})");
        dir.Write("src/Main.lua", "print('hi')");
        // Must not be packed: the tests count on seven assets, and this file would be the eighth.
        dir.Write("src/.hidden", "skipped");
    }
    // A failed ASSERT leaves a test before its own Unload, so whatever is still open is closed
    // here and cannot reach the next test.
    void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }

    // Runs kvbpack with the arguments; returns its exit status, output in `output`.
    int Run(const std::string& args) {
        // The output file lies beside src and not inside it, so it is never packed as an asset.
        const std::string out = (dir.path() / "out.txt").string();
        // The command goes through the shell, which splits it at spaces, so the arguments and the
        // temporary path must not contain any. Both output streams land in one file, so messages
        // are found whichever stream they use.
        const int status = std::system((tool + " " + args + " > " + out + " 2>&1").c_str());
        output = testsupport::ReadFile(out);
        // A run that did not exit normally gives -1, which differs from both the 0 and the 1 that
        // the tests compare with.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::TempDir dir;
    std::filesystem::path src;
    std::string tool;
    std::string output;
};

TEST_F(KvbpackTest, PacksATreeTheEngineOpensAtTheHeaderOffset) {
    // An empty headerArg tests the default header of 128 bytes. The first part of the key picks
    // the codec: "lz4/" and "lzma/" select theirs, and a key with neither is stored uncompressed.
    struct Case {
        const char* key;
        const char* headerArg;
        uint64_t offset;
        BundleCodec codec;
    } cases[] = {
        {"lz4/updatepanel.resbk", "", 128, BundleCodec::LZ4},
        {"lzma/resconfigs.resbk", "--header-length 64", 64, BundleCodec::LZMA},
        {"files.resbk", "--header-length 0", 0, BundleCodec::Stored},
    };
    for (const auto& c : cases) {
        const std::string file = (dir.path() / c.key).string();
        // For the first two keys the output path has a subdirectory that does not exist yet, so
        // the tool has to create it.
        ASSERT_EQ(Run(std::string("bundle --key ") + c.key + " --out " + file + " " + c.headerArg + " " + src.string()), 0)
            << output;
        EXPECT_NE(output.find("7 assets -> " + file), std::string::npos) << output;

        // The offset has to equal the header length used for packing, because the bundle proper
        // begins right after the header.
        auto bundle = AssetBundle::LoadFromFile(file, 0, c.offset);
        ASSERT_TRUE(bundle) << c.key;
        EXPECT_EQ(bundle->name(), c.key);
        // Files are ordered by their path below src, and capitals sort before small letters: the
        // three files at the top come first, then config, fonts, sound and ui. The asset names
        // alone would give another order, with "bg" ahead of "click".
        EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Glow", "Main", "UpdatePanel", "InitResConfig",
                                                                         "UpdatePanelFont", "click", "bg"}))
            << "file order under the source directory";
        EXPECT_EQ(bundle->GetAssetTypeTag("UpdatePanel"), "GameObject");
        EXPECT_EQ(bundle->LoadAsset<GameObject>("UpdatePanel")->transform().GetChild(0)->gameObject().name(), "Tip");
        auto config = bundle->LoadAsset<ConfigAsset>("InitResConfig");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->configType(), "StringArrayConfig");
        EXPECT_EQ(config->json()["Configs"][0], "UpdatePanel");
        EXPECT_EQ(bundle->LoadAsset<Texture2D>("bg")->width(), 3);
        auto click = bundle->LoadAsset<AudioClip>("click");
        ASSERT_TRUE(click);
        EXPECT_EQ(click->format(), AudioClip::Format::Wav);
        // The sound has 8 bytes at 2 per mono sample, so 4 samples.
        EXPECT_EQ(click->samples(), 4);
        EXPECT_EQ(click->frequency(), 8000);
        EXPECT_TRUE(bundle->LoadAsset<Font>("UpdatePanelFont")->looksLikeFontFile());
        EXPECT_EQ(bundle->LoadAsset<Material>("Glow")->GetFloat("_Speed"), 2.0f);
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("Main")->text(), "print('hi')");

        // The header is zero-filled and the codec follows the key.
        const std::string bytes = testsupport::ReadFile(file);
        EXPECT_EQ(bytes.substr(0, c.offset), std::string(c.offset, '\0'));
        std::string error;
        // Reads the table of contents straight from the file's bytes, starting after the header,
        // because the codec is recorded for each entry there.
        auto toc = BundleToc::Parse({reinterpret_cast<const uint8_t*>(bytes.data()) + c.offset, bytes.size() - c.offset},
                                    0, error);
        ASSERT_TRUE(toc) << error;
        for (const auto& e : toc->entries) EXPECT_EQ(e.codec, c.codec) << c.key << " " << e.name;
        bundle->Unload(true);
    }
}

TEST_F(KvbpackTest, MeshesArePackedAndLoadWithTheirRenderer) {
    // Comes before the prefab is loaded, because the prefab names the MeshFilter and MeshRenderer
    // component types.
    RegisterRenderComponents();
    dir.Write("src/roles/card.mesh.json", R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "uv": [[0,1],[1,1],[0,0]],
                                              "triangles": [0, 1, 2]})");
    // The prefab "Card" and the mesh "card" differ only in case and still count as two names, or
    // the build would fail as it does for a duplicate. The material "Glow" comes from the
    // fixture's tree, so the references are resolved by name across directories.
    dir.Write("src/roles/Card.prefab.json", R"({"name": "Card", "layer": 8, "components": [
        {"type": "MeshFilter", "mesh": "card"}, {"type": "MeshRenderer", "material": "Glow", "sortingOrder": 3}]})");
    const std::string file = (dir.path() / "roles.resbk").string();
    ASSERT_EQ(Run("bundle --key lz4/roles.resbk --out " + file + " " + src.string()), 0) << output;
    // No header length was passed to the tool, so the default of 128 applies.
    auto bundle = AssetBundle::LoadFromFile(file, 0, 128);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAssetTypeTag("card"), "Mesh");
    auto card = bundle->LoadAsset<GameObject>("Card");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->layer(), 8);
    auto* filter = card->GetComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh);
    // The renderer's mesh and material were not loaded by the test itself: loading the prefab
    // alone must have brought them in.
    EXPECT_EQ(filter->sharedMesh->triangles, (std::vector<int>{0, 1, 2}));
    auto* renderer = card->GetComponent<MeshRenderer>();
    ASSERT_TRUE(renderer && renderer->sharedMaterial);
    EXPECT_EQ(renderer->sharedMaterial->GetFloat("_Speed"), 2.0f);
    EXPECT_EQ(renderer->sortingOrder, 3);
    bundle->Unload(true);
}

TEST_F(KvbpackTest, BrokenSourcesFailTheBuild) {
    // Each case adds one bad file to a tree that otherwise packs, and expects a message naming
    // that file. The first is valid by itself but clashes with bg.png once the extensions are
    // dropped. In the mesh case the third index, at position 2, is 4, while a single vertex allows
    // only 0.
    struct Case {
        const char* file;
        const char* content;
        const char* message;
    } cases[] = {
        {"src/ui/bg.json", "{}", "asset name \"bg\" comes from both ui/bg.json and ui/bg.png"},
        {"src/bad.prefab.json", "{oops", "bad.prefab.json: not valid JSON"},
        {"src/broken.png", "not a picture", "broken.png: not a PNG or JPEG image within the texture limits"},
        {"src/sound/stub.wav", "RIFFxxxxWAVEjunk", "stub.wav: not a playable WAV or Ogg Vorbis clip: no format chunk"},
        {"src/sound/noise.ogg", "OggS but not really", "noise.ogg: not a playable WAV or Ogg Vorbis clip: not an Ogg Vorbis stream"},
        {"src/card.mesh.json", R"({"vertices": [[0,0,0]], "triangles": [0, 0, 4]})",
         "card.mesh.json: not a mesh description: triangle index 2 is 4, outside the 1 vertices"},
        {"src/flat.mesh.json", "[1, 2]", "flat.mesh.json: not a mesh description: mesh description is not a JSON object"},
        {"src/Odd.mat.json", "[]", "Odd.mat.json: must be a JSON object"},
    };
    for (const auto& c : cases) {
        const std::string extra = dir.Write(c.file, c.content);
        const std::string out = (dir.path() / "x.resbk").string();
        EXPECT_EQ(Run("bundle --key lz4/x.resbk --out " + out + " " + src.string()), 1) << c.file;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // A failed build must not leave an output file that could be taken for a finished bundle.
        EXPECT_FALSE(std::filesystem::exists(out));
        // Removes the bad file again, so the next case fails for its own reason and not for this
        // one.
        std::filesystem::remove(extra);
    }
    // Only a nonzero status is required here, whereas the missing source directory on the next
    // line must give exactly 1.
    EXPECT_NE(Run("bundle --key lz4/x.resbk " + src.string()), 0) << "--out is required";
    EXPECT_EQ(Run("bundle --key k --out " + (dir.path() / "y").string() + " " + (dir.path() / "nothing").string()), 1);
    EXPECT_NE(output.find("is not a directory"), std::string::npos) << output;
}

// A bad number (negative, above the bound, not a number) is refused before anything is written;
// a negative header length used to wrap to about 2^64 and fill the disk with zeros.
TEST_F(KvbpackTest, NumericOptionsAreRangeChecked) {
    const std::string out = (dir.path() / "n.resbk").string();
    const std::string assets = dir.Write("assets.json", R"([{"name":"A","path":"Assets","bundle":"lz4/a"}])");
    // Both commands end with the option name, so each case only has to append a value.
    const std::string bundle = "bundle --key lz4/n.resbk --out " + out + " " + src.string() + " --header-length ";
    const std::string table = "pathtable --assets " + assets + " --out " + out + " --header-length ";
    // The bound is 1048576, so 1048577 is the first value above it. The twenty nines exceed 2^64,
    // about 1.8e19, and so test a number that does not fit in 64 bits at all.
    for (const std::string& args : {bundle + "-5", bundle + "1048577", bundle + "99999999999999999999", bundle + "lots",
                                    table + "-1", table + "1048577"}) {
        EXPECT_NE(Run(args), 0) << args;
        // The message has to name the option, which shows that the run failed over the number and
        // not for some other reason.
        EXPECT_NE(output.find("--header-length"), std::string::npos) << args << "\n" << output;
        EXPECT_FALSE(std::filesystem::exists(out)) << args;
        EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << args;
    }
    // The bound itself is accepted, and the file must be longer than the header because the bundle
    // follows it. The lower end, 0, is checked with the path table, written over the same file.
    EXPECT_EQ(Run(bundle + "1048576"), 0) << output;
    EXPECT_EQ(std::filesystem::file_size(out) > 1048576u, true);
    EXPECT_EQ(Run(table + "0"), 0) << output;
}

// File arguments that are not readable files give one clear line and exit 1, never an abort; a
// write that fails leaves neither the target nor its ".tmp".
TEST_F(KvbpackTest, BadFileArgumentsAndFailedWritesAreCleanErrors) {
    const std::string assets = dir.Write("assets.json", R"([{"name":"A","path":"Assets","bundle":"lz4/a"}])");
    const std::string outDir = (dir.path() / "taken").string();
    // An existing directory at the output path: the tool cannot write a file there and must leave
    // the directory in place.
    std::filesystem::create_directories(outDir);
    // A plain file used as if it were a directory: nothing can be created below it, so those
    // writes fail.
    const std::string blocker = dir.Write("blocker", "a file");
    struct Case {
        std::string args;
        // Only the part of the message that names the path is compared for most cases.
        std::string message;
    } cases[] = {
        {"pathtable --assets " + src.string() + " --json " + (dir.path() / "t.json").string(), src.string() + ":"},
        {"pathtable --assets " + (dir.path() / "missing.json").string() + " --json x", "missing.json:"},
        {"pathtable --assets " + assets + " --json " + outDir, outDir + ": is a directory"},
        {"pathtable --assets " + assets + " --out " + outDir, outDir + ": is a directory"},
        {"pathtable --assets " + assets + " --out " + blocker + "/t.resbk", blocker},
        {"bundle --key lz4/x.resbk --out " + outDir + " " + src.string(), outDir + ": is a directory"},
        {"bundle --key lz4/x.resbk --out " + blocker + "/x.resbk " + src.string(), blocker},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 1) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.args << "\n" << output;
        // The C++ runtime prints this word when an exception escapes, so finding it would mean an
        // abort and not a handled error.
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(outDir + ".tmp"));
    }
    // The first case names this file as its target, but its input is a directory, so nothing may
    // have been written.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.json"));
    EXPECT_TRUE(std::filesystem::is_directory(outDir));
}

// Stopped while it writes, the tool removes its temporary file. The test watches the output
// directory and signals the tool the moment its temporary file appears; a run that finished before
// the signal landed is tried again, and every run must leave no temporary file.
TEST_F(KvbpackTest, AnInterruptedWriteLeavesNoTmp) {
    // A large incompressible input makes the write long enough to be caught in the middle.
    const std::filesystem::path big = dir.path() / "bigsrc";
    {
        // 48 MiB, filled by a simple generator with a fixed start value, so the input is the same
        // in every run.
        std::string bytes(48u << 20, '\0');
        uint32_t x = 12345;
        for (auto& c : bytes) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods and would compress well.
            c = static_cast<char>(x >> 24);
        }
        dir.Write("bigsrc/blob.bytes", bytes);
    }
    for (int sig : {SIGTERM, SIGINT}) {
        // Each signal has its own output directory, so the watch and the search for leftovers see
        // only files from these runs.
        const std::filesystem::path outDir = dir.path() / ("out" + std::to_string(sig));
        std::filesystem::create_directories(outDir);
        const std::string out = (outDir / "s.resbk").string();
        bool caught = false;
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
            // An earlier attempt may have finished and left its output. Without this the check
            // that an interrupted run leaves no target would find the old file.
            std::filesystem::remove(out);
            // The watch is in place before the tool starts, so the creation of its temporary file
            // cannot be missed. IN_CLOEXEC keeps the descriptor out of the child.
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, outDir.c_str(), IN_CREATE), 0);
            std::vector<std::string> args = {tool, "bundle", "--key", "lz4/s.resbk", "--out", out, big.string()};
            // These pointers lead into the strings of args, so args must stay unchanged until the
            // spawn. The list ends with a null pointer, as the call requires.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            // Spawned directly and not through Run, because the signal has to reach the tool
            // itself and its pid is needed for that, not a shell's.
            ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&actions);

            bool seen = false;
            // The events are read in place through a cast pointer, so the buffer must have their
            // alignment.
            alignas(inotify_event) char buf[4096];
            pollfd p{watch, POLLIN, 0};
            // Waits up to 60 seconds for each batch of events. A timeout makes poll return 0,
            // which ends the loop with seen still false, and the assertion below reports it.
            while (!seen && ::poll(&p, 1, 60000) == 1) {
                ssize_t n = ::read(watch, buf, sizeof buf);
                // One read can return several events, each a fixed header followed by len bytes of
                // name, so the offset advances by both. An event without a name has len 0 and is
                // passed over.
                for (ssize_t off = 0; off < n;) {
                    auto* e = reinterpret_cast<inotify_event*>(buf + off);
                    if (e->len && std::string(e->name).ends_with(".tmp")) seen = true;
                    off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            ::close(watch);
            ASSERT_TRUE(seen) << "the tool never started writing";
            ::kill(pid, sig);
            // The child is reaped only here, after the signal was sent, so its pid could not have
            // passed to another process in the meantime. Once waitpid returns, the directory no
            // longer changes and can be searched.
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            for (const auto& e : std::filesystem::directory_iterator(outDir))
                EXPECT_NE(e.path().extension(), ".tmp") << e.path();
            // The tool must end by the signal itself, not by an exit code of its own, so a parent
            // process can see that it was interrupted.
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), sig);
                EXPECT_FALSE(std::filesystem::exists(out));
                caught = true;
            } else {
                // The signal came too late and the run completed: that counts as neither a success
                // nor a failure of the test, but the exit status must be 0 before the loop tries
                // again.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        }
        EXPECT_TRUE(caught) << "the tool was never caught in the middle of its write";
    }
}

// A FIFO or a link planted at the name earlier versions wrote through is not followed: the tool
// writes its output and leaves the planted names as they were.
TEST_F(KvbpackTest, PlantedTemporaryNamesAreNotFollowed) {
    const std::string out = (dir.path() / "p.resbk").string();
    // Opening a FIFO for writing waits until someone reads from it, so a tool that used this name
    // would hang.
    ASSERT_EQ(::mkfifo((out + ".tmp").c_str(), 0600), 0);
    const std::string victim = dir.Write("victim.txt", "keep me");
    const std::string table = (dir.path() / "t.json").string();
    // The link leads to a file with known contents, so writing through it would show up as a
    // change to victim.txt.
    std::filesystem::create_symlink(victim, table + ".tmp");
    const std::string assets = dir.Write("assets.json", R"([{"name":"A","path":"Assets","bundle":"lz4/a"}])");
    EXPECT_EQ(Run("bundle --key lz4/p.resbk --out " + out + " " + src.string()), 0) << output;
    EXPECT_EQ(Run("pathtable --assets " + assets + " --json " + table), 0) << output;
    EXPECT_TRUE(std::filesystem::is_fifo(out + ".tmp"));
    EXPECT_EQ(testsupport::ReadFile(victim), "keep me");
    // symlink_status does not follow links, so this proves that each target is itself a regular
    // file and not a link or the FIFO moved into place.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(table)));
}

}  // namespace
