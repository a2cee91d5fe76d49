// The sorting components over stepped frames: SortLayer in interface and renderer mode (with and
// without IsSetAllChild, re-applied after a run-time change), UIEffect ranks above the nearest
// canvas, RendererCompare, UIDepthAdapter following a target, the drawing order that results, and
// the components as prefab descriptions give them.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/particles/trail_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "engine/ui/canvas_walk.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "visual/sorting/renderer_order.h"
#include "visual/sorting/sorting_adapters.h"

using namespace engine;
using namespace GameLogic;

namespace {

// Each test builds a small object tree, adds sorting components, steps the engine and reads the
// orders back from canvases and renderers. SortLayer writes an order to a canvas or renderer,
// UIEffect ranks the renderers below it above the nearest canvas, and UIDepthAdapter keeps its own
// canvas at an offset from a target. The latter two read a canvas order that SortLayer may just
// have written, so some tests check that one step carries a change through. Scene holds the engine
// and a root canvas that ends the upward search.
std::shared_ptr<GameObject> Child(GameObject& parent, const char* name) {
    auto go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    go->AddComponent<RectTransform>();
    return go;
}

// Counts live components of one kind, GraphicRaycaster when raycaster is true and Canvas
// otherwise. Destroyed entries can still be in the list and must not count, as GetComponent alone
// would not reveal a duplicate.
int CountOf(const GameObject& go, bool raycaster) {
    int n = 0;
    for (auto& c : go.components())
        if (!c->isDestroyed() && (raycaster ? dynamic_cast<GraphicRaycaster*>(c.get()) != nullptr : dynamic_cast<Canvas*>(c.get()) != nullptr)) ++n;
    return n;
}

// Members are built in the order they are declared, so the engine exists before root is created,
// and both exist before the constructor body registers the component types. Every Scene registers
// them again, so registration has to bear repetition.
struct Scene {
    Scene() { RegisterSortingComponents(); }
    Engine engine{true};
    std::shared_ptr<GameObject> root = [] {
        auto go = GameObject::Create("Root");
        go->AddComponent<RectTransform>();
        go->AddComponent<Canvas>();
        return go;
    }();
    void Frame() { engine.Step(1.0 / 60); }
};

}  // namespace

TEST(SortLayer, InterfaceModeAddsACanvasOnceAndReappliesARuntimeChangeNextFrame) {
    Scene s;
    auto win = Child(*s.root, "Window");
    auto* sl = win->AddComponent<SortLayer>();
    sl->LayerOrder = 30;
    EXPECT_EQ(win->GetComponent<Canvas>(), nullptr);  // nothing before its start
    s.Frame();
    auto* canvas = win->GetComponent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->overrideSorting);
    EXPECT_EQ(canvas->sortingOrder, 30);
    EXPECT_TRUE(sl->isAddCanvas);
    EXPECT_EQ(CountOf(*win, true), 1);
    EXPECT_EQ(sl->_lastOrder, 30);

    // A change at run time: applied by the next frame's update, through the same canvas.
    struct Step {
        // The order the script side would set, and what the canvas must show one frame later. The
        // second 45 repeats a value to prove that an unchanged order adds nothing; the last is the
        // largest int, which must arrive unaltered.
        int set;
        int canvasOrder;
    } steps[] = {{45, 45}, {45, 45}, {-3, -3}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
    for (const auto& st : steps) {
        sl->LayerOrder = st.set;
        s.Frame();
        EXPECT_EQ(CountOf(*win, false), 1) << st.set;
        EXPECT_EQ(CountOf(*win, true), 1) << st.set;
        // The pointer is compared too: a canvas removed and added again would pass the count but
        // break references held elsewhere.
        EXPECT_EQ(win->GetComponent<Canvas>(), canvas);
        EXPECT_EQ(canvas->sortingOrder, st.canvasOrder);
        EXPECT_EQ(sl->_lastOrder, st.set);
    }
}

TEST(SortLayer, ExistingCanvasesOwnOrAllChildren) {
    struct Case {
        // With allChild false only the object's own canvas takes 12, and the others keep 1 and 2.
        // With true the order goes down through both levels.
        bool allChild;
        int own, child, grandchild;
    } cases[] = {{false, 12, 1, 2}, {true, 12, 12, 12}};
    for (const auto& c : cases) {
        Scene s;
        auto win = Child(*s.root, "Window");
        auto* own = win->AddComponent<Canvas>();
        auto sub = Child(*win, "Sub");
        auto* subCanvas = sub->AddComponent<Canvas>();
        subCanvas->sortingOrder = 1;
        auto deep = Child(*sub, "Deep");
        deep->SetActive(false);  // inactive children count too
        auto* deepCanvas = deep->AddComponent<Canvas>();
        deepCanvas->sortingOrder = 2;
        auto* sl = win->AddComponent<SortLayer>();
        sl->LayerOrder = 12;
        sl->IsSetAllChild = c.allChild;
        s.Frame();
        // The flag stays false because the canvas was there first. It is what later decides
        // whether SortLayer may remove the canvas.
        EXPECT_FALSE(sl->isAddCanvas);
        EXPECT_FALSE(own->overrideSorting);  // an existing canvas gets its order only
        EXPECT_EQ(CountOf(*win, true), 0);
        EXPECT_EQ(own->sortingOrder, c.own) << c.allChild;
        EXPECT_EQ(subCanvas->sortingOrder, c.child) << c.allChild;
        EXPECT_EQ(deepCanvas->sortingOrder, c.grandchild) << c.allChild;
    }
}

TEST(SortLayer, RendererModeOwnOrAllChildrenAndSceneAndEffectRenderers) {
    struct Case {
        // particlesSorted tells an effect that was never given an order from one whose order
        // happens to be 0; both read as 0 through sortingOrder.
        bool allChild;
        int mesh, particles, trail;
        bool particlesSorted;
    } cases[] = {{false, 8, 0, 0, false}, {true, 8, 8, 8, true}};
    for (const auto& c : cases) {
        Scene s;
        auto fx = GameObject::Create("Fx");
        auto* mesh = fx->AddComponent<MeshRenderer>();
        auto sparks = GameObject::Create("Sparks");
        sparks->transform().SetParent(&fx->transform(), false);
        sparks->AddComponent<ParticleSystem>();
        auto* particles = sparks->AddComponent<ParticleSystemRenderer>();
        auto tail = GameObject::Create("Tail");
        tail->transform().SetParent(&sparks->transform(), false);
        // The trail sits two levels down on an inactive object, so the search must go deep and
        // include inactive children.
        tail->SetActive(false);
        auto* trail = tail->AddComponent<TrailRenderer>();
        auto* sl = fx->AddComponent<SortLayer>();
        // Set before the first frame, so the component starts in renderer mode and no canvas is
        // ever added.
        sl->IsUI = false;
        sl->IsSetAllChild = c.allChild;
        sl->LayerOrder = 8;
        s.Frame();
        EXPECT_EQ(fx->GetComponent<Canvas>(), nullptr);
        EXPECT_EQ(mesh->sortingOrder, c.mesh);
        EXPECT_EQ(particles->sortingOrder(), c.particles);
        EXPECT_EQ(particles->hasSortingOrder(), c.particlesSorted);
        EXPECT_EQ(trail->sortingOrder(), c.trail);
    }
}

TEST(SortLayer, SwitchingToRendererModeRemovesOnlyWhatItAdded) {
    struct Case {
        // SortLayer adds a raycaster only if there is none. One that was there before must survive
        // the switch, which is why one is left in the second case.
        bool ownRaycaster;  // a raycaster was there before the component
        int raycastersAfter;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        Scene s;
        auto win = Child(*s.root, "Window");
        if (c.ownRaycaster) win->AddComponent<GraphicRaycaster>();
        auto* mesh = win->AddComponent<MeshRenderer>();
        auto* sl = win->AddComponent<SortLayer>();
        sl->LayerOrder = 5;
        s.Frame();
        ASSERT_TRUE(sl->isAddCanvas);
        EXPECT_EQ(CountOf(*win, true), 1);
        // In interface mode the renderer on the same object is left alone.
        EXPECT_EQ(mesh->sortingOrder, 0);
        // SortLayer acts when LayerOrder differs from _lastOrder. Changing IsUI therefore waits
        // until the order moves from 5 to 6, and the canvas is still there after this frame.
        sl->IsUI = false;
        s.Frame();  // the mode alone is not a change of order
        EXPECT_NE(win->GetComponent<Canvas>(), nullptr);
        sl->LayerOrder = 6;
        s.Frame();
        EXPECT_EQ(win->GetComponent<Canvas>(), nullptr);
        EXPECT_FALSE(sl->isAddCanvas);
        EXPECT_EQ(CountOf(*win, true), c.raycastersAfter);
        EXPECT_EQ(mesh->sortingOrder, 6);
        // Back to interface mode: a fresh canvas.
        sl->IsUI = true;
        // The order must change again here, or the return to interface mode would not be noticed.
        sl->LayerOrder = 7;
        s.Frame();
        ASSERT_NE(win->GetComponent<Canvas>(), nullptr);
        EXPECT_EQ(win->GetComponent<Canvas>()->sortingOrder, 7);
        // One raycaster in both cases: added anew when the switch took it away, or still the
        // object's own.
        EXPECT_EQ(CountOf(*win, true), 1);
    }
}

TEST(SortLayer, ACopyOfALiveObjectOwnsTheCanvasItCarries) {
    Scene s;
    auto win = Child(*s.root, "Window");
    win->AddComponent<MeshRenderer>();
    win->AddComponent<SortLayer>()->LayerOrder = 5;
    s.Frame();
    // Copied after the frame, so the canvas, the raycaster and the isAddCanvas flag come along.
    // Without the flag the copy would take its canvas for a foreign one and never remove it.
    auto copy = Instantiate(*win, &s.root->transform());
    auto* sl = copy->GetComponent<SortLayer>();
    ASSERT_NE(copy->GetComponent<Canvas>(), nullptr);
    EXPECT_TRUE(sl->isAddCanvas);
    s.Frame();
    EXPECT_EQ(CountOf(*copy, false), 1);  // not a second one
    sl->IsUI = false;
    sl->LayerOrder = 9;
    s.Frame();
    // The copied flag lets the copy clean up what the original's component once added.
    EXPECT_EQ(CountOf(*copy, false), 0);
    EXPECT_EQ(CountOf(*copy, true), 0);
    EXPECT_EQ(copy->GetComponent<MeshRenderer>()->sortingOrder, 9);
}

TEST(UIEffect, RanksAboveTheNearestCanvas) {
    const int kMax = std::numeric_limits<int>::max();
    // Result = canvas order + offset + rank, held within int. Rank starts at 0 and rises by one at
    // each order greater than the one before it in ascending order, so equal orders share a rank.
    // For {-4, 0, 3, 3, 7} on canvas 0 with offset 10 the ranks are 1, 2, 3, 3, 4 and the results
    // 11, 12, 13, 13, 14.
    struct Case {
        std::vector<int> orders;
        int canvasOrder, offset;
        std::vector<int> want;
    } cases[] = {
        {{5, 5, 9}, 100, 0, {101, 101, 102}},
        {{9, 5, 5}, 100, 0, {102, 101, 101}},  // sorted once, then written back in place
        {{-4, 0, 3, 3, 7}, 0, 10, {11, 12, 13, 13, 14}},
        {{1}, -50, 0, {-49}},
        {{0, 1}, kMax - 1, 0, {kMax, kMax}},  // clamped, not wrapped
        {{std::numeric_limits<int>::min(), 2}, 0, 0, {0, 1}},  // the smallest order is not above the start value: rank 0
    };
    for (const auto& c : cases) {
        Scene s;
        s.root->GetComponent<Canvas>()->sortingOrder = c.canvasOrder;
        auto fx = Child(*s.root, "Fx");
        // Kept in creation order, which is also the order of want, so the check shows that each
        // renderer gets its own rank whatever the sorting did to the effect's list.
        std::vector<MeshRenderer*> renderers;
        for (size_t i = 0; i < c.orders.size(); ++i) {
            auto part = Child(*fx, "Part");
            auto* r = part->AddComponent<MeshRenderer>();
            r->sortingOrder = c.orders[i];
            renderers.push_back(r);
        }
        // Added after the parts, because the effect gathers its renderers when it is added.
        auto* effect = fx->AddComponent<UIEffect>();
        effect->SetOffset(c.offset);
        s.Frame();
        EXPECT_EQ(effect->canvas(), s.root->GetComponent<Canvas>());
        for (size_t i = 0; i < renderers.size(); ++i) EXPECT_EQ(renderers[i]->sortingOrder, c.want[i]) << c.canvasOrder << " #" << i;
    }
}

TEST(UIEffect, FollowsTheCanvasAndOffsetFrameByFrameAndSkipsDestroyedRenderers) {
    Scene s;
    auto win = Child(*s.root, "Window");
    auto* canvas = win->AddComponent<Canvas>();
    // The effect must take this canvas and not the root's, which lies further up.
    canvas->overrideSorting = true;
    canvas->sortingOrder = 100;
    auto fx = Child(*win, "Fx");
    fx->AddComponent<ParticleSystem>();
    auto* sparks = fx->AddComponent<ParticleSystemRenderer>();
    auto glowGo = Child(*fx, "Glow");
    auto* glow = glowGo->AddComponent<MeshRenderer>();
    glow->sortingOrder = 3;
    auto* effect = fx->AddComponent<UIEffect>();
    // Filled already, before a frame has run.
    ASSERT_EQ(effect->list().size(), 2u);
    EXPECT_EQ(effect->list()[0], sparks);  // the never-sorted effect counts as 0
    s.Frame();
    EXPECT_EQ(effect->canvas(), canvas);
    EXPECT_EQ(sparks->sortingOrder(), 101);
    EXPECT_EQ(glow->sortingOrder, 102);
    struct Step {
        // Sparks has rank 1 and glow rank 2, so the last step gives -10 + 5 + 1 = -4 and -10 + 5 +
        // 2 = -3. Writing the results back must not make the ranks grow from frame to frame.
        int canvasOrder, offset;
        int sparks, glow;
    } steps[] = {{200, 0, 201, 202}, {200, 5, 206, 207}, {-10, 5, -4, -3}};
    for (const auto& st : steps) {
        canvas->sortingOrder = st.canvasOrder;
        effect->SetOffset(st.offset);
        s.Frame();
        EXPECT_EQ(sparks->sortingOrder(), st.sparks) << st.canvasOrder;
        EXPECT_EQ(glow->sortingOrder, st.glow) << st.canvasOrder;
    }
    // The effect still lists this renderer. The next frame has to drop the entry before it touches
    // it.
    DestroyImmediate(glowGo.get());
    canvas->sortingOrder = 0;
    s.Frame();
    EXPECT_EQ(effect->list().size(), 1u);
    // Offset 5 remains from the last step: 0 + 5 + 1 = 6.
    EXPECT_EQ(sparks->sortingOrder(), 6);
}

TEST(UIEffect, WithoutACanvasNothingChanges) {
    Scene s;
    auto fx = GameObject::Create("Loose");
    auto* r = fx->AddComponent<MeshRenderer>();
    r->sortingOrder = 4;
    auto* effect = fx->AddComponent<UIEffect>();
    s.Frame();
    EXPECT_EQ(effect->canvas(), nullptr);
    // Apply reports false when there is no canvas to rank above, and leaves the orders as they
    // were.
    EXPECT_FALSE(effect->Apply());
    EXPECT_EQ(r->sortingOrder, 4);
    // Moved under a canvas later: found on the next frame.
    fx->transform().SetParent(&s.root->transform(), false);
    s.root->GetComponent<Canvas>()->sortingOrder = 40;
    s.Frame();
    EXPECT_EQ(r->sortingOrder, 41);
}

TEST(RendererCompare, AscendingBySortingOrder) {
    // Comparing needs only the orders, so the object is made detached and no engine is created.
    auto go = GameObject::CreateDetached("R");
    auto* a = go->AddComponent<MeshRenderer>();
    auto* b = go->AddComponent<MeshRenderer>();
    auto* p = go->AddComponent<ParticleSystemRenderer>();
    struct Case {
        // p = 0 stands for an effect with its order cleared, which must compare like order 0: in
        // the first case a = 1 is greater than it, so ap is 1.
        int a, b, p;
        int ab, ap;
    } cases[] = {{1, 2, 0, -1, 1}, {2, 1, 2, 1, 0}, {-5, -5, -6, 0, 1}, {0, 0, 0, 0, 0}};
    const RendererCompare& cmp = RendererCompare::Instance();
    EXPECT_EQ(&cmp, &RendererCompare::Instance());
    for (const auto& c : cases) {
        a->sortingOrder = c.a;
        b->sortingOrder = c.b;
        if (c.p != 0) p->setSortingOrder(c.p);
        else p->clearSortingOrder();
        EXPECT_EQ(cmp.Compare(a, b), c.ab);
        // Swapping the arguments must flip the sign, otherwise sorting with this comparison would
        // have no defined result.
        EXPECT_EQ(cmp.Compare(b, a), -c.ab);
        EXPECT_EQ(cmp.Compare(a, p), c.ap);
        // The call operator is a strict less-than, as std::sort requires: equal orders give false
        // both ways.
        EXPECT_EQ(cmp(a, b), c.ab < 0);
    }
}

TEST(UIDepthAdapter, AddsItsCanvasAndFollowsTheCanvasAboveItsParent) {
    Scene s;
    auto win = Child(*s.root, "Window");
    auto* target = win->AddComponent<Canvas>();
    target->overrideSorting = true;
    target->sortingOrder = 10;
    auto holder = Child(*win, "Holder");  // no canvas of its own: the search goes on up
    auto tip = Child(*holder, "Tip");
    tip->AddComponent<GraphicRaycaster>();
    auto* depth = tip->AddComponent<UIDepthAdapter>();
    // The adapter adds its canvas at once when it is added, while SortLayer waits for its first
    // frame.
    ASSERT_NE(depth->canvas(), nullptr);
    EXPECT_EQ(depth->canvas(), tip->GetComponent<Canvas>());
    EXPECT_EQ(CountOf(*tip, true), 1);  // the one there is kept, not doubled
    depth->offset = 2;
    s.Frame();
    EXPECT_EQ(depth->targetCanvas.get(), target);
    EXPECT_TRUE(depth->canvas()->overrideSorting);
    EXPECT_EQ(depth->canvas()->sortingOrder, 12);
    struct Step {
        // The sum may go below zero, 20 - 30 = -10, but at the top it stops: the largest int plus
        // 1 stays the largest int instead of wrapping to a negative order.
        int targetOrder, offset, want;
    } steps[] = {{20, 2, 22}, {20, -30, -10}, {std::numeric_limits<int>::max(), 1, std::numeric_limits<int>::max()}};
    for (const auto& st : steps) {
        target->sortingOrder = st.targetOrder;
        depth->offset = st.offset;
        s.Frame();
        EXPECT_EQ(depth->canvas()->sortingOrder, st.want) << st.targetOrder;
    }
    // The target gone: the canvas keeps its last order.
    DestroyImmediate(target);
    s.Frame();
    // The root canvas still lies above, yet the adapter does not move on to it; that would have
    // given an order near 0.
    EXPECT_EQ(depth->canvas()->sortingOrder, std::numeric_limits<int>::max());
}

TEST(UIDepthAdapter, AGivenTargetIsKeptAndARootHasNone) {
    Scene s;
    auto other = GameObject::Create("Other");
    other->AddComponent<RectTransform>();
    auto* otherCanvas = other->AddComponent<Canvas>();
    otherCanvas->sortingOrder = 70;
    auto tip = Child(*s.root, "Tip");
    auto* depth = tip->AddComponent<UIDepthAdapter>();
    // Given before the first frame, so the search upward is not used. The root canvas would have
    // been its result.
    depth->targetCanvas = Ref<Canvas>::FromRaw(otherCanvas);
    auto lone = GameObject::Create("Lone");
    auto* loneDepth = lone->AddComponent<UIDepthAdapter>();
    s.Frame();
    EXPECT_EQ(depth->canvas()->sortingOrder, 70);
    EXPECT_EQ(loneDepth->targetCanvas.get(), nullptr);
    // Without a target the adapter's canvas exists but does not override sorting, so it stays in
    // ordinary tree order.
    EXPECT_FALSE(loneDepth->canvas()->overrideSorting);
}

// The drawing order as the canvas walk gives it to the renderer: an effect sorted by UIEffect draws
// over a later sibling panel of its canvas; unsorted, the panel covers it.
TEST(SortedEffects, DrawOrderAboveTheCanvasPanels) {
    // The same tree is built twice, and only the UIEffect differs, so the change in order can be
    // put down to it.
    for (bool withEffect : {false, true}) {
        Scene s;
        auto win = Child(*s.root, "Window");
        win->AddComponent<Image>();
        auto* sl = win->AddComponent<SortLayer>();
        sl->LayerOrder = 20;
        auto fx = Child(*win, "Fx");
        fx->AddComponent<ParticleSystem>();
        auto* sparks = fx->AddComponent<ParticleSystemRenderer>();
        if (withEffect) fx->AddComponent<UIEffect>();
        // Added after Fx, so in tree order it comes later and is drawn over the sparks.
        auto cover = Child(*win, "Cover");
        cover->AddComponent<Image>();
        auto top = Child(*s.root, "Top");  // a panel of a canvas above the window
        top->AddComponent<Canvas>()->overrideSorting = true;
        top->GetComponent<Canvas>()->sortingOrder = 50;
        top->AddComponent<Image>();
        s.Frame();
        // The walk lists elements in drawing order. Each is noted as name@order so that one
        // comparison checks both the sequence and the order it came from.
        std::vector<UiElement> walk;
        WalkScene(s.engine, walk);
        std::vector<std::string> names;
        for (const auto& e : walk) names.push_back(e.graphic->gameObject().name() + "@" + std::to_string(e.sortingOrder));
        // Window and Cover share the window's 20. With the effect Fx gets 20 + 1 = 21 and moves
        // behind Cover in the list, still before Top at 50.
        const std::vector<std::string> want = withEffect ? std::vector<std::string>{"Window@20", "Cover@20", "Fx@21", "Top@50"}
                                                         : std::vector<std::string>{"Window@20", "Fx@20", "Cover@20", "Top@50"};
        EXPECT_EQ(names, want) << withEffect;
        EXPECT_EQ(sparks->hasSortingOrder(), withEffect);
    }
}

TEST(SortingPrefabs, ComponentsFromDescriptionsAndClones) {
    Scene s;
    // bgList holds a path that resolves, an empty one and one with no such child, to show what
    // each turns into.
    auto prefab = GameObject::FromJson(nlohmann::json::parse(R"({"name": "Win", "components": [
        {"type": "RectTransform"}, {"type": "SortLayer", "LayerOrder": 14, "IsUI": true, "IsSetAllChild": true},
        {"type": "UIBgAdaptive", "bgList": ["Bg", "", "Missing"]}],
      "children": [
        {"name": "Bg", "components": [{"type": "RectTransform"}]},
        {"name": "Fx", "components": [{"type": "RectTransform"}, {"type": "ParticleSystem", "playOnAwake": false},
                                      {"type": "ParticleSystemRenderer", "sortingOrder": 3}, {"type": "UIEffect", "offset": 4}]},
        {"name": "Tip", "components": [{"type": "RectTransform"}, {"type": "UIDepthAdapter", "offset": -1}]}]})"));
    ASSERT_TRUE(prefab);
    auto* sl = prefab->GetComponent<SortLayer>();
    ASSERT_NE(sl, nullptr);
    EXPECT_EQ(sl->LayerOrder, 14);
    EXPECT_TRUE(sl->IsSetAllChild);
    auto* bg = prefab->GetComponent<UIBgAdaptive>();
    ASSERT_NE(bg, nullptr);
    // Paths without an object keep their place as empty references, so the positions in the list
    // do not shift.
    ASSERT_EQ(bg->bgList.size(), 3u);
    EXPECT_EQ(bg->bgList[0].get(), &prefab->transform().Find("Bg")->gameObject());
    EXPECT_EQ(bg->bgList[1].get(), nullptr);
    EXPECT_EQ(bg->bgList[2].get(), nullptr);
    auto* fxRenderer = prefab->transform().Find("Fx")->gameObject().GetComponent<ParticleSystemRenderer>();
    EXPECT_EQ(fxRenderer->sortingOrder(), 3);
    EXPECT_EQ(prefab->transform().Find("Fx")->gameObject().GetComponent<UIEffect>()->offset, 4);
    EXPECT_EQ(prefab->transform().Find("Tip")->gameObject().GetComponent<UIDepthAdapter>()->offset, -1);

    auto win = Instantiate(*prefab, &s.root->transform());
    auto* winBg = win->GetComponent<UIBgAdaptive>();
    ASSERT_EQ(winBg->bgList.size(), 3u);
    // A reference left pointing at the prefab's Bg would resize the prefab instead of the
    // instance.
    EXPECT_EQ(winBg->bgList[0].get(), &win->transform().Find("Bg")->gameObject());  // the clone's own child
    s.Frame();
    auto* canvas = win->GetComponent<Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->sortingOrder, 14);
    // The 3 from the description only serves for ranking. As the sole renderer it has rank 1, so
    // the result is 14 + 1 + 4 = 19.
    EXPECT_EQ(win->transform().Find("Fx")->gameObject().GetComponent<ParticleSystemRenderer>()->sortingOrder(), 14 + 1 + 4);
    // IsSetAllChild is on, yet Tip ends at 14 - 1 = 13: the adapter's value is the one that stands
    // after the frame.
    EXPECT_EQ(win->transform().Find("Tip")->gameObject().GetComponent<Canvas>()->sortingOrder, 13);
    // Written back, the description keeps the fields and the paths.
    auto json = win->ToJson();
    // The list keeps three entries, but a path that found nothing is written as an empty string,
    // so the text "Missing" does not survive the round trip.
    EXPECT_NE(json.dump().find("\"bgList\":[\"Bg\",\"\",\"\"]"), std::string::npos) << json.dump();
    EXPECT_NE(json.dump().find("\"LayerOrder\":14"), std::string::npos);
}
