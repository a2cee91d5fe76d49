// Background sizes over screen sizes and aspect ratios, and what fitting does to the listed objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/rect_transform.h"
#include "support/log_capture.h"
#include "visual/sorting/sorting_adapters.h"

using namespace engine;
using namespace GameLogic;

// Drives UIBgAdaptive in two ways: the static BackgroundSize is called directly with widths and
// heights, and the component is put on a window and run by one engine step, where it reads the
// size from Screen. The size goes into the sizeDelta of the listed objects, whose anchors, pivot,
// position and scale are reset as well. Screen is shared by the tests, so it must be set before
// the step that fits the backgrounds.
TEST(UIBgAdaptive, SizeOverScreens) {
    // The quotient is h / w in whole numbers. Below 2 the design size 1080 x 1920 grows by 1.2, to
    // 1296 x 2304. From 2 on it grows by sqrt((h / w) / (1920 / 1080)): 1000 / 100 gives
    // sqrt(5.625) = 2.3717, so 1080 becomes 2561.4.
    struct Case {
        int w, h;
        bool sized;
        float width, height;
    } cases[] = {
        {1080, 1920, true, 1296, 2304},        // quotient 1
        {1080, 2400, true, 1207.477f, 2146.625f},  // quotient 2: o = sqrt(1.25)
        {720, 1600, true, 1207.477f, 2146.625f},   // the same shape at another size: the same background
        {1080, 2160, true, 1145.513f, 2036.468f},  // 18:9, exactly quotient 2
        {1440, 3200, true, 1207.477f, 2146.625f},
        {1080, 2159, true, 1296, 2304},        // just under quotient 2
        {1920, 1080, true, 1296, 2304},        // landscape: quotient 0
        {100, 1000, true, 2561.445f, 4553.680f},    // quotient 10
        {1080, 0, true, 1296, 2304},           // no height yet: quotient 0
        {0, 1920, false, 0, 0},                // no width: skipped
        {-5, 1920, false, 0, 0},
    };
    for (const auto& c : cases) {
        Vector2 size{-1, -1};
        ASSERT_EQ(UIBgAdaptive::BackgroundSize(c.w, c.h, size), c.sized) << c.w << "x" << c.h;
        if (!c.sized) continue;
        EXPECT_NEAR(size.x, c.width, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(size.y, c.height, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(size.x / size.y, 1080.0 / 1920.0, 1e-5);  // always the design's shape
    }
}

TEST(UIBgAdaptive, StartCentresAndSizesEveryListedBackground) {
    Engine engine{true};
    Screen::setSize(1080, 2400);
    auto root = GameObject::Create("Win");
    root->AddComponent<RectTransform>();
    auto bg = GameObject::Create("Bg");
    bg->transform().SetParent(&root->transform(), false);
    // Every value starts off its fitted one, so a reset that is left out shows in the checks
    // below.
    auto* rt = bg->AddComponent<RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->pivot = {0, 1};
    rt->sizeDelta = {10, 10};
    bg->transform().localPosition = {30, -40, 2};
    bg->transform().localScale = {2, 2, 2};
    auto plain = GameObject::Create("Plain");  // no interface rectangle: placed, not sized
    plain->transform().localPosition = {5, 5, 5};
    plain->transform().localScale = {3, 3, 3};
    auto* fit = root->AddComponent<UIBgAdaptive>();
    // The empty reference sits in the middle on purpose: it has to be passed over without ending
    // the loop, or Plain would keep its old position.
    fit->bgList = {Ref<GameObject>(bg), Ref<GameObject>(), Ref<GameObject>(plain)};
    engine.Step(1.0 / 60);
    EXPECT_EQ(rt->anchorMin, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rt->anchorMax, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rt->pivot, (Vector2{0.5f, 0.5f}));
    EXPECT_NEAR(rt->sizeDelta.x, 1207.477f, 0.01);
    EXPECT_NEAR(rt->sizeDelta.y, 2146.625f, 0.01);
    EXPECT_EQ(bg->transform().localPosition, (Vector3{0, 0, 0}));
    EXPECT_EQ(bg->transform().localScale, Vector3::one());
    EXPECT_EQ(plain->transform().localPosition, (Vector3{0, 0, 0}));
    EXPECT_EQ(plain->transform().localScale, Vector3::one());
}

TEST(UIBgAdaptive, AScreenOfNoWidthIsSkippedWithALogLine) {
    Engine engine{true};
    testsupport::LogCapture log;
    Screen::setSize(0, 1920);
    auto root = GameObject::Create("Win");
    auto bg = GameObject::Create("Bg");
    auto* rt = bg->AddComponent<RectTransform>();
    rt->sizeDelta = {10, 20};
    bg->transform().localScale = {2, 2, 2};
    root->AddComponent<UIBgAdaptive>()->bgList = {Ref<GameObject>(bg)};
    engine.Step(1.0 / 60);
    // Nothing of the object is touched, not even the scale, which a normal fit would set to one.
    EXPECT_EQ(rt->sizeDelta, (Vector2{10, 20}));
    EXPECT_EQ(bg->transform().localScale, (Vector3{2, 2, 2}));
    EXPECT_TRUE(log.Contains("UIBgAdaptive on \"Win\": the screen has no width yet"));
    // Puts a usable size back, because Screen outlives this test's engine.
    Screen::setSize(1080, 1920);
}
