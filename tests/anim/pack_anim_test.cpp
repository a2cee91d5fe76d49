// Clips and controllers through kvbpack: packed beside a prefab, loaded back from the bundle with
// their references resolved; a broken one stops the build naming the file and the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/anim/animator.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// Writes a small source tree into a temporary directory: a prefab whose Animator names the
// controller FaceStates, a controller whose one state names the clip Blink, and that clip, which
// takes position.x from 0 to 4 in one second. The names are plain strings, so the pack and load
// steps have to turn them into real references.
class PackAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool = testsupport::BuiltTool("kvbpack");
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
        dir.Write("src/Face.prefab.json", R"({"name": "Face", "components": [{"type": "Animator", "controller": "FaceStates"}]})");
        dir.Write("src/FaceStates.controller.json",
                  R"({"layers": [{"name": "Base", "states": [{"name": "Blink", "clip": "Blink"}]}]})");
        dir.Write("src/anim/Blink.anim.json",
                  R"({"length": 1, "loop": true, "curves": [{"property": "position.x", "keys": [{"t": 0, "v": 0}, {"t": 1, "v": 4}]}]})");
    }
    // Bundles are unloaded through a static call, not through the fixture, so this keeps one
    // test's bundle from still being loaded in the next.
    void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }
    int Pack(const std::string& out) {
        return testsupport::RunCaptured(tool + " bundle --key lz4/face.resbk --out " + out + " " + (dir.path() / "src").string(),
                                        (dir.path() / "log.txt").string(), output);
    }
    testsupport::TempDir dir;
    std::string tool, output;
};

}  // namespace

TEST_F(PackAnimTest, PackedClipsAndControllersLoadWithTheirPrefab) {
    const std::string out = (dir.path() / "face.resbk").string();
    ASSERT_EQ(Pack(out), 0) << output;
    Engine engine(true);
    auto bundle = AssetBundle::LoadFromFile(out, 0, 128);
    ASSERT_TRUE(bundle);
    auto prefab = std::dynamic_pointer_cast<GameObject>(bundle->LoadAsset("Face", "GameObject"));
    ASSERT_TRUE(prefab);
    auto* animator = prefab->GetComponent<Animator>();
    // The assertions stop the test at the first unresolved link, before the next line follows a
    // null pointer.
    ASSERT_TRUE(animator && animator->controller);
    ASSERT_TRUE(animator->controller->layers[0].states[0].clip);
    EXPECT_TRUE(animator->controller->layers[0].states[0].clip->loop);
    auto live = Instantiate(*prefab);
    // A quarter of the one-second curve from 0 to 4 gives x = 1.
    engine.Step(0.25);
    EXPECT_NEAR(live->transform().localPosition.x, 1, 1e-4);
    EXPECT_TRUE(std::dynamic_pointer_cast<AnimationClip>(bundle->LoadAsset("Blink", "AnimationClip")));
}

TEST_F(PackAnimTest, ABrokenClipOrControllerStopsTheBuild) {
    struct Case {
        const char* file;
        const char* text;
        const char* fragment;
    } cases[] = {
        {"src/anim/Blink.anim.json", R"({"curves": [{"property": "position.x", "keys": [{"t": 0, "v": "x"}]}]})", "key 0 needs finite numbers"},
        {"src/FaceStates.controller.json", R"({"layers": [{"name": "Base", "states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B", "exitTime": 1}]}]})", "\"to\""},
        {"src/FaceStates.controller.json", "{not json", "not JSON"},
    };
    for (const auto& c : cases) {
        // Called again by hand to rewrite all three source files, which undoes the previous case's
        // damage. Without it the second case would still hold the broken clip, and the build could
        // fail for that reason instead.
        SetUp();
        dir.Write(c.file, c.text);
        const std::string out = (dir.path() / "broken.resbk").string();
        EXPECT_NE(Pack(out), 0) << c.file;
        EXPECT_NE(output.find(std::filesystem::path(c.file).filename().string()), std::string::npos) << output;
        EXPECT_NE(output.find(c.fragment), std::string::npos) << output;
        // Every case uses the same output path, so a bundle left behind by one failed build would
        // also show up in the cases after it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}
