/*
 * Runs GameStart against real files: clearing the cached bundles when the package changes,
 * choosing the splash bundle, playing the splash and handing over to the start routine. Boot puts
 * the component into the scene and engine steps drive it, while the hand-over is seen through the
 * start-up count of UpdateManager. Files under PersistentDataPath play the downloaded copies and
 * those under StreamPath the packaged ones. The cache tests call ClearCach directly, without a
 * scene.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "base/build_settings.h"
#include "app/game_start.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/graphic.h"
#include "support/shell_fixture.h"
#include "update/update_manager.h"

namespace fs = std::filesystem;
using GameLogic::AppConst;

namespace {

// The splash test looks the image up by the path Canvas/image, so the names matter. Its alpha is 1
// here, which means that the 0 seen at the start was set by the fade and not loaded.
const char* kSplash = R"({
  "name": "SplashPanel",
  "children": [{"name": "Canvas", "components": [{"type": "Canvas"}],
                "children": [{"name": "image", "components": [{"type": "Image", "color": [0.2, 0.4, 0.6, 1]}]}]}]
})";

class GameStartTest : public testsupport::ShellTest {
protected:
    // Drops the trailing slash of PersistentDataPath.
    std::string androidFolder() const { return AppConst::PersistentDataPath.substr(0, AppConst::PersistentDataPath.size() - 1); }

    // `root` must end with a slash because the paths are joined by plain concatenation. A failing
    // ASSERT leaves only this helper, and the calling test runs on.
    void WriteSplash(const std::string& root) {
        engine::BundleWriter writer("lz4/splashpanel.resbk", engine::BundleWriter::CodecForKey("lz4/splashpanel.resbk"));
        ASSERT_TRUE(writer.AddPrefab("SplashPanel", nlohmann::json::parse(kSplash)));
        std::string error;
        fs::create_directories(root + "lz4");
        ASSERT_TRUE(writer.WriteFile(root + "lz4/splashpanel.resbk", AppConst::EncyptBytesLength, error)) << error;
    }

    GameStart* Boot() {
        auto go = engine::GameObject::Create("GameStart");
        return go->AddComponent<GameStart>();
    }

    bool StartRoutineRan() const {
        // HasInstance is asked first so that the check itself never calls Instance() while there
        // is no manager.
        return GameLogic::UpdateManager::HasInstance() && GameLogic::UpdateManager::Instance().startUpCount() > 0;
    }
    // App.Initialize reads the configuration and version files first (a few frames of requests).
    bool StartRoutineRanWithin(int frames) {
        // Stops at the first frame in which the routine has run. The return statement looks once
        // more, which covers the last step.
        for (int i = 0; i < frames && !StartRoutineRan(); ++i) engine->Step(1.0 / 60);
        return StartRoutineRan();
    }
};

TEST_F(GameStartTest, CacheClearingRule) {
    struct Case {
        const char* name;
        bool isSDK;
        int stored;  // -1: nothing stored
        bool expectCleared;
        int expectStored;
    };
    // The cases are built around the version code of the running build: a stored code equal to it
    // keeps the cache, while a missing or different one clears it and stores the current code.
    // With the SDK off nothing is touched.
    const int installed = GameLogic::BuildSettings::Current().versionCode;
    const Case cases[] = {
        {"first run with the SDK", true, -1, true, installed},
        {"same package version code", true, installed, false, installed},
        {"package changed", true, installed + 1, true, installed},
        {"SDK off", false, -1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::PlayerPrefs::DeleteAll();
        if (c.stored != -1) engine::PlayerPrefs::SetInt("SDKVersionCode", c.stored);
        AppConst::isSDK = c.isSDK;
        std::string marker = root.Write("data/Android/lz4/old.resbk", "old");
        root.Write("data/keep.txt", "outside the Android folder");

        GameStart start;
        start.ClearCach();

        EXPECT_EQ(!fs::exists(marker), c.expectCleared);
        // The folder has to exist in every case, so clearing must leave an empty one behind and
        // not just remove it.
        EXPECT_TRUE(fs::is_directory(androidFolder()));
        EXPECT_TRUE(fs::exists(root.path() / "data/keep.txt"));
        EXPECT_EQ(engine::PlayerPrefs::GetInt("SDKVersionCode", -1), c.expectStored);
        // GetInt gives -1 both for a missing key and for a stored -1. HasKey tells the two apart.
        EXPECT_EQ(engine::PlayerPrefs::HasKey("SDKVersionCode"), c.expectStored != -1);
    }
}

// Makes a file impossible to delete for as long as it lives: immutable for root (who ignores
// permissions), a read-only folder otherwise. `ok` is false where neither works.
class Undeletable {
public:
    explicit Undeletable(const std::string& file) : file_(file), dir_(fs::path(file).parent_path().string()) {
        if (SetImmutable(true)) immutable_ = true;
        else if (chmod(dir_.c_str(), 0555) == 0) readOnlyDir_ = true;
        // Root with a read-only folder, or a file system without the flag: nothing stops a delete.
        ok = (immutable_ || readOnlyDir_) && unlink(file_.c_str()) != 0;
    }
    ~Undeletable() { Release(); }
    // Clearing both flags makes a second call harmless, so a test may release early and the
    // destructor can still run. Without a release the file or folder would also resist later
    // cleanup.
    void Release() {
        if (immutable_) SetImmutable(false);
        if (readOnlyDir_) chmod(dir_.c_str(), 0755);
        immutable_ = readOnlyDir_ = false;
    }
    bool ok = false;

private:
    bool SetImmutable(bool on) {
        int fd = open(file_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Changes one bit of the flags just read, so that other attributes of the file survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // If reading the flags failed, nothing is written, because `flags` would not hold the
        // file's real attributes.
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }
    std::string file_, dir_;
    bool immutable_ = false, readOnlyDir_ = false;
};

TEST_F(GameStartTest, ClearingThatFailsStoresNothingSoTheNextStartTriesAgain) {
    AppConst::isSDK = true;
    std::string old = root.Write("data/Android/lz4/old.resbk", "bundle of the previous package");
    Undeletable stuck(old);
    if (!stuck.ok) GTEST_SKIP() << "no way to make a file undeletable here";

    // The stored code marks a finished clearing. Writing it after a failed one would make the next
    // start see a matching version and keep the old bundles for good.
    GameStart().ClearCach();
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("SDKVersionCode")) << "the stale cache is still there";
    EXPECT_FALSE(log->texts(engine::LogType::Error).empty());

    // From here the delete can succeed, so the second call plays the next start: it removes the
    // file and stores the code.
    stuck.Release();
    GameStart().ClearCach();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(engine::PlayerPrefs::GetInt("SDKVersionCode", -1), GameLogic::BuildSettings::Current().versionCode);
}

TEST_F(GameStartTest, SplashBundleComesFromTheDownloadedCopyWhenOneExists) {
    // This test has written no splash so far, and the packaged path is returned. The path
    // therefore does not show that a file exists there.
    EXPECT_EQ(GameStart::SplashBundlePath(), AppConst::StreamPath + "lz4/splashpanel.resbk");
    WriteSplash(AppConst::PersistentDataPath);
    EXPECT_EQ(GameStart::SplashBundlePath(), AppConst::PersistentDataPath + "lz4/splashpanel.resbk");
}

// The timeline is 1 s fade in, 2 s hold and 1 s fade out. The sample times lie inside these phases
// or just past their borders, since the engine moves in steps of 1/60 s.
TEST_F(GameStartTest, SplashFadesInHoldsAndFadesOutOverFourSecondsThenStartsTheGame) {
    WriteSplash(AppConst::StreamPath);
    GameStart* start = Boot();
    const double dt = 1.0 / 60;
    engine->Step(dt);  // Start: splash on screen
    ASSERT_TRUE(start->bundle) << "splash bundle opened";
    engine::GameObject* panel = engine::GameObject::Find("SplashPanel(Clone)");
    ASSERT_NE(panel, nullptr);
    engine::Transform* imageT = panel->transform().Find("Canvas/image");
    ASSERT_NE(imageT, nullptr);
    // A Ref is used because the image is destroyed later in the test: it then tests as false,
    // where a raw pointer would dangle.
    engine::Ref<engine::Image> image = engine::Ref<engine::Image>::FromRaw(imageT->gameObject().GetComponent<engine::Image>());
    EXPECT_EQ(imageT->localScale, (engine::Vector3{0.9f, 0.9f, 0.9f}));
    EXPECT_FLOAT_EQ(image->color.a, 0.0f);
    EXPECT_FLOAT_EQ(image->color.r, 0.2f) << "red, green and blue are kept";

    // Takes a point in engine time, not a duration, and steps the difference: after 0.5, asking
    // for 1.05 advances about 0.55 s. The times must therefore rise from call to call. It gives -1
    // once the image is gone.
    auto alphaAt = [&](double seconds) {
        engine->StepSeconds(seconds - engine->time().time, dt);
        return image ? image->color.a : -1.0f;
    };
    EXPECT_GT(alphaAt(0.5), 0.1f);
    EXPECT_NEAR(alphaAt(1.05), 1.0f, 1e-4) << "fully visible after the 1 s fade in";
    EXPECT_NEAR(alphaAt(2.9), 1.0f, 1e-4) << "held for 2 s";
    EXPECT_FALSE(StartRoutineRan());
    float fading = alphaAt(3.6);
    EXPECT_LT(fading, 1.0f);
    EXPECT_GT(fading, 0.0f);
    // 3.98 and 4.05 enclose the 4 s mark with more than one frame between them, so rounding to
    // whole steps cannot hide an early or late start.
    engine->StepSeconds(3.98 - engine->time().time, dt);
    EXPECT_FALSE(StartRoutineRan()) << "not before 4 s";
    engine->StepSeconds(4.05 - engine->time().time, dt);
    EXPECT_TRUE(StartRoutineRanWithin(10)) << "the start routine begins once the second fade ends";
    EXPECT_FALSE(image) << "splash destroyed and its bundle unloaded with its objects";
    EXPECT_FALSE(start->bundle);
}

TEST_F(GameStartTest, MissingSplashLogsThePathAndGoesStraightToTheStartRoutine) {
    Boot();
    engine->Step(1.0 / 60);
    EXPECT_TRUE(StartRoutineRanWithin(10));
    EXPECT_TRUE(log->Contains("lz4/splashpanel.resbk"));
    bool errorNamesPath = false;
    // There may be several error lines, and one of them naming the full path is enough.
    for (auto& e : log->texts(engine::LogType::Error))
        errorNamesPath = errorNamesPath || e.find(AppConst::StreamPath + "lz4/splashpanel.resbk") != std::string::npos;
    EXPECT_TRUE(errorNamesPath);
}

// A file that is there but damaged is not "not found": the line gives the reason the opener gave.
TEST_F(GameStartTest, DamagedSplashSaysWhyItCouldNotBeOpenedAndTheGameStillStarts) {
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"empty file", ""},
        {"not a bundle", std::string(AppConst::EncyptBytesLength, '\0') + "this is not a bundle at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        // Without this the count left by the first case would make StartRoutineRan true at once in
        // the second.
        GameLogic::UpdateManager::ResetForTesting();
        std::string path = root.Write("package/Android/lz4/splashpanel.resbk", c.bytes);
        auto go = engine::GameObject::Create("GameStart");
        go->AddComponent<GameStart>();
        engine->Step(1.0 / 60);
        EXPECT_TRUE(StartRoutineRanWithin(10));
        std::string line;
        for (auto& e : log->texts(engine::LogType::Error))
            if (e.rfind("[GameStart]", 0) == 0) line = e;
        EXPECT_NE(line.find(path + " could not be opened: "), std::string::npos) << line;
        // The line must be longer than the position where the phrase ends, so at least one
        // character of reason follows it.
        EXPECT_GT(line.size(), line.find("could not be opened: ") + std::string("could not be opened: ").size()) << "a reason follows";
        EXPECT_EQ(line.find("not found"), std::string::npos) << line;
        // Removes this case's component so that the next case runs with a single GameStart.
        engine::DestroyImmediate(go.get());
    }
}

TEST_F(GameStartTest, NothingStartsWithBundleModeOff) {
    AppConst::bundleMode = false;
    Boot();
    // Five seconds is longer than the whole 4 s splash, so a start that was merely delayed by it
    // would be noticed.
    engine->StepSeconds(5);
    EXPECT_FALSE(StartRoutineRan());
}

}  // namespace
