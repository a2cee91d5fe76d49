// The demo's widgets screen with its text field and drop-down, as a player meets them: kvbshell runs
// a release of the demo off-screen; replayed input clicks into the name field, types through an
// input method, submits, then opens the drop-down and picks an option.
#include <gtest/gtest.h>

#include <string>

#include "engine/assets/texture2d.h"
#include "frontend/golden_image.h"
#include "support/temp_dir.h"
#include "widgets/demo_run.h"

namespace {

using widgetstest::Has;
using widgetstest::RunResult;

TEST(ControlsScreen, ReplayedTypingAndAPickReachTheDemosScripts) {
    testsupport::TempDir dir;
    const std::string rel = (dir.path() / "release").string();
    RunResult released = widgetstest::ReleaseDemo(rel);
    ASSERT_EQ(released.exitCode, 0) << released.out;
    // At 1280x720 the name field is centred at (640, 530) from the top and the drop-down at
    // (640, 600); its list hangs from its bottom edge (622), 40 px an item: the second option is
    // centred at 682.
    dir.Write("type.txt",
              "450 click-object WidgetsPanel(Clone)/Canvas/Panel/NameInput\n"
              "452 text Hero\n"
              "454 compose ying xiong\n"
              "456 compose-end\n"
              "456 text \xe8\x8b\xb1\xe9\x9b\x84\xe5\xa5\xbd\xe6\xb1\x89\xe4\xbb\xac\n"  // 英雄好汉们: Hero (4) + four CJK (8) fill 12, the fifth is cut
              "460 key return\n"
              "470 click 640 600\n"
              "480 click 640 682\n");
    const std::string shot = (dir.path() / "controls.png").string();
    RunResult r = widgetstest::RunDemo(rel, (dir.path() / "data").string(), 500, (dir.path() / "type.txt").string(), shot, 455);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "[Demo] name: Hero\xe8\x8b\xb1\xe9\x9b\x84\xe5\xa5\xbd\xe6\xb1\x89\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "[Demo] quality: \xe4\xb8\xad Medium")) << r.out;

    engine::Texture2D picture;
    ASSERT_TRUE(frontendtest::LoadPng(shot, picture)) << shot;
    // Frame 455: "Hero" typed and "ying xiong" composing; compare the field's region.
    engine::Texture2D field(280, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 280; ++x) field.SetPixel(x, y, picture.GetPixel(500 + x, 500 + y));
    auto cmp = frontendtest::CompareWithGolden(field, "demo_name_field_composing.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
}

}  // namespace
