// The frame composer through the recording back end: each frame's steps (cameras, targets,
// renderers, globals) and the passes the back end was given, compared as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture2d.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/frame_composer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "support/log_capture.h"

using namespace engine;
using namespace engine::render;

namespace {

using Lines = std::vector<std::string>;

// A square of side 2 * half about the origin, 2 by 2 units by default. Corners run from the lower
// left through lower right and upper right to upper left. v counts from the top, so the lower
// corners have v = 1. The two triangles share the diagonal from corner 0 to corner 2, which is why
// the tests count two triangles a quad.
std::shared_ptr<Mesh> QuadMesh(float half = 1) {
    auto m = std::make_shared<Mesh>();
    m->setName("quad");
    m->vertices = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    m->uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m->triangles = {0, 1, 2, 0, 2, 3};
    return m;
}

// A test puts cameras and quads into the scene, calls Render and then looks at the same frame in
// two ways: the trace lists the composer's steps as text, and TakePasses hands over the passes as
// the back end got them. The two need not run in the same order, since work on another target can
// reach the back end ahead of a frame clear that was traced earlier. UiRenderer and FrameComposer
// are built from backend, so the order of the members matters.
class FrameComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sorting layers, shader globals and pooled targets are reached through static calls and
        // not through the fixture, so what one test leaves there would show up in the next.
        SortingLayer::Reset();
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
        // The tests compare trace(), so tracing is switched on before the first frame.
        frames.setTracing(true);
        Screen::setSize(100, 100);
    }
    // Runs before the members are destroyed, so the globals and pooled targets are let go while
    // backend still exists.
    void TearDown() override {
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
        SortingLayer::Reset();
    }
    // Stands at z = -10 and looks towards +z, so quads at z = 0 are in view. With the clear flags
    // at Nothing, the trace has a "clear" line only where a test asks for one.
    Camera* AddCamera(const char* name, float depth, Vector3 at = {0, 0, -10}) {
        auto go = GameObject::Create(name);
        go->transform().localPosition = at;
        auto* c = go->AddComponent<Camera>();
        c->depth = depth;
        c->clearFlags = CameraClearFlags::Nothing;
        return c;
    }
    // The quads share one mesh. A null material is allowed and shows up in the trace as
    // "(default)".
    MeshRenderer* AddQuad(const char* name, Vector3 at = {0, 0, 0}, int layer = 0, std::shared_ptr<Material> mat = nullptr) {
        auto go = GameObject::Create(name);
        go->setLayer(layer);
        go->transform().localPosition = at;
        go->AddComponent<MeshFilter>()->sharedMesh = mesh;
        auto* r = go->AddComponent<MeshRenderer>();
        r->sharedMaterial = std::move(mat);
        return r;
    }
    // Returns a copy of the trace, so a test can keep it while later frames run.
    Lines Render(int w = 100, int h = 100) {
        frames.RenderFrame(engine, w, h);
        return frames.trace();
    }
    // rfind with position 0 tests for the prefix alone. Lines for interfaces, world canvases and
    // command buffer stages are left out, so the result is the order of the renderers and nothing
    // else.
    static Lines Draws(const Lines& trace) {
        Lines out;
        for (const auto& l : trace)
            if (l.rfind("draw ", 0) == 0) out.push_back(l);
        return out;
    }

    Engine engine{true};
    testsupport::LogCapture log;
    NullRenderer backend;
    UiRenderer ui{backend};
    FrameComposer frames{backend, ui};
    std::shared_ptr<Mesh> mesh = QuadMesh();
};

// Follows a command list from recording to its effect: the calls on cmd are stored, and they run
// when UICamera reaches the stage the list is attached to. The second frame then has to repeat the
// first from the pool.
TEST_F(FrameComposerTest, RoleTargetsAreDrawnAndPublishedAtTheCamerasStage) {
    Camera* cam = AddCamera("UICamera", 0);
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 0, 1};
    cam->cullingMask = 1u << 5;  // the roles live on layer 8: only the list draws them
    MeshRenderer* roles[2] = {AddQuad("Role0", {}, 8), AddQuad("Role1", {}, 8)};
    auto roleCam = AddCamera("RoleCamera", -1);
    // Disabled, so it gets no "camera" line of its own; it serves only to supply the matrices
    // below.
    roleCam->setEnabled(false);

    auto cmd = std::make_shared<CommandBuffer>("Roles");
    // Set once ahead of the loop and used for both roles. The aspect ratio is that of the 64 by 96
    // targets, not that of the square frame.
    cmd->SetViewProjectionMatrices(roleCam->worldToCameraMatrix(), roleCam->projectionMatrix(64.0f / 96.0f));
    for (int i = 0; i < 2; ++i) {
        // Two names are in play for a role: the one ending in _RT is the temporary target inside
        // the list, and the one without it is the global under which the result is published.
        const int rt = Material::PropertyToID("_RoleTex" + std::to_string(i) + "_RT");
        cmd->GetTemporaryRT(rt, 64, 96);
        cmd->SetRenderTarget(RenderTargetIdentifier::Temporary(rt));
        // The flags come out as a colour clear to transparent black, so what is left of the target
        // around the role has an alpha of 0.
        cmd->ClearRenderTarget(false, true, {0, 0, 0, 0});
        cmd->DrawRenderer(roles[i]);
        cmd->SetGlobalTexture(Material::PropertyToID("_RoleTex" + std::to_string(i)), RenderTargetIdentifier::Temporary(rt));
    }
    // Switches back to the camera's own target, so that what the camera draws after this stage
    // does not land in the last role's texture.
    cmd->SetRenderTarget(RenderTargetIdentifier::CameraTarget());
    cam->AddCommandBuffer(CameraStage::BeforeTransparent, cmd);

    const Lines expected = {
        "frame 100x100",
        "camera UICamera depth 0 -> frame",
        "clear frame 0.00,0.00,0.00,1.00",
        "stage BeforeTransparent: Roles",
        "matrices view projection",
        "temp _RoleTex0_RT 64x96",
        "target temp _RoleTex0_RT",
        "clear temp _RoleTex0_RT 0.00,0.00,0.00,0.00",
        "draw Role0 material (default)",
        "global _RoleTex0 = temp _RoleTex0_RT",
        "temp _RoleTex1_RT 64x96",
        "target temp _RoleTex1_RT",
        "clear temp _RoleTex1_RT 0.00,0.00,0.00,0.00",
        "draw Role1 material (default)",
        "global _RoleTex1 = temp _RoleTex1_RT",
        "target frame",
    };
    // Neither role appears as a draw of the camera itself, since its mask has bit 5 alone and the
    // roles are on layer 8.
    EXPECT_EQ(Render(), expected);

    // The targets are two pooled 64x96 render targets; the globals name them; each pass cleared
    // its target and drew the role's two triangles; the frame is cleared and drawn last.
    auto g0 = std::dynamic_pointer_cast<RenderTexture>(Shader::GetGlobalTexture("_RoleTex0"));
    auto g1 = std::dynamic_pointer_cast<RenderTexture>(Shader::GetGlobalTexture("_RoleTex1"));
    ASSERT_TRUE(g0 && g1);
    EXPECT_NE(g0, g1);
    EXPECT_EQ(g0->width(), 64);
    EXPECT_TRUE(g0->isTemporary());
    auto passes = backend.TakePasses();
    ASSERT_EQ(passes.size(), 4u);  // two roles, the camera's clear of the frame, the overlay pass
    EXPECT_EQ(passes[0].target, g0->BackendId(backend));
    EXPECT_TRUE(passes[0].clear);
    EXPECT_EQ(passes[0].triangles, 2);
    EXPECT_EQ(passes[1].target, g1->BackendId(backend));
    EXPECT_EQ(backend.targets().at(passes[0].target).width, 64);
    EXPECT_EQ(backend.targets().at(passes[0].target).height, 96);
    EXPECT_EQ(passes[2].target, kFrameTarget);
    EXPECT_TRUE(passes[2].clear);
    EXPECT_EQ(passes[3].target, kFrameTarget);
    // The overlay pass must keep the picture drawn so far, so it may not clear the frame again.
    EXPECT_FALSE(passes[3].clear);
    EXPECT_EQ(RenderTexture::TemporaryStats().free, 2);  // given back at the end of the camera

    // The next frame takes the same two targets again: no new back-end target.
    const auto targetsBefore = backend.targets().size();
    EXPECT_EQ(Render(), expected);
    EXPECT_EQ(backend.targets().size(), targetsBefore);
    // The same object comes back for the same name, so a material that reads the global sees the
    // same target from frame to frame.
    EXPECT_EQ(Shader::GetGlobalTexture("_RoleTex0"), g0);
    EXPECT_TRUE(log.texts(LogType::Error).empty());
}

TEST_F(FrameComposerTest, RenderersDrawBySortingLayerThenOrderThenQueue) {
    // Add returns an optional id; dereferencing it takes for granted that the new name is
    // accepted.
    const int back = *SortingLayer::Add("Back");
    SortingLayer::Add("Front");
    AddCamera("Main", 0);
    auto transparent = std::make_shared<Material>();
    transparent->setName("T");
    // Shares layer and order with "b" below, so the queue is what separates the two.
    auto opaque = std::make_shared<Material>();
    opaque->setName("O");
    opaque->setRenderQueue(Material::kGeometryQueue);
    struct Case {
        const char* name;
        const char* layer;
        int order;
        std::shared_ptr<Material> material;
    } cases[] = {
        {"a", "Front", 0, transparent}, {"b", "Default", 5, transparent}, {"c", "Back", 0, transparent},
        {"d", "Default", 5, opaque},    {"e", "Default", -3, transparent}, {"f", "Front", -1, transparent},
    };
    // As pairs of layer value and order, the transparent ones are e (0, -3), b (0, 5), c (1, 0), f
    // (2, -1) and a (2, 0). They are created in another order, so creation order cannot give the
    // expected result.
    for (const auto& c : cases) {
        auto* r = AddQuad(c.name, {}, 0, c.material);
        r->setSortingLayerName(c.layer);
        r->sortingOrder = c.order;
    }
    // Opaque renderers draw in their own pass before the transparent ones; the layers order is
    // "Default", "Back", "Front" (added on top), and "Default" stays at the bottom.
    EXPECT_EQ(Draws(Render()), (Lines{"draw d material O", "draw e material T", "draw b material T", "draw c material T",
                                      "draw f material T", "draw a material T"}));
    // "Default" has the value 0, so the first layer added gets 1.
    EXPECT_EQ(SortingLayer::GetLayerValue(back), 1);
    EXPECT_EQ(SortingLayer::IDToName(back), "Back");
}

TEST_F(FrameComposerTest, CamerasDrawByDepthWithTheirCullingMaskAndTarget) {
    auto rt = RenderTexture::Create(32, 16);
    ASSERT_TRUE(rt);
    rt->setName("Minimap");
    // Created ahead of "Map" but with the greater depth, so drawing in creation order would fail
    // the comparison.
    Camera* top = AddCamera("Top", 5);
    Camera* map = AddCamera("Map", -2);
    map->targetTexture = rt;
    map->cullingMask = 1u << 3;
    map->clearFlags = CameraClearFlags::SolidColor;
    map->backgroundColor = {1, 0, 0, 1};
    // The exact complement of the other camera's mask: a quad is seen by one camera or the other,
    // not by both.
    top->cullingMask = ~(1u << 3);
    AddQuad("world", {}, 0);
    AddQuad("marker", {}, 3);
    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera Map depth -2 -> Minimap", "clear Minimap 1.00,0.00,0.00,1.00",
                               "draw marker material (default)", "camera Top depth 5 -> frame", "draw world material (default)"}));
    auto passes = backend.TakePasses();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].target, rt->BackendId(backend));
    EXPECT_TRUE(passes[0].clear);
    // The pass has the width of the render texture, not the 100 pixels of the frame.
    EXPECT_EQ(passes[0].width, 32);
    EXPECT_EQ(passes[0].triangles, 2);
    // The frame's first pass clears it (black: the top camera clears nothing of its own); the
    // overlay pass (no canvases here) follows.
    EXPECT_EQ(passes[1].target, kFrameTarget);
    EXPECT_TRUE(passes[1].clear);
    EXPECT_EQ(passes[1].triangles, 2);
    EXPECT_FALSE(passes[2].clear);

    // A disabled camera draws nothing; an empty viewport is skipped.
    map->setEnabled(false);
    // A viewport with a width of 0. The composer names the skip in the trace, while the disabled
    // camera leaves no line there at all.
    top->rect = {0.5f, 0.5f, 0, 0.5f};
    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera Top: empty viewport, skipped"}));
}

TEST_F(FrameComposerTest, ProjectionPlacesMeshesInTheViewport) {
    // An orthographic camera 5 units high at 100x100 pixels: one unit is 10 pixels; a 2x2 quad at
    // (1, 2) (corners at 0..2, 1..3 units) covers x 50..70 and y 60..80. In the right half the view
    // is half as wide in units, so the quad keeps its size about the half's centre.
    struct Case {
        bool orthographic;
        Rect viewport;
        Rect bounds;
    } cases[] = {
        {true, {0, 0, 1, 1}, {50, 60, 20, 20}},
        {true, {0.5f, 0, 0.5f, 1}, {75, 60, 20, 20}},
    };
    Camera* cam = AddCamera("Main", 0);
    AddQuad("q", {1, 2, 0});
    for (const auto& c : cases) {
        cam->orthographic = c.orthographic;
        cam->rect = c.viewport;
        // Throws away the passes of earlier frames, so that passes[0] below belongs to this case.
        backend.TakePasses();
        Render();
        auto passes = backend.TakePasses();
        ASSERT_FALSE(passes.empty());
        const Rect b = passes[0].bounds;
        EXPECT_NEAR(b.x, c.bounds.x, 0.01) << c.viewport.x;
        EXPECT_NEAR(b.y, c.bounds.y, 0.01);
        EXPECT_NEAR(b.width, c.bounds.width, 0.01);
        EXPECT_NEAR(b.height, c.bounds.height, 0.01);
    }
    // Perspective at 90 degrees, 10 units away: the half-height of the view there is 10 units,
    // so the quad is half as large (5 pixels a unit: x 50..60, y 55..65); behind the camera it is
    // not drawn.
    cam->orthographic = false;
    cam->fieldOfView = 90;
    cam->rect = {0, 0, 1, 1};
    backend.TakePasses();
    Render();
    auto passes = backend.TakePasses();
    ASSERT_FALSE(passes.empty());
    EXPECT_NEAR(passes[0].bounds.x, 50, 0.01);
    EXPECT_NEAR(passes[0].bounds.y, 55, 0.01);
    EXPECT_NEAR(passes[0].bounds.width, 10, 0.01);
    // The camera still looks towards +z, so from z = 10 the quad at z = 0 lies behind it.
    cam->transform().localPosition = {0, 0, 10};
    Render();
    passes = backend.TakePasses();
    // The frame may still have passes that clear or draw the overlay; what counts is that they
    // hold no triangles.
    for (const auto& p : passes) EXPECT_EQ(p.triangles, 0);
}

TEST_F(FrameComposerTest, ScreenSpaceCameraCanvasDrawsAtItsCamerasInterfaceStage) {
    Camera* cam = AddCamera("UICamera", 0);
    auto before = std::make_shared<CommandBuffer>("before");
    auto after = std::make_shared<CommandBuffer>("after");
    cam->AddCommandBuffer(CameraStage::BeforeInterface, before);
    cam->AddCommandBuffer(CameraStage::AfterInterface, after);
    // Adding the same list to the same stage again must not make it run twice; the trace below
    // shows a single "after".
    cam->AddCommandBuffer(CameraStage::AfterInterface, after);  // once only
    // Makes a canvas with one image in it, which is the one element counted in the trace. Neither
    // canvas is given a camera: the composer finds one for the camera mode by itself.
    auto make = [](const char* name, Canvas::RenderMode mode) {
        auto go = GameObject::Create(name);
        go->AddComponent<RectTransform>();
        go->AddComponent<Canvas>()->renderMode = mode;
        auto child = GameObject::Create(std::string(name) + "Image");
        child->transform().SetParent(&go->transform(), false);
        child->AddComponent<RectTransform>();
        child->AddComponent<Image>();
        return go;
    };
    make("Hud", Canvas::RenderMode::ScreenSpaceCamera);
    make("Top", Canvas::RenderMode::ScreenSpaceOverlay);
    // "Hud" is drawn between the two stages of the camera, while "Top" waits for the overlay step
    // after the camera is done.
    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera UICamera depth 0 -> frame", "stage BeforeInterface: before",
                               "interface 1 elements", "stage AfterInterface: after", "overlay 1 elements"}));

    // A camera whose mask lacks the canvas's layer does not take it: it draws as an overlay.
    cam->cullingMask = 0;
    // Both stages still run although no interface is drawn between them, so lists attached there
    // do not depend on a canvas being present.
    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera UICamera depth 0 -> frame", "stage BeforeInterface: before",
                               "stage AfterInterface: after", "overlay 2 elements"}));
}

TEST_F(FrameComposerTest, EffectsSortAboveAndBelowTheInterfaceByLayerAndOrder) {
    SortingLayer::Add("Front");
    Camera* cam = AddCamera("UICamera", 0);
    cam->AddCommandBuffer(CameraStage::BeforeInterface, std::make_shared<CommandBuffer>("b"));
    cam->AddCommandBuffer(CameraStage::AfterInterface, std::make_shared<CommandBuffer>("a"));
    auto canvas = GameObject::Create("Hud");
    canvas->AddComponent<RectTransform>();
    auto* c = canvas->AddComponent<Canvas>();
    c->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    auto image = GameObject::Create("Bar");
    image->transform().SetParent(&canvas->transform(), false);
    image->AddComponent<RectTransform>();
    image->AddComponent<Image>();
    auto transparent = std::make_shared<Material>();
    transparent->setName("fx");
    // The canvas has order 0 on "Default". An order of -5 goes below it and 10 above it, a tie at
    // 0 goes below, and "front" goes above in spite of -100, because the layer is compared before
    // the order.
    struct {
        const char* name;
        const char* layer;
        int order;
    } effects[] = {{"above", "Default", 10}, {"below", "Default", -5}, {"tie", "Default", 0}, {"front", "Front", -100}};
    for (const auto& e : effects) {
        auto* r = AddQuad(e.name, {}, 0, transparent);
        r->setSortingLayerName(e.layer);
        r->sortingOrder = e.order;
    }
    // The two stages enclose the interface closely: effects below it are drawn before
    // BeforeInterface, and effects above it after AfterInterface.
    const Lines expected = {"frame 100x100",          "camera UICamera depth 0 -> frame", "draw below material fx",
                            "draw tie material fx",   "stage BeforeInterface: b",        "interface 1 elements",
                            "stage AfterInterface: a", "draw above material fx",          "draw front material fx"};
    EXPECT_EQ(Render(), expected);

    // Raised above every effect of its layer, the canvas draws after them (still under "Front").
    c->sortingOrder = 50;
    // The order among the effects is the same as before, so this alone does not show that the
    // canvas moved; the positions compared next do.
    EXPECT_EQ(Draws(Render()), (Lines{"draw below material fx", "draw tie material fx", "draw above material fx",
                                      "draw front material fx"}));
    const Lines trace = Render();
    // The AfterInterface line stands between the two, so the interface comes two lines before
    // "front", with "above" now drawn ahead of it.
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "interface 1 elements") - trace.begin(),
              std::find(trace.begin(), trace.end(), "draw front material fx") - trace.begin() - 2);
}

TEST_F(FrameComposerTest, WorldSpaceCanvasesDrawLikeRenderersAndTakeNoRaycasts) {
    Camera* cam = AddCamera("Main", 0);
    auto sign = GameObject::Create("Sign");
    sign->transform().localPosition = {1, 2, 0};
    sign->transform().localScale = {0.01f, 0.01f, 1};  // 100 canvas units to the world unit
    auto* rt = sign->AddComponent<RectTransform>();
    rt->sizeDelta = {200, 100};
    sign->AddComponent<Canvas>()->renderMode = Canvas::RenderMode::WorldSpace;
    sign->AddComponent<GraphicRaycaster>();
    auto face = GameObject::Create("Face");
    face->transform().SetParent(&sign->transform(), false);
    face->AddComponent<RectTransform>()->sizeDelta = {100, 100};  // centred, one world unit square
    face->AddComponent<Image>();
    auto fx = std::make_shared<Material>();
    fx->setName("fx");
    // These two have orders -1 and 3 around the canvas's 0. All three are on the default sorting
    // layer, so the order alone puts the canvas in the middle.
    MeshRenderer* behind = AddQuad("behind", {}, 0, fx);
    behind->sortingOrder = -1;
    MeshRenderer* before = AddQuad("before", {}, 0, fx);
    before->sortingOrder = 3;

    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera Main depth 0 -> frame", "draw behind material fx",
                               "world canvas Sign 1 elements", "draw before material fx"}));
    // Alone, at 10 pixels a unit: the face covers 0.5..1.5 x 1.5..2.5 units -> 55..65 x 65..75 pixels.
    behind->gameObject().SetActive(false);
    before->gameObject().SetActive(false);
    backend.TakePasses();
    Render();
    auto passes = backend.TakePasses();
    ASSERT_FALSE(passes.empty());
    // The sign's centre at x = 1 is pixel 50 + 10 = 60, and the face reaches half a unit, or 5
    // pixels, to either side.
    EXPECT_NEAR(passes[0].bounds.x, 55, 0.01);
    EXPECT_NEAR(passes[0].bounds.y, 65, 0.01);
    EXPECT_NEAR(passes[0].bounds.width, 10, 0.01);
    EXPECT_NEAR(passes[0].bounds.height, 10, 0.01);

    // The pointer does not hit it where it is drawn, nor where its units would be on the screen.
    auto esGo = GameObject::Create("EventSystem");
    auto* es = esGo->AddComponent<EventSystem>();
    std::vector<RaycastResult> hits;
    // The centre of the face as it was drawn: 55..65 by 65..75 pixels.
    es->RaycastAll({60, 70}, hits);
    es->RaycastAll({0, 0}, hits);
    EXPECT_TRUE(hits.empty());

    // A camera whose mask lacks the canvas's layer does not draw it.
    cam->cullingMask = ~1u;
    // ~1u clears the bit of layer 0, the one the sign is on. The quads are still inactive, so no
    // draw line is left.
    EXPECT_EQ(Render(), (Lines{"frame 100x100", "camera Main depth 0 -> frame"}));
}

// Faults show up at two moments. Bad arguments are refused while recording and leave no command
// behind; faults that depend on the state at run time are skipped one by one, and the rest of the
// list goes on.
TEST_F(FrameComposerTest, BadCommandsAreSkippedWithOneLogLineAndNeverCrash) {
    Camera* cam = AddCamera("Main", 0);
    MeshRenderer* doomed = AddQuad("Doomed");
    const int tmp = Material::PropertyToID("_Tmp");
    const int never = Material::PropertyToID("_Never");
    auto cmd = std::make_shared<CommandBuffer>("Faulty");
    cmd->GetTemporaryRT(tmp, 0, 16);  // refused at once
    cmd->GetTemporaryRT(tmp, -4, -4);
    cmd->DrawRenderer(nullptr);
    // The three refused calls were logged but not stored, so they cannot fail again in later
    // frames.
    EXPECT_EQ(cmd->sizeInCommands(), 0u);
    cmd->GetTemporaryRT(tmp, 8, 8);
    // _Never is not taken anywhere in this list, so there is no target to switch to.
    cmd->SetRenderTarget(RenderTargetIdentifier::Temporary(never));
    cmd->DrawRenderer(doomed);
    cmd->ReleaseTemporaryRT(tmp);
    cmd->ReleaseTemporaryRT(tmp);
    // Comes after the release, so there is nothing to publish, and _Out must stay unset.
    cmd->SetGlobalTexture(Material::PropertyToID("_Out"), RenderTargetIdentifier::Temporary(tmp));
    cam->AddCommandBuffer(CameraStage::AfterEverything, cmd);
    doomed->gameObject().transform().localPosition = {1000, 0, 0};  // off the view: only the list draws it
    // Destroyed after recording, so the list names a renderer that is gone by the time it runs.
    // The pointer must not be used below this line.
    DestroyImmediate(&doomed->gameObject());

    const Lines expected = {
        "frame 100x100",
        "camera Main depth 0 -> frame",
        "stage AfterEverything: Faulty",
        "temp _Tmp 8x8",
        "skip: temporary \"_Never\" is used before GetTemporaryRT or after its release; skipped",
        "skip: DrawRenderer names renderer \"Doomed\", which was destroyed; skipped",
        "release _Tmp",
        "skip: temporary \"_Tmp\" is released without being taken (or twice)",
        "skip: temporary \"_Tmp\" is used before GetTemporaryRT or after its release; skipped",
    };
    EXPECT_EQ(Render(), expected);
    // The trace repeats the skips in each frame, while the log count below stays the same.
    EXPECT_EQ(Render(), expected);  // the list keeps running every frame
    const auto errors = log.texts(LogType::Error);
    // Three refusals at record time, then each faulty command once, however many frames run.
    ASSERT_EQ(errors.size(), 7u);
    EXPECT_NE(errors[0].find("GetTemporaryRT of 0x16 for \"_Tmp\" refused"), std::string::npos);
    EXPECT_NE(errors[2].find("DrawRenderer without a renderer"), std::string::npos);
    EXPECT_EQ(errors[4], "CommandBuffer \"Faulty\": DrawRenderer names renderer \"Doomed\", which was destroyed; skipped");
    EXPECT_EQ(Shader::GetGlobalTexture("_Out"), nullptr);
}

TEST_F(FrameComposerTest, TemporaryTargetsPoolAndBadTargetsAreRefused) {
    testsupport::LogCapture l;
    // Refusal is a null result and a log line, not an exception, so callers have to test the
    // pointer. One above kMaxDimension is enough to be refused, on a single side.
    EXPECT_EQ(RenderTexture::Create(0, 10), nullptr);
    EXPECT_EQ(RenderTexture::GetTemporary(10, -1), nullptr);
    EXPECT_EQ(RenderTexture::Create(RenderTexture::kMaxDimension + 1, 1), nullptr);
    EXPECT_TRUE(l.Contains("a render target of 0x10 cannot be made"));

    auto a = RenderTexture::GetTemporary(16, 16);
    auto b = RenderTexture::GetTemporary(16, 16);
    ASSERT_TRUE(a && b);
    // Both are in use at the same time, so the pool may not hand out one target twice.
    EXPECT_NE(a, b);
    RenderTexture::ReleaseTemporary(a);
    EXPECT_EQ(RenderTexture::GetTemporary(16, 16), a);                            // handed out again
    // The size matches, but a pooled target is reused only for the same format. The result is
    // dropped here without a release, so it goes on counting as in use.
    EXPECT_NE(RenderTexture::GetTemporary(16, 16, 0, RenderTextureFormat::ARGBHalf), a);  // another format
    RenderTexture::ReleaseTemporary(b);
    // The second release is logged and must not put the target into the pool twice, or two later
    // callers could be given the same one.
    RenderTexture::ReleaseTemporary(b);
    EXPECT_TRUE(l.Contains("RenderTexture.ReleaseTemporary: \"" + b->name() + "\" was already released"));
    auto plain = RenderTexture::Create(4, 4);
    RenderTexture::ReleaseTemporary(plain);
    EXPECT_TRUE(l.Contains("is not a temporary render target; left as it is"));

    // A released target unused for longer than the limit is freed, with its back-end target.
    const TextureId id = b->BackendId(backend);
    EXPECT_TRUE(backend.targets().at(id).live);
    RenderTexture::CollectTemporaries(100, 15);
    EXPECT_FALSE(backend.targets().at(id).live);
    EXPECT_EQ(RenderTexture::TemporaryStats().free, 0);
    // What remains is a, taken again above, and the half-float target that was not released.
    EXPECT_EQ(RenderTexture::TemporaryStats().inUse, 2);
}

// Resolve looks at the material first and at the globals after that. A material can also tie a
// property to a global of another name, and that tie takes the place of the usual fallback.
TEST_F(FrameComposerTest, GlobalTexturesFillMaterialsThatLackTheirOwn) {
    auto own = std::make_shared<Texture2D>(2, 2);
    auto global = std::make_shared<Texture2D>(4, 4);
    auto role = std::make_shared<Texture2D>(8, 8);
    Shader::SetGlobalTexture("_MainTex", global);
    Shader::SetGlobalTexture("_RoleTex0", role);
    Material withOwn, without, reading;
    withOwn.SetTexture("_MainTex", own);
    // Reads its _MainTex from the global _RoleTex0, which is how a material can show a target
    // published by a command list.
    reading.SetTextureGlobal(Material::PropertyToID("_MainTex"), Material::PropertyToID("_RoleTex0"));
    EXPECT_EQ(Shader::Resolve(&withOwn, Material::PropertyToID("_MainTex")), own);
    EXPECT_EQ(Shader::Resolve(&without, Material::PropertyToID("_MainTex")), global);
    EXPECT_EQ(Shader::Resolve(&reading, Material::PropertyToID("_MainTex")), role);
    // A null material is allowed and goes straight to the global.
    EXPECT_EQ(Shader::Resolve(nullptr, Material::PropertyToID("_MainTex")), global);
    Shader::SetGlobalTexture("_RoleTex0", nullptr);
    // The tie still holds with nothing behind it: the result is null, not the global _MainTex that
    // "without" gets.
    EXPECT_EQ(Shader::Resolve(&reading, Material::PropertyToID("_MainTex")), nullptr);
    // Setting a global to null removes its entry, so the list of ids does not keep names without a
    // texture.
    EXPECT_EQ(Shader::GlobalTextureIds(), std::vector<int>{Material::PropertyToID("_MainTex")});
}

TEST_F(FrameComposerTest, UnknownSortingLayersAndLayersAreRefusedWithALogLine) {
    auto* r = AddQuad("q");
    // A refused name leaves the renderer on the layer it had, so a typing error cannot leave it
    // without one.
    r->setSortingLayerName("Nowhere");
    EXPECT_EQ(r->sortingLayerName(), "Default");
    EXPECT_TRUE(log.Contains("MeshRenderer on \"q\": unknown sorting layer \"Nowhere\"; kept \"Default\""));
    r->setSortingLayerID(77);
    EXPECT_EQ(r->sortingLayerID(), 0);
    EXPECT_TRUE(log.Contains("unknown sorting layer id 77"));
    EXPECT_EQ(SortingLayer::Add(""), std::nullopt);
    // An empty name and one of 65 characters are refused with no id, while adding an existing name
    // just returns the id it has.
    EXPECT_EQ(SortingLayer::Add(std::string(65, 'x')), std::nullopt);
    EXPECT_EQ(SortingLayer::Add("Default"), 0);

    // Prefab descriptions: an unknown layer keeps "Default"; an object layer outside 0..31 keeps 0.
    auto go = GameObject::FromJson(nlohmann::json::parse(R"({"name": "p", "layer": 40, "components": [
        {"type": "MeshFilter", "mesh": "m"},
        {"type": "MeshRenderer", "sortingLayerName": "Missing", "sortingOrder": 7, "material": "x"},
        {"type": "Camera", "orthographic": false, "fieldOfView": 45, "depth": 3, "cullingMask": [0, 5],
         "clearFlags": "Depth", "rect": [0.5, -1, 2, 0.5]}]})"));
    EXPECT_EQ(go->layer(), 0);
    EXPECT_TRUE(log.Contains("Object \"p\": layer 40 is not 0 to 31; kept 0"));
    auto* mr = go->GetComponent<MeshRenderer>();
    ASSERT_TRUE(mr);
    EXPECT_EQ(mr->sortingLayerName(), "Default");
    EXPECT_EQ(mr->sortingOrder, 7);
    // The names of the mesh and the material are kept as they were written, even though nothing in
    // this test provides such assets.
    EXPECT_EQ(mr->materialName, "x");
    EXPECT_EQ(go->GetComponent<MeshFilter>()->meshName, "m");
    auto* cam = go->GetComponent<Camera>();
    ASSERT_TRUE(cam);
    EXPECT_FALSE(cam->orthographic);
    EXPECT_EQ(cam->fieldOfView, 45);
    // The array lists layer numbers, which become bits: 1 + 32 = 33.
    EXPECT_EQ(cam->cullingMask, (1u << 0) | (1u << 5));
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::Depth);
    // Clamped to the unit square: y goes from -1 to 0, and the width of 2 is cut to 1 - 0.5 = 0.5.
    // The height stays 0.5 and is not shortened by the part of y that was cut off.
    EXPECT_EQ(cam->rect, (Rect{0.5f, 0, 0.5f, 0.5f}));
}

// Uses no fixture, since reading a mesh needs neither an engine nor a back end.
TEST(MeshAsset, DescriptionsAreReadAndBadOnesRefused) {
    std::string error;
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    auto m = Mesh::FromJson("tri", bytes(R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "uv": [[0,0],[1,0],[0,1]],
        "colors": [[1,0,0,1],[0,1,0,1],[0,0,1,1]], "triangles": [0,1,2]})"), error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->vertices.size(), 3u);
    EXPECT_EQ(m->colors[1], (Color{0, 1, 0, 1}));
    // Written out and read back, the mesh must give the same JSON again, so a field that ToJson or
    // FromJson loses would show up here.
    auto again = Mesh::FromJson("tri", bytes(m->ToJson().dump()), error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->ToJson(), m->ToJson());
    // Each row holds a part of the message that must appear, not the whole of it. 1e999 is too
    // large for a double, so the parser gives up and the answer is "not a JSON object". With one
    // vertex, index 0 is the only valid one, so 1 is out of range. uv and colours may be left out,
    // but when present they need one entry per vertex.
    struct {
        const char* json;
        const char* error;
    } cases[] = {
        {"[]", "not a JSON object"},
        {R"({"vertices": [[0,0,0]], "triangles": [0, 0]})", "not a multiple of three"},
        {R"({"vertices": [[0,0,0]], "triangles": [0, 0, 1]})", "outside the 1 vertices"},
        {R"({"vertices": [[0,0,0]], "triangles": [0, 0, -1]})", "is not a vertex index"},
        {R"({"vertices": [[0,0]]})", "entry 0 is not 3 finite numbers"},
        {R"({"vertices": [[0,0,1e999]]})", "not a JSON object"},
        {R"({"vertices": [[0,0,0]], "uv": [[0,0],[1,1]]})", "2 uv entries for 1 vertices"},
        {R"({"vertices": [[0,0,0]], "colors": [[1,1,1,1],[1,1,1,1]]})", "2 colours for 1 vertices"},
        {R"({"vertices": 3})", "\"vertices\" is not an array"},
    };
    for (const auto& c : cases) {
        // The result is null for a bad description, and the reason is left in error.
        EXPECT_EQ(Mesh::FromJson("bad", bytes(c.json), error), nullptr) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << ": " << error;
    }
}

}  // namespace
