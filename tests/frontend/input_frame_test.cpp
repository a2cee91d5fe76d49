// Text input and resizes as a person meets them: an input field on an off-screen frame, clicked,
// typed into and composed in through a replayed input script, compared with its golden picture;
// a replayed resize that the canvas scaler lays out again and pointer positions follow; the
// window-point mapping for HiDPI drawables.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/app/application.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/input/input_script.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/widgets.h"
#include "frontend/golden_image.h"
#include "platform/window/frame_output.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace engine;

namespace {

// One anchor value serves as both anchors and the pivot, so the position is the offset from that
// point of the parent to the same point of the box. With {0, 0} it places the lower-left corner;
// with {1, 1} the top-right corner, and negative offsets then move inwards. The local shared
// pointer ends on return, so the raw result is good only while the scene keeps the object.
GameObject* AddBox(GameObject& parent, const char* name, Rect at, Vector2 anchor = {0, 0}) {
    auto go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    auto* rt = go->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = anchor;
    rt->sizeDelta = {at.width, at.height};
    rt->setAnchoredPosition({at.x, at.y});
    return go.get();
}

// Build it after the Engine, as the tests do, and leave it where it was built: the button's
// listener holds this object's address, so a copy or a move would leave clicks counting on the old
// one.
struct Scene {
    std::shared_ptr<GameObject> canvas;
    InputField* field = nullptr;
    Button* corner = nullptr;
    int cornerClicks = 0;
    // A 320x120 reference canvas: a field across the middle with a label and a placeholder, and a
    // button anchored to the top-right corner.
    Scene() {
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        auto* scaler = canvas->AddComponent<CanvasScaler>();
        scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = {320, 120};
        // At 640x240 the factor is 240 / 120 = 2. The width would give 640 / 320 = 2 as well, so
        // these tests do not tell the two modes apart.
        scaler->matchWidthOrHeight = 1;  // scale by height
        canvas->AddComponent<GraphicRaycaster>();
        GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        AddBox(*canvas, "Bg", {0, 0, 320, 120})->AddComponent<Image>()->color = {0.12f, 0.13f, 0.18f, 1};
        GameObject* box = AddBox(*canvas, "Field", {20, 40, 280, 40});
        box->AddComponent<Image>()->color = {0.95f, 0.95f, 0.92f, 1};
        field = box->AddComponent<InputField>();
        GameObject* label = AddBox(*box, "Text", {8, 0, 264, 40});
        auto* t = label->AddComponent<Text>();
        t->fontSize = 22;
        t->color = {0.1f, 0.1f, 0.1f, 1};
        t->alignment = TextAnchor::MiddleLeft;
        // The label covers most of the box, so it is taken out of pointer hits to leave the box's
        // own image as the target. The placeholder below gets the same treatment.
        t->raycastTarget = false;
        GameObject* ph = AddBox(*box, "Placeholder", {8, 0, 264, 40});
        auto* pt = ph->AddComponent<Text>();
        pt->text = "Enter a name...";
        pt->fontSize = 22;
        pt->color = {0.5f, 0.5f, 0.5f, 1};
        pt->alignment = TextAnchor::MiddleLeft;
        pt->raycastTarget = false;
        field->textComponent = Ref<GameObject>::FromRaw(label);
        field->placeholder = Ref<GameObject>::FromRaw(ph);
        field->caretBlinkRate = 0;  // a steady caret for the picture
        field->caretWidth = 2;
        // The top-right corner lands at (320 - 30, 120 - 30) = (290, 90) counted from the bottom
        // left, so the button covers 260..290 across and 60..90 up.
        GameObject* btn = AddBox(*canvas, "Corner", {-30, -30, 30, 30}, {1, 1});
        btn->AddComponent<Image>()->color = {0.9f, 0.4f, 0.2f, 1};
        corner = btn->AddComponent<Button>();
        corner->onClick.AddListener([this] { ++cornerClicks; });
    }
};

// A failed EXPECT in a helper does not stop the test that called it. The reason is printed here
// and a null pointer goes back, so each caller has to assert on the result before using it.
std::unique_ptr<platform::window::FrameOutput> OffScreen(const std::string& shot, long long frame, int w, int h) {
    platform::window::FrameOutputOptions o;
    o.width = w;
    o.height = h;
    o.screenshotFile = shot;
    o.screenshotFrame = frame;
    std::string error;
    auto out = platform::window::FrameOutput::Create(o, error);
    EXPECT_TRUE(out) << error;
    return out;
}

TEST(InputFrame, AFocusedFieldShowsItsCaretAndCompositionOffScreen) {
    // Input state is static and outlives a test. The reset at the end cleans up for the next test,
    // but a failed ASSERT returns before reaching it, so each test also starts with one.
    Input::Reset();
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    std::string shot = (dir.path() / "field.png").string();
    Engine engine{true};  // outlives the output, which unhooks itself from it
    auto output = OffScreen(shot, 6, 320, 120);
    ASSERT_TRUE(output);
    Scene scene;
    output->Install(engine);
    InputScript script;
    std::string error;
    // Click into the field, type, then start composing (the composition is underlined at the caret).
    ASSERT_TRUE(InputScript::Parse("1 click 100 60\n"
                                   "3 text Kai \xe5\xbc\x80\n"
                                   "4 compose ni hao\n",
                                   script, error))
        << error;
    InputReplay replay(std::move(script));
    replay.Install(engine);
    // The last event falls on frame 4 and the picture is asked for at frame 6, so the composition
    // has had time to show. Keep the step count above the screenshot frame when changing either.
    for (int i = 0; i < 7; ++i) engine.Step(1.0 / 60);
    EXPECT_TRUE(scene.field->isFocused());
    // Committed text and composition are held apart: the unfinished "ni hao" must not show up in
    // text(), though the picture has it at the caret.
    EXPECT_EQ(scene.field->text(), "Kai \xe5\xbc\x80");
    EXPECT_EQ(scene.field->composition(), "ni hao");
    std::string finish;
    // The screenshot is opened only after Finish has reported success; on failure the string
    // carries the reason.
    ASSERT_TRUE(output->Finish(finish)) << finish;
    Texture2D picture;
    ASSERT_TRUE(picture.LoadImage(frontendtest::ReadBytes(shot)));
    auto cmp = frontendtest::CompareWithGolden(picture, "input_field_composing.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
    Input::Reset();
}

TEST(InputFrame, AReplayedResizeLaysTheCanvasOutAgainAndPointersFollow) {
    Input::Reset();
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    std::string shot = (dir.path() / "resized.png").string();
    Engine engine{true};
    auto output = OffScreen(shot, 5, 320, 120);
    ASSERT_TRUE(output);
    Scene scene;
    output->Install(engine);
    InputScript script;
    std::string error;
    // The corner button spans 260..290 x 30..60 (from the top) of the 320x120 reference. At 640x240
    // the canvas scales by two: its centre moves from (275, 45) to (550, 90) in window pixels. A
    // click at the old place misses it; one at the new place hits.
    ASSERT_TRUE(InputScript::Parse("1 resize 640 240\n"
                                   "3 click 275 45\n"
                                   "6 click 550 90\n",
                                   script, error))
        << error;
    InputReplay replay(std::move(script));
    replay.Install(engine);
    // A single step covers the resize due at frame 1. The flag and the new layout are checked
    // straight after it, before later steps can change them.
    engine.Step(1.0 / 60);
    EXPECT_EQ(Screen::width(), 640);
    EXPECT_EQ(Screen::height(), 240);
    EXPECT_TRUE(Input::screenResized());
    Rect r = scene.corner->gameObject().GetComponent<RectTransform>()->screenRect();
    // The rectangle is in screen pixels from the bottom left: 260 * 2 = 520 across, 60 * 2 = 120
    // up, and 30 * 2 = 60 wide.
    EXPECT_FLOAT_EQ(r.x, 520);
    EXPECT_FLOAT_EQ(r.y, 120);
    EXPECT_FLOAT_EQ(r.width, 60);
    // Five steps in all by now: the click of frame 3 has been played and the one of frame 6 has
    // not. The three steps after the check bring the total to eight and let the second click
    // finish.
    for (int i = 0; i < 4; ++i) engine.Step(1.0 / 60);
    EXPECT_EQ(scene.cornerClicks, 0) << "the old place is empty now";
    for (int i = 0; i < 3; ++i) engine.Step(1.0 / 60);
    EXPECT_EQ(scene.cornerClicks, 1);
    std::string finish;
    ASSERT_TRUE(output->Finish(finish)) << finish;
    Texture2D picture;
    ASSERT_TRUE(picture.LoadImage(frontendtest::ReadBytes(shot)));
    EXPECT_EQ(picture.width(), 640) << "frames after the resize are drawn at the new size";
    EXPECT_EQ(picture.height(), 240);
    Input::Reset();
}

// Checks that a scroll bar and its list drive each other and that a replayed click opens a
// drop-down, both in one picture. There is no CanvasScaler here, so the box numbers can be read
// directly as pixels of the 320x200 screen.
TEST(InputFrame, AnOpenDropdownOverAScrolledListOffScreen) {
    Input::Reset();
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    std::string shot = (dir.path() / "dropdown.png").string();
    Engine engine{true};
    auto output = OffScreen(shot, 4, 320, 200);
    ASSERT_TRUE(output);
    auto canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<GraphicRaycaster>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    AddBox(*canvas, "Bg", {0, 0, 320, 200})->AddComponent<Image>()->color = {0.12f, 0.13f, 0.18f, 1};
    // A list of six rows in a 120 px view with a vertical bar at its right, scrolled half way.
    GameObject* view = AddBox(*canvas, "View", {170, 20, 120, 120});
    view->AddComponent<Image>()->color = {0.2f, 0.22f, 0.3f, 1};
    view->AddComponent<RectMask2D>();
    auto* sr = view->AddComponent<ScrollRect>();
    sr->horizontal = false;
    sr->vertical = true;
    GameObject* content = AddBox(*view, "Content", {0, 0, 120, 240});
    // Rows sit 40 px apart and are 32 high. The last starts at 4 + 200 = 204 and ends at 236,
    // inside the 240 px content.
    for (int i = 0; i < 6; ++i)
        AddBox(*content, "Row", {4, 4 + 40.0f * static_cast<float>(i), 112, 32})->AddComponent<Image>()->color =
            i % 2 ? Color{0.4f, 0.6f, 0.9f, 1} : Color{0.9f, 0.6f, 0.3f, 1};
    sr->content = Ref<RectTransform>::FromRaw(content->GetComponent<RectTransform>());
    GameObject* barGo = AddBox(*canvas, "Bar", {294, 20, 12, 120});
    barGo->AddComponent<Image>()->color = {0.3f, 0.3f, 0.35f, 1};
    auto* bar = barGo->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::BottomToTop;
    GameObject* handle = AddBox(*barGo, "Handle", {0, 0, 0, 0});
    handle->GetComponent<RectTransform>()->sizeDelta = {0, 0};
    handle->AddComponent<Image>()->color = {0.85f, 0.85f, 0.9f, 1};
    bar->handleRect = Ref<GameObject>::FromRaw(handle);
    sr->verticalScrollbar = Ref<Scrollbar>::FromRaw(bar);
    // A drop-down at the top left, opened by a replayed click; its second option is the chosen one.
    GameObject* ddGo = AddBox(*canvas, "Quality", {14, 146, 140, 34});
    ddGo->AddComponent<Image>()->color = {0.95f, 0.95f, 0.92f, 1};
    auto* dd = ddGo->AddComponent<Dropdown>();
    GameObject* caption = AddBox(*ddGo, "Label", {8, 0, 124, 34});
    auto* ct = caption->AddComponent<Text>();
    ct->fontSize = 18;
    ct->color = {0.1f, 0.1f, 0.1f, 1};
    ct->alignment = TextAnchor::MiddleLeft;
    ct->raycastTarget = false;
    // Its height equals its downward offset, so the top edge meets the bottom edge of the
    // drop-down and the list hangs below, from 146 down to 44 on the canvas.
    GameObject* tmpl = AddBox(*ddGo, "Template", {0, -102, 140, 102});
    tmpl->AddComponent<Image>()->color = {0.75f, 0.78f, 0.86f, 1};
    GameObject* item = AddBox(*tmpl, "Item", {2, 68, 136, 32});
    item->AddComponent<Image>()->color = {0.88f, 0.9f, 0.95f, 1};
    item->AddComponent<Toggle>();
    auto* it = AddBox(*item, "Item Label", {8, 0, 120, 32})->AddComponent<Text>();
    it->fontSize = 18;
    it->color = {0.1f, 0.1f, 0.1f, 1};
    it->alignment = TextAnchor::MiddleLeft;
    it->raycastTarget = false;
    // Switched off once its parts are in place, so the list is not on screen until the drop-down
    // is opened.
    tmpl->SetActive(false);
    dd->captionText = Ref<GameObject>::FromRaw(caption);
    dd->templateObject = Ref<GameObject>::FromRaw(tmpl);
    dd->AddOptions({"\xe4\xbd\x8e Low", "\xe4\xb8\xad Medium", "\xe9\xab\x98 High"});
    // Options count from zero, so 1 picks Medium.
    dd->SetValueWithoutNotify(1);
    output->Install(engine);
    InputScript script;
    std::string error;
    // The drop-down covers 14..154 across and 146..180 up. The point (80, 37) from the top is 200
    // - 37 = 163 up, inside it.
    ASSERT_TRUE(InputScript::Parse("1 click 80 37\n", script, error)) << error;
    InputReplay replay(std::move(script));
    replay.Install(engine);
    engine.Step(1.0 / 60);  // linked: the bar takes the list's place first
    // The content starts with its bottom edge on the view's bottom edge, which is position 0 for a
    // bar that runs from bottom to top.
    EXPECT_FLOAT_EQ(bar->value(), 0);
    // Set only after the first step: done earlier, the value would be overwritten when the bar
    // takes over the list's position. Half way is 60 of the 240 - 120 = 120 px the content can
    // travel.
    bar->setValue(0.5f);    // then a moved bar scrolls the list
    for (int i = 0; i < 4; ++i) engine.Step(1.0 / 60);
    EXPECT_TRUE(dd->isShown());
    EXPECT_NEAR(sr->verticalNormalizedPosition(), 0.5f, 1e-4) << "the bar scrolled the list";
    // The bar's size is the visible share of the content, 120 / 240.
    EXPECT_NEAR(bar->size(), 0.5f, 1e-4);
    std::string finish;
    ASSERT_TRUE(output->Finish(finish)) << finish;
    Texture2D picture;
    ASSERT_TRUE(picture.LoadImage(frontendtest::ReadBytes(shot)));
    auto cmp = frontendtest::CompareWithGolden(picture, "dropdown_open_scrollbar.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
    Input::Reset();
}

TEST(InputFrame, WindowPointsMapToDrawablePixelsBottomUp) {
    // The point is in window units from the top left, ww by wh is the window, dw by dh the
    // drawable, and the wanted result counts from the bottom left.
    struct Case { float x, y; int ww, wh, dw, dh; Vector2 want; };
    const Case cases[] = {
        {0, 0, 800, 600, 800, 600, {0, 600}},
        {100, 50, 800, 600, 800, 600, {100, 550}},
        {100, 50, 800, 600, 1600, 1200, {200, 1100}},  // HiDPI: two pixels a point
        {800, 600, 800, 600, 1200, 900, {1200, 0}},
    };
    for (const Case& c : cases) {
        // In the third case both axes scale by 1600 / 800 = 2, so x is 200 and y is 1200 - 50 * 2
        // = 1100. Results are points on a plane and not pixel indices: the window's top edge gives
        // the full drawable height, 600 in the first case, one past the last row.
        Vector2 p = platform::window::MapWindowPoint(c.x, c.y, c.ww, c.wh, c.dw, c.dh);
        EXPECT_FLOAT_EQ(p.x, c.want.x);
        EXPECT_FLOAT_EQ(p.y, c.want.y);
    }
}

}  // namespace
