// The camera model per frame: building the command list of six role-card targets (what the role
// render manager does when a card changes), and running a frame of it (six temporary targets, six
// mesh draws projected on the CPU, six global textures) through the recording back end and OpenGL.
#include <benchmark/benchmark.h>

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

#include "bench_roles.h"

namespace {

using namespace engine;

// A card-sized model of 200 triangles.
std::shared_ptr<Mesh> CardMesh() {
    auto mesh = std::make_shared<Mesh>();
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) {
            mesh->vertices.push_back({x / 10.0f - 0.5f, y / 10.0f - 0.5f, 0});
            mesh->uv.push_back({x / 10.0f, 1 - y / 10.0f});
        }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            int a = y * 11 + x;
            mesh->triangles.insert(mesh->triangles.end(), {a, a + 1, a + 12, a, a + 12, a + 11});
        }
    return mesh;
}

// The six roles with one mesh and one material, and the command list a role render manager would
// make of them, built by hand.
struct RoleScene {
    Engine engine{true};
    benchroles::SixRoles rig{[mesh = CardMesh()](int) { return mesh; }};
    int rtIds[6] = {};
    int texIds[6] = {};
    std::shared_ptr<CommandBuffer> cmd;  // the list on the interface camera (WithList)

    RoleScene() {
        auto material = std::make_shared<Material>("Custom/Role");
        for (int i = 0; i < 6; ++i) {
            rig.roles[static_cast<size_t>(i)]->sharedMaterial = material;
            rtIds[i] = Material::PropertyToID("_RoleTex" + std::to_string(i) + "_RT");
            texIds[i] = Material::PropertyToID("_RoleTex" + std::to_string(i));
        }
    }
    ~RoleScene() {
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
    }
    // The scene with its list on the interface camera, as the frames draw it.
    static std::unique_ptr<RoleScene> WithList() {
        auto scene = std::make_unique<RoleScene>();
        scene->cmd = std::make_shared<CommandBuffer>("Roles");
        scene->Build(*scene->cmd);
        scene->rig.uiCam->AddCommandBuffer(CameraStage::BeforeTransparent, scene->cmd);
        return scene;
    }

    void Build(CommandBuffer& cmd) const {
        cmd.Clear();
        cmd.SetViewProjectionMatrices(rig.roleCam->worldToCameraMatrix(), rig.roleCam->projectionMatrix(640.0f / 960.0f));
        for (int i = 0; i < 6; ++i) {
            cmd.GetTemporaryRT(rtIds[i], 640, 960);
            cmd.SetRenderTarget(RenderTargetIdentifier::Temporary(rtIds[i]));
            cmd.ClearRenderTarget(false, true, {0, 0, 0, 0});
            cmd.DrawRenderer(rig.roles[static_cast<size_t>(i)]);
            cmd.SetGlobalTexture(texIds[i], RenderTargetIdentifier::Temporary(rtIds[i]));
        }
        cmd.SetViewProjectionMatrices(rig.uiCam->worldToCameraMatrix(), rig.uiCam->projectionMatrix(1280.0f / 720.0f));
        cmd.SetRenderTarget(RenderTargetIdentifier::CameraTarget());
    }
};

void BM_RoleCommandListBuild(benchmark::State& state) {
    RoleScene scene;
    CommandBuffer cmd("Roles");
    for (auto _ : state) {
        scene.Build(cmd);
        benchmark::DoNotOptimize(cmd.commands().data());
    }
    state.counters["commands"] = static_cast<double>(cmd.sizeInCommands());
}
BENCHMARK(BM_RoleCommandListBuild)->Unit(benchmark::kMicrosecond);

void BM_RoleFrameOnRecordingBackEnd(benchmark::State& state) { benchroles::FramesOnRecordingBackEnd(state, &RoleScene::WithList); }
BENCHMARK(BM_RoleFrameOnRecordingBackEnd)->Unit(benchmark::kMicrosecond);

// The same frame drawn by OpenGL off-screen: six 640x960 role targets cleared and drawn, then the
// 1280x720 frame.
void BM_RoleFrameOnOpenGl(benchmark::State& state) { benchroles::FramesOnOpenGl(state, &RoleScene::WithList); }
BENCHMARK(BM_RoleFrameOnOpenGl)->Unit(benchmark::kMillisecond);

}  // namespace
