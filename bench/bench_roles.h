#pragma once
// What the role-card benchmarks share: the six-role rig (an interface camera, a role camera kept
// disabled, six roles with their meshes), and running frames of a scene on the recording back end
// or on OpenGL off-screen (EGL; Mesa's software driver, llvmpipe, where there is no GPU).
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/mesh.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/frame_composer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/scene/game_object.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace benchroles {

constexpr int kRoles = 6;
constexpr int kRoleLayer = 8;
constexpr unsigned kInterfaceMask = 1u << 5;

// The interface camera (layer 5 only), the role camera at z -5 (disabled: the command list draws
// through its matrices), and the six roles on layer 8, role i with the mesh meshOf(i).
struct SixRoles {
    std::vector<std::shared_ptr<engine::GameObject>> keep;
    std::array<engine::MeshRenderer*, kRoles> roles{};
    engine::Camera* uiCam = nullptr;
    engine::Camera* roleCam = nullptr;

    explicit SixRoles(const std::function<std::shared_ptr<engine::Mesh>(int)>& meshOf) {
        auto rc = engine::GameObject::Create("RoleCamera");
        rc->transform().localPosition = {0, 0, -5};
        roleCam = rc->AddComponent<engine::Camera>();
        roleCam->setEnabled(false);
        keep.push_back(rc);
        auto cam = engine::GameObject::Create("UICamera");
        uiCam = cam->AddComponent<engine::Camera>();
        uiCam->cullingMask = kInterfaceMask;
        keep.push_back(cam);
        for (int i = 0; i < kRoles; ++i) {
            auto go = engine::GameObject::Create("Role" + std::to_string(i + 1));
            go->setLayer(kRoleLayer);
            go->AddComponent<engine::MeshFilter>()->sharedMesh = meshOf(i);
            roles[static_cast<size_t>(i)] = go->AddComponent<engine::MeshRenderer>();
            keep.push_back(go);
        }
    }
};

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

// Frames of the scene make() builds (it holds its engine in `engine`), on the recording back end:
// the engine's own share of the frame.
template <class Make>
void FramesOnRecordingBackEnd(benchmark::State& state, Make&& make) {
    engine::Screen::setSize(kFrameWidth, kFrameHeight);
    auto scene = make();
    engine::render::NullRenderer backend;
    engine::render::UiRenderer ui(backend);
    engine::render::FrameComposer frames(backend, ui);
    for (auto _ : state) {
        frames.RenderFrame(scene->engine, kFrameWidth, kFrameHeight);
        benchmark::DoNotOptimize(backend.TakePasses());
    }
}

// The same frames drawn by OpenGL off-screen; glFinish makes the time the driver's work. Skipped
// where no off-screen context can be made.
template <class Make>
void FramesOnOpenGl(benchmark::State& state, Make&& make) {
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
    engine::Screen::setSize(kFrameWidth, kFrameHeight);
    {
        auto scene = make();
        engine::render::UiRenderer ui(gl);
        engine::render::FrameComposer frames(gl, ui);
        for (auto _ : state) {
            frames.RenderFrame(scene->engine, kFrameWidth, kFrameHeight);
            glFinish();
        }
        state.counters["draw_calls"] = static_cast<double>(gl.stats().drawCalls);
    }
}

}  // namespace benchroles
