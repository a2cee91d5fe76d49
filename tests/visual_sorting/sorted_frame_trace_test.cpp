// With cameras: the frame composer's steps through the recording back end show where a sorted effect
// draws among the interface's canvas groups and the transparent scene renderers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/render/camera.h"
#include "engine/render/frame_composer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "visual/sorting/sorting_adapters.h"

using namespace engine;
using namespace engine::render;

namespace {

using Lines = std::vector<std::string>;

// Builds a small scene with one camera, a camera-space canvas and two mesh renderers, steps it
// once and renders it through a FrameComposer into a NullRenderer. The step comes first because
// SortLayer and UIEffect give out their orders there, and the composer reads those orders when it
// merges interface groups with renderers. The composer's trace is then cut down to its draw and
// interface lines and compared as a whole, once without and once with UIEffect.
std::shared_ptr<GameObject> Under(GameObject& parent, const char* name) {
    auto go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    go->AddComponent<RectTransform>();
    return go;
}

// The interface groups and renderer draws of a frame, in order.
Lines Order(const Lines& trace) {
    // rfind with start position 0 can match only at the beginning of the line, so it serves as a
    // prefix test and the other trace steps are dropped.
    Lines out;
    for (const auto& l : trace)
        if (l.rfind("draw ", 0) == 0 || l.rfind("interface ", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace

TEST(SortedFrameTrace, AnEffectRankedByUIEffectDrawsBetweenTheRenderersAroundIt) {
    for (bool withEffect : {false, true}) {
        // These three hold static state that would carry over from the previous round or from
        // another test and change the trace.
        SortingLayer::Reset();
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
        Screen::setSize(100, 100);
        Engine engine{true};
        NullRenderer backend;
        UiRenderer ui{backend};
        FrameComposer frames{backend, ui};
        // Must be on before RenderFrame, since the trace read at the end is recorded during that
        // call.
        frames.setTracing(true);

        auto camGo = GameObject::Create("UICamera");
        camGo->transform().localPosition = {0, 0, -10};
        camGo->AddComponent<Camera>()->clearFlags = CameraClearFlags::Nothing;
        auto hud = GameObject::Create("Hud");
        hud->AddComponent<RectTransform>();
        hud->AddComponent<Canvas>()->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
        Under(*hud, "Bar")->AddComponent<Image>();
        auto win = Under(*hud, "Window");
        win->AddComponent<Image>();
        // Order 10 splits the window from Bar's group and leaves room below the two renderers at
        // 11 and 12.
        win->AddComponent<GameLogic::SortLayer>()->LayerOrder = 10;
        auto sparks = Under(*win, "Sparks");
        sparks->AddComponent<ParticleSystem>();
        sparks->AddComponent<ParticleSystemRenderer>();
        // With the effect the sparks get the window's order plus rank 1, 10 + 1 = 11, the same
        // order as glow; that makes the tie rule visible.
        if (withEffect) sparks->AddComponent<GameLogic::UIEffect>();
        auto fx = std::make_shared<Material>();
        fx->setName("fx");
        auto quad = std::make_shared<Mesh>();
        quad->vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        quad->uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        quad->triangles = {0, 1, 2, 0, 2, 3};
        // Both quads share mesh and material, so only their sorting order can decide which is
        // drawn first.
        for (auto [name, order] : {std::pair{"glow", 11}, std::pair{"halo", 12}}) {
            auto go = GameObject::Create(name);
            go->AddComponent<MeshFilter>()->sharedMesh = quad;
            auto* r = go->AddComponent<MeshRenderer>();
            r->sharedMaterial = fx;
            r->sortingOrder = order;
        }
        engine.Step(1.0 / 60);
        frames.RenderFrame(engine, 100, 100);
        const Lines want = withEffect
            // Bar at 0, the window at 10, glow at 11 (a tie draws the renderer first), the sparks at 11, halo.
            ? Lines{"interface 1 elements", "interface 1 elements", "draw glow material fx", "interface 1 elements", "draw halo material fx"}
            // Unsorted, the sparks stay in the window's group under both renderers.
            : Lines{"interface 1 elements", "interface 2 elements", "draw glow material fx", "draw halo material fx"};
        EXPECT_EQ(Order(frames.trace()), want) << withEffect;
    }
    // Leaves the static layer table clean for tests that run later in the same process.
    SortingLayer::Reset();
}
