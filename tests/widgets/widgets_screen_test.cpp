// The sample game's widgets screen as a player meets it: kvbshell runs a release of the demo
// off-screen, replayed input drags the joystick, the screenshot shows the screen.
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/texture2d.h"
#include "frontend/golden_image.h"
#include "support/temp_dir.h"
#include "widgets/demo_run.h"

namespace {

using widgetstest::Has;
using widgetstest::RunResult;

TEST(WidgetsScreen, ReplayedDragMovesTheJoystickOnTheDemosWidgetsScreen) {
    testsupport::TempDir dir;
    const std::string rel = (dir.path() / "release").string();
    RunResult released = widgetstest::ReleaseDemo(rel);
    ASSERT_EQ(released.exitCode, 0) << released.out;
    // At 1280x720 the screen's joystick base is centred at (340, 570) counted from the top; the drag
    // goes (120, -90) from it: direction (0.8, 0.6), beyond the radius of 90.
    dir.Write("drag.txt",
              "1 move 10 10\n"
              "450 down 340 570\n"
              "455 move 380 540\n"
              "460 move 460 480\n"
              "520 up 460 480\n");
    const std::string shot = (dir.path() / "widgets.png").string();
    RunResult r = widgetstest::RunDemo(rel, (dir.path() / "data").string(), 540, (dir.path() / "drag.txt").string(), shot, 500);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "[Demo] widgets screen: 3 pages, radar of 6 axes")) << r.out;
    EXPECT_TRUE(Has(r.out, "[Demo] joystick begin 0.80 0.60")) << r.out;
    EXPECT_TRUE(Has(r.out, "[Demo] joystick end 0.80 0.60")) << r.out;

    engine::Texture2D picture;
    ASSERT_TRUE(frontendtest::LoadPng(shot, picture)) << shot;
    ASSERT_EQ(picture.width(), 1280);
    ASSERT_EQ(picture.height(), 720);
    // Spot checks that hold wherever the carousel has paged to (it pages itself on the clock).
    auto at = [&](int x, int yFromTop) { return picture.GetPixel(x, yFromTop); };
    const engine::Color knob = at(340 + 72, 570 - 54);  // the knob pulled to the rim: (72, 54) from the centre
    EXPECT_GT(knob.r, 0.85f);
    EXPECT_GT(knob.b, 0.85f);
    const engine::Color base = at(300, 620);  // the base where the knob was
    EXPECT_LT(base.r, 0.5f);
    const engine::Color radar = at(940, 270);  // the chart's centre
    EXPECT_GT(radar.r, 0.8f);
    EXPECT_LT(radar.b, 0.4f);
    const engine::Color corner = at(815, 395);  // the chart rectangle's corner: not drawn
    EXPECT_LT(corner.r, 0.3f);
    // One of the four page dots is the highlighted picture (the current page moves on the clock).
    int lit = 0;
    for (int x : {304, 328, 352, 376}) {
        const engine::Color c = at(x, 400);
        if (c.r > 0.9f && c.g > 0.6f && c.b < 0.4f) ++lit;
    }
    EXPECT_EQ(lit, 1);
}

}  // namespace
