/*
 * Checks buttons, sliders, toggles and rect transforms directly through their methods, mostly
 * without stepping the engine. Listeners append to local vectors, so a single comparison at the
 * end proves which calls were reported, in what order, and which stayed silent. The later tests
 * cover loading from a JSON description and cloning, where fields have to carry over and listeners
 * must not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/widgets.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// The log is declared after the engine, so it is created second and destroyed first. Tests read it
// to see exceptions that the event code caught.
class WidgetTest : public ::testing::Test {
protected:
    Engine engine{true};
    testsupport::LogCapture log;
};

TEST_F(WidgetTest, ButtonClickRunsListenersInOrderOnlyWhenInteractable) {
    auto go = GameObject::Create("Ok");
    auto* button = go->AddComponent<Button>();
    std::vector<std::string> calls;
    button->onClick.AddListener([&] { calls.push_back("a"); });
    // The handle returned by AddListener is the only thing kept to remove this listener later.
    auto second = button->onClick.AddListener([&] { calls.push_back("b"); });

    EXPECT_TRUE(button->Click());
    // Three separate conditions block a click: the interactable flag, an inactive object and a
    // disabled component. Each is restored before the next is tried, so a refusal can have only
    // one cause.
    button->interactable = false;
    EXPECT_FALSE(button->Click());
    button->interactable = true;
    go->SetActive(false);
    EXPECT_FALSE(button->Click());
    go->SetActive(true);
    button->setEnabled(false);
    EXPECT_FALSE(button->Click());
    button->setEnabled(true);
    EXPECT_TRUE(button->onClick.RemoveListener(second));
    EXPECT_TRUE(button->Click());
    // The first click reaches a and b and the last only a; the three refused clicks leave no
    // trace.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
}

TEST_F(WidgetTest, ListenerChangesDuringAClickCountFromTheNextClickAndAThrowIsLogged) {
    auto go = GameObject::Create("Ok");
    auto* button = go->AddComponent<Button>();
    std::vector<std::string> calls;
    UIEvent<>::Handle later = 0;
    UIEvent<>::Handle self = 0;
    // The handle is captured by reference because it gets its value only after AddListener
    // returns, and the listener needs it later to remove itself during the click.
    self = button->onClick.AddListener([&] {
        calls.push_back("self");
        button->onClick.RemoveListener(self);
        button->onClick.AddListener([&] { calls.push_back("added"); });
    });
    // Sits between two others to show that a throwing listener does not keep the following ones
    // from running.
    button->onClick.AddListener([] { throw std::runtime_error("boom"); });
    later = button->onClick.AddListener([&] { calls.push_back("later"); });
    (void)later;

    button->Click();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "later"}));
    button->Click();
    // The second click no longer reaches "self", and "added" runs last because it joined at the
    // end of the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "later", "later", "added"}));
    auto exceptions = log.texts(LogType::Exception);
    // One exception per click, as the throwing listener stays registered.
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_NE(exceptions[0].find("boom"), std::string::npos);
}

TEST_F(WidgetTest, SliderKeepsItsValueInRangeAndNotifiesOnlyOnChange) {
    auto go = GameObject::Create("Bar");
    auto* slider = go->AddComponent<Slider>();
    std::vector<float> seen;
    slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });

    struct Case { float in; float stored; };
    // The values run in sequence on one slider, so each result depends on the one before: the
    // second 0.25 is a repeat, 2 is cut to 1, and -1 is raised to 0.
    const Case cases[] = {{0.25f, 0.25f}, {0.25f, 0.25f}, {2.0f, 1.0f}, {-1.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        slider->setValue(c.in);
        EXPECT_EQ(slider->value(), c.stored) << "input " << c.in;
    }
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f, 0.0f, 1.0f}));  // repeats and NaN -> 0 (already 0) are silent

    slider->SetValueWithoutNotify(0.5f);
    EXPECT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(seen.size(), 4u);

    slider->SetRange(10, 0);  // reversed: taken as [0, 10]
    EXPECT_EQ(slider->minValue(), 0);
    EXPECT_EQ(slider->maxValue(), 10);
    slider->setWholeNumbers(true);
    slider->setValue(3.6f);
    EXPECT_EQ(slider->value(), 4);
    // 3.6 is rounded to 4, and its share of the range 0 to 10 is 0.4.
    EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.4f);
    slider->interactable = false;
    // Dragging counts as user input and is refused while the slider is not interactable.
    EXPECT_FALSE(slider->DragTo(1));
    EXPECT_EQ(slider->value(), 4);
}

TEST_F(WidgetTest, ToggleClickFlipsAndReports) {
    auto go = GameObject::Create("Agree");
    auto* toggle = go->AddComponent<Toggle>();
    std::vector<bool> seen;
    toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    EXPECT_TRUE(toggle->Click());
    EXPECT_TRUE(toggle->isOn());
    toggle->setIsOn(true);  // no change, no report
    // Switches the toggle off without a report, so the refused click below has to leave it off.
    toggle->SetIsOnWithoutNotify(false);
    toggle->interactable = false;
    EXPECT_FALSE(toggle->Click());
    EXPECT_FALSE(toggle->isOn());
    // Only the first click was reported.
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}

TEST_F(WidgetTest, PrefabDescriptionsCarryFieldsAndClonesDropListeners) {
    auto description = nlohmann::json::parse(R"({
        "name": "Panel",
        "components": [{"type": "RectTransform", "sizeDelta": [300, 40]}],
        "children": [
            {"name": "Bar", "components": [{"type": "Slider", "minValue": 0, "maxValue": 100, "wholeNumbers": true, "value": 150}]},
            {"name": "Ok", "components": [{"type": "Button", "interactable": false}]},
            {"name": "Agree", "components": [{"type": "Toggle", "isOn": true}]}
        ]})");
    auto templ = GameObject::FromJson(description);
    auto* bar = templ->transform().Find("Bar")->gameObject().GetComponent<Slider>();
    ASSERT_NE(bar, nullptr);
    // The range has to be in force before the value is clamped: 150 in 0 to 100 gives 100, while a
    // range of 0 to 1 would give 1.
    EXPECT_EQ(bar->value(), 100);  // clamped into its range when read
    int clicks = 0;
    // Attached to the template only, so that the clone can be checked for having none.
    templ->transform().Find("Ok")->gameObject().GetComponent<Button>()->onClick.AddListener([&] { ++clicks; });

    auto clone = Instantiate(*templ);
    auto* rect = clone->GetComponent<RectTransform>();
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->sizeDelta, (Vector2{300, 40}));
    auto* cloneBar = clone->transform().Find("Bar")->gameObject().GetComponent<Slider>();
    EXPECT_EQ(cloneBar->value(), 100);
    EXPECT_EQ(cloneBar->maxValue(), 100);
    EXPECT_TRUE(cloneBar->wholeNumbers());
    auto* ok = clone->transform().Find("Ok")->gameObject().GetComponent<Button>();
    EXPECT_FALSE(ok->interactable);
    // Listeners are closures over whatever the template's user captured; carried over, a click on
    // the clone would act on that same state.
    EXPECT_EQ(ok->onClick.listenerCount(), 0u);
    EXPECT_TRUE(clone->transform().Find("Agree")->gameObject().GetComponent<Toggle>()->isOn());
}

TEST_F(WidgetTest, AnchoredPositionIsTheLocalPositionsPlane) {
    auto go = GameObject::Create("Panel");
    auto* rect = go->AddComponent<RectTransform>();
    // The z value of 3 is there to show that setting the anchored position changes only x and y.
    go->transform().localPosition = {1, 2, 3};
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{1, 2}));
    rect->setAnchoredPosition({5, 6});
    EXPECT_EQ(go->transform().localPosition, (Vector3{5, 6, 3}));
}

}  // namespace
