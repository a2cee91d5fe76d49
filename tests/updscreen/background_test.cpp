// The loading background: "Res/PackConfig.txt" in the package data directory names a picture
// beside it; without a usable description or picture the screen shows no picture but still goes on.
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "screen_fixture.h"

namespace screentest {
namespace {

using engine::LogType;

// Checks how the loading screen gets its background picture from the package's Res folder, and
// that it still opens when there is none to use. The helpers find parts of the live panel by their
// path in the object tree. A test writes the folder's files first, then calls StartUp and steps
// frames until the loading screen is active, because the picture arrives some frames later. Only
// then does it look at the image, the sprite held by the panel and the log.
class BackgroundTest : public ScreenTest {
protected:
    // Res("") yields the folder itself with a trailing slash, which the tests use to create and
    // clear it.
    std::string Res(const std::string& name) const { return packageDir() + "/Res/" + name; }
    engine::Image* Bg() const {
        engine::Transform* t = panel()->transform().Find("Canvas/LoadingScreen/bg1");
        return t ? t->gameObject().GetComponent<engine::Image>() : nullptr;
    }
    // Reads the object's own active flag and ignores its parents; a path that is not found counts
    // as not shown.
    bool Shown(const char* path) const {
        engine::Transform* t = panel()->transform().Find(path);
        return t && t->gameObject().activeSelf();
    }
};

TEST_F(BackgroundTest, PictureNamedByThePackConfigBecomesTheBackground) {
    fs::create_directories(Res(""));
    fs::copy_file(SourceDir() + "/examples/demo/package/Res/UpdatePanelBG.png", Res("splash_bg.png"));
    // The description gives the name without its extension: "splash_bg" stands for splash_bg.png.
    // The extra numeric member shows that unrelated entries are tolerated.
    Write(Res("PackConfig.txt"), R"({"UpdatePanelBG": "splash_bg", "other": 1})");
    InitPackage("1.0.0");
    GameLogic::UpdateManager::Instance().StartUp();
    ASSERT_TRUE(panel());
    // Hidden and transparent until the picture is in.
    EXPECT_FALSE(Shown("Canvas/LoadingScreen"));
    EXPECT_FALSE(Shown("Canvas/HighLayer"));
    // Checked before any frame is stepped, so this is the state StartUp itself leaves behind.
    EXPECT_EQ(Bg()->color.a, 0.0f);
    ASSERT_TRUE(StepUntil([&] { return Shown("Canvas/LoadingScreen"); }));
    EXPECT_TRUE(Shown("Canvas/HighLayer"));
    auto sprite = panel()->background();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(Bg()->sprite, sprite);
    EXPECT_EQ(Bg()->color.a, 1.0f);
    // The sprite covers 96 by 54 pixels from the origin, and its pivot sits at the corner (0, 0)
    // and not in the middle.
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 96, 54}));
    EXPECT_EQ(sprite->pivot().x, 0.0f);
    EXPECT_EQ(sprite->pivot().y, 0.0f);
    EXPECT_TRUE(Logged(LogType::Log, packageDir() + "/Res/PackConfig.txt"));
    EXPECT_TRUE(Logged(LogType::Log, "load success"));
}

TEST_F(BackgroundTest, WithoutAUsableDescriptionOrPictureTheScreenGoesOnWithoutOne) {
    struct Case {
        const char* name;
        std::optional<std::string> config;
        // The value "png" copies the sample picture; other text is written as the file's raw
        // bytes, which gives a .png that cannot be decoded.
        std::optional<std::string> picture;  // written as Res/bg.png
        // Placed in the package directory, one level above Res, exactly where "../secret" would
        // lead. The picture there is a valid one, so it would be shown if the name were followed.
        std::string outside;                 // a picture the name must not reach
    };
    const Case cases[] = {
        {"no description", std::nullopt, std::nullopt, ""},
        {"not an object", R"(["bg"])", "png", ""},
        {"not JSON", "UpdatePanelBG=bg", "png", ""},
        {"no member", R"({"Background": "bg"})", "png", ""},
        {"picture missing", R"({"UpdatePanelBG": "bg"})", std::nullopt, ""},
        {"picture not an image", R"({"UpdatePanelBG": "bg"})", std::string("not a png"), ""},
        {"name leaves the folder", R"({"UpdatePanelBG": "../secret"})", std::nullopt, "secret.png"},
    };
    InitPackage("1.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's files; a leftover bg.png would turn "picture missing" into a
        // successful load.
        fs::remove_all(Res(""));
        fs::create_directories(Res(""));
        if (c.config) Write(Res("PackConfig.txt"), *c.config);
        if (c.picture) {
            if (*c.picture == "png") fs::copy_file(SourceDir() + "/examples/demo/package/Res/UpdatePanelBG.png", Res("bg.png"));
            else Write(Res("bg.png"), *c.picture);
        }
        if (!c.outside.empty())
            fs::copy_file(SourceDir() + "/examples/demo/package/Res/UpdatePanelBG.png", packageDir() + "/" + c.outside,
                          fs::copy_options::overwrite_existing);
        log->Clear();
        GameLogic::UpdateManager::Instance().StartUp();
        ASSERT_TRUE(StepUntil([&] { return Shown("Canvas/LoadingScreen"); }));
        EXPECT_FALSE(panel()->background());
        EXPECT_FALSE(Bg()->sprite);
        // The image becomes opaque even without a sprite, so alpha alone does not tell whether a
        // picture was loaded.
        EXPECT_EQ(Bg()->color.a, 1.0f);
        EXPECT_FALSE(Logged(LogType::Log, "load success"));
        // A missing or unusable background is an expected case and must not be logged as an error.
        EXPECT_TRUE(log->texts(LogType::Error).empty()) << log->texts(LogType::Error).front();
        // Each row needs a screen of its own, so the panel is destroyed and the update asset
        // unloaded before StartUp runs again.
        engine::DestroyImmediate(&panel()->gameObject());
        GameLogic::UpdateManager::Instance().UnLoadUpdateAsset();
    }
}

}  // namespace
}  // namespace screentest
