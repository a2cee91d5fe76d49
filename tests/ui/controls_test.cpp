// Scroll bars (and their link to a scroll rect), drop-down lists and long presses, driven through
// Input and the event system on the stepped clock.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/ui_components.h"
#include "support/log_capture.h"
#include "support/pointer_scene.h"

using namespace engine;

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scene = testsupport::MakePointerScene(800, 600);
        canvas = scene.canvas;
        system = scene.system;
        Frame();
    }
    void TearDown() override { Input::Reset(); }
    GameObject* Box(GameObject& parent, const char* name, Rect at, bool image = true) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {at.width, at.height};
        rt->setAnchoredPosition({at.x, at.y});
        if (image) go->AddComponent<Image>();
        return go.get();
    }
    void Frame(double dt = 1.0 / 60) { engine.Step(dt); }
    void Click(float x, float y) {
        Input::QueueMouseMove(x, y);
        Frame();
        Input::QueueMouseDown(0, x, y);
        Frame();
        Input::QueueMouseUp(0, x, y);
        Frame();
    }
    Engine engine{true};
    testsupport::LogCapture log;
    std::shared_ptr<GameObject> canvas;
    EventSystem* system = nullptr;
};

TEST_F(ControlsTest, ScrollbarHandleFollowsValueAndSizeInEachDirection) {
    GameObject* barGo = Box(*canvas, "Bar", {0, 0, 200, 20});
    auto* bar = barGo->AddComponent<Scrollbar>();
    GameObject* handle = Box(*barGo, "Handle", {0, 0, 0, 0});
    bar->handleRect = Ref<GameObject>::FromRaw(handle);
    auto* h = handle->GetComponent<RectTransform>();
    struct Case { Scrollbar::Direction dir; float value, size; Vector2 min, max; };
    const Case cases[] = {
        {Scrollbar::Direction::LeftToRight, 0, 0.25f, {0, 0}, {0.25f, 1}},
        {Scrollbar::Direction::LeftToRight, 1, 0.25f, {0.75f, 0}, {1, 1}},
        {Scrollbar::Direction::LeftToRight, 0.5f, 0.5f, {0.25f, 0}, {0.75f, 1}},
        {Scrollbar::Direction::RightToLeft, 0, 0.25f, {0.75f, 0}, {1, 1}},
        {Scrollbar::Direction::BottomToTop, 1, 0.2f, {0, 0.8f}, {1, 1}},
        {Scrollbar::Direction::TopToBottom, 0, 0.2f, {0, 0.8f}, {1, 1}},
        {Scrollbar::Direction::LeftToRight, 0.5f, 1, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        bar->direction = c.dir;
        bar->setSize(c.size);
        bar->SetValueWithoutNotify(c.value);
        EXPECT_NEAR(h->anchorMin.x, c.min.x, 1e-5) << static_cast<int>(c.dir) << " " << c.value;
        EXPECT_NEAR(h->anchorMin.y, c.min.y, 1e-5) << static_cast<int>(c.dir) << " " << c.value;
        EXPECT_NEAR(h->anchorMax.x, c.max.x, 1e-5) << static_cast<int>(c.dir) << " " << c.value;
        EXPECT_NEAR(h->anchorMax.y, c.max.y, 1e-5) << static_cast<int>(c.dir) << " " << c.value;
    }
    // Values clamp and snap to steps; a NaN is 0.
    bar->direction = Scrollbar::Direction::LeftToRight;
    bar->setNumberOfSteps(5);
    bar->setValue(0.3f);
    EXPECT_FLOAT_EQ(bar->value(), 0.25f);
    bar->setValue(7);
    EXPECT_FLOAT_EQ(bar->value(), 1);
    bar->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(bar->value(), 0);
}

TEST_F(ControlsTest, ScrollbarPagesOnTheTrackAndDragsByTheHandle) {
    GameObject* barGo = Box(*canvas, "Bar", {100, 100, 200, 20});
    auto* bar = barGo->AddComponent<Scrollbar>();
    GameObject* handle = Box(*barGo, "Handle", {0, 0, 0, 0});
    bar->handleRect = Ref<GameObject>::FromRaw(handle);
    bar->setSize(0.2f);
    std::vector<float> heard;
    bar->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
    // The handle covers 100..140 at value 0; a press at 250 pages toward it by the size.
    Click(250, 110);
    EXPECT_FLOAT_EQ(bar->value(), 0.2f);
    // Grab the handle (now at 132..172) at 150 and drag 80 px right: 80 / (200 * 0.8) = 0.5 more.
    Input::QueueMouseMove(150, 110);
    Frame();
    Input::QueueMouseDown(0, 150, 110);
    Frame();
    Input::QueueMouseMove(230, 110);
    Frame();
    Input::QueueMouseUp(0, 230, 110);
    Frame();
    EXPECT_NEAR(bar->value(), 0.7f, 1e-4);
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.back(), 0.7f, 1e-4);
    // Dragged past the end: 1.
    Input::QueueMouseDown(0, 250, 110);
    Frame();
    Input::QueueMouseMove(700, 110);
    Frame();
    Input::QueueMouseUp(0, 700, 110);
    Frame();
    EXPECT_FLOAT_EQ(bar->value(), 1);
}

TEST_F(ControlsTest, ALinkedScrollbarAndScrollRectMoveTogether) {
    GameObject* view = Box(*canvas, "View", {0, 0, 100, 100});
    auto* sr = view->AddComponent<ScrollRect>();
    sr->horizontal = false;
    sr->vertical = true;
    GameObject* content = Box(*view, "Content", {0, 0, 100, 300});
    sr->content = Ref<RectTransform>::FromRaw(content->GetComponent<RectTransform>());
    GameObject* barGo = Box(*view, "Bar", {100, 0, 10, 100});
    auto* bar = barGo->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::BottomToTop;
    sr->verticalScrollbar = Ref<Scrollbar>::FromRaw(bar);
    std::vector<float> heard;
    bar->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
    Frame();
    EXPECT_NEAR(bar->size(), 1.0f / 3, 1e-5) << "the visible share";
    // The bar moves the content...
    bar->setValue(0.5f);
    Frame();
    EXPECT_NEAR(sr->verticalNormalizedPosition(), 0.5f, 1e-5);
    // ... and the content moves the bar (its listeners hear it).
    sr->setVerticalNormalizedPosition(1);
    Frame();
    EXPECT_NEAR(bar->value(), 1, 1e-5);
    EXPECT_NEAR(heard.back(), 1, 1e-5);
    // A destroyed bar unlinks quietly.
    DestroyImmediate(barGo);
    Frame();
    EXPECT_FALSE(sr->verticalScrollbar);
}

TEST_F(ControlsTest, DropdownOpensItsListChoosesAnItemAndClosesOnAPressElsewhere) {
    GameObject* ddGo = Box(*canvas, "Dropdown", {100, 400, 200, 40});
    auto* dd = ddGo->AddComponent<Dropdown>();
    GameObject* caption = Box(*ddGo, "Label", {0, 0, 200, 40}, false);
    caption->AddComponent<Text>()->raycastTarget = false;
    GameObject* tmpl = Box(*ddGo, "Template", {0, -120, 200, 120});
    GameObject* item = Box(*tmpl, "Item", {0, 90, 200, 30});
    item->AddComponent<Toggle>();
    Box(*item, "Item Checkmark", {180, 5, 20, 20}, false);
    Box(*item, "Item Label", {0, 0, 200, 30}, false)->AddComponent<Text>()->raycastTarget = false;
    tmpl->SetActive(false);
    dd->captionText = Ref<GameObject>::FromRaw(caption);
    dd->templateObject = Ref<GameObject>::FromRaw(tmpl);
    dd->AddOptions({"low", "medium", "high"});
    EXPECT_EQ(caption->GetComponent<Text>()->text, "low");
    std::vector<int> heard;
    dd->onValueChanged.AddListener([&](int v) { heard.push_back(v); });

    Click(150, 420);
    ASSERT_TRUE(dd->isShown());
    GameObject* list = dd->list();
    // Three items stacked down from the template's item (at 370..400, then 340..370, 310..340).
    std::vector<Toggle*> toggles;
    list->GetComponentsInChildren(toggles);
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_TRUE(toggles[0]->isOn()) << "the chosen option is ticked";
    EXPECT_TRUE(toggles[0]->transform().Find("Item Checkmark")->gameObject().activeSelf());
    EXPECT_FALSE(toggles[1]->transform().Find("Item Checkmark")->gameObject().activeSelf());
    EXPECT_EQ(toggles[2]->gameObject().name(), "Item 2: high");
    Text* label = toggles[2]->gameObject().GetComponentInChildren<Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "high");
    Click(150, 325);
    EXPECT_EQ(dd->value(), 2);
    EXPECT_EQ(heard, (std::vector<int>{2}));
    EXPECT_FALSE(dd->isShown());
    EXPECT_EQ(caption->GetComponent<Text>()->text, "high");
    Frame();
    // Open again and press outside: closed, nothing chosen.
    Click(150, 420);
    ASSERT_TRUE(dd->isShown());
    Click(700, 50);
    EXPECT_FALSE(dd->isShown());
    EXPECT_EQ(dd->value(), 2);
    EXPECT_EQ(heard.size(), 1u);
    Frame();
    EXPECT_EQ(GameObject::Find("Canvas/Blocker"), nullptr) << "the blocker goes with the list";
    // Values clamp to the options; none leaves 0 and an empty caption.
    dd->setValue(9);
    EXPECT_EQ(dd->value(), 2);
    dd->ClearOptions();
    EXPECT_EQ(dd->value(), 0);
    EXPECT_EQ(caption->GetComponent<Text>()->text, "");
}

TEST_F(ControlsTest, LongPressFiresAfterItsIntervalRepeatsAndSuppressesTheClick) {
    GameObject* go = Box(*canvas, "Hold", {0, 0, 100, 100});
    auto* lp = go->AddComponent<LongPressButton>();
    lp->interval = 0.5f;
    auto* button = go->AddComponent<Button>();
    int presses = 0, clicks = 0;
    lp->onLongPress.AddListener([&] { ++presses; });
    button->onClick.AddListener([&] { ++clicks; });
    Input::QueueMouseMove(50, 50);
    Frame();
    Input::QueueMouseDown(0, 50, 50);
    Frame(0.1);
    for (int i = 0; i < 3; ++i) Frame(0.1);
    EXPECT_EQ(presses, 0) << "0.4 s held";
    Frame(0.1);
    EXPECT_EQ(presses, 1) << "0.5 s";
    for (int i = 0; i < 5; ++i) Frame(0.1);
    EXPECT_EQ(presses, 2) << "1.0 s: again";
    Input::QueueMouseUp(0, 50, 50);
    Frame(0.1);
    EXPECT_EQ(clicks, 0) << "a long press is not a click";
    for (int i = 0; i < 10; ++i) Frame(0.1);
    EXPECT_EQ(presses, 2) << "released: no more";
    // A short press is a click and no long press.
    Input::QueueMouseDown(0, 50, 50);
    Frame(0.1);
    Input::QueueMouseUp(0, 50, 50);
    Frame(0.1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(presses, 2);
}

}  // namespace
