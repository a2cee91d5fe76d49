// The interactive widgets: joystick, paged carousel, radar chart and polygon image. Geometry by
// tables of cases, input through the event system (replayed input scripts, as --input feeds them)
// on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/input/input_script.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mesh_graphic.h"
#include "engine/ui/scroll_rect.h"
#include "support/log_capture.h"
#include "support/pointer_scene.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/joystick.h"
#include "visual/widgets/polygon_image.h"
#include "visual/widgets/radar_chart.h"

using namespace engine;
using GameLogic::JoyStick;
using GameLogic::JoyStickArgs;
using GameLogic::JoyStickHandler;
using GameLogic::PolygonImage;
using GameLogic::RadarChart;
using GameLogic::UUICenterOnChild;

namespace {

// Drives the widgets in two ways: directly, by calling their methods with tables of cases, and
// through the event system, by replaying input scripts while the engine is stepped at 1/60 s. The
// fixture supplies the engine, a 400 x 300 pointer scene and a log capture; MakeStick and
// MakeCarousel build wired widgets under its canvas. Both builders activate the object last,
// because the widgets read their references on enabling. Scripts count y from the top, screen
// points and layout from the bottom. The last two tests need no pointer scene and use plain TEST.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override { canvas = testsupport::MakePointerScene(400, 300, "Root").canvas; }
    // Input is static, so a pointer left pressed by one test would otherwise reach the next.
    void TearDown() override { Input::Reset(); }
    // An element placed by its centre (screen pixels from the bottom-left), pivot in the middle.
    GameObject* Add(GameObject& parent, const char* name, Vector2 centre, Vector2 size) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        // Both anchors sit in the parent's middle, so the position is an offset from there: {0, 0}
        // on the canvas is screen (200, 150).
        rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
        rt->sizeDelta = size;
        rt->setAnchoredPosition(centre);
        return go.get();
    }
    void Frame() { engine.Step(1.0 / 60); }
    void Replay(const std::string& text, int frames) {
        InputScript script;
        std::string error;
        // ASSERT leaves this helper, not the calling test, which goes on after a script that does
        // not parse.
        ASSERT_TRUE(InputScript::Parse(text, script, error)) << error;
        // Held in the fixture, so the replay outlives this call and stays valid for frames stepped
        // later.
        replay = std::make_unique<InputReplay>(script);
        replay->Install(engine);
        for (int i = 0; i < frames; ++i) Frame();
    }
    // Declared before canvas and replay, so it is destroyed after both.
    Engine engine{true};
    testsupport::LogCapture log;
    std::shared_ptr<GameObject> canvas;
    std::unique_ptr<InputReplay> replay;
};

// ---- joystick ----

struct Stick {
    JoyStick* stick;
    RectTransform* knob;
};

Stick MakeStick(WidgetTest& t, GameObject& parent, Vector2 centreFromMiddle) {
    (void)t;
    auto go = GameObject::Create("Stick");
    // Inactive until viewPivot and pot are set: enabling reads the radius from viewPivot, here 50
    // / 2 = 25.
    go->SetActive(false);
    go->transform().SetParent(&parent.transform(), false);
    auto* rt = go->AddComponent<RectTransform>();
    rt->sizeDelta = {50, 50};
    rt->setAnchoredPosition(centreFromMiddle);
    go->AddComponent<Image>();
    auto knobGo = GameObject::Create("Knob");
    knobGo->transform().SetParent(&go->transform(), false);
    auto* knob = knobGo->AddComponent<RectTransform>();
    knob->sizeDelta = {16, 16};
    knobGo->AddComponent<Image>();
    auto* stick = go->AddComponent<JoyStick>();
    stick->viewPivot = Ref<RectTransform>::FromRaw(rt);
    stick->pot = Ref<RectTransform>::FromRaw(knob);
    go->SetActive(true);
    return {stick, knob};
}

TEST_F(WidgetTest, JoystickKnobStaysOnItsCircleAndTheDeadZoneZeroesSmallAxes) {
    Stick s = MakeStick(*this, *canvas, {0, 0});
    EXPECT_FLOAT_EQ(s.stick->radius, 25);
    EXPECT_EQ(JoyStick::Inst(), s.stick);
    struct Case { Vector2 to; Vector2 knob; Vector3 dir; };
    // Vectors longer than the radius are scaled back: (30, 40) has length 50, so it halves to (15,
    // 20). The dead zone zeroes an axis below 1 in size before the rest is normalised, so (0.5,
    // 20) gives exactly (0, 1), and two zeroed axes give the zero vector instead of a division by
    // zero.
    const Case cases[] = {
        {{30, 40}, {15, 20}, {0.6f, 0.8f, 0}},   // pulled back onto the circle
        {{0.5f, 20}, {0.5f, 20}, {0, 1, 0}},     // x inside the dead zone
        {{-0.99f, 0.99f}, {-0.99f, 0.99f}, {0, 0, 0}},
        {{-1, 0}, {-1, 0}, {-1, 0, 0}},          // -1 itself is outside it
        {{0, -100}, {0, -25}, {0, -1, 0}},
        {{25, 0}, {25, 0}, {1, 0, 0}},           // on the circle: unchanged
    };
    for (const Case& c : cases) {
        s.stick->MoveKnob(c.to);
        // The dead zone affects the direction and not the knob, which keeps small offsets such as
        // 0.5.
        EXPECT_NEAR(s.knob->anchoredPosition().x, c.knob.x, 1e-4) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(s.knob->anchoredPosition().y, c.knob.y, 1e-4) << c.to.x << "," << c.to.y;
        Vector3 d = s.stick->NormalizedOffset();
        EXPECT_NEAR(d.x, c.dir.x, 1e-4) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(d.y, c.dir.y, 1e-4) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(d.z, c.dir.z, 1e-4) << c.to.x << "," << c.to.y;
    }
}

TEST_F(WidgetTest, ReplayedDragRunsBeginMoveEveryFrameAndEndThenTheKnobReturns) {
    // Base centred on the screen (200, 150); script y is counted from the top.
    Stick s = MakeStick(*this, *canvas, {0, 0});
    std::vector<std::string> calls;
    std::vector<Vector3> moves;
    // Handlers are unregistered by the same shared_ptr, so the test keeps all three. They capture
    // locals by reference while the stick lives in the fixture's scene, so they must be taken off
    // before the body returns.
    auto onBegin = std::make_shared<const GameLogic::JoyStickHandlerFn>([&](JoyStick* j, const JoyStickArgs& a) {
        EXPECT_EQ(j, s.stick);
        calls.push_back("begin " + std::to_string(a.dir.x) + " " + std::to_string(a.dir.y));
    });
    auto onMove = std::make_shared<const GameLogic::JoyStickHandlerFn>([&](JoyStick*, const JoyStickArgs& a) { moves.push_back(a.dir); });
    auto onEnd = std::make_shared<const GameLogic::JoyStickHandlerFn>([&](JoyStick*, const JoyStickArgs& a) {
        calls.push_back("end " + std::to_string(a.dir.x) + " " + std::to_string(a.dir.y));
    });
    s.stick->RigisterJoyStickHandler(onBegin, onMove, onEnd);
    s.stick->RigisterJoyStickHandler(nullptr, nullptr, nullptr);  // null handlers are skipped
    // Script y 110 is 190 from the bottom, 40 above the centre. The offset (30, 40) exceeds the
    // radius 25, so the direction is (0.6, 0.8).
    Replay("2 down 200 150\n"
           "3 move 210 150\n"     // right: dir (1, 0)
           "5 move 230 110\n"     // (30, 40) up-right, beyond the radius
           "8 up 230 110\n",
           10);
    ASSERT_EQ(calls.size(), 2u);
    // Begin comes with the first move and not with the press: its direction is already (1, 0).
    EXPECT_EQ(calls[0], "begin 1.000000 0.000000");
    // End still reports the last direction although the knob is back at 0 afterwards, so the
    // handlers have to run before the knob is reset.
    EXPECT_EQ(calls[1], "end 0.600000 0.800000");
    // Two moves are scripted but the drag spans frames 3 to 7, so the calls also come on frames
    // where the pointer rests.
    ASSERT_GE(moves.size(), 4u);  // one per frame of the drag
    EXPECT_NEAR(moves.back().x, 0.6f, 1e-4);
    EXPECT_NEAR(moves.back().y, 0.8f, 1e-4);
    EXPECT_FALSE(s.stick->hasMoving);
    EXPECT_FLOAT_EQ(s.knob->anchoredPosition().x, 0);
    EXPECT_FLOAT_EQ(s.knob->anchoredPosition().y, 0);

    // Unregistering the same handlers silences them; others stay.
    s.stick->UnRigisterJoyStickHandler(onBegin, onMove, onEnd);
    // Zero also shows that the null handlers registered above were never stored.
    EXPECT_EQ(s.stick->beginHandler.size(), 0u);
    const size_t before = moves.size();
    Replay("2 down 200 150\n3 move 220 150\n5 up 220 150\n", 6);
    EXPECT_EQ(moves.size(), before);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(WidgetTest, JoystickRereadsItsRadiusWhenEnabledAndForgetsADestroyedKnob) {
    Stick s = MakeStick(*this, *canvas, {0, 0});
    // Resizing the base alone leaves the cached radius at 25; enabling again reads 80 / 2 = 40.
    s.stick->viewPivot->sizeDelta = {80, 80};
    EXPECT_FLOAT_EQ(s.stick->radius, 25);
    s.stick->setEnabled(false);
    s.stick->setEnabled(true);
    EXPECT_FLOAT_EQ(s.stick->radius, 40);
    // A throwing handler is logged; the next one still runs.
    int ran = 0;
    s.stick->RigisterJoyStickHandler(std::make_shared<const GameLogic::JoyStickHandlerFn>([](JoyStick*, const JoyStickArgs&) { throw std::runtime_error("boom"); }), nullptr, nullptr);
    s.stick->RigisterJoyStickHandler(std::make_shared<const GameLogic::JoyStickHandlerFn>([&](JoyStick*, const JoyStickArgs&) { ++ran; }), nullptr, nullptr);
    // The stick stays alive with its knob gone, so the drag below has to work through an empty pot
    // and still call the handlers.
    DestroyImmediate(&s.knob->gameObject());
    Replay("2 down 200 150\n3 move 230 150\n4 up 230 150\n", 5);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(log.Contains("JoyStick handler threw: boom"));
    DestroyImmediate(&s.stick->gameObject());
    // The static instance must not keep pointing at a destroyed stick, or the next test would find
    // it.
    EXPECT_EQ(JoyStick::Inst(), nullptr);
}

// ---- carousel ----

struct Carousel {
    UUICenterOnChild* pager;
    ScrollRect* scroll;
    // In child order, one more than there are pages: page i lights dots[i + 1].
    std::vector<Image*> dots;
};

// A 200x100 viewport with `pages` pages of 200x100 side by side, and an indicator row of
// pages + 1 dots under ScrollView_Tip/Grid beside it.
Carousel MakeCarousel(WidgetTest& t, GameObject& root, int pages, int inactive = -1) {
    (void)t;
    auto holder = GameObject::Create("Holder");
    holder->transform().SetParent(&root.transform(), false);
    holder->AddComponent<RectTransform>()->sizeDelta = {400, 300};
    // Nothing below hands the dots to the pager; it reaches them through the hierarchy, so keep
    // this nesting and these names.
    auto tip = GameObject::Create("ScrollView_Tip");
    tip->transform().SetParent(&holder->transform(), false);
    tip->AddComponent<RectTransform>();
    auto grid = GameObject::Create("Grid");
    grid->transform().SetParent(&tip->transform(), false);
    grid->AddComponent<RectTransform>();
    Carousel c;
    // The <= makes the extra dot: 4 pages get children 0 to 4.
    for (int k = 0; k <= pages; ++k) {
        auto dot = GameObject::Create("Dot" + std::to_string(k));
        dot->transform().SetParent(&grid->transform(), false);
        dot->AddComponent<RectTransform>()->sizeDelta = {8, 8};
        c.dots.push_back(dot->AddComponent<Image>());
    }
    auto view = GameObject::Create("ScrollView");
    // Kept inactive while it is built, so that enabling the pager finds the grid and all its
    // pages.
    view->SetActive(false);
    view->transform().SetParent(&holder->transform(), false);
    auto* vrt = view->AddComponent<RectTransform>();
    vrt->sizeDelta = {200, 100};
    view->AddComponent<Image>();
    auto content = GameObject::Create("Content");
    content->transform().SetParent(&view->transform(), false);
    auto* crt = content->AddComponent<RectTransform>();
    // With anchors and pivot in the lower-left corner, the content's x is minus the distance
    // scrolled.
    crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
    crt->sizeDelta = {200.0f * static_cast<float>(pages), 100};
    for (int i = 0; i < pages; ++i) {
        auto page = GameObject::Create("Page" + std::to_string(i));
        page->transform().SetParent(&content->transform(), false);
        auto* prt = page->AddComponent<RectTransform>();
        prt->anchorMin = prt->anchorMax = prt->pivot = {0, 0};
        prt->sizeDelta = {200, 100};
        prt->setAnchoredPosition({200.0f * static_cast<float>(i), 0});
        page->AddComponent<Image>();
        // Has to happen before the view is activated, because the pages are counted then.
        if (i == inactive) page->SetActive(false);
    }
    c.scroll = view->AddComponent<ScrollRect>();
    c.scroll->content = Ref<RectTransform>::FromRaw(crt);
    c.pager = view->AddComponent<UUICenterOnChild>();
    c.pager->uUIGrid = Ref<RectTransform>::FromRaw(crt);
    view->SetActive(true);
    return c;
}

TEST_F(WidgetTest, CarouselPagePositionsAndTheAutomaticWalkThereAndBack) {
    Carousel c = MakeCarousel(*this, *canvas, 4);
    ASSERT_EQ(c.pager->GetTotalPages(), 4);
    // Four pages are 800 wide in a view of 200, so 600 can be scrolled and page i sits at 200 * i
    // / 600.
    const std::vector<float> want = {0, 1.0f / 3, 2.0f / 3, 1};
    ASSERT_EQ(c.pager->pageArray.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(c.pager->pageArray[i], want[i]);
    // Every 5 s one step: 1, 2, 3, 2, 1, 0, stays 0, then 1, 2 again.
    const std::vector<int> walk = {1, 2, 3, 2, 1, 0, 0, 1, 2};
    for (size_t i = 0; i < walk.size(); ++i) {
        // Ten steps of 0.5 add up to exactly 5 s, one interval, since 0.5 has no rounding error in
        // binary.
        for (int f = 0; f < 10; ++f) c.pager->Step(0.5f);
        EXPECT_EQ(c.pager->GetCurrentPageIndex(), walk[i]) << "step " << i;
    }
    EXPECT_FLOAT_EQ(c.pager->targetPagePosition, 2.0f / 3);
}

TEST_F(WidgetTest, CarouselEasesToItsTargetAndHighlightsTheNextIndicatorChild) {
    Carousel c = MakeCarousel(*this, *canvas, 3);
    // Two separate blank sprites; the checks tell them apart by identity, not by their pixels.
    auto dot = Sprite::Create(std::make_shared<Texture2D>(2, 2));
    auto current = Sprite::Create(std::make_shared<Texture2D>(2, 2));
    c.pager->dian_01 = dot;
    c.pager->dian_02 = current;
    c.pager->SetCurrentPageIndex(2);
    // 120 steps are 2 s: long enough to settle, and short of the 5 s after which the pager would
    // move on by itself.
    for (int f = 0; f < 120; ++f) c.pager->Step(1.0f / 60);
    EXPECT_NEAR(c.scroll->horizontalNormalizedPosition(), 1.0f, 1e-3);
    // The content is 600 wide and the view 200, so the last page is reached at x = -400.
    EXPECT_NEAR(c.scroll->content->anchoredPosition().x, -400, 0.5);
    // Page 2 lights child 3; child 0 never.
    for (size_t k = 0; k < c.dots.size(); ++k) EXPECT_EQ(c.dots[k]->sprite, k == 3 ? current : dot) << k;
    c.pager->ToRight();  // on the last page: stays
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 2);
    c.pager->ToLeft();
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 1);
    // No step was taken since ToLeft, so the highlight follows the index at once and does not wait
    // for the scrolling.
    EXPECT_EQ(c.dots[2]->sprite, current);
    // Indexes out of range are clamped.
    struct Case { int set; int want; };
    for (Case k : {Case{-5, 0}, Case{99, 2}, Case{1, 1}}) {
        c.pager->SetCurrentPageIndex(k.set);
        EXPECT_EQ(c.pager->GetCurrentPageIndex(), k.want) << k.set;
    }
}

TEST_F(WidgetTest, CarouselDragSnapsToTheNearestPage) {
    Carousel c = MakeCarousel(*this, *canvas, 4);
    // The view covers (100..300, 100..200) on screen; drag left by 130 px = 0.65 page.
    Replay("2 down 250 100\n"
           "3 move 230 100\n"
           "4 move 180 100\n"
           "5 move 120 100\n"
           "6 up 120 100\n",
           6);
    // The release on frame 6 falls in the last of the six frames stepped.
    EXPECT_FALSE(c.pager->isDrag);
    // The halfway point between pages 0 and 1 is 1/6 = 0.167; 0.217 is past it, so the drag goes
    // on to page 1.
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 1);  // 130 / 600 = 0.217: nearest 1/3
    EXPECT_FLOAT_EQ(c.pager->targetPagePosition, 1.0f / 3);
    // Steps the whole engine this time, so the pager is moved by its normal update; 2 s again stay
    // below the 5 s interval.
    for (int f = 0; f < 120; ++f) Frame();
    EXPECT_NEAR(c.scroll->horizontalNormalizedPosition(), 1.0f / 3, 1e-3);
}

TEST_F(WidgetTest, CarouselRebuildsItsPagesWhenEnabledAndSurvivesOneOrNoPage) {
    Carousel c = MakeCarousel(*this, *canvas, 4, /*inactive=*/3);
    EXPECT_EQ(c.pager->GetTotalPages(), 3);  // inactive pages are left out
    c.pager->SetCurrentPageIndex(2);
    // Pages are collected on enabling, so the change is made between a disable and an enable.
    c.pager->setEnabled(false);
    c.pager->uUIGrid->transform().GetChild(2)->gameObject().SetActive(false);
    c.pager->setEnabled(true);
    EXPECT_EQ(c.pager->GetTotalPages(), 2);  // rebuilt, not appended to
    EXPECT_EQ(c.pager->items.size(), 2u);
    // The index was 2; with two pages left the highest is 1.
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 1);  // clamped into the pages there are
    // One page: position 0, the timer never moves it.
    c.pager->setEnabled(false);
    c.pager->uUIGrid->transform().GetChild(1)->gameObject().SetActive(false);
    c.pager->setEnabled(true);
    ASSERT_EQ(c.pager->GetTotalPages(), 1);
    // Index over pages - 1 would be 0 / 0 here, so a lone page needs position 0 as a case of its
    // own.
    EXPECT_FLOAT_EQ(c.pager->pageArray[0], 0);
    // 30 s cover six intervals of the automatic walk.
    for (int f = 0; f < 30; ++f) c.pager->Step(1);
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 0);
    // No page at all: nothing moves, nothing breaks.
    c.pager->setEnabled(false);
    c.pager->uUIGrid->transform().GetChild(0)->gameObject().SetActive(false);
    c.pager->setEnabled(true);
    EXPECT_EQ(c.pager->GetTotalPages(), 0);
    c.pager->ToRight();
    // With no pages there is no last index to clamp to; the index has to stay 0 and not become -1.
    c.pager->SetCurrentPageIndex(3);
    // 6 s pass one interval, so the automatic step also runs on an empty list.
    c.pager->Step(6);
    EXPECT_EQ(c.pager->GetCurrentPageIndex(), 0);
    // The grid destroyed: the weak handle reads empty.
    DestroyImmediate(&c.pager->uUIGrid->gameObject());
    c.pager->setEnabled(false);
    c.pager->setEnabled(true);
    EXPECT_EQ(c.pager->GetTotalPages(), 0);
}

// ---- radar chart ----

TEST_F(WidgetTest, RadarMeshFollowsTheWeightsAndFewerThanThreeDrawTheRectangle) {
    auto* go = Add(*canvas, "Radar", {0, 0}, {100, 80});
    auto* chart = go->AddComponent<RadarChart>();
    chart->color = {0.2f, 0.4f, 0.6f, 1};
    UiMesh mesh;
    // The local rectangle of a 100 x 80 element around its middle; the smaller half, 40, becomes
    // the chart's radius.
    const Rect rect{-50, -40, 100, 80};
    chart->SetEdges({1, 0.5f});
    chart->PopulateMesh(rect, mesh);
    // Two weights span no area, so the mesh is the plain quad of four corners and two triangles.
    EXPECT_EQ(mesh.vertices.size(), 4u);  // the default graphic
    EXPECT_EQ(mesh.indices.size(), 6u);

    chart->SetEdges({1, 0.5f, 0.25f, 1});
    EXPECT_EQ(chart->EdgeCount(), 4);
    mesh.Clear();
    chart->PopulateMesh(rect, mesh);
    // Four axes make four triangles of three vertices each; corners are not shared, so the indices
    // simply count up.
    ASSERT_EQ(mesh.vertices.size(), 12u);
    ASSERT_EQ(mesh.indices.size(), 12u);
    // r = 40; axis 0 up, axis 1 left, axis 2 down, axis 3 right.
    struct Want { size_t vertex; Vector2 pos; Vector2 uv; };
    // Each triangle is the centre, the next axis's point and its own axis's point. Vertex 1 is
    // axis 1, 0.5 * 40 = 20 to the left; vertex 2 is axis 0, 40 up. In the last triangle the next
    // axis wraps round to axis 0.
    const Want want[] = {
        {0, {0, 0}, {0, 0}},    {1, {-20, 0}, {0, 1}},  {2, {0, 40}, {1, 0}},    // axis 0 triangle
        {4, {0, -10}, {0, 1}},  {5, {-20, 0}, {1, 0}},                           // axis 1
        {7, {40, 0}, {0, 1}},   {8, {0, -10}, {1, 0}},                           // axis 2
        {10, {0, 40}, {0, 1}},  {11, {40, 0}, {1, 0}},                           // axis 3 wraps to 0
    };
    for (const Want& w : want) {
        EXPECT_NEAR(mesh.vertices[w.vertex].position.x, w.pos.x, 1e-3) << w.vertex;
        EXPECT_NEAR(mesh.vertices[w.vertex].position.y, w.pos.y, 1e-3) << w.vertex;
        EXPECT_EQ(mesh.vertices[w.vertex].uv, w.uv) << w.vertex;
        EXPECT_FLOAT_EQ(mesh.vertices[w.vertex].color.b, 0.6f);
    }
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(mesh.indices[i], i);
    chart->SetEdges({});
    EXPECT_EQ(chart->EdgeCount(), 0);
}

TEST_F(WidgetTest, RadarHitsOnlyInsideItsPolygonAndOnlyAsARaycastTarget) {
    // Centred on the screen (200, 150); weights up 1, left 0.5, down 0.25, right 1 of r = 40.
    auto* go = Add(*canvas, "Radar", {0, 0}, {100, 80});
    auto* chart = go->AddComponent<RadarChart>();
    chart->SetEdges({1, 0.5f, 0.25f, 1});
    struct Case { Vector2 screen; bool hit; };
    // Subtract (200, 150) for local units. (215, 170) becomes (15, 20), whose sum 35 is inside the
    // edge x + y = 40; (225, 175) becomes (25, 25), sum 50, outside. (180, 185) becomes (-20, 35),
    // and 20/20 + 35/40 is over 1. A point on a corner, as at (240, 150), counts as a hit.
    const Case cases[] = {
        {{200, 150}, true},    // centre
        {{200, 189}, true},    // just under the top point
        {{200, 191}, false},   // just over it
        {{215, 170}, true},    // inside the up-right triangle
        {{225, 175}, false},   // outside its edge (x + y = 40 in local units)
        {{185, 150}, true},    // left, inside 20
        {{175, 150}, false},   // left, beyond 20
        {{200, 135}, false},   // below, beyond 10
        {{240, 150}, true},    // the right point itself
        {{180, 185}, false},   // up-left: outside the thin triangle
    };
    std::vector<RaycastResult> hits;
    for (const Case& c : cases) {
        EXPECT_EQ(chart->IsRaycastLocationValid(c.screen), c.hit) << c.screen.x << "," << c.screen.y;
        hits.clear();
        // The same points go through the event system, which must agree with the chart's own
        // answer.
        EventSystem::current()->RaycastAll(c.screen, hits);
        bool raycastHit = !hits.empty() && hits.front().graphic == chart;
        EXPECT_EQ(raycastHit, c.hit) << "raycast " << c.screen.x << "," << c.screen.y;
    }
    chart->raycastTarget = false;
    EXPECT_FALSE(chart->IsRaycastLocationValid({200, 150}));
    // All weights zero: every triangle is degenerate, nothing is hit.
    chart->raycastTarget = true;
    chart->SetEdges({0, 0, 0});
    // The centre is a corner of every triangle, yet triangles without area must not count it as a
    // hit.
    EXPECT_FALSE(chart->IsRaycastLocationValid({200, 150}));
    // Weights stay in [0, 1]; non-finite ones read as 0.
    chart->SetEdges({std::nanf(""), 1.5f, -0.25f, std::numeric_limits<float>::infinity(), 0.5f});
    // Infinity reads as 0 and not as 1, so the check for finite values has to come before the
    // clamping.
    EXPECT_EQ(chart->Weights(), (std::vector<float>{0, 1, 0, 0, 0.5f}));
}

// ---- polygon image ----

TEST_F(WidgetTest, PolygonImageIsHitInsideItsColliderOnly) {
    auto* go = Add(*canvas, "Shape", {0, 0}, {100, 100});
    auto* img = go->AddComponent<PolygonImage>();
    int clicks = 0;
    // Counts the clicks that the event system delivers to this object.
    struct Counter : Component, IPointerClickHandler {
        int* n = nullptr;
        void OnPointerClick(PointerEventData&) override { ++*n; }
    };
    go->AddComponent<Counter>()->n = &clicks;
    // A missing collider means no area at all, not a fallback to the rectangle.
    EXPECT_FALSE(img->IsRaycastLocationValid({200, 150}));  // no collider: no area
    auto* col = go->AddComponent<PolygonCollider2D>();
    // A triangle with a notch: (-50,-50) (50,-50) (0,50), centred on (200, 150).
    col->points = {{-50, -50}, {50, -50}, {0, 50}};
    struct Case { Vector2 screen; bool hit; };
    // The sides narrow by 1 for every 2 units of height: at local y = 40 the triangle spans -5 to
    // 5, so (160, 190), local x = -40, misses. At y = -45 it spans -47.5 to 47.5, so x = -45 at
    // (155, 105) hits and x = -55 at (145, 105) does not.
    const Case cases[] = {
        {{200, 150}, true}, {{200, 195}, true}, {{160, 190}, false}, {{240, 190}, false},
        {{155, 105}, true}, {{145, 105}, false}, {{200, 99}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(img->IsRaycastLocationValid(c.screen), c.hit) << c.screen.x << "," << c.screen.y;
    // Clicks through the event system: a corner of the rectangle outside the triangle misses.
    Replay("2 click 160 110\n"   // screen (160, 190): outside
           "5 click 200 150\n",  // centre: inside
           8);
    EXPECT_EQ(clicks, 1);
    // The offset is added to the points, so the triangle is now centred on screen (300, 150).
    col->offset = {100, 0};  // the polygon moved right off the centre
    EXPECT_FALSE(img->IsRaycastLocationValid({200, 150}));
    // This point is outside the image's rectangle, which ends at x = 250: the method asks the
    // polygon alone.
    EXPECT_TRUE(img->IsRaycastLocationValid({300, 150}));
}

TEST(PolygonCollider, EvenOddRuleAndDegenerateInput) {
    PolygonCollider2D c;
    EXPECT_FALSE(c.OverlapPoint({0, 0}));
    c.points = {{0, 0}, {10, 0}};
    // Two points enclose nothing, so even a point on the line between them is outside.
    EXPECT_FALSE(c.OverlapPoint({5, 0}));
    // A concave "C": a square 0..30 with the middle third of its right side cut in.
    c.points = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {30, 20}, {30, 30}, {0, 30}};
    struct Case { Vector2 p; bool in; };
    // A point is inside when a ray from it crosses the outline an odd number of times. To the
    // left, (5, 15) crosses x = 0 once; (20, 15), in the notch, crosses x = 10 and x = 0 and is
    // outside.
    for (Case k : {Case{{5, 15}, true}, Case{{20, 15}, false}, Case{{20, 5}, true}, Case{{20, 25}, true}, Case{{35, 5}, false}})
        EXPECT_EQ(c.OverlapPoint(k.p), k.in) << k.p.x << "," << k.p.y;
}

TEST(ScrollRectPosition, NormalisedPositionMapsToTheContentAndStaysInBounds) {
    Screen::setSize(400, 300);
    // Made before the scene objects, so it is destroyed after the handles to them.
    Engine engine{true};
    auto root = GameObject::Create("Root");
    root->AddComponent<RectTransform>();
    root->AddComponent<Canvas>();
    auto view = GameObject::Create("View");
    view->transform().SetParent(&root->transform(), false);
    view->AddComponent<RectTransform>()->sizeDelta = {100, 50};
    auto content = GameObject::Create("Content");
    content->transform().SetParent(&view->transform(), false);
    auto* crt = content->AddComponent<RectTransform>();
    // Lower-left anchors and pivot put the content at x = 0 for position 0 and make x negative as
    // it scrolls.
    crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
    crt->sizeDelta = {500, 50};
    auto* sr = view->AddComponent<ScrollRect>();
    sr->content = Ref<RectTransform>::FromRaw(crt);
    struct Case { float set; float pos; float contentX; };
    // The content can travel 500 - 100 = 400, so x is -400 times the position: 0.5 gives -200.
    // Values outside 0 to 1 are clamped, and NaN, which a plain comparison would let through,
    // reads as 0.
    for (Case k : {Case{0, 0, 0}, Case{0.5f, 0.5f, -200}, Case{1, 1, -400}, Case{2, 1, -400}, Case{-1, 0, 0}, Case{std::nanf(""), 0, 0}}) {
        sr->setHorizontalNormalizedPosition(k.set);
        EXPECT_NEAR(sr->horizontalNormalizedPosition(), k.pos, 1e-5) << k.set;
        EXPECT_NEAR(crt->anchoredPosition().x, k.contentX, 1e-3) << k.set;
    }
    crt->sizeDelta = {80, 50};  // smaller than the view: position 0
    // Here 80 - 100 leaves no travel to divide by, so the position is fixed at 0.
    EXPECT_FLOAT_EQ(sr->horizontalNormalizedPosition(), 0);
}

}  // namespace
