/*
 * Checks where interface rectangles end up on the screen, which of them a pointer hits and in what
 * order they are drawn. The fixture builds small trees of canvases and images under an engine; the
 * tests read the resulting screen rectangles, cast rays through an event system or walk the scene
 * for its drawing order. Two more tests load a tree from JSON, with unknown and out-of-range
 * values in it, and feed non-finite numbers to the layout. Screen size is global and decides every
 * canvas rectangle, so the fixture sets it before and after each test. Coordinates start at the
 * bottom-left corner of the screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/canvas_walk.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// Holds the engine and the log, and supplies the two builders from which most trees below are
// made.
class UiLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { Screen::setSize(800, 600); }
    void TearDown() override { Screen::setSize(800, 600); }
    Engine engine{true};
    testsupport::LogCapture log;

    // A root canvas that can be hit. The caller keeps the returned pointer for as long as it uses
    // the tree.
    std::shared_ptr<GameObject> MakeCanvas(const std::string& name = "Canvas") {
        auto go = GameObject::Create(name);
        go->AddComponent<RectTransform>();
        go->AddComponent<Canvas>();
        go->AddComponent<GraphicRaycaster>();
        return go;
    }
    // Adds a rectangle under the parent, later children in front of earlier ones, with an Image
    // unless told otherwise; it is the Image that gets drawn and hit. The plain pointer returned
    // owns nothing and is good while the parent's tree lives.
    GameObject* Child(GameObject& parent, const std::string& name, Vector2 amin, Vector2 amax, Vector2 pivot, Vector2 size,
                      Vector2 pos, bool image = true) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&parent.transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = amin;
        rt->anchorMax = amax;
        rt->pivot = pivot;
        rt->sizeDelta = size;
        rt->setAnchoredPosition(pos);
        if (image) go->AddComponent<Image>();
        return go.get();
    }
};

// Compares the four numbers one by one, so a failure tells which of them is off, and allows for
// rounding in the chain of float sums.
void ExpectRect(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

// Anchors are fractions of the parent, sizeDelta is added to the span between them, and the pivot
// says which point of the rectangle sits at the anchored position.
TEST_F(UiLayoutTest, AnchorsPivotsAndParentSizesPlaceTheRectangle) {
    struct Case {
        const char* name;
        Vector2 parentSize;  // a fixed-size parent centred on an 800x600 screen
        Vector2 amin, amax, pivot, size, pos;
        Rect screen;  // expected screen rectangle
    };
    // Parent 400x200 centred: spans x 200..600, y 200..400.
    const Case cases[] = {
        {"centre anchors, centre pivot", {400, 200}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {350, 275, 100, 50}},
        {"centre anchors, offset", {400, 200}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, -20}, {360, 255, 100, 50}},
        {"bottom-left anchor and pivot", {400, 200}, {0, 0}, {0, 0}, {0, 0}, {100, 50}, {5, 5}, {205, 205, 100, 50}},
        {"top-right anchor and pivot", {400, 200}, {1, 1}, {1, 1}, {1, 1}, {100, 50}, {0, 0}, {500, 350, 100, 50}},
        {"top-right anchor, centre pivot", {400, 200}, {1, 1}, {1, 1}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {550, 375, 100, 50}},
        {"stretch both, no delta", {400, 200}, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {200, 200, 400, 200}},
        {"stretch both, inset 20", {400, 200}, {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -40}, {0, 0}, {220, 220, 360, 160}},
        {"stretch x, fixed height at top", {400, 200}, {0, 1}, {1, 1}, {0.5f, 1}, {0, 30}, {0, 0}, {200, 370, 400, 30}},
        {"stretch x on a small parent", {100, 100}, {0, 0.5f}, {1, 0.5f}, {0, 0.5f}, {-10, 10}, {0, 0}, {350, 295, 90, 10}},
        {"negative size clamps to zero", {400, 200}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-100, 50}, {0, 0}, {400, 275, 0, 50}},
        {"crossed anchors clamp to zero", {400, 200}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {400, 200, 0, 200}},
        {"zero-size parent", {0, 0}, {0, 0}, {1, 1}, {0.5f, 0.5f}, {10, 10}, {0, 0}, {395, 295, 10, 10}},
    };
    for (const Case& c : cases) {
        auto canvas = MakeCanvas();
        GameObject* parent = Child(*canvas, "Parent", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, c.parentSize, {0, 0});
        GameObject* child = Child(*parent, "Child", c.amin, c.amax, c.pivot, c.size, c.pos);
        auto* rt = child->GetComponent<RectTransform>();
        // Compares the final rectangle on the screen, so an error in the parent's placement would
        // show here too.
        ExpectRect(rt->screenRect(), c.screen, c.name);
        // screen <-> local round trip through the pivot
        Vector2 local;
        // The rectangle's bottom-left corner, measured from the pivot, must be the corner that
        // rect() gives, since local coordinates have their origin at the pivot.
        ASSERT_TRUE(rt->ScreenPointToLocal({c.screen.x, c.screen.y}, local)) << c.name;
        Vector2 back = rt->LocalToScreen(local);
        EXPECT_NEAR(back.x, c.screen.x, 1e-3) << c.name;
        EXPECT_NEAR(local.x, rt->rect().x, 1e-3) << c.name;
        EXPECT_NEAR(local.y, rt->rect().y, 1e-3) << c.name;
        // Removes this row's tree at once, so the next row starts with a scene of its own.
        DestroyImmediate(canvas.get());
    }
}

// The scaler turns the screen size into one factor. Sizes on the canvas are multiplied by it,
// while the canvas as a whole still covers the screen.
TEST_F(UiLayoutTest, ScalerAndScreenSizeDecideTheCanvasRectangle) {
    struct Case {
        const char* name;
        int sw, sh;
        CanvasScaler::ScaleMode mode;
        Vector2 reference;
        float match;
        float scale;
    };
    // With match 0 the factor is the ratio of widths, 2560 / 1280 = 2; with match 1 that of
    // heights, 720 / 720 = 1. Halfway between ratios of 4 and 1 the expected value is 2, their
    // geometric mean, and not the 2.5 of a plain average. A zero reference has no ratio to give
    // and falls back to 1.
    const Case cases[] = {
        {"constant pixel size", 1280, 720, CanvasScaler::ScaleMode::ConstantPixelSize, {1280, 720}, 0, 1},
        {"reference matches the screen", 1280, 720, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, 0, 1},
        {"twice the width, match width", 2560, 720, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, 0, 2},
        {"twice the width, match height", 2560, 720, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, 1, 1},
        {"4x width, half way", 5120, 720, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, 0.5f, 2},
        {"half size", 640, 360, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, 0.5f, 0.5f},
        {"zero reference falls back", 640, 360, CanvasScaler::ScaleMode::ScaleWithScreenSize, {0, 0}, 0, 1},
        {"NaN match reads as width", 2560, 1440, CanvasScaler::ScaleMode::ScaleWithScreenSize, {1280, 720}, std::nanf(""), 2},
    };
    for (const Case& c : cases) {
        // Set before the canvas is made; the fixture puts 800x600 back afterwards.
        Screen::setSize(c.sw, c.sh);
        auto canvas = MakeCanvas();
        auto* scaler = canvas->AddComponent<CanvasScaler>();
        scaler->uiScaleMode = c.mode;
        scaler->referenceResolution = c.reference;
        scaler->matchWidthOrHeight = c.match;
        EXPECT_NEAR(canvas->GetComponent<Canvas>()->EffectiveScaleFactor(), c.scale, 1e-4) << c.name;
        // A full-stretch child covers the screen whatever the scale.
        GameObject* full = Child(*canvas, "Full", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        // For 2560x720 at a factor of 2 the canvas is 1280x360 in its own units, and scaling
        // brings it back to the full screen.
        ExpectRect(full->GetComponent<RectTransform>()->screenRect(), {0, 0, float(c.sw), float(c.sh)}, c.name);
        // A fixed 100x100 element scales with the canvas.
        GameObject* box = Child(*canvas, "Box", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0});
        EXPECT_NEAR(box->GetComponent<RectTransform>()->screenRect().width, 100 * c.scale, 1e-3) << c.name;
        DestroyImmediate(canvas.get());
    }
}

// The panel covers x 200..600, y 150..450 and the button in it x 350..450, y 160..200. The points
// in the table are picked from these rectangles.
TEST_F(UiLayoutTest, RaycastFindsTheTopmostTargetThroughMasksGroupsAndNestedCanvases) {
    auto canvas = MakeCanvas();
    // Back: a full-screen background. Front: a panel with a button; a mask with a child that sticks out.
    GameObject* background = Child(*canvas, "Background", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    GameObject* panel = Child(*canvas, "Panel", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 300}, {0, 0});
    GameObject* button = Child(*panel, "Button", {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {100, 40}, {0, 10});
    GameObject* label = Child(*button, "Label", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // It covers the button entirely, so if it were a target it would be the top hit at each point
    // of the button.
    label->GetComponent<Image>()->raycastTarget = false;
    GameObject* viewport = Child(*canvas, "Viewport", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {0, 0});
    // Cuts its children to the viewport's 100x100. The content is 300 wide and sticks out by 200.
    viewport->AddComponent<RectMask2D>();
    GameObject* content = Child(*viewport, "Content", {0, 0}, {0, 0}, {0, 0}, {300, 50}, {0, 0});
    // A list drawn on a canvas of its own (as a drop-down's) leaves the mask it was opened in.
    GameObject* list = Child(*viewport, "List", {0, 0}, {0, 0}, {0, 0}, {300, 20}, {0, 60});
    auto* listCanvas = list->AddComponent<Canvas>();
    // With sorting of its own the list leaves the order of its parent canvas, and the clipping of
    // the viewport with it.
    listCanvas->overrideSorting = true;
    listCanvas->sortingOrder = 2;
    // A nested canvas drawn above everything (sorting order 5) with a small box at the top-left.
    GameObject* popup = Child(*canvas, "Popup", {0, 1}, {0, 1}, {0, 1}, {50, 50}, {0, 0});
    auto* popupCanvas = popup->AddComponent<Canvas>();
    popupCanvas->overrideSorting = true;
    popupCanvas->sortingOrder = 5;
    // A second root canvas with a lower order covering the top-left too: the popup stays on top.
    auto under = MakeCanvas("Under");
    under->GetComponent<Canvas>()->sortingOrder = -1;
    // Covers the whole screen behind everything else, so it adds one hit to every count in the
    // table.
    Child(*under, "UnderBox", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto es = GameObject::Create("EventSystem");
    auto* system = es->AddComponent<EventSystem>();

    struct Case { const char* name; Vector2 point; const char* top; size_t hitCount; };
    // The counts traced for two rows: at (400, 170) they are the button, the panel, the background
    // and the box of the lower canvas, four in all. At (250, 70) the list is hit beyond the mask's
    // edge at 100, with the background and the lower box behind it, which makes three.
    const Case cases[] = {
        {"button over panel over background", {400, 170}, "Button", 4},
        {"label does not take raycasts", {400, 175}, "Button", 4},
        {"panel", {400, 300}, "Panel", 3},
        {"background only", {700, 550}, "Background", 2},
        {"content inside the mask", {50, 25}, "Content", 4},
        {"content outside the mask is clipped", {250, 25}, "Background", 2},
        {"a canvas of its own inside the mask is not clipped by it", {250, 70}, "List", 3},
        {"nested canvas with higher order on top", {10, 590}, "Popup", 3},
    };
    for (const Case& c : cases) {
        std::vector<RaycastResult> hits;
        system->RaycastAll(c.point, hits);
        ASSERT_FALSE(hits.empty()) << c.name;
        EXPECT_EQ(hits.front().gameObject->name(), c.top) << c.name;
        EXPECT_EQ(hits.size(), c.hitCount) << c.name;
        // Depth must fall strictly over the whole list, across canvases too, so no two hits can
        // tie for the front.
        for (size_t i = 1; i < hits.size(); ++i) EXPECT_GT(hits[i - 1].depth, hits[i].depth) << c.name;
    }

    // A group that stops blocking raycasts lets the pointer through to what lies under the panel.
    auto* group = panel->AddComponent<CanvasGroup>();
    // The group acts on everything below it as well, so the button goes along with the panel and
    // the background becomes the top hit.
    group->blocksRaycasts = false;
    std::vector<RaycastResult> hits;
    system->RaycastAll({400, 170}, hits);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().gameObject->name(), "Background");
    // ... unless a group below ignores its parents.
    auto* inner = button->AddComponent<CanvasGroup>();
    // The button answers for itself again; the panel around it still lets the pointer through.
    inner->ignoreParentGroups = true;
    hits.clear();
    system->RaycastAll({400, 170}, hits);
    EXPECT_EQ(hits.front().gameObject->name(), "Button");
    // Inactive objects, disabled graphics and canvases without a raycaster are not hit.
    button->SetActive(false);
    background->GetComponent<Image>()->setEnabled(false);
    hits.clear();
    system->RaycastAll({400, 170}, hits);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().gameObject->name(), "UnderBox");
    // The lower box is still there and drawn; without the raycaster on its canvas it cannot be
    // hit.
    under->GetComponent<GraphicRaycaster>()->setEnabled(false);
    hits.clear();
    system->RaycastAll({400, 170}, hits);
    EXPECT_TRUE(hits.empty());
    (void)content;
}

// A canvas with its own sorting takes its whole subtree to another place in the order; within a
// canvas, parents come before their children and siblings follow the order they were added.
TEST_F(UiLayoutTest, DrawingOrderFollowsSortingOrderThenTheTree) {
    auto canvas = MakeCanvas();
    GameObject* a = Child(*canvas, "A", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    Child(*a, "A1", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    GameObject* b = Child(*canvas, "B", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* bc = b->AddComponent<Canvas>();
    bc->overrideSorting = true;
    bc->sortingOrder = -3;  // drawn before the rest of its root canvas
    Child(*b, "B1", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    Child(*canvas, "C", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    std::vector<UiElement> elements;
    // The elements come back in drawing order, the first one furthest behind.
    WalkScene(engine, elements);
    std::vector<std::string> names;
    for (auto& e : elements) names.push_back(e.graphic->gameObject().name());
    // B and its child B1 move to the front of the list at -3. The rest of the root canvas follows
    // depth first: A, A1, then C.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "B1", "A", "A1", "C"}));
}

// Loads a tree with good and bad values side by side. A bad value may cost its own field or
// component but not the rest of the tree.
TEST_F(UiLayoutTest, PrefabCarriesEveryComponentAndBadValuesStayHarmless) {
    // The bad entries are an unknown component, a size beyond the range of a float, a fill amount
    // of 7 and an unknown image type.
    nlohmann::json prefab = nlohmann::json::parse(R"({
      "name": "Root",
      "components": [{"type": "RectTransform"}, {"type": "Canvas", "sortingOrder": 2},
                     {"type": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [1280, 720], "matchWidthOrHeight": 0.5},
                     {"type": "GraphicRaycaster"}, {"type": "NoSuchComponent"}],
      "children": [
        {"name": "Group", "components": [
           {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -20], "anchoredPosition": [3, 4]},
           {"type": "CanvasGroup", "alpha": 0.5, "interactable": false, "blocksRaycasts": true},
           {"type": "RectMask2D"}],
         "children": [
           {"name": "Img", "components": [{"type": "RectTransform", "sizeDelta": [1e300, -5], "pivot": [0, 1]},
              {"type": "Image", "imageType": "Filled", "fillMethod": "Radial360", "fillAmount": 7, "sprite": "missing"}]},
           {"name": "Raw", "components": [{"type": "RectTransform"}, {"type": "RawImage", "uvRect": [0, 0, 0.5, 0.5], "texture": "t"}]},
           {"name": "Label", "components": [{"type": "RectTransform"}, {"type": "Text", "text": "<b>hi</b>", "alignment": "MiddleCenter",
              "horizontalOverflow": "Overflow", "resizeTextForBestFit": true, "resizeTextMinSize": 8, "font": "f", "fontStyle": "Bold"}]},
           {"name": "Masked", "components": [{"type": "RectTransform"}, {"type": "Mask", "showMaskGraphic": false}, {"type": "Image", "imageType": "Bogus"}]}
         ]}
      ]})");
    auto root = GameObject::FromJson(prefab);
    // The unknown type is logged with the object's name, and the object keeps its other
    // components.
    EXPECT_TRUE(log.Contains("\"NoSuchComponent\" on object \"Root\" is missing"));
    auto* scaler = root->GetComponent<CanvasScaler>();
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(scaler->uiScaleMode, CanvasScaler::ScaleMode::ScaleWithScreenSize);
    EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, 0.5f);
    Transform* group = root->transform().Find("Group");
    ASSERT_NE(group, nullptr);
    auto* grt = group->gameObject().GetComponent<RectTransform>();
    EXPECT_EQ(grt->anchorMax, (Vector2{1, 1}));
    EXPECT_EQ(grt->anchoredPosition(), (Vector2{3, 4}));
    EXPECT_FALSE(group->gameObject().GetComponent<CanvasGroup>()->interactable);
    auto* img = root->transform().Find("Group/Img")->gameObject().GetComponent<Image>();
    EXPECT_EQ(img->type, Image::Type::Filled);
    EXPECT_EQ(img->fillMethod, Image::FillMethod::Radial360);
    EXPECT_FLOAT_EQ(img->fillAmount, 1.0f);  // clamped
    // The name is kept although no such sprite was supplied, so it is not lost when the tree is
    // written out again.
    EXPECT_EQ(img->spriteName, "missing");
    auto* irt = img->gameObject().GetComponent<RectTransform>();
    // The pair is taken whole or not at all: 1e300 does not fit a float, so the -5 beside it is
    // dropped too and the default stays.
    EXPECT_EQ(irt->sizeDelta, (Vector2{100, 100}));  // an out-of-range pair is not taken
    EXPECT_TRUE(std::isfinite(irt->rect().width));

    auto* text = root->transform().Find("Group/Label")->gameObject().GetComponent<Text>();
    EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(text->horizontalOverflow, HorizontalWrapMode::Overflow);
    EXPECT_TRUE(text->resizeTextForBestFit);
    EXPECT_EQ(text->fontStyle, FontStyle::Bold);
    EXPECT_EQ(text->fontName, "f");
    auto* masked = root->transform().Find("Group/Masked");
    EXPECT_FALSE(masked->gameObject().GetComponent<Mask>()->showMaskGraphic);
    EXPECT_EQ(masked->gameObject().GetComponent<Image>()->type, Image::Type::Simple);  // unknown name left as is

    // Round trip: what a description gives back builds the same tree.
    auto again = GameObject::FromJson(root->ToJson());
    // Compares the two written forms. A value already dropped at the first load, such as the
    // oversized size, is missing from both and makes no difference here.
    EXPECT_EQ(again->ToJson(), root->ToJson());
    // Read from the second tree, so these values have been through reading, writing and reading
    // again.
    auto* raw = again->transform().Find("Group/Raw")->gameObject().GetComponent<RawImage>();
    EXPECT_EQ(raw->uvRect, (Rect{0, 0, 0.5f, 0.5f}));
    EXPECT_EQ(raw->textureName, "t");
}

// One NaN would spread through every sum it enters, down to the vertices and hit tests, so the
// layout has to stop it before the screen rectangle.
TEST_F(UiLayoutTest, NonFiniteLayoutValuesNeverReachTheScreen) {
    auto canvas = MakeCanvas();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Puts NaN or infinity into both anchors, the pivot, the size and the position; the scale on
    // the next line gets one as well.
    GameObject* e = Child(*canvas, "E", {nan, 0}, {inf, 1}, {nan, nan}, {nan, inf}, {nan, inf});
    e->transform().localScale = {nan, 1, 1};
    Rect r = e->GetComponent<RectTransform>()->screenRect();
    // Asks for finite numbers, not for particular ones: where such a rectangle ends up is left
    // open.
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height));
    auto es = GameObject::Create("EventSystem");
    std::vector<RaycastResult> hits;
    es->AddComponent<EventSystem>()->RaycastAll({400, 300}, hits);  // must not crash or hit garbage
    // Whether E is hit is left open too. Each hit reported must still name an object.
    for (auto& h : hits) EXPECT_NE(h.gameObject.get(), nullptr);
}

}  // namespace
