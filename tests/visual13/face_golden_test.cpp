// A face sheet cell and a particle effect drawn off-screen by the OpenGL back end and compared with
// their golden pictures: the sample game's 2 x 2 face sheet shown at each cell through the material's
// texture offset and scale (as FaceControl and the face clip set them), and sparks over a panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "platform/gl/gl_renderer.h"
#include "visual/effects/small_effects.h"

using namespace engine;

namespace {

constexpr int kW = 128, kH = 96;

class FaceGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(off.Open()) << off.error;
        Screen::setSize(kW, kH);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        auto bg = Add(*canvas, "Background", {0, 0, kW, kH});
        bg->AddComponent<Image>()->color = {0.1f, 0.12f, 0.16f, 1};
    }
    static std::shared_ptr<GameObject> Add(GameObject& parent, const char* name, Rect at) { return frontendtest::AddRect(parent, name, at); }
    std::shared_ptr<Texture2D> Draw() { return frontendtest::DrawOpaque(gl, engine, kW, kH); }
    std::shared_ptr<Texture2D> Sheet() {
        auto bytes = frontendtest::ReadBytes(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/bundles/lz4/lobbypanel/FaceSheet.png");
        auto t = std::make_shared<Texture2D>();
        EXPECT_TRUE(t->LoadImage(bytes));
        return t;
    }
    frontendtest::OffscreenGl off;
    platform::gl::GlRenderer& gl = off.gl;
    Engine engine{true};
    std::shared_ptr<GameObject> canvas;
};

}  // namespace

TEST_F(FaceGolden, EachSheetCellThroughTheMaterialOffset) {
    auto sheet = Sheet();
    // Four faces side by side, one per cell: (0,0) open eyes, (1,0) open mouth, (0,1) closed eyes, (1,1) both.
    const Vector2 cells[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<RawImage*> faces;
    for (int i = 0; i < 4; ++i) {
        auto go = Add(*canvas, "Face", {4.0f + 31 * i, 32, 30, 30});
        auto* raw = go->AddComponent<RawImage>();
        raw->texture = sheet;
        raw->material = std::make_shared<Material>("UI/Default");
        Vector2 offset;
        ASSERT_TRUE(GameLogic::SheetCellOffset({2, 2}, cells[i], offset));
        raw->material->SetTextureScale("_MainTex", {0.5f, 0.5f});
        raw->material->SetTextureOffset("_MainTex", offset);
        faces.push_back(raw);
    }
    auto picture = Draw();
    auto cmp = frontendtest::CompareWithGolden(*picture, "face_sheet_cells.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
    // The face's yellow is in every cell's middle, its edge colour nowhere near a corner.
    for (int i = 0; i < 4; ++i) {
        const Color c = picture->GetPixel(4 + 31 * i + 15, kH - 1 - (32 + 15));
        EXPECT_GT(c.r, 0.5f) << i;
        EXPECT_GT(c.g, 0.5f) << i;
    }
}

TEST_F(FaceGolden, SparksOverAPanel) {
    auto fx = Add(*canvas, "Sparks", {60, 20, 8, 8});
    auto* ps = fx->AddComponent<ParticleSystem>();
    ps->setRateOverTime(30);
    ps->setStartSpeed(40);
    ps->setStartSize(5);
    ps->setStartLifetime(1.5f);
    ps->setShapeAngle(30);
    ps->startColor = {1, 0.7f, 0.2f, 1};
    fx->AddComponent<ParticleSystemRenderer>();
    for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);
    ASSERT_GT(ps->particleCount(), 20);
    auto picture = Draw();
    auto cmp = frontendtest::CompareWithGolden(*picture, "particle_sparks.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
}
