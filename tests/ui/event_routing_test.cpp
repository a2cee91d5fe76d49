#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "engine/ui/widgets.h"
#include "support/log_capture.h"
#include "support/pointer_scene.h"

using namespace engine;

namespace {

// Records every event it receives as "<object>:<event>".
class Recorder : public Component, public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                 public IPointerUpHandler, public IPointerClickHandler, public IBeginDragHandler, public IDragHandler,
                 public IEndDragHandler, public IDropHandler, public IScrollHandler, public ISelectHandler,
                 public IDeselectHandler, public ISubmitHandler, public ICancelHandler, public IKeyHandler {
public:
    std::vector<std::string>* log = nullptr;
    bool destroyOnDown = false;
    bool destroyOnClick = false;
    void Add(const char* what) { log->push_back(gameObject().name() + ":" + what); }
    void OnPointerEnter(PointerEventData&) override { Add("enter"); }
    void OnPointerExit(PointerEventData&) override { Add("exit"); }
    void OnPointerDown(PointerEventData&) override {
        Add("down");
        if (destroyOnDown) DestroyImmediate(&gameObject());
    }
    void OnPointerUp(PointerEventData&) override { Add("up"); }
    void OnPointerClick(PointerEventData&) override {
        Add("click");
        if (destroyOnClick) DestroyImmediate(&gameObject());
    }
    void OnBeginDrag(PointerEventData&) override { Add("begindrag"); }
    void OnDrag(PointerEventData&) override { Add("drag"); }
    void OnEndDrag(PointerEventData&) override { Add("enddrag"); }
    void OnDrop(PointerEventData&) override { Add("drop"); }
    void OnScroll(PointerEventData& e) override { Add(e.scrollDelta.y > 0 ? "scrollup" : "scrolldown"); }
    void OnSelect(BaseEventData&) override { Add("select"); }
    void OnDeselect(BaseEventData&) override { Add("deselect"); }
    void OnSubmit(BaseEventData&) override { Add("submit"); }
    void OnCancel(BaseEventData&) override { Add("cancel"); }
    void OnKey(KeyEventData& e) override { log->push_back(gameObject().name() + ":key" + std::to_string(static_cast<int>(e.key))); }
};

// Takes clicks only (a plain click target under a drag-less press).
class ClickOnly : public Component, public IPointerClickHandler {
public:
    std::vector<std::string>* log = nullptr;
    void OnPointerClick(PointerEventData&) override { log->push_back(gameObject().name() + ":click"); }
};

class EventRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scene = testsupport::MakePointerScene(800, 600);
        canvas = scene.canvas;
        system = scene.system;
        // Left box 0..200 x 0..200 and right box 400..600 x 0..200, both on a full-screen plain image.
        background = Box(*canvas, "Bg", {0, 0}, {800, 600}, false);
        left = Box(*canvas, "L", {0, 0}, {200, 200}, true);
        right = Box(*canvas, "R", {400, 0}, {200, 200}, true);
        Input::QueueMouseMove(790, 590);  // start over the plain background
        engine.Step(1.0 / 60);
    }
    void TearDown() override { Input::Reset(); }
    GameObject* Box(GameObject& parent, const char* name, Vector2 at, Vector2 size, bool record) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = size;
        rt->setAnchoredPosition(at);
        go->AddComponent<Image>();
        if (record) go->AddComponent<Recorder>()->log = &events;
        return go.get();
    }
    void Frame() { engine.Step(1.0 / 60); }
    void Move(float x, float y) { Input::QueueMouseMove(x, y); Frame(); }
    void Down(float x, float y) { Input::QueueMouseDown(0, x, y); Frame(); }
    void Up(float x, float y) { Input::QueueMouseUp(0, x, y); Frame(); }

    Engine engine{true};
    testsupport::LogCapture log;
    std::vector<std::string> events;
    std::shared_ptr<GameObject> canvas;
    EventSystem* system = nullptr;
    GameObject *background = nullptr, *left = nullptr, *right = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(EventRoutingTest, PressAndReleaseOnOneObjectClicksAndSelects) {
    Move(50, 50);
    Down(50, 50);
    Up(52, 51);
    EXPECT_EQ(events, (Events{"L:enter", "L:select", "L:down", "L:up", "L:click"}));
    EXPECT_EQ(system->currentSelectedGameObject(), left);
}

TEST_F(EventRoutingTest, ReleaseElsewhereGivesNoClickAndHoverFollowsThePointer) {
    Down(50, 50);
    Move(500, 50);
    Up(500, 50);
    Move(700, 500);
    EXPECT_EQ(events, (Events{"L:enter", "L:select", "L:down", "L:begindrag", "L:drag", "L:exit", "R:enter", "L:up", "R:drop",
                              "L:enddrag", "R:exit"}));
    // Without drag handlers a release elsewhere is only an up on the pressed object.
    events.clear();
    auto* click = background->AddComponent<ClickOnly>();
    click->log = &events;
    Down(700, 500);
    Up(50, 50);
    EXPECT_EQ(events, (Events{"L:deselect", "L:enter"}));  // the press on the background ends the selection
}

TEST_F(EventRoutingTest, DragStartsOnlyPastTheThresholdAndDropsWhereItEnds) {
    system->pixelDragThreshold = 10;
    Down(50, 50);
    Move(55, 55);  // 7 px: below the threshold
    EXPECT_EQ(events, (Events{"L:enter", "L:select", "L:down"}));
    Move(60, 58);  // 12.8 px: the drag begins and moves
    Move(450, 60);
    Up(450, 60);
    EXPECT_EQ(events, (Events{"L:enter", "L:select", "L:down", "L:begindrag", "L:drag", "L:drag", "L:exit", "R:enter",
                              "L:up", "R:drop", "L:enddrag"}));
}

TEST_F(EventRoutingTest, AClickHandlerUnderADragStillClicksWhenThePointerStaysPut) {
    auto* click = background->AddComponent<ClickOnly>();
    click->log = &events;
    Down(700, 500);
    Up(700, 500);
    EXPECT_EQ(events, (Events{"Bg:click"}));
}

TEST_F(EventRoutingTest, AHandlerDestroyingItsObjectMidEventEndsThatObjectsEvents) {
    left->GetComponent<Recorder>()->destroyOnDown = true;
    // A second recorder on the same object must not hear the down once the object is gone.
    auto* second = left->AddComponent<Recorder>();
    second->log = &events;
    Down(50, 50);
    Move(100, 100);
    Up(100, 100);
    Frame();
    EXPECT_EQ(events, (Events{"L:enter", "L:enter", "L:select", "L:select", "L:down"}));
    EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
    // The pointer goes on to what is under it next.
    events.clear();
    Down(500, 50);
    Up(500, 50);
    EXPECT_EQ(events, (Events{"R:enter", "R:select", "R:down", "R:up", "R:click"}));
}

TEST_F(EventRoutingTest, DestroyedOnClickStopsTheDragEndAndHover) {
    right->GetComponent<Recorder>()->destroyOnClick = true;
    Down(500, 50);
    Up(500, 50);
    Move(520, 60);
    EXPECT_EQ(events, (Events{"R:enter", "R:select", "R:down", "R:up", "R:click"}));
}

TEST_F(EventRoutingTest, KeysGoToTheSelectedObjectAndSubmitOrCancel) {
    Input::QueueKeyDown(KeyCode::Return);
    Frame();  // nothing selected: nobody hears it
    EXPECT_TRUE(events.empty());
    system->SetSelectedGameObject(right);
    Input::QueueKeyDown(KeyCode::Return);
    Input::QueueKeyDown(KeyCode::Escape);
    Input::QueueKeyDown(static_cast<KeyCode>('a'));
    Frame();
    system->SetSelectedGameObject(left);
    EXPECT_EQ(events, (Events{"R:select", "R:key13", "R:submit", "R:key27", "R:cancel", "R:key97", "R:deselect", "L:select"}));
}

TEST_F(EventRoutingTest, ScrollGoesToTheHoveredObject) {
    Move(50, 50);
    Input::QueueScroll(0, 1);
    Frame();
    Input::QueueScroll(0, -2);
    Frame();
    EXPECT_EQ(events, (Events{"L:enter", "L:scrollup", "L:scrolldown"}));
}

TEST_F(EventRoutingTest, WidgetsAnswerThePointerAndKeysThroughTheirGroups) {
    auto* button = left->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    auto* toggle = right->AddComponent<Toggle>();
    Down(10, 10);
    Up(10, 10);
    EXPECT_EQ(clicks, 1);
    Input::QueueKeyDown(KeyCode::Return);
    Frame();
    EXPECT_EQ(clicks, 2);  // the pressed button is selected: Return submits it
    Down(450, 10);
    Up(450, 10);
    EXPECT_TRUE(toggle->isOn());
    // A group that turns interaction off stops the button, not the event delivery.
    auto* group = left->AddComponent<CanvasGroup>();
    group->interactable = false;
    Down(10, 10);
    Up(10, 10);
    EXPECT_EQ(clicks, 2);

    // A slider follows the pointer along its rectangle at once (no drag threshold).
    auto sliderGo = GameObject::Create("S");
    sliderGo->transform().SetParent(&canvas->transform(), false);
    auto* rt = sliderGo->AddComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->sizeDelta = {100, 20};
    rt->setAnchoredPosition({0, 400});
    sliderGo->AddComponent<Image>();
    auto* slider = sliderGo->AddComponent<Slider>();
    Down(25, 410);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    Move(80, 410);
    EXPECT_FLOAT_EQ(slider->value(), 0.8f);
    Move(300, 410);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    Up(300, 410);
}

TEST_F(EventRoutingTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
    struct Thrower : Component, IPointerDownHandler {
        void OnPointerDown(PointerEventData&) override { throw std::runtime_error("boom"); }
    };
    auto* first = left->GetComponent<Recorder>();
    left->AddComponent<Thrower>();
    auto* after = left->AddComponent<Recorder>();
    after->log = &events;
    (void)first;
    Down(50, 50);
    EXPECT_TRUE(log.Contains("UI event handler threw: boom"));
    EXPECT_EQ(std::count(events.begin(), events.end(), "L:down"), 2);
}

}  // namespace
