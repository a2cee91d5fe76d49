// kvbpack release builds the resource path table from the bundle folders when the tree has no asset
// list: every asset a record, dependencies from each folder's .deps. The table is read back with the
// shell's own reader, and every refused tree leaves the output folder as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_mixer.h"
#include "engine/bundle/asset_bundle.h"
#include "res/path/resource_path_config.h"
#include "pack_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class KvbpackReleaseTableTest : public packtest::PackTreeTest {
protected:
    void SetUp() override {
        PackTreeTest::SetUp();
        if (IsSkipped()) return;
        // ui and level1 both need common; ui keeps one asset in a subfolder.
        dir.Write("src/bundles/lz4/ui/MainPanel.prefab.json", R"({"components":[]})");
        dir.Write("src/bundles/lz4/ui/text/Title.txt", "Welcome");
        dir.Write("src/bundles/lz4/ui/.deps", "# the shared look\nlz4/common\n");
        dir.Write("src/bundles/lz4/common/Strings.txt", "ok=OK");
        dir.Write("src/bundles/lz4/common/Button.mat.json", R"({"shader":"UI/Default"})");
        dir.Write("src/bundles/lz4/level1/Level1.LevelConfig.json", R"({"waves":[3,5]})");
        dir.Write("src/bundles/lz4/level1/.deps", "\r\n  lz4/common.resbk  \r\n# twice is once\nlz4/common\n");
    }
    // The written table as the shell loads it.
    std::shared_ptr<ResMgr::ResourcePathConfig> Table() { return PackTreeTest::Table(android() + "/lzma/resconfigs.resbk"); }
};

TEST_F(KvbpackReleaseTableTest, BuildsTheTableFromTheBundleFolders) {
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_NE(output.find("3 bundles, the path table, 0 plain files"), std::string::npos) << output;
    // Two assets in ui, two in common and one in level1 make five; the .deps files are not
    // counted. The two bundles with dependencies are ui and level1.
    EXPECT_NE(output.find("path table: 5 assets in 3 bundles, 2 with dependencies"), std::string::npos) << output;
    auto table = Table();
    ASSERT_TRUE(table);

    const std::vector<std::string> common{"lz4/common.resbk"};
    EXPECT_EQ(table->GetAllDependencies("lz4/ui.resbk"), common);
    EXPECT_EQ(table->GetAllDependencies("lz4/level1.resbk"), common) << "a repeated line counts once";
    EXPECT_TRUE(table->GetAllDependencies("lz4/common.resbk").empty());

    struct Asset {
        const char* name;
        const char* bundle;
        const char* path;
    };
    // An asset's name is the file name up to its first dot, while its path keeps the subfolder and
    // one extension. So MainPanel.prefab.json is listed as MainPanel.prefab, and
    // Level1.LevelConfig.json as Level1.json.
    const Asset assets[] = {
        {"MainPanel", "lz4/ui.resbk", "Assets/ManagedResources/lz4/ui/MainPanel.prefab"},
        {"Title", "lz4/ui.resbk", "Assets/ManagedResources/lz4/ui/text/Title.txt"},
        {"Strings", "lz4/common.resbk", "Assets/ManagedResources/lz4/common/Strings.txt"},
        {"Button", "lz4/common.resbk", "Assets/ManagedResources/lz4/common/Button.mat"},
        {"Level1", "lz4/level1.resbk", "Assets/ManagedResources/lz4/level1/Level1.json"},
    };
    for (const auto& a : assets) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(table->GetABName(a.name), a.bundle);
        EXPECT_EQ(table->GetPath(a.name), a.path);
        // The record names what the bundle really holds.
        auto bundle = engine::AssetBundle::LoadFromFile(android() + "/" + a.bundle, 0, 128);
        ASSERT_TRUE(bundle);
        auto names = bundle->GetAllAssetNames();
        EXPECT_NE(std::find(names.begin(), names.end(), a.name), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), ".deps"), names.end()) << ".deps is no asset";
        bundle->Unload(true);
    }
    // The loop looks up expected names and would miss a surplus record; the total catches one.
    EXPECT_EQ(table->resInfoList.size(), std::size(assets));

    // The same tree again gives the same table bytes: records come in a fixed order.
    const std::string first = testsupport::ReadFile(android() + "/lzma/resconfigs.resbk");
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_EQ(testsupport::ReadFile(android() + "/lzma/resconfigs.resbk"), first);
}

TEST_F(KvbpackReleaseTableTest, RefusesBrokenNamesAndDependenciesBeforeWritingAnything) {
    struct Case {
        const char* name;
        const char* file;     // written into src/bundles/ (removed after the case)
        const char* content;
        // Parts are searched for separately, so the wording between them may change without
        // breaking the case.
        std::vector<const char*> messages;  // each part of what the tool says
    };
    // Names clash without regard to extension or subfolder: Strings.bytes meets Strings.txt, and
    // Title.bytes meets text/Title.txt. Comment lines count in the reported line number, and each
    // control byte is shown as a question mark. The first cycle closes because level1 already
    // needs common.
    const Case cases[] = {
        {"one asset name in two bundles", "lz4/level1/Strings.bytes", "dup",
         {"asset name \"Strings\" is in two bundles: lz4/common", "and lz4/level1", "Strings.bytes"}},
        {"one asset name twice in a bundle", "lz4/ui/Title.bytes", "dup",
         {"asset name \"Title\" comes from both", "in bundle lz4/ui"}},
        {"a dependency outside the tree", "lz4/common/.deps", "# fine\nlz4/shared\n",
         {".deps line 2: \"lz4/shared\" is no bundle of this tree (no folder bundles/lz4/shared/)"}},
        {"control bytes in .deps", "lz4/ui/.deps", "lz4/common\n\x01\x1bzz\n", {".deps line 2: \"??zz\" is no bundle"}},
        {"a cycle between two bundles", "lz4/common/.deps", "lz4/level1\n",
         {"dependency cycle: lz4/common -> lz4/level1 -> lz4/common"}},
        {"a bundle that needs itself", "lz4/ui/.deps", "lz4/common\nlz4/ui\n", {"dependency cycle: lz4/ui -> lz4/ui"}},
    };
    // An earlier release stays whole, manifest included.
    ASSERT_EQ(Release(), 0) << output;
    const std::string manifest = testsupport::ReadFile(android() + "/files.resbk");
    const std::string table = testsupport::ReadFile(android() + "/lzma/resconfigs.resbk");
    // An empty baseline would let the comparisons below pass without proving anything.
    ASSERT_FALSE(manifest.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "src/bundles" / c.file;
        // Two cases overwrite the existing ui/.deps, which must come back afterwards. Empty text
        // stands for a file that was not there, which works because no fixture file a case
        // replaces is empty.
        const std::string before = fs::exists(file) ? testsupport::ReadFile(file.string()) : "";
        dir.Write("src/bundles/" + std::string(c.file), c.content);
        EXPECT_EQ(Release(), 1) << output;
        for (const char* m : c.messages) EXPECT_NE(output.find(m), std::string::npos) << output;
        EXPECT_EQ(output.find("kvbpack bundle:"), std::string::npos) << "no bundle was written";
        EXPECT_EQ(testsupport::ReadFile(android() + "/files.resbk"), manifest);
        EXPECT_EQ(testsupport::ReadFile(android() + "/lzma/resconfigs.resbk"), table);
        if (before.empty()) fs::remove(file);
        else dir.Write("src/bundles/" + std::string(c.file), before);
    }
    // Success here shows that each case was undone, so no refusal came from an earlier case's
    // leftovers.
    ASSERT_EQ(Release(), 0) << "the tree is whole again: " << output;
}

// With an asset list the records are the list's; a .deps adds to the records of its bundle, and one
// whose bundle the list does not name is refused rather than dropped.
TEST_F(KvbpackReleaseTableTest, AssetListKeepsItsRecordsAndTakesTheFoldersDependencies) {
    // One JSON object per line; the Strings record is split over two literals that join into a
    // single line. Title and Button are left out on purpose.
    dir.Write("src/assets.jsonl",
              R"({"name": "MainPanel", "extension": ".prefab", "path": "Assets/UI", "bundle": "lz4/ui"})" "\n"
              R"({"name": "Strings", "extension": ".txt", "path": "Assets/Common", "bundle": "lz4/common",)"
              R"( "dependencies": ["lz4/base"]})" "\n"
              R"({"name": "Level1", "extension": ".json", "path": "Assets/Levels", "bundle": "lz4/level1"})" "\n");
    ASSERT_EQ(Release(), 0) << output;
    auto table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetPath("MainPanel"), "Assets/UI/MainPanel.prefab");
    EXPECT_EQ(table->GetABName("Title"), "") << "only the list's assets";
    EXPECT_EQ(table->GetAllDependencies("lz4/ui.resbk"), std::vector<std::string>{"lz4/common.resbk"});
    // lz4/base has no folder in this tree, yet the list may name it. The same kind of entry in a
    // .deps file is refused.
    EXPECT_EQ(table->GetAllDependencies("lz4/common.resbk"), std::vector<std::string>{"lz4/base.resbk"})
        << "the list's own dependencies stay as they are";

    dir.Write("src/assets.jsonl",
              R"({"name": "MainPanel", "extension": ".prefab", "path": "Assets/UI", "bundle": "lz4/ui"})" "\n");
    // The first release filled this folder, so it must go before its absence can show that the
    // refused run wrote nothing.
    fs::remove_all(dir.path() / "out");
    EXPECT_EQ(Release(), 1) << output;
    EXPECT_NE(output.find("lists no asset of lz4/level1, so its dependencies would be lost"), std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(android()));
}

// A tree that ships the table's bundle itself (bundles/lzma/resconfigs/) gets no second one, and
// so cannot take dependencies from .deps files.
TEST_F(KvbpackReleaseTableTest, ATableBundleInTheTreeIsUsedAsItIs) {
    // Both files must go first, because a shipped table together with any .deps is refused, as the
    // end of this test shows.
    fs::remove(dir.path() / "src/bundles/lz4/ui/.deps");
    fs::remove(dir.path() / "src/bundles/lz4/level1/.deps");
    // The record points into the two lists by index: 0 and 0 select Assets/X and lz4/ui, and the
    // bundle is read back as lz4/ui.resbk.
    dir.Write("src/bundles/lzma/resconfigs/ResourcePathConfig.ResourcePathConfig.json",
              R"({"resPathList":["Assets/X"],"resAbNameList":["lz4/ui"],)"
              R"("resInfoList":[{"resName":"Only","extension":".txt","resPathIndex":0,"resAbNameIndex":0}],)"
              R"("assetBundleList":[]})");
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_EQ(output.find("kvbpack release: path table:"), std::string::npos) << output;
    // The fourth bundle is lzma/resconfigs, packed from its folder like the other three.
    EXPECT_NE(output.find("4 bundles, the path table, 0 plain files"), std::string::npos) << output;
    auto table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetABName("Only"), "lz4/ui.resbk");
    // MainPanel is still packed into ui, but the shipped table does not list it, so the lookup
    // gives an empty name.
    EXPECT_EQ(table->GetABName("MainPanel"), "");

    // Nor would it carry the folders' dependencies: refused rather than dropped.
    dir.Write("src/bundles/lz4/ui/.deps", "lz4/common\n");
    fs::remove_all(dir.path() / "out");
    EXPECT_EQ(Release(), 1) << output;
    EXPECT_NE(output.find("the tree ships its own path table (bundles/lzma/resconfigs/)"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(android()));
}

// The sample game's tree stays one that releases, with its panel's dependency in the table.
TEST_F(KvbpackReleaseTableTest, TheSampleGameReleasesWithItsDependency) {
    ASSERT_EQ(Release(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo"), 0) << output;
    auto table = Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetAllDependencies("lz4/noticepanel.resbk"), std::vector<std::string>{"lz4/common.resbk"});
    EXPECT_EQ(table->GetABName("NoticePanel"), "lz4/noticepanel.resbk");
    EXPECT_EQ(table->GetABName("PanelFrame"), "lz4/common.resbk");
    EXPECT_EQ(table->GetABName("UI-DefaultGray"), "lz4/common.resbk");  // the grey of Util.SetGray
    // The mixer of Util.SetAudioMixer, a mixer asset in its bundle.
    EXPECT_EQ(table->GetABName("GameAudioMixer"), "lz4/sound.resbk");
    EXPECT_EQ(table->GetPath("GameAudioMixer"), "Assets/ManagedResources/lz4/sound/GameAudioMixer.mixer");
    auto sound = engine::AssetBundle::LoadFromFile(android() + "/lz4/sound.resbk", 0, 128);
    ASSERT_TRUE(sound);
    auto mixer = std::dynamic_pointer_cast<engine::AudioMixer>(sound->LoadAsset("GameAudioMixer", engine::AudioMixer::kTypeTag));
    ASSERT_TRUE(mixer);
    ASSERT_TRUE(mixer->FindGroup("Music"));
    EXPECT_FLOAT_EQ(mixer->FindGroup("Music")->volume(), 0.8f);
    sound->Unload(true);
    EXPECT_EQ(table->GetABName("SplashPanel"), "lz4/splashpanel.resbk");
}

}  // namespace
