// The overlay as a person sees it: drawn off-screen through the GUI pass and the OpenGL back end,
// collapsed and expanded, compared with golden pictures within the UI goldens' tolerance.
#include <gtest/gtest.h>

#include "devhud/dev_info_hud.h"
#include "engine/app/application.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/input/input.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "frontend/golden_image.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"

using GameLogic::DevInfoHud;

namespace {

// Gives constants to values that would otherwise change from run to run or from machine to
// machine, so two renders can be compared with one stored picture.
GameLogic::HudSnapshot FixedContent() {
    GameLogic::HudSnapshot s;
    s.fps = 60;
    s.frameMs = 16.7f;
    s.frameMsWorst = 17.2f;
    s.allocatedMB = 48;
    s.reservedMB = 96;
    s.freeMB = 48;
    s.appVersion = "1.0.0";
    s.packageVersion = "1.0.0";
    s.streamVersion = "1.0.0";
    // Differs from streamVersion, so the resource status reads as hot-updated and takes the
    // warning kind in the picture.
    s.localVersion = "1.0.5";
    s.channel = "dev";
    s.engineVersion = "1.0";
    s.bundleMode = s.luaBundleMode = true;
    s.targetFrameRate = 60;
    s.resUrl = "http://127.0.0.1:8080/res/android/a-rather-long-path/that-wraps/";
    s.serverUrl = "http://127.0.0.1:8081/";
    s.identifier = "com.example.game";
    s.sockets = {{"127.0.0.1", 7001, true}};
    s.zoneName = "晨曦";
    s.zoneId = "12";
    s.roleName = "阿飞";
    s.roleLevel = "30";
    s.roleUid = "99";
    s.deviceModel = "x86_64";
    s.operatingSystem = "Linux";
    s.screenWidth = 640;
    s.screenHeight = 720;
    s.reachability = 2;
    s.sceneName = "Launch";
    s.secondsSinceStart = 75;
    // 75 seconds at 60 frames a second make 4500 frames, which keeps the run time line consistent
    // with itself.
    s.frameCount = 4500;
    s.logErrors = 2;
    s.logWarnings = 1;
    s.lastError = "[Net] connect refused: 127.0.0.1:7002";
    return s;
}

}  // namespace

TEST(DevHudPicture, CollapsedAndExpandedMatchTheirGoldenPictures) {
    std::string error;
    // GL calls need a current context, so it comes before Init; being declared first, it is also
    // destroyed after the renderer.
    auto context = platform::gl::EglContext::Create(error);
    ASSERT_TRUE(context) << error;
    platform::gl::GlRenderer gl;
    ASSERT_TRUE(gl.Init(error)) << error;
    constexpr int W = 640, H = 720;
    engine::Screen::setSize(W, H);
    engine::Screen::setSafeArea({});
    engine::Input::Reset();
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Application::setDevelopmentBuild(true);
    engine::PlayerPrefs::DeleteAll();
    {
        // The inner block ends the engine and the UI renderer while the GL renderer they draw with
        // still exists.
        engine::Engine engine(true);
        engine::render::UiRenderer ui(gl);
        auto& gui = engine::gui::GuiPass::Instance();
        gui.Install(engine);
        gui.Attach(ui);
        DevInfoHud* hud = DevInfoHud::Create();
        auto frame = [&] {
            engine.Step(1.0 / 60);
            ui.RenderFrame(engine, W, H);
        };
        auto picture = [&] {
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            EXPECT_TRUE(gl.ReadPixels(rgba, w, h));
            auto t = std::make_shared<engine::Texture2D>(w, h);
            t->pixels() = rgba;
            // Alpha is whatever blending left in the framebuffer. Setting bytes 3, 7, 11 and so on
            // to opaque makes the comparison rest on colour alone.
            for (size_t i = 3; i < t->pixels().size(); i += 4) t->pixels()[i] = 255;
            return t;
        };
        frame();
        // Put in after a first frame has run and followed by another, so the picture shows the
        // constants and not live readings.
        hud->UseFixedSnapshot(FixedContent());
        frame();
        auto collapsed = frontendtest::CompareWithGolden(*picture(), "devhud_collapsed.png");
        EXPECT_TRUE(collapsed.matches) << collapsed.report;

        const auto pill = hud->pillRect();
        // The pill's rectangle has y growing downwards and the pointer has it growing upwards,
        // hence the subtraction from H.
        const float x = pill.x + pill.width / 2, y = H - (pill.y + pill.height / 2);
        engine::Input::QueueMouseDown(0, x, y);
        frame();
        // Queued after a frame has taken the press, so the two halves of the click arrive in
        // separate frames.
        engine::Input::QueueMouseUp(0, x, y);
        frame();
        engine::Input::QueueMouseMove(1, 1);  // the pointer off the buttons
        hud->UseFixedSnapshot(FixedContent());
        frame();
        ASSERT_FALSE(hud->collapsed());
        auto expanded = frontendtest::CompareWithGolden(*picture(), "devhud_expanded.png");
        EXPECT_TRUE(expanded.matches) << expanded.report;
        // GuiPass is a shared instance that outlives this test, so it must let go of ui and engine
        // before the block destroys them.
        gui.Detach();
        gui.Uninstall();
        engine::DestroyImmediate(&hud->gameObject());
    }
    engine::PlayerPrefs::DeleteAll();
    engine::ConsoleLogSink::SetQuiet(false);
}
