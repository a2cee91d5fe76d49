// Asset kinds (pictures, sounds, configurations) and the built-in resources directory.
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

#include "bundle_test_util.h"
#include "engine/assets/asset_file_types.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/resources.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/caching.h"
#include "engine/engine.h"
#include "engine/ui/graphic.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// ---- pictures ----

std::vector<uint8_t> GradientJpeg(int w, int h) {
    // Draws the same gradient as bundletest::GradientPng, so one set of expected pixel values
    // serves both formats in the test below.
    Texture2D t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.SetPixel(x, y, {x * 40 / 255.0f, y * 40 / 255.0f, 200 / 255.0f, 1});
    std::vector<uint8_t> out;
    // The encoder may hand over its output in several pieces, so the callback appends each piece
    // to the vector passed as ctx instead of assigning it. The call takes four bytes per pixel,
    // and quality 100 keeps the loss small enough for the tolerance of 12.
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(ctx);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, t.pixels().data(), 100);
    return out;
}

TEST(Texture2D, DecodesPngAndJpegFromABundle) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int tolerance;  // JPEG is lossy
    } cases[] = {{"png", bundletest::GradientPng(5, 4), 0}, {"jpeg", GradientJpeg(5, 4), 12}};
    for (const auto& c : cases) {
        BundleWriter w("k", BundleCodec::LZ4);
        // The encoded file goes in unchanged under the texture's type tag, so the decoding is left
        // to LoadAsset.
        w.Add("pic", Texture2D::kTypeTag, c.bytes);
        std::string error;
        auto bundle = AssetBundle::LoadFromMemory(*w.Build(error));
        auto t = bundle->LoadAsset<Texture2D>("pic");
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->name(), "pic");
        ASSERT_EQ(t->width(), 5);
        ASSERT_EQ(t->height(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                // Pixels are four bytes each, row after row without padding: with a width of 5,
                // pixel (2, 1) starts at byte (1 * 5 + 2) * 4 = 28.
                const uint8_t* p = &t->pixels()[(y * 5 + x) * 4];
                EXPECT_NEAR(p[0], x * 40, c.tolerance) << c.name << " " << x << "," << y;
                EXPECT_NEAR(p[1], y * 40, c.tolerance) << c.name << " " << x << "," << y;
                EXPECT_NEAR(p[2], 200, c.tolerance) << c.name;
                // JPEG stores no alpha, so the decoder has to fill in 255. The check is exact for
                // both formats.
                EXPECT_EQ(p[3], 255) << c.name;
            }
        // Both passes use the bundle key "k", so the first bundle is unloaded before the second is
        // opened.
        bundle->Unload(true);
    }
}

TEST(Texture2D, RejectedImagesLeaveTheTextureAsItWas) {
    // A PNG header claiming 100000 x 100000 pixels: refused before any allocation.
    auto huge = bundletest::GradientPng(1, 1);
    // 100000 is 0x000186A0, written high byte first as PNG stores its integers.
    const uint8_t big[4] = {0x00, 0x01, 0x86, 0xA0};
    // The width follows the 8-byte signature and the header chunk's 4-byte length and 4-byte type,
    // which puts it at byte 16 and the height at byte 20.
    std::memcpy(&huge[16], big, 4);
    std::memcpy(&huge[20], big, 4);
    auto cut = bundletest::GradientPng(3, 3);
    // The signature and the header chunk take 8 + 25 = 33 bytes, so the cut leaves a valid size
    // but only 7 bytes of the next chunk, not even its whole type.
    cut.resize(40);
    // A chunk announcing 1 GiB in a file of a few dozen bytes: refused before the reader sizes its
    // buffer by it.
    auto announced = bundletest::GradientPng(2, 2);
    const uint8_t chunk[12] = {0x40, 0x00, 0x00, 0x00, 'I', 'D', 'A', 'T', 1, 2, 3, 4};
    // Offset 33 is the first byte after the header chunk, so the reader meets the false length
    // before the picture's real data.
    announced.insert(announced.begin() + 33, chunk, chunk + 12);
    // A JPEG Huffman table of 16 x 255 codes (at most 256 are allowed): the reader would build it
    // past its table.
    std::vector<uint8_t> huffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
    huffman.insert(huffman.end(), 16, 0xFF);
    huffman.insert(huffman.end(), {0xFF, 0xD9});
    // The same with a segment length that ends inside the table's counts, and one that runs past
    // the end of the file (the reader reads the counts all the same).
    std::vector<uint8_t> shortSegment = huffman;
    // A length of 14 covers the length field, the id byte and only 11 of the 16 counts.
    shortSegment[5] = 0x0E;
    std::vector<uint8_t> longSegment = huffman;
    // Changing the high byte makes the length 0x0E13 = 3603, while the whole file has 25 bytes.
    longSegment[4] = 0x0E;
    const std::vector<std::vector<uint8_t>> bad = {{}, {'G', 'I', 'F', '8', '9', 'a'}, cut, huge, announced, huffman, shortSegment,
                                                   longSegment};
    for (const auto& bytes : bad) {
        // Each input gets a new texture with a known size and one red pixel, so a failed load that
        // had already changed the size or the pixels would show. The list also covers empty input
        // and a GIF signature.
        Texture2D t(3, 1);
        t.SetPixel(0, 0, {1, 0, 0, 1});
        EXPECT_FALSE(t.LoadImage(bytes));
        EXPECT_EQ(t.width(), 3);
        EXPECT_EQ(t.height(), 1);
        EXPECT_EQ(t.GetPixel(0, 0), (Color{1, 0, 0, 1}));
    }
}

TEST(Texture2D, EncodeToPngRoundTrips) {
    Texture2D t(2, 2);
    t.SetPixel(1, 0, {0, 1, 0, 0.5f});
    Texture2D back;
    ASSERT_TRUE(back.LoadImage(t.EncodeToPNG()));
    // Compares the stored bytes, not the colours that were set: the alpha of 0.5 was already
    // rounded to a byte by SetPixel, and PNG loses nothing after that. The one coloured pixel lies
    // off the diagonal, so a flipped or transposed picture would differ.
    EXPECT_EQ(back.pixels(), t.pixels());
}

// ---- sounds ----

std::vector<uint8_t> Wav(int channels, int rate, int bits, uint32_t dataBytes, uint32_t declaredDataBytes,
                         bool extraChunkFirst) {
    // Builds a WAV file whose sound is all zero bytes. The number of bytes present and the number
    // declared are separate arguments, so a header can promise more than the file holds.
    std::vector<uint8_t> w;
    auto put = [&](const char* s) { w.insert(w.end(), s, s + 4); };
    // WAV integers are little-endian, so the low byte goes first.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
    put("RIFF");
    // The overall RIFF size stays 0 in every file built here, so a reader must find its way by the
    // chunks and not by this field.
    u32(0);
    put("WAVE");
    if (extraChunkFirst) {
        put("LIST");
        u32(3);  // odd size: padded to 4
        // The padding byte is not part of the declared size. A reader that skipped only 3 bytes
        // would land on it and miss the "fmt " chunk that follows.
        w.insert(w.end(), {'a', 'b', 'c', 0});
    }
    put("fmt ");
    // The plain PCM format chunk has 16 bytes: four 2-byte fields and two 4-byte ones. The tag 1
    // on the next line means PCM.
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per sample frame: 22050 Hz, two channels and 16 bits give 88200
    // and 4.
    u32(static_cast<uint32_t>(rate * channels * bits / 8));
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(static_cast<uint16_t>(bits));
    put("data");
    u32(declaredDataBytes);
    w.insert(w.end(), dataBytes, 0);
    return w;
}

TEST(AudioClip, ReadsLengthChannelsAndFrequencyFromTheHeader) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        AudioClip::Format format;
        int channels, frequency;
        // Samples are counted per channel. Stereo16 has 88200 bytes at 4 per frame, so 22050;
        // declaredTooLong is measured by the 1000 bytes really there, at 2 each, so 500. Input
        // without a usable format reports Unknown and zeros.
        long long samples;
    } cases[] = {
        {"stereo16", Wav(2, 22050, 16, 22050 * 4, 22050 * 4, false), AudioClip::Format::Wav, 2, 22050, 22050},
        {"oddChunkFirst", Wav(1, 8000, 8, 4000, 4000, true), AudioClip::Format::Wav, 1, 8000, 4000},
        {"declaredTooLong", Wav(1, 8000, 16, 1000, 0xFFFFFFFF, false), AudioClip::Format::Wav, 1, 8000, 500},
        {"noFormatChunk", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, AudioClip::Format::Unknown, 0, 0, 0},
        {"notAudio", {'h', 'e', 'l', 'l', 'o'}, AudioClip::Format::Unknown, 0, 0, 0},
    };
    for (auto& c : cases) {
        AudioClip clip("c", c.bytes);
        EXPECT_EQ(clip.format(), c.format) << c.label;
        EXPECT_EQ(clip.channels(), c.channels) << c.label;
        EXPECT_EQ(clip.frequency(), c.frequency) << c.label;
        EXPECT_EQ(clip.samples(), c.samples) << c.label;
    }
    AudioClip one("c", Wav(2, 22050, 16, 22050 * 4, 22050 * 4, false));
    // 22050 samples at 22050 Hz last exactly one second.
    EXPECT_FLOAT_EQ(one.length(), 1.0f);
}

TEST(AudioClip, ReadsOggVorbisIdentificationAndLastGranule) {
    // First Ogg page: a 27-byte header flagged as the start of the stream, then a table with one
    // segment of 30 bytes.
    std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 30};
    // The identification packet: type 1, the word "vorbis", a 4-byte version, 2 channels, and the
    // rate 0x0000AC44 = 44100, low byte first.
    const uint8_t id[] = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2, 0x44, 0xAC, 0, 0};
    ogg.insert(ogg.end(), std::begin(id), std::end(id));
    // These 16 bytes plus 14 zeros make up the 30 bytes that the segment table announced.
    ogg.resize(ogg.size() + 14, 0);
    std::vector<uint8_t> last = {'O', 'g', 'g', 'S', 0, 4, 0x88, 0x58, 0x01, 0, 0, 0, 0, 0};  // granule 88200
    // The last page is a bare 27-byte header with no segments. Its granule position, the stream's
    // final sample number, gives the length: 88200 / 44100 = 2 seconds.
    last.resize(27, 0);
    ogg.insert(ogg.end(), last.begin(), last.end());
    AudioClip clip("music", ogg);
    EXPECT_EQ(clip.format(), AudioClip::Format::OggVorbis);
    EXPECT_EQ(clip.channels(), 2);
    EXPECT_EQ(clip.frequency(), 44100);
    EXPECT_FLOAT_EQ(clip.length(), 2.0f);
}

// ---- file kinds ----

TEST(AssetFileTypes, FileNamesGiveNameAndKind) {
    // Only the last extension is dropped, and its case does not matter. Before ".json" a further
    // part may choose the kind or name the config type, but "name-with" is not taken as a type and
    // stays in the asset name.
    struct Case {
        const char* file;
        const char* name;
        const char* tag;
        const char* configType;
    } cases[] = {
        {"UpdatePanel.prefab.json", "UpdatePanel", "GameObject", ""},
        {"InitResConfig.StringArrayConfig.json", "InitResConfig", "ConfigAsset", "StringArrayConfig"},
        {"Language.json", "Language", "ConfigAsset", ""},
        {"Glow.mat.json", "Glow", "Material", ""},
        {"odd.name-with.json", "odd.name-with", "ConfigAsset", ""},
        {"icon.PNG", "icon", "Texture2D", ""},
        {"photo.jpeg", "photo", "Texture2D", ""},
        {"click.wav", "click", "AudioClip", ""},
        {"bgm.ogg", "bgm", "AudioClip", ""},
        {"UpdatePanelFont.ttf", "UpdatePanelFont", "Font", ""},
        {"Main.lua", "Main", "TextAsset", ""},
        {"Logic%Game.lua.bytes", "Logic%Game.lua", "TextAsset", ""},
        {"README", "README", "TextAsset", ""},
    };
    for (const auto& c : cases) {
        auto t = ClassifyAssetFile(c.file);
        EXPECT_EQ(t.assetName, c.name) << c.file;
        EXPECT_EQ(t.typeTag, c.tag) << c.file;
        EXPECT_EQ(t.configType, c.configType) << c.file;
    }
}

// ---- built-in resources ----

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The explicit length of 8 is needed because the text starts with a zero byte, which would
        // otherwise end it at once. The first four bytes are the TrueType signature.
        dir.Write("Fonts/UpdatePanelFont.ttf", std::string("\0\1\0\0rest", 8));
        dir.Write("Language.json", R"({"0":{"chinese":"c","english":"e","vietnamese":"v"}})");
        dir.Write("Configs/ResourcePathConfig.ResourcePathConfig.json", R"({"resInfoList":[]})");
        dir.Write("Configs/InitResConfig.StringArrayConfig.json", R"({"Configs":["x"]})");
        const auto png = bundletest::GradientPng(2, 2);
        dir.Write("UI/icon.png", std::string(png.begin(), png.end()));
        dir.Write("UI/Panel.prefab.json",
                  R"({"children":[{"name":"Icon","components":[{"type":"Image","sprite":"icon"}]}]})");
        // Lies beside the Fonts directory, so it is outside the root once PathsCannotLeaveTheRoot
        // narrows the root to Fonts.
        dir.Write("secret.txt", "outside");
        // A root can be replaced by a later call: the tests load through the second one.
        Resources::SetRoot((dir.path() / "root-unused").string());
        Resources::SetRoot(dir.str());
    }
    void TearDown() override {
        // The root and the loaded assets belong to no fixture object, so they are cleared here,
        // before the temporary directory is removed.
        Resources::SetRoot("");
        Resources::UnloadUnusedAssets();
    }
    Engine engine{true};
    testsupport::TempDir dir;
};

TEST_F(ResourcesTest, LoadsByPathWithoutExtension) {
    auto font = Resources::Load<Font>("Fonts/UpdatePanelFont");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name(), "UpdatePanelFont");
    EXPECT_TRUE(font->looksLikeFontFile());
    EXPECT_EQ(font, Resources::Load<Font>("Fonts/UpdatePanelFont")) << "same object while loaded";
    EXPECT_FALSE(Resources::Load<Font>("UpdatePanelFont")) << "paths are relative to the root";

    // The language table is read as a text asset, as the shell does.
    auto language = Resources::Load<TextAsset>("Language");
    ASSERT_TRUE(language);
    EXPECT_EQ(nlohmann::json::parse(language->text())["0"]["english"], "e");
    // One path can be loaded as different types: the requested type decides which object is made
    // from the file.
    EXPECT_EQ(Resources::Load<ConfigAsset>("Language")->json()["0"]["vietnamese"], "v");

    auto prefab = Resources::Load<GameObject>("UI/Panel");
    ASSERT_TRUE(prefab);
    auto* image = prefab->transform().GetChild(0)->gameObject().GetComponent<Image>();
    ASSERT_TRUE(image && image->sprite);
    // The prefab names its sprite just "icon", and that resolves to the same object as loading the
    // picture by path. The one picture file serves as both a Sprite and a Texture2D, and the
    // sprite uses that very texture.
    EXPECT_EQ(image->sprite, Resources::Load<Sprite>("UI/icon"));
    EXPECT_EQ(image->sprite->texture(), Resources::Load<Texture2D>("UI/icon"));
}

TEST_F(ResourcesTest, LoadAllFindsEveryObjectOfAType) {
    auto configs = Resources::LoadAll<ConfigAsset>("Configs");
    // The results come in file name order, so InitResConfig is first.
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0]->name(), "InitResConfig");
    EXPECT_EQ(configs[1]->configType(), "ResourcePathConfig");
    EXPECT_TRUE(Resources::LoadAll<Font>("Configs").empty());
}

TEST_F(ResourcesTest, PathsCannotLeaveTheRoot) {
    Resources::SetRoot((dir.path() / "Fonts").string());
    // Besides paths that climb out or are absolute, odd spellings are refused as such:
    // "./UpdatePanelFont" would name an existing font if it were tidied up first.
    for (const char* path : {"../secret", "/etc/passwd", "..\\secret", "./UpdatePanelFont", "a//b", ""})
        EXPECT_FALSE(Resources::Load(path)) << path;
    // The plain name loads, which shows that the refusals above come from the paths and not from a
    // wrong root.
    EXPECT_TRUE(Resources::Load("UpdatePanelFont"));
    EXPECT_TRUE(Resources::LoadAll("../").empty());
}

TEST_F(ResourcesTest, UnloadUnusedAssetsFreesOnlyWhatNobodyHolds) {
    // A Ref observes an asset without keeping it alive, while the shared pointer to the sprite
    // does keep it, and through it the texture. The font has only a Ref, so the first sweep frees
    // it.
    Ref<Texture2D> texture = Resources::Load<Texture2D>("UI/icon");
    auto sprite = Resources::Load<Sprite>("UI/icon");
    Ref<Font> font = Resources::Load<Font>("Fonts/UpdatePanelFont");
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(font);
    EXPECT_TRUE(texture) << "the held sprite keeps its texture";
    sprite.reset();
    // With the sprite released, a single sweep must free both the sprite and the texture it was
    // holding.
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(texture);
}

TEST(Caching, ClearCacheSucceeds) { EXPECT_TRUE(Caching::ClearCache()); }

}  // namespace
