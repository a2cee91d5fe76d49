// The picture and the pointer as a person meets them: canvases drawn by the OpenGL back end
// off-screen and compared with golden pictures; kvbshell runs that take screenshots, replay input
// into the update screen's dialogs and open windows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "platform/window/frame_output.h"
#include "support/built_tools.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

using testsupport::BinaryDir;

RunResult RunCommand(const std::string& command) {
    RunResult r;
    testsupport::TempDir errDir;
    std::string errFile = (errDir.path() / "stderr.txt").string();
    FILE* p = popen((command + " 2>" + errFile + " </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadFile(errFile);
    return r;
}

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// A canvas with one of each kind of drawing, on a 320x240 screen.
TEST(GlRendering, TestCanvasMatchesItsGoldenPicture) {
    frontendtest::OffscreenGl off;
    ASSERT_TRUE(off.Open()) << off.error;
    auto& gl = off.gl;
    Screen::setSize(320, 240);
    Engine engine{true};
    testsupport::LogCapture log;
    render::UiRenderer ui(gl);
    std::shared_ptr<Font> font;
    {
        auto bytes = frontendtest::ReadBytes(platform::window::kDefaultFontPath);
        ASSERT_FALSE(bytes.empty()) << "fonts-noto-cjk is needed";
        font = std::make_shared<Font>("Noto", std::move(bytes));
    }
    ui.setDefaultFont(font);

    auto canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    auto add = [](GameObject& parent, const char* name, Rect at) { return frontendtest::AddRect(parent, name, at).get(); };
    add(*canvas, "Background", {0, 0, 320, 240})->AddComponent<Image>()->color = {0.1f, 0.12f, 0.2f, 1};
    // A 12x12 frame picture: a light border 4 px wide around a dark centre, drawn sliced.
    auto frameTex = std::make_shared<Texture2D>(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            bool edge = x < 4 || x >= 8 || y < 4 || y >= 8;
            frameTex->SetPixel(x, y, edge ? Color{0.9f, 0.75f, 0.3f, 1} : Color{0.2f, 0.22f, 0.3f, 1});
        }
    auto frameSprite = Sprite::Create(frameTex);
    frameSprite->border = {4, 4, 4, 4};
    auto* panel = add(*canvas, "Panel", {10, 100, 180, 130})->AddComponent<Image>();
    panel->sprite = frameSprite;
    panel->type = Image::Type::Sliced;
    auto* title = add(panel->gameObject(), "Title", {8, 80, 164, 40})->AddComponent<Text>();
    title->text = "更新 <color=#FF6060>Update</color> <b>粗体</b>";
    title->fontSize = 20;
    title->alignment = TextAnchor::MiddleCenter;
    auto* body = add(panel->gameObject(), "Body", {8, 8, 164, 70})->AddComponent<Text>();
    body->text = "正在加载资源，请稍候。Loading the resources, please wait.";
    body->fontSize = 14;
    // A bar filled to 60 %, a radial fill at 70 %, a masked child sticking out, a faded group.
    auto* track = add(*canvas, "Track", {10, 60, 300, 20})->AddComponent<Image>();
    track->color = {0.3f, 0.3f, 0.35f, 1};
    auto* fill = add(*canvas, "Fill", {10, 60, 300, 20})->AddComponent<Image>();
    fill->color = {0.98f, 0.6f, 0.16f, 1};
    fill->type = Image::Type::Filled;
    fill->fillAmount = 0.6f;
    auto* radial = add(*canvas, "Radial", {220, 130, 80, 80})->AddComponent<Image>();
    radial->color = {0.3f, 0.8f, 0.5f, 1};
    radial->type = Image::Type::Filled;
    radial->fillMethod = Image::FillMethod::Radial360;
    radial->fillAmount = 0.7f;
    GameObject* viewport = add(*canvas, "Viewport", {200, 10, 50, 40});
    viewport->AddComponent<RectMask2D>();
    add(*viewport, "Wide", {-30, 10, 200, 20})->AddComponent<Image>()->color = {0.4f, 0.6f, 1, 1};
    GameObject* faded = add(*canvas, "Faded", {260, 10, 50, 40});
    faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
    faded->AddComponent<Image>()->color = {1, 1, 1, 1};
    add(*canvas, "Missing", {10, 10, 40, 40})->AddComponent<Image>()->missingSprite = true;

    ui.RenderFrame(engine, 320, 240);
    EXPECT_LE(gl.stats().drawCalls, 12) << "neighbours on one texture share a draw call";
    auto picture = frontendtest::ReadOpaque(gl);
    ASSERT_TRUE(picture) << "the frame could not be read back";
    // Spot checks that hold whatever the font: the bar's filled and empty parts, the mask's cut.
    auto at = [&](int x, int yFromBottom) { return picture->GetPixel(x, picture->height() - 1 - yFromBottom); };
    EXPECT_GT(at(100, 70).r, 0.9f);   // filled part of the bar
    EXPECT_LT(at(250, 70).r, 0.4f);   // beyond 60 %
    EXPECT_GT(at(205, 25).b, 0.9f);   // the wide child inside the viewport
    EXPECT_LT(at(190, 25).b, 0.3f);   // ... and cut off left of it
    EXPECT_GT(at(12, 12).r, 0.9f);    // the magenta placeholder
    EXPECT_GT(at(12, 12).b, 0.9f);
    EXPECT_LT(at(12, 12).g, 0.1f);
    auto cmp = frontendtest::CompareWithGolden(*picture, "test_canvas.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
}

class KvbshellFrontEndTest : public ::testing::Test {
public:
    testsupport::TempDir dir;
    std::string package() const { return (dir.path() / "package").string(); }
    std::string data() const { return (dir.path() / "data").string(); }
    std::string shell(const std::string& args) const {
        return BinaryDir() + "/kvbshell run --package " + package() + " --data " + data() + " --quiet " + args;
    }
    // The demo's update screen with its background picture, and the agreement asked for.
    void SetUp() override {
        fs::create_directories(dir.path() / "package/Android");
        dir.Write("package/Android/version.txt",
                  R"({"version":"1.0.0","packageVersion":"1.0.0","resUrl":"http://127.0.0.1:9/res/","serverUrl":"http://127.0.0.1:9/"})");
        dir.Write("package/Android/config.txt",
                  R"({"Setting":{"APP_START_USER_AGREE":{"value":"1","isActive":"1"},"LanguagePackager":{"value":"","isActive":"0"}}})");
        fs::copy(fs::path(KVB_TEST_SOURCE_DIR) / "examples/demo/package/Res", dir.path() / "package/Res", fs::copy_options::recursive);
        std::string pack = BinaryDir() + "/kvbpack bundle --key lz4/updatepanel.resbk --out " + package() +
                           "/Android/lz4/updatepanel.resbk " + std::string(KVB_TEST_SOURCE_DIR) +
                           "/examples/demo/bundles/lz4/updatepanel >/dev/null";
        ASSERT_EQ(std::system(pack.c_str()), 0);
    }
    void ExpectScreenshot(const std::string& file, const std::string& golden) {
        Texture2D shot;
        ASSERT_TRUE(frontendtest::LoadPng(file, shot)) << file;
        EXPECT_EQ(shot.width(), 1280);
        EXPECT_EQ(shot.height(), 720);
        auto cmp = frontendtest::CompareWithGolden(shot, golden);
        EXPECT_TRUE(cmp.matches) << golden << ": " << cmp.report;
    }
};

const char* kAgreeButton = "UpdatePanel(Clone)/Canvas/HighLayer/msgBox/frame/buttonR";

TEST_F(KvbshellFrontEndTest, ScreenshotShowsTheAgreementDialogAndReplayedClickAgrees) {
    // Replayed input (here only a move) leaves the dialogs to the pointer: the agreement stays up.
    dir.Write("move.txt", "1 move 10 10\n");
    std::string first = (dir.path() / "agreement.png").string();
    RunResult shown = RunCommand(shell("--frames 40 --input " + (dir.path() / "move.txt").string() + " --screenshot " + first +
                                       " --screenshot-frame 30"));
    EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    EXPECT_TRUE(Has(shown.out, "|  [1] 不同意  [2] 同意")) << shown.out;
    EXPECT_FALSE(Has(shown.out, "> [")) << shown.out;
    ExpectScreenshot(first, "update_agreement.png");
    // A rule asked for by name still answers, and a run that ends before the screenshot's frame
    // says so in its exit code.
    fs::remove_all(data());
    RunResult quit = RunCommand(shell("--frames 40 --input " + (dir.path() / "move.txt").string() + " --answer quit"));
    EXPECT_EQ(quit.exitCode, 5) << quit.out << quit.err;

    // A click on the agree button, replayed: the next dialog (the permissions notice) comes up, and
    // the console shows it without answering anything itself.
    dir.Write("agree.txt", std::string("# agree\n20 click-object ") + kAgreeButton + "\n");
    std::string second = (dir.path() / "grant.png").string();
    RunResult agreed = RunCommand(shell("--frames 60 --input " + (dir.path() / "agree.txt").string() + " --screenshot " + second +
                                 " --screenshot-frame 50"));
    EXPECT_EQ(agreed.exitCode, 0) << agreed.out << agreed.err;
    EXPECT_TRUE(Has(agreed.out, "|  [1] 确定")) << agreed.out;
    EXPECT_FALSE(Has(agreed.out, "> [")) << "no dialog was answered by a rule: " << agreed.out;
    ExpectScreenshot(second, "update_grant.png");

    // The refusal button is where the golden picture shows it: a click there refuses.
    fs::remove_all(data());
    dir.Write("refuse.txt", "20 click 490 530\n");
    RunResult refused = RunCommand(shell("--frames 60 --input " + (dir.path() / "refuse.txt").string()));
    EXPECT_FALSE(Has(refused.out, "|  [1] 确定")) << refused.out;
}

TEST_F(KvbshellFrontEndTest, BadFrontEndOptionsFailClearly) {
    struct Case { std::string args; int code; const char* message; };
    dir.Write("bad.txt", "# fine\n3 wiggle 1 2\n");
    const Case cases[] = {
        {"--frames 3 --input " + (dir.path() / "bad.txt").string(), 2, "line 2: unknown event \"wiggle\""},
        {"--frames 3 --input " + (dir.path() / "none.txt").string(), 105, "--input"},
        {"--frames 3 --size 10x10", 105, "--size"},
        {"--frames 3 --size 1280", 105, "--size"},
        {"--frames 3 --screenshot-frame 0 --screenshot x.png", 105, "--screenshot-frame"},
        // The run ends before the frame: no picture, and the exit code says so.
        {"--frames 3 --screenshot " + (dir.path() / "late.png").string() + " --screenshot-frame 10", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = RunCommand(shell(c.args));
        if (c.code == 105) EXPECT_NE(r.exitCode, 0);
        else EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_TRUE(Has(r.err + r.out, c.message)) << r.err << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "late.png"));
}

TEST_F(KvbshellFrontEndTest, WindowNeedsADisplayAndWorksUnderXvfb) {
    RunResult none = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + shell("--frames 5 --window"));
    EXPECT_EQ(none.exitCode, 1) << none.out << none.err;
    EXPECT_TRUE(Has(none.err, "kvbshell: --window: no display")) << none.err;
    EXPECT_FALSE(Has(none.out, "frames;")) << "nothing ran: " << none.out;

    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
    dir.Write("agree.txt", std::string("20 click-object ") + kAgreeButton + "\n");
    std::string shot = (dir.path() / "window.png").string();
    RunResult shown = RunCommand("xvfb-run -a -s '-screen 0 1280x720x24' " +
                          shell("--frames 60 --window --size 1280x720 --input " + (dir.path() / "agree.txt").string() +
                                " --screenshot " + shot + " --screenshot-frame 50"));
    EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    EXPECT_TRUE(Has(shown.out, "|  [1] 确定")) << shown.out;
    EXPECT_TRUE(Has(testsupport::ReadFile(data() + "/kvbshell.log"), "front end: window")) << "drawn in a window";
    ExpectScreenshot(shot, "update_grant.png");
}

}  // namespace

namespace {

TEST_F(KvbshellFrontEndTest, AReplayedResizeResizesTheWindowAndTheScreenLaysOutAgain) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
    // Shrunk to 960x540 before the agreement comes up: the dialog lays out at three quarters, the
    // replayed click reaches its button there, and the frames are drawn at the new size.
    dir.Write("resize.txt", std::string("5 resize 960 540\n20 click-object ") + kAgreeButton + "\n");
    std::string shot = (dir.path() / "resized.png").string();
    RunResult shown = RunCommand("xvfb-run -a -s '-screen 0 1280x720x24' " +
                                 shell("--frames 60 --window --size 1280x720 --input " + (dir.path() / "resize.txt").string() +
                                       " --screenshot " + shot + " --screenshot-frame 50"));
    EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    EXPECT_TRUE(Has(shown.out, "|  [1] 确定")) << "the agreement was answered: " << shown.out;
    Texture2D picture;
    ASSERT_TRUE(frontendtest::LoadPng(shot, picture)) << shot;
    EXPECT_EQ(picture.width(), 960);
    EXPECT_EQ(picture.height(), 540);
}

}  // namespace
