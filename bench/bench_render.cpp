// The camera model per frame: building the command list of six role-card targets (what the role
// render manager does when a card changes), and running a frame of it (six temporary targets, six
// mesh draws projected on the CPU, six global textures) through the recording back end.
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
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace {

using namespace engine;

struct RoleScene {
    Engine engine{true};
    std::vector<std::shared_ptr<GameObject>> keep;
    std::vector<MeshRenderer*> roles;
    Camera* uiCam = nullptr;
    Camera* roleCam = nullptr;
    int rtIds[6] = {};
    int texIds[6] = {};

    RoleScene() {
        auto mesh = std::make_shared<Mesh>();
        // A card-sized model of 200 triangles.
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
        auto material = std::make_shared<Material>("Custom/Role");
        for (int i = 0; i < 6; ++i) {
            auto go = GameObject::Create("Role" + std::to_string(i));
            go->setLayer(8);
            go->AddComponent<MeshFilter>()->sharedMesh = mesh;
            auto* r = go->AddComponent<MeshRenderer>();
            r->sharedMaterial = material;
            roles.push_back(r);
            keep.push_back(go);
            rtIds[i] = Material::PropertyToID("_RoleTex" + std::to_string(i) + "_RT");
            texIds[i] = Material::PropertyToID("_RoleTex" + std::to_string(i));
        }
        auto cam = GameObject::Create("UICamera");
        uiCam = cam->AddComponent<Camera>();
        uiCam->cullingMask = 1u << 5;
        keep.push_back(cam);
        auto rc = GameObject::Create("RoleCamera");
        rc->transform().localPosition = {0, 0, -5};
        roleCam = rc->AddComponent<Camera>();
        roleCam->setEnabled(false);
        keep.push_back(rc);
    }

    void Build(CommandBuffer& cmd) const {
        cmd.Clear();
        cmd.SetViewProjectionMatrices(roleCam->worldToCameraMatrix(), roleCam->projectionMatrix(640.0f / 960.0f));
        for (int i = 0; i < 6; ++i) {
            cmd.GetTemporaryRT(rtIds[i], 640, 960);
            cmd.SetRenderTarget(RenderTargetIdentifier::Temporary(rtIds[i]));
            cmd.ClearRenderTarget(false, true, {0, 0, 0, 0});
            cmd.DrawRenderer(roles[static_cast<size_t>(i)]);
            cmd.SetGlobalTexture(texIds[i], RenderTargetIdentifier::Temporary(rtIds[i]));
        }
        cmd.SetViewProjectionMatrices(uiCam->worldToCameraMatrix(), uiCam->projectionMatrix(1280.0f / 720.0f));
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

void BM_RoleFrameOnRecordingBackEnd(benchmark::State& state) {
    Screen::setSize(1280, 720);
    RoleScene scene;
    auto cmd = std::make_shared<CommandBuffer>("Roles");
    scene.Build(*cmd);
    scene.uiCam->AddCommandBuffer(CameraStage::BeforeTransparent, cmd);
    render::NullRenderer backend;
    render::UiRenderer ui(backend);
    render::FrameComposer frames(backend, ui);
    for (auto _ : state) {
        frames.RenderFrame(scene.engine, 1280, 720);
        benchmark::DoNotOptimize(backend.TakePasses());
    }
    Shader::ClearGlobals();
    RenderTexture::ClearTemporaries();
}
BENCHMARK(BM_RoleFrameOnRecordingBackEnd)->Unit(benchmark::kMicrosecond);

// The same frame drawn by OpenGL off-screen (EGL; Mesa's software driver in CI): six 640x960 role
// targets cleared and drawn, then the 1280x720 frame. glFinish makes the time the driver's work.
void BM_RoleFrameOnOpenGl(benchmark::State& state) {
    std::string error;
    auto context = platform::gl::EglContext::Create(error);
    if (!context) {
        state.SkipWithError(("no off-screen OpenGL: " + error).c_str());
        return;
    }
    platform::gl::GlRenderer gl;
    if (!gl.Init(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Screen::setSize(1280, 720);
    {
        RoleScene scene;
        auto cmd = std::make_shared<CommandBuffer>("Roles");
        scene.Build(*cmd);
        scene.uiCam->AddCommandBuffer(CameraStage::BeforeTransparent, cmd);
        render::UiRenderer ui(gl);
        render::FrameComposer frames(gl, ui);
        for (auto _ : state) {
            frames.RenderFrame(scene.engine, 1280, 720);
            glFinish();
        }
        state.counters["draw_calls"] = static_cast<double>(gl.stats().drawCalls);
        Shader::ClearGlobals();
        RenderTexture::ClearTemporaries();
    }
}
BENCHMARK(BM_RoleFrameOnOpenGl)->Unit(benchmark::kMillisecond);

}  // namespace
