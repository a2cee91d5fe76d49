/*
 * Checks scripted input from text to effect: lines are parsed into events sorted by frame, and a
 * replay feeds those events to Input as the engine steps. The parser tests need no engine; they
 * compare the frame, kind and values of the events, including lines that become several events,
 * and the messages for malformed lines. The replay test builds a canvas with one button, installs
 * the replay before the first step and then checks the pointer and the click as the frames pass.
 * Screen size and Input are global state, so that test sets both before it creates the engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/input/input_script.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "support/log_capture.h"

using namespace engine;
using Kind = InputScriptEvent::Kind;

namespace {

TEST(InputScript, ParsesEveryEventAndRefusesBadLinesWithTheirNumber) {
    InputScript s;
    std::string error;
    // The lines are out of frame order on purpose of the check below: the result must be sorted.
    // Comments and blank lines give no event, and the last line needs no line feed.
    ASSERT_TRUE(InputScript::Parse("# a comment\n\n"
                                   "3 move 10 20\n"
                                   "1 down 5.5 6 1\n"
                                   "4 click 7 8\n"
                                   "2 key return\n"
                                   "6 keydown a\n"
                                   "7 keyup A\n"
                                   "5 scroll 0 -1\n"
                                   "9 click-object Root/Panel/OK button\n"
                                   "10 quit",
                                   s, error))
        << error;
    struct Want { long long frame; Kind kind; };
    // A click or key line gives two events, down in its frame and up in the next: "4 click" is
    // Down at 4 and Up at 5. Events of one frame keep the order of their lines, so at 3 the Move
    // comes before the KeyUp of the later key line, and at 5 the click's Up comes before the
    // Scroll.
    const std::vector<Want> want = {{1, Kind::Down}, {2, Kind::KeyDown}, {3, Kind::Move}, {3, Kind::KeyUp}, {4, Kind::Down},
                                    {5, Kind::Up}, {5, Kind::Scroll}, {6, Kind::KeyDown}, {7, Kind::KeyUp},
                                    {9, Kind::ClickObject}, {10, Kind::Quit}};
    ASSERT_EQ(s.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.events[i].frame, want[i].frame) << i;
        EXPECT_EQ(s.events[i].kind, want[i].kind) << i;
    }
    EXPECT_EQ(s.events[0].button, 1);
    EXPECT_FLOAT_EQ(s.events[0].x, 5.5f);
    EXPECT_EQ(s.events[1].key, KeyCode::Return);
    EXPECT_EQ(s.events[7].key, static_cast<KeyCode>('a'));
    EXPECT_EQ(s.events[8].key, static_cast<KeyCode>('a'));  // names are not case sensitive
    // The path is the rest of the line, spaces included.
    EXPECT_EQ(s.events[9].path, "Root/Panel/OK button");

    struct Bad { const char* text; const char* error; };
    const Bad bad[] = {
        {"0 move 1 1", "line 1: the frame"},
        {"-3 move 1 1", "line 1: the frame"},
        {"100000001 move 1 1", "line 1: the frame"},
        {"x move 1 1", "line 1: the frame"},
        {"# fine\n2 hop 1 1", "line 2: unknown event \"hop\""},
        {"1 move 1", "line 1: move needs x and y"},
        {"1 move 1 nan", "line 1: move needs x and y"},
        {"1 move 1 1e30", "line 1: move needs x and y"},
        {"1 down 1 1 3", "line 1: the button"},
        {"1 click 1 1 0", "line 1: too many words"},
        {"1 key hyper", "line 1: unknown key name"},
        {"1 click-object", "line 1: click-object needs an object path"},
        {"1", "line 1: an event name is missing"},
        {"1 key ctrl+hyper", "line 1: unknown key name"},
        {"1 resize 8 600", "line 1: resize needs a width and a height"},
        {"1 resize 800", "line 1: resize needs a width and a height"},
        {"1 compose", "line 1: compose needs the composition text"},
        {"1 compose-end x", "line 1: too many words"},
        {"1 text \xff", "line 1: the text is not UTF-8"},
    };
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_FALSE(InputScript::Parse(b.text, s, error)) << b.text;
        // rfind with position 0 matches at the very start or not at all, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << b.text << " -> " << error;
    }
    EXPECT_FALSE(InputScript::Load("/nonexistent/input.txt", s, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(InputScript, TypedTextCompositionChordsAndResizes) {
    InputScript s;
    std::string error;
    ASSERT_TRUE(InputScript::Parse("1 text ni hao \xe4\xbd\xa0\n"
                                   "2 compose zhong wen\n"
                                   "3 compose-end\n"
                                   "4 key ctrl+v\n"
                                   "5 resize 1024 768\n"
                                   "6 key home\n",
                                   s, error))
        << error;
    // The text: typed whole, then its letters as key presses (down at 1, up at 2).
    ASSERT_GE(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].kind, Kind::Text);
    // The typed text travels in path, the field that holds the object path for click-object.
    EXPECT_EQ(s.events[0].path, "ni hao \xe4\xbd\xa0");
    // Gives the first event of that kind in that frame, or null. Hence an assertion before each
    // first use of the result.
    auto find = [&](Kind k, long long frame) -> const InputScriptEvent* {
        for (auto& e : s.events)
            if (e.kind == k && e.frame == frame) return &e;
        return nullptr;
    };
    ASSERT_TRUE(find(Kind::Compose, 2));
    EXPECT_EQ(find(Kind::Compose, 2)->path, "zhong wen");
    ASSERT_TRUE(find(Kind::Compose, 3));
    // compose-end has no kind of its own; it is a Compose with empty text.
    EXPECT_EQ(find(Kind::Compose, 3)->path, "");
    // The chord: ctrl down then v down at 4; v up then ctrl up at 5.
    std::vector<std::pair<Kind, KeyCode>> chord;
    // The letters of the text line press keys at frames 1 and 2, so looking at frames 4 and 5
    // leaves just the chord's four events.
    for (auto& e : s.events)
        if ((e.frame == 4 || e.frame == 5) && (e.kind == Kind::KeyDown || e.kind == Kind::KeyUp)) chord.push_back({e.kind, e.key});
    EXPECT_EQ(chord, (std::vector<std::pair<Kind, KeyCode>>{{Kind::KeyDown, KeyCode::LeftControl},
                                                           {Kind::KeyDown, static_cast<KeyCode>('v')},
                                                           {Kind::KeyUp, static_cast<KeyCode>('v')},
                                                           {Kind::KeyUp, KeyCode::LeftControl}}));
    ASSERT_TRUE(find(Kind::Resize, 5));
    // Width and height travel in x and y.
    EXPECT_FLOAT_EQ(find(Kind::Resize, 5)->x, 1024);
    EXPECT_FLOAT_EQ(find(Kind::Resize, 5)->y, 768);
    ASSERT_TRUE(find(Kind::KeyDown, 6));
    EXPECT_EQ(find(Kind::KeyDown, 6)->key, KeyCode::Home);
}

// Steps the engine by hand and checks that each event lands in the frame its line names.
TEST(InputReplay, EventsArriveInTheirFrameAndClickObjectPressesTheButton) {
    Screen::setSize(400, 300);
    Input::Reset();
    Engine engine{true};
    testsupport::LogCapture log;
    auto canvas = GameObject::Create("Root");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<GraphicRaycaster>();
    auto ok = GameObject::Create("OK button");
    ok->transform().SetParent(&canvas->transform(), false);
    auto* rt = ok->AddComponent<RectTransform>();
    rt->sizeDelta = {80, 30};
    // The screen's centre is (200, 150); the offset (100, -50) from it gives the point
    // click-object has to find.
    rt->setAnchoredPosition({100, -50});  // centre at (300, 100) from the bottom-left
    ok->AddComponent<Image>();
    int clicks = 0;
    long long clickFrame = 0;
    ok->AddComponent<Button>()->onClick.AddListener([&] {
        ++clicks;
        clickFrame = engine.time().frameCount;
    });
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();

    InputScript script;
    std::string error;
    ASSERT_TRUE(InputScript::Parse("2 move 10 20\n"
                                   "4 click-object Root/OK button\n"
                                   "8 click-object Root/Missing\n"
                                   "9 quit\n",
                                   script, error));
    InputReplay replay(script);
    // Installed before the first step, so the script's frame numbers match the engine's.
    replay.Install(engine);
    engine.Step(1.0 / 60);  // frame 1
    EXPECT_EQ(Input::mousePosition().x, 0);
    engine.Step(1.0 / 60);  // frame 2: the move, with y turned over (300 - 20)
    EXPECT_EQ(Input::mousePosition().x, 10);
    EXPECT_EQ(Input::mousePosition().y, 280);
    for (int i = 0; i < 3; ++i) engine.Step(1.0 / 60);  // frames 3-5: down at 4, up at 5
    EXPECT_EQ(clicks, 1);
    // The click counts on the release, one frame after the press at 4.
    EXPECT_EQ(clickFrame, 5);
    // click-object has moved the pointer to the middle of the button.
    EXPECT_FLOAT_EQ(Input::mousePosition().x, 300);
    EXPECT_FLOAT_EQ(Input::mousePosition().y, 100);
    // The missing object at frame 8 is logged and counted but does not stop the replay: the quit
    // at 9 still arrives.
    for (int i = 0; i < 4; ++i) engine.Step(1.0 / 60);  // to frame 9
    EXPECT_EQ(replay.failures(), 1);
    EXPECT_TRUE(log.Contains("Input replay, frame 8: no interface object \"Root/Missing\" to click"));
    // Either state will do, as the quit may be pending or already carried out when the step
    // returns.
    EXPECT_TRUE(engine.quitRequested() || engine.hasQuit());
    EXPECT_TRUE(replay.finished());
    Input::Reset();
}

}  // namespace
