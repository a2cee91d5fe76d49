// Each widget drawn off-screen by the OpenGL back end and compared with its golden picture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_components.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "platform/gl/gl_renderer.h"
#include "support/log_capture.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"

using namespace engine;

namespace {

// Builds one widget scene per test on a 160 x 120 canvas, draws it once and checks the picture in
// two steps. A few pixels are compared with colour limits first, so a wrong shape fails with a
// readable reason, and then the whole picture goes to the golden comparison. The fixture opens the
// off-screen GL frame before it makes the canvas, and the tests hang their elements under that
// canvas. Widget steps are called by hand with fixed times.
constexpr int kW = 160, kH = 120;

// Pass image = false when the caller adds its own graphic or wants a bare container. The raw
// pointer is used after the local shared_ptr is gone, so it relies on the scene to keep the object
// alive.
GameObject* Add(GameObject& parent, const char* name, Rect at, Color color, bool image = true) {
    auto go = frontendtest::AddRect(parent, name, at);
    if (image) go->AddComponent<Image>()->color = color;
    return go.get();
}

class WidgetGolden : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws without a GL
        // frame.
        ASSERT_TRUE(off.Open()) << off.error;
        // Same size as the picture, so layout positions in the tests are also pixel positions.
        Screen::setSize(kW, kH);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        Add(*canvas, "Background", {0, 0, kW, kH}, {0.1f, 0.12f, 0.2f, 1});
    }
    // Draws the scene and returns the picture (alpha forced opaque).
    std::shared_ptr<Texture2D> Draw() { return frontendtest::DrawOpaque(gl, engine, kW, kH); }
    // GetPixel counts rows from the top: y = 100 from the bottom reads row 120 - 1 - 100 = 19.
    Color At(const Texture2D& p, int x, int yFromBottom) { return p.GetPixel(x, p.height() - 1 - yFromBottom); }
    void ExpectGolden(const Texture2D& p, const std::string& name) {
        auto cmp = frontendtest::CompareWithGolden(p, name);
        EXPECT_TRUE(cmp.matches) << name << ": " << cmp.report;
    }

    frontendtest::OffscreenGl off;
    // Bound to a member of off, so off has to stay declared before it.
    platform::gl::GlRenderer& gl = off.gl;
    Engine engine{true};
    testsupport::LogCapture log;
    std::shared_ptr<GameObject> canvas;
};

TEST_F(WidgetGolden, RadarChart) {
    auto* go = Add(*canvas, "Radar", {30, 10, 100, 100}, {}, false);
    auto* chart = go->AddComponent<GameLogic::RadarChart>();
    chart->color = {0.95f, 0.55f, 0.2f, 1};
    chart->SetEdges({1, 0.8f, 0.6f, 0.9f, 0.4f, 0.7f});
    auto pic = Draw();
    const Texture2D& p = *pic;
    EXPECT_GT(At(p, 80, 100).r, 0.8f);   // inside near the top axis (length 50)
    EXPECT_LT(At(p, 80, 2).r, 0.3f);     // under the chart: background
    // (32, 100) lies 48 left of and 40 above the centre (80, 60), about 62 away, while the longest
    // axis is 50.
    EXPECT_LT(At(p, 32, 100).r, 0.3f);   // the rectangle's corner is not drawn
    ExpectGolden(p, "widget_radar.png");
}

TEST_F(WidgetGolden, JoystickWithItsKnobPulledToTheRim) {
    auto* base = Add(*canvas, "Stick", {40, 20, 80, 80}, {0.35f, 0.4f, 0.5f, 1});
    auto knobGo = GameObject::Create("Knob");
    knobGo->transform().SetParent(&base->transform(), false);
    auto* knob = knobGo->AddComponent<RectTransform>();
    knob->sizeDelta = {24, 24};
    knobGo->AddComponent<Image>()->color = {0.9f, 0.9f, 0.95f, 1};
    auto* stick = base->AddComponent<GameLogic::JoyStick>();
    stick->viewPivot = Ref<RectTransform>::FromRaw(base->GetComponent<RectTransform>());
    stick->pot = Ref<RectTransform>::FromRaw(knob);
    // The references were set after the component joined an active object, so enabling is run by
    // hand to read the radius: half of 80, 40.
    stick->OnEnable();
    // The length of (90, 120) is 150, so it is scaled by 40 / 150.
    stick->MoveKnob({90, 120});  // pulled back to (24, 32)
    auto pic = Draw();
    const Texture2D& p = *pic;
    EXPECT_GT(At(p, 80 + 24, 60 + 32).r, 0.8f);  // the knob moved up-right
    EXPECT_LT(At(p, 80, 60).r, 0.5f);            // the centre shows the base
    ExpectGolden(p, "widget_joystick.png");
}

TEST_F(WidgetGolden, CarouselBetweenPagesInsideItsMask) {
    auto* view = Add(*canvas, "ScrollView", {30, 30, 100, 60}, {0.2f, 0.2f, 0.25f, 1});
    view->AddComponent<RectMask2D>();
    auto* content = Add(*view, "Content", {0, 0, 300, 60}, {}, false);
    const Color colours[] = {{0.9f, 0.3f, 0.3f, 1}, {0.3f, 0.9f, 0.3f, 1}, {0.3f, 0.3f, 0.9f, 1}};
    for (int i = 0; i < 3; ++i) Add(*content, "Page", {100.0f * static_cast<float>(i) + 5, 5, 90, 50}, colours[i]);
    auto* sr = view->AddComponent<ScrollRect>();
    sr->content = Ref<RectTransform>::FromRaw(content->GetComponent<RectTransform>());
    auto* pager = view->AddComponent<GameLogic::UUICenterOnChild>();
    pager->uUIGrid = sr->content;
    // The grid was assigned after the pager was added, so the pages have to be collected before an
    // index can be set.
    pager->RebuildPages();
    pager->SetCurrentPageIndex(1);
    for (int f = 0; f < 6; ++f) pager->Step(1.0f / 60);  // part of the way from page 0 to page 1
    auto pic = Draw();
    const Texture2D& p = *pic;
    // x = 20 is left of the view's edge at 30. Page 0 sliding out unmasked would show green 0.3
    // here, the background has 0.12.
    EXPECT_LT(At(p, 20, 60).g, 0.2f);  // outside the mask: background
    ExpectGolden(p, "widget_carousel.png");
}

TEST_F(WidgetGolden, PolygonImage) {
    auto* go = Add(*canvas, "Shape", {40, 20, 80, 80}, {}, false);
    auto* img = go->AddComponent<GameLogic::PolygonImage>();
    img->color = {0.4f, 0.8f, 0.9f, 1};
    // The points count from the rectangle's lower-left corner (40, 20), so on screen the triangle
    // is (40, 20), (120, 20), (80, 100).
    go->AddComponent<PolygonCollider2D>()->points = {{0, 0}, {80, 0}, {40, 80}};
    auto pic = Draw();
    const Texture2D& p = *pic;
    EXPECT_GT(At(p, 80, 60).b, 0.8f);  // it draws as its image (the whole rectangle)
    EXPECT_TRUE(img->IsRaycastLocationValid({80, 40}));
    EXPECT_FALSE(img->IsRaycastLocationValid({45, 95}));  // a corner outside the collider
    ExpectGolden(p, "widget_polygon.png");
}

}  // namespace
