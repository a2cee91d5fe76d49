// A particle effect sorted above a canvas, drawn off-screen by the OpenGL back end: a window whose
// canvas SortLayer adds at order 20, with sparks under it and a later sibling panel covering them.
// Unsorted, the panel hides the sparks; with UIEffect they rank above the window's canvas and draw
// over it (compared with a golden picture).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "platform/gl/gl_renderer.h"
#include "visual/sorting/sorting_adapters.h"

using namespace engine;

namespace {

constexpr int kW = 128, kH = 96;
const Rect kCover{30, 10, 70, 60};
const Color kCoverColor{0.45f, 0.47f, 0.5f, 1};

class SortedEffectGolden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(off.Open()) << off.error;
        Screen::setSize(kW, kH);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
        Add(*canvas, "Background", {0, 0, kW, kH})->AddComponent<Image>()->color = {0.1f, 0.12f, 0.16f, 1};
        window = Add(*canvas, "Window", {8, 4, 112, 88});
        window->AddComponent<Image>()->color = {0.15f, 0.25f, 0.45f, 1};
        window->AddComponent<GameLogic::SortLayer>()->LayerOrder = 20;
        fx = Add(*window, "Sparks", {52, 16, 8, 8});
        ps = fx->AddComponent<ParticleSystem>();
        ps->setRateOverTime(30);
        ps->setStartSpeed(40);
        ps->setStartSize(5);
        ps->setStartLifetime(1.5f);
        ps->setShapeAngle(30);
        ps->startColor = {1, 0.7f, 0.2f, 1};
        fx->AddComponent<ParticleSystemRenderer>();
        Add(*window, "Cover", {kCover.x - 8, kCover.y - 4, kCover.width, kCover.height})->AddComponent<Image>()->color = kCoverColor;
    }
    static std::shared_ptr<GameObject> Add(GameObject& parent, const char* name, Rect at) { return frontendtest::AddRect(parent, name, at); }
    std::shared_ptr<Texture2D> Draw() { return frontendtest::DrawOpaque(gl, engine, kW, kH); }
    // Pixels inside the cover panel that are not the panel's colour.
    static int NotCover(const Texture2D& picture) {
        int n = 0;
        for (int y = static_cast<int>(kCover.y) + 1; y < static_cast<int>(kCover.y + kCover.height) - 1; ++y)
            for (int x = static_cast<int>(kCover.x) + 1; x < static_cast<int>(kCover.x + kCover.width) - 1; ++x) {
                const Color c = picture.GetPixel(x, kH - 1 - y);
                if (std::abs(c.r - kCoverColor.r) > 0.1f || std::abs(c.g - kCoverColor.g) > 0.1f || std::abs(c.b - kCoverColor.b) > 0.1f) ++n;
            }
        return n;
    }
    frontendtest::OffscreenGl off;
    platform::gl::GlRenderer& gl = off.gl;
    Engine engine{true};
    std::shared_ptr<GameObject> canvas, window, fx;
    ParticleSystem* ps = nullptr;
};

}  // namespace

TEST_F(SortedEffectGolden, SparksAboveTheWindowCanvas) {
    for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);
    ASSERT_GT(ps->particleCount(), 20);
    ASSERT_NE(window->GetComponent<Canvas>(), nullptr);
    EXPECT_EQ(NotCover(*Draw()), 0);  // in tree order the later panel hides them

    fx->AddComponent<GameLogic::UIEffect>();
    engine.Step(1.0 / 60);
    EXPECT_EQ(fx->GetComponent<ParticleSystemRenderer>()->sortingOrder(), 21);
    auto picture = Draw();
    EXPECT_GT(NotCover(*picture), 100);
    auto cmp = frontendtest::CompareWithGolden(*picture, "sorted_effect_over_canvas.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;
}
