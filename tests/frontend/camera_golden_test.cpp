// Cameras, render targets and command lists drawn by OpenGL off-screen (EGL, the software driver):
// a role camera renders a mesh into a render texture that an interface RawImage shows, and a
// command list on the interface camera renders a second mesh into a temporary target published as
// a global texture, which a second RawImage's material reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/mesh.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/command_buffer.h"
#include "engine/render/frame_composer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "support/log_capture.h"

using namespace engine;

namespace {

// A quad with a 2x2 checker texture and, above it, a triangle pointing up in vertex colours (times
// the checker's corner texel): which way up the target is shown is plain in the picture.
std::shared_ptr<Mesh> RoleMesh() {
    auto m = std::make_shared<Mesh>();
    m->vertices = {{-0.8f, -0.9f, 0}, {0.8f, -0.9f, 0}, {0.8f, 0.1f, 0}, {-0.8f, 0.1f, 0},
                   {-0.6f, 0.2f, 0},  {0.6f, 0.2f, 0},  {0, 0.9f, 0}};
    m->uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    m->colors = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0.2f, 0.2f, 1}, {0.2f, 1, 0.2f, 1}, {0.3f, 0.4f, 1, 1}};
    m->triangles = {0, 1, 2, 0, 2, 3, 4, 5, 6};
    return m;
}

TEST(GlCameras, RoleMeshInARenderTargetShownByARawImageMatchesItsGoldenPicture) {
    frontendtest::OffscreenGl off;
    ASSERT_TRUE(off.Open()) << off.error;
    auto& gl = off.gl;
    Screen::setSize(320, 240);
    Shader::ClearGlobals();
    RenderTexture::ClearTemporaries();
    {
        Engine engine{true};
        testsupport::LogCapture log;
        render::UiRenderer ui(gl);
        render::FrameComposer frames(gl, ui);

        auto checker = std::make_shared<Texture2D>(2, 2);
        checker->SetPixel(0, 0, {1, 0.8f, 0.2f, 1});
        checker->SetPixel(1, 1, {1, 0.8f, 0.2f, 1});
        checker->SetPixel(1, 0, {0.2f, 0.3f, 0.5f, 1});
        checker->SetPixel(0, 1, {0.2f, 0.3f, 0.5f, 1});
        auto roleMat = std::make_shared<Material>("Custom/Role");
        roleMat->setName("RoleMat");
        roleMat->setMainTexture(checker);
        auto mesh = RoleMesh();
        auto addRole = [&](const char* name, Vector3 at, Color tint) {
            auto go = GameObject::Create(name);
            go->setLayer(8);
            go->transform().localPosition = at;
            go->AddComponent<MeshFilter>()->sharedMesh = mesh;
            auto* r = go->AddComponent<MeshRenderer>();
            r->sharedMaterial = Material::CopyOf(*roleMat);
            r->sharedMaterial->setColor(tint);
            return r;
        };
        addRole("RoleA", {0, 0, 0}, {1, 1, 1, 1});
        // The second role sits far off to the side: only the command list, with the role
        // camera's matrices moved onto it, draws it.
        MeshRenderer* roleB = addRole("RoleB", {50, 0, 0}, {0.6f, 1, 0.8f, 1});

        auto roleTarget = RenderTexture::Create(64, 96);
        ASSERT_TRUE(roleTarget);
        auto roleCamGo = GameObject::Create("RoleCamera");
        roleCamGo->transform().localPosition = {0, 0, -5};
        auto* roleCam = roleCamGo->AddComponent<Camera>();
        roleCam->orthographicSize = 1;
        roleCam->cullingMask = 1u << 8;
        roleCam->backgroundColor = {0.05f, 0.05f, 0.1f, 1};
        roleCam->targetTexture = roleTarget;
        roleCam->depth = -1;

        auto uiCamGo = GameObject::Create("UICamera");
        auto* uiCam = uiCamGo->AddComponent<Camera>();
        uiCam->cullingMask = 1u << 5;
        uiCam->backgroundColor = {0.25f, 0.25f, 0.3f, 1};
        auto cmd = std::make_shared<CommandBuffer>("Roles");
        const int rtId = Material::PropertyToID("_RoleTex0_RT");
        // The role camera's view moved onto the second role.
        auto offsideGo = GameObject::CreateDetached("Offside");
        offsideGo->transform().localPosition = {50, 0, -5};
        auto* offCam = offsideGo->AddComponent<Camera>();
        offCam->orthographicSize = 1;
        cmd->SetViewProjectionMatrices(offCam->worldToCameraMatrix(), offCam->projectionMatrix(64.0f / 96.0f));
        cmd->GetTemporaryRT(rtId, 64, 96);
        cmd->SetRenderTarget(RenderTargetIdentifier::Temporary(rtId));
        cmd->ClearRenderTarget(false, true, {0.1f, 0, 0.1f, 1});
        cmd->DrawRenderer(roleB);
        cmd->SetGlobalTexture(Material::PropertyToID("_RoleTex0"), RenderTargetIdentifier::Temporary(rtId));
        cmd->SetRenderTarget(RenderTargetIdentifier::CameraTarget());
        uiCam->AddCommandBuffer(CameraStage::BeforeTransparent, cmd);

        auto canvas = GameObject::Create("Canvas");
        canvas->setLayer(5);
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>()->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
        auto add = [&](const char* name, Rect at) {
            auto go = frontendtest::AddRect(*canvas, name, at);
            go->setLayer(5);
            return go->AddComponent<RawImage>();
        };
        add("CardA", {40, 30, 120, 180})->texture = roleTarget;
        auto* cardB = add("CardB", {180, 30, 120, 180});
        auto cardMat = std::make_shared<Material>("UI/RoleCard");
        cardMat->SetTextureGlobal(Material::PropertyToID("_MainTex"), Material::PropertyToID("_RoleTex0"));
        cardB->material = cardMat;

        frames.RenderFrame(engine, 320, 240);
        EXPECT_TRUE(log.texts(LogType::Error).empty());
        auto picture = frontendtest::ReadOpaque(gl);
        ASSERT_TRUE(picture) << "the frame could not be read back";
        auto at = [&](int x, int yFromBottom) { return picture->GetPixel(x, picture->height() - 1 - yFromBottom); };
        // The background is the interface camera's clear colour; each card shows its role target:
        // the role camera's dark clear and the command list's purple one at the top corners, and
        // the triangle (above the quad in the mesh) with its red corner left and green corner right
        // in the upper half: the target is shown the right way up and not mirrored.
        EXPECT_NEAR(at(10, 10).r, 0.25f, 0.03f);
        EXPECT_NEAR(at(42, 205).b, 0.1f, 0.03f);
        EXPECT_NEAR(at(182, 205).r, 0.1f, 0.03f);
        EXPECT_NEAR(at(182, 205).b, 0.1f, 0.03f);
        EXPECT_GT(at(53, 141).r, 0.6f);
        EXPECT_LT(at(53, 141).g, 0.4f);
        EXPECT_GT(at(147, 141).g, 0.6f);
        EXPECT_LT(at(147, 141).r, 0.5f);
        EXPECT_LT(at(100, 40).b, 0.6f);  // the checker quad at the bottom is not the triangle's blue
        auto cmp = frontendtest::CompareWithGolden(*picture, "camera_role_cards.png");
        EXPECT_TRUE(cmp.matches) << cmp.report;
    }
    Shader::ClearGlobals();
    RenderTexture::ClearTemporaries();
}

// A perspective camera in the right half of the frame (its viewport clears and cuts), looking at a
// tilted world-space canvas with a picture and a text-free panel, behind a mesh that sorts above it;
// an orthographic camera in the left half sees the same scene.
TEST(GlCameras, PerspectiveViewportsAndAWorldSpaceCanvasMatchTheirGoldenPicture) {
    frontendtest::OffscreenGl off;
    ASSERT_TRUE(off.Open()) << off.error;
    auto& gl = off.gl;
    Screen::setSize(320, 160);
    {
        Engine engine{true};
        testsupport::LogCapture log;
        render::UiRenderer ui(gl);
        render::FrameComposer frames(gl, ui);

        auto sign = GameObject::Create("Sign");
        sign->transform().localScale = {0.01f, 0.01f, 0.01f};
        // About 35 degrees around y: the right edge comes nearer the camera and looks taller.
        sign->transform().localRotation = {0, 0.3f, 0, 0.954f};
        sign->AddComponent<RectTransform>()->sizeDelta = {300, 200};
        auto* canvas = sign->AddComponent<Canvas>();
        canvas->renderMode = Canvas::RenderMode::WorldSpace;
        auto addImage = [&](const char* name, Vector2 size, Color color) {
            auto go = GameObject::Create(name);
            go->transform().SetParent(&sign->transform(), false);
            go->AddComponent<RectTransform>()->sizeDelta = size;
            auto* img = go->AddComponent<Image>();
            img->color = color;
            return img;
        };
        addImage("Panel", {300, 200}, {0.2f, 0.5f, 0.8f, 1});
        auto checker = std::make_shared<Texture2D>(2, 2);
        checker->SetPixel(0, 0, {1, 1, 1, 1});
        checker->SetPixel(1, 1, {1, 1, 1, 1});
        checker->SetPixel(1, 0, {0, 0, 0, 1});
        checker->SetPixel(0, 1, {0, 0, 0, 1});
        addImage("Picture", {120, 120}, {1, 1, 1, 1})->sprite = Sprite::Create(checker);

        auto mesh = RoleMesh();
        auto role = GameObject::Create("Role");
        role->transform().localPosition = {0.8f, -0.3f, -0.5f};
        role->transform().localScale = {0.6f, 0.6f, 0.6f};
        role->AddComponent<MeshFilter>()->sharedMesh = mesh;
        auto* r = role->AddComponent<MeshRenderer>();
        r->sharedMaterial = std::make_shared<Material>("Custom/Role");
        r->sortingOrder = 1;  // above the sign (order 0)

        auto addCamera = [&](const char* name, bool ortho, Rect viewport, Color bg) {
            auto go = GameObject::Create(name);
            go->transform().localPosition = {0, 0, -4};
            auto* c = go->AddComponent<Camera>();
            c->orthographic = ortho;
            c->orthographicSize = 1.5f;
            c->fieldOfView = 50;
            c->rect = viewport;
            c->backgroundColor = bg;
            return c;
        };
        addCamera("Left", true, {0, 0, 0.5f, 1}, {0.15f, 0.1f, 0.1f, 1});
        addCamera("Right", false, {0.5f, 0, 0.5f, 1}, {0.1f, 0.15f, 0.1f, 1});

        frames.RenderFrame(engine, 320, 160);
        EXPECT_TRUE(log.texts(LogType::Error).empty());
        auto picture = frontendtest::ReadOpaque(gl);
        ASSERT_TRUE(picture) << "the frame could not be read back";
        auto at = [&](int x, int yFromBottom) { return picture->GetPixel(x, picture->height() - 1 - yFromBottom); };
        // Each half has its own clear colour in its corner.
        EXPECT_NEAR(at(2, 2).r, 0.15f, 0.03f);
        EXPECT_NEAR(at(317, 2).g, 0.15f, 0.03f);
        // Both halves show the panel's blue left of the picture; in the perspective half the far
        // (left) edge is shorter than the near one.
        EXPECT_GT(at(30, 110).b, 0.6f);
        EXPECT_GT(at(210, 80).b, 0.6f);
        EXPECT_LT(at(205, 125).b, 0.3f);  // above the far edge: background
        EXPECT_GT(at(300, 125).b, 0.6f);  // the near edge reaches higher
        auto cmp = frontendtest::CompareWithGolden(*picture, "camera_world_canvas.png");
        EXPECT_TRUE(cmp.matches) << cmp.report;
    }
}

}  // namespace
