// kvbpack bundle, end to end: the built binary packs a source tree and the engine opens the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "bundle_test_util.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/config_asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_format.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

class KvbpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CTest sets KVB_BINARY_DIR; run by hand, the tool sits one level above this test binary.
        std::error_code ec;
        const char* bin = std::getenv("KVB_BINARY_DIR");
        const std::filesystem::path binaryDir =
            bin ? std::filesystem::path(bin) : std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
        tool = (binaryDir / "kvbpack").string();
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
        src = dir.path() / "src";
        const auto png = bundletest::GradientPng(3, 2);
        dir.Write("src/UpdatePanel.prefab.json", R"({"components":[],"children":[{"name":"Tip"}]})");
        dir.Write("src/config/InitResConfig.StringArrayConfig.json", R"({"Configs":["UpdatePanel"]})");
        dir.Write("src/ui/bg.png", std::string(png.begin(), png.end()));
        dir.Write("src/sound/click.wav", std::string("RIFF\0\0\0\0WAVE", 12));
        dir.Write("src/fonts/UpdatePanelFont.ttf", std::string("\0\1\0\0", 4));
        dir.Write("src/Glow.mat.json", R"({"shader":"UI/Default","properties":{"_Speed":2}})");
        dir.Write("src/Main.lua", "print('hi')");
        dir.Write("src/.hidden", "skipped");
    }
    void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }

    // Runs kvbpack with the arguments; returns its exit status, output in `output`.
    int Run(const std::string& args) {
        const std::string out = (dir.path() / "out.txt").string();
        const int status = std::system((tool + " " + args + " > " + out + " 2>&1").c_str());
        output = testsupport::ReadFile(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::TempDir dir;
    std::filesystem::path src;
    std::string tool;
    std::string output;
};

TEST_F(KvbpackTest, PacksATreeTheEngineOpensAtTheHeaderOffset) {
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
        ASSERT_EQ(Run(std::string("bundle --key ") + c.key + " --out " + file + " " + c.headerArg + " " + src.string()), 0)
            << output;
        EXPECT_NE(output.find("7 assets -> " + file), std::string::npos) << output;

        auto bundle = AssetBundle::LoadFromFile(file, 0, c.offset);
        ASSERT_TRUE(bundle) << c.key;
        EXPECT_EQ(bundle->name(), c.key);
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
        EXPECT_EQ(bundle->LoadAsset<AudioClip>("click")->format(), AudioClip::Format::Unknown);
        EXPECT_TRUE(bundle->LoadAsset<Font>("UpdatePanelFont")->looksLikeFontFile());
        EXPECT_EQ(bundle->LoadAsset<Material>("Glow")->GetFloat("_Speed"), 2.0f);
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("Main")->text(), "print('hi')");

        // The header is zero-filled and the codec follows the key.
        const std::string bytes = testsupport::ReadFile(file);
        EXPECT_EQ(bytes.substr(0, c.offset), std::string(c.offset, '\0'));
        std::string error;
        auto toc = BundleToc::Parse({reinterpret_cast<const uint8_t*>(bytes.data()) + c.offset, bytes.size() - c.offset},
                                    0, error);
        ASSERT_TRUE(toc) << error;
        for (const auto& e : toc->entries) EXPECT_EQ(e.codec, c.codec) << c.key << " " << e.name;
        bundle->Unload(true);
    }
}

TEST_F(KvbpackTest, BrokenSourcesFailTheBuild) {
    struct Case {
        const char* file;
        const char* content;
        const char* message;
    } cases[] = {
        {"src/ui/bg.json", "{}", "asset name \"bg\" comes from both ui/bg.json and ui/bg.png"},
        {"src/bad.prefab.json", "{oops", "bad.prefab.json: not valid JSON"},
        {"src/broken.png", "not a picture", "broken.png: not a PNG or JPEG image within the texture limits"},
    };
    for (const auto& c : cases) {
        const std::string extra = dir.Write(c.file, c.content);
        const std::string out = (dir.path() / "x.resbk").string();
        EXPECT_EQ(Run("bundle --key lz4/x.resbk --out " + out + " " + src.string()), 1) << c.file;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(out));
        std::filesystem::remove(extra);
    }
    EXPECT_NE(Run("bundle --key lz4/x.resbk " + src.string()), 0) << "--out is required";
    EXPECT_EQ(Run("bundle --key k --out " + (dir.path() / "y").string() + " " + (dir.path() / "nothing").string()), 1);
    EXPECT_NE(output.find("is not a directory"), std::string::npos) << output;
}

}  // namespace
