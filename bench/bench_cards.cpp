// Six role cards through the role render manager itself: the command list it rebuilds when a card
// changes (UpdateCMD), and whole frames of six 640 x 960 role targets shown by six card materials
// on an interface canvas, on the recording back end and on OpenGL off-screen (EGL; Mesa's software
// driver, llvmpipe, where there is no GPU).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/frame_composer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_components.h"
#include "visual/role_render_manager.h"

#include "bench_roles.h"

namespace {

using namespace engine;

// A faceted role of the sample game's kind: a bipyramid over `sides` sides in vertex colours.
std::shared_ptr<Mesh> RoleMesh(int sides) {
    auto m = std::make_shared<Mesh>();
    const float kPi = 3.14159265f;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
        const float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(sides);
        const Vector3 p0{0.8f * std::cos(a0), 0, 0.8f * std::sin(a0)}, p1{0.8f * std::cos(a1), 0, 0.8f * std::sin(a1)};
        const float shade = 0.6f + 0.4f * static_cast<float>(i % 2);
        for (const Vector3& tip : {Vector3{0, 1.15f, 0}, Vector3{0, -1.15f, 0}}) {
            const int base = static_cast<int>(m->vertices.size());
            m->vertices.insert(m->vertices.end(), {tip, p1, p0});
            const Color c = tip.y > 0 ? Color{0.35f * shade, 0.55f * shade, 0.95f * shade, 1} : Color{0.9f * shade, 0.7f * shade, 0.2f * shade, 1};
            m->colors.insert(m->colors.end(), {c, c, c});
            m->triangles.insert(m->triangles.end(), {base, base + 1, base + 2});
        }
    }
    return m;
}

// The manager with six roles in its six slots, its list on the interface camera, and six cards
// (RawImages with the card materials) on a screen-space canvas of that camera.
struct CardScene {
    Engine engine{true};
    benchroles::SixRoles rig{[](int i) { return RoleMesh(i % 2 ? 6 : 4); }};
    std::vector<std::shared_ptr<GameObject>> keep;
    RoleRenderManager* manager = nullptr;

    explicit CardScene(bool cards) {
        manager = RoleRenderManager::Instance();
        rig.roleCam->orthographicSize = 1.4f;
        manager->roleCam = Ref<Camera>::FromRaw(rig.roleCam);
        manager->uiCam = Ref<Camera>::FromRaw(rig.uiCam);
        manager->cmd = std::make_shared<CommandBuffer>("RoleRender");
        rig.uiCam->AddCommandBuffer(manager->camEvent, manager->cmd);
        for (int i = 0; i < RoleRenderManager::kSlots; ++i) {
            auto material = std::make_shared<Material>("UI/RoleCard");
            material->setName("R" + std::to_string(i));
            material->SetTextureGlobal(Material::PropertyToID("_MainTex"), RoleRenderManager::RoleTexId()[static_cast<size_t>(i)]);
            RoleRenderManager::TargetMaterial[static_cast<size_t>(i)] = material;
            manager->roleRenderer[static_cast<size_t>(i)] = Ref<MeshRenderer>::FromRaw(rig.roles[static_cast<size_t>(i)]);
        }
        manager->UpdateCMD();
        if (!cards) return;
        auto canvas = GameObject::Create("Canvas");
        canvas->setLayer(5);
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>()->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
        keep.push_back(canvas);
        for (int i = 0; i < RoleRenderManager::kSlots; ++i) {
            auto go = GameObject::Create("Card" + std::to_string(i + 1));
            go->setLayer(5);
            go->transform().SetParent(&canvas->transform(), false);
            auto* rt = go->AddComponent<RectTransform>();
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
            rt->sizeDelta = {200, 300};
            rt->setAnchoredPosition({static_cast<float>(10 + i * 210), 200});
            go->AddComponent<RawImage>()->material = RoleRenderManager::TargetMaterial[static_cast<size_t>(i)];
        }
    }
    static std::unique_ptr<CardScene> WithCards() { return std::make_unique<CardScene>(true); }
    ~CardScene() {
        RoleRenderManager::TargetMaterial = {};
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
    }
};

// What a card change costs: the manager clears and rebuilds its whole list.
void BM_RoleCardsCommandListBuild(benchmark::State& state) {
    Screen::setSize(1280, 720);
    CardScene scene(false);
    for (auto _ : state) {
        scene.manager->UpdateCMD();
        benchmark::DoNotOptimize(scene.manager->cmd->commands().data());
    }
    state.counters["commands"] = static_cast<double>(scene.manager->cmd->sizeInCommands());
}
BENCHMARK(BM_RoleCardsCommandListBuild)->Unit(benchmark::kMicrosecond);

// A frame with the six cards on the recording back end: the engine's own share of the frame.
void BM_RoleCardsFrameOnRecordingBackEnd(benchmark::State& state) { benchroles::FramesOnRecordingBackEnd(state, &CardScene::WithCards); }
BENCHMARK(BM_RoleCardsFrameOnRecordingBackEnd)->Unit(benchmark::kMicrosecond);

// The same frame drawn by OpenGL off-screen: six 640 x 960 targets cleared and drawn, then the
// 1280 x 720 frame showing them.
void BM_RoleCardsFrameOnOpenGl(benchmark::State& state) { benchroles::FramesOnOpenGl(state, &CardScene::WithCards); }
BENCHMARK(BM_RoleCardsFrameOnOpenGl)->Unit(benchmark::kMillisecond);

}  // namespace
