// Texture wrap modes: a picture scrolled by its material's offset past 0..1 tiles (Repeat), mirrors
// (Mirror) or stretches its edge (Clamp, the default). Checked as data on the recording back end,
// from material descriptions, and as pictures drawn by OpenGL off-screen.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/render_texture.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_components.h"
#include "frontend/golden_image.h"
#include "frontend/offscreen_frame.h"
#include "platform/gl/gl_renderer.h"
#include "support/log_capture.h"
#include "visual/effects/small_effects.h"

using namespace engine;
using render::NullRenderer;

namespace {

constexpr int kW = 160, kH = 120;

// Left half red, right half blue: which part of the picture a pixel shows is plain from its colour.
std::shared_ptr<Texture2D> HalfAndHalf() {
    auto t = std::make_shared<Texture2D>(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t->SetPixel(x, y, x < 4 ? Color{0.9f, 0.1f, 0.1f, 1} : Color{0.1f, 0.2f, 0.9f, 1});
    return t;
}

class TextureWrap : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::setSize(kW, kH);
        canvas = GameObject::Create("Canvas");
        canvas->AddComponent<RectTransform>();
        canvas->AddComponent<Canvas>();
    }
    GameObject* Add(const char* name, Rect at) {
        auto go = GameObject::Create(name);
        go->transform().SetParent(&canvas->transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {at.width, at.height};
        rt->setAnchoredPosition({at.x, at.y});
        return go.get();
    }
    // A raw image of the picture, two copies across (scale 2, 1), scrolled by UVMove at XSpeed.
    RawImage* Scrolled(const char* name, Rect at, std::shared_ptr<Texture2D> texture, float xSpeed) {
        GameObject* go = Add(name, at);
        auto* raw = go->AddComponent<RawImage>();
        raw->texture = std::move(texture);
        raw->material = std::make_shared<Material>("UI/Default");
        raw->material->SetTextureScale("_MainTex", {2, 1});
        go->AddComponent<GameLogic::UVMove>()->XSpeed = xSpeed;
        return raw;
    }
    Engine engine{true};
    testsupport::LogCapture log;
    std::shared_ptr<GameObject> canvas;
};

TEST_F(TextureWrap, TheRecordingBackEndKeepsEachTexturesModeAsItWasDrawn) {
    NullRenderer backend;
    render::UiRenderer ui(backend);
    auto tile = HalfAndHalf();
    auto sheet = HalfAndHalf();
    RawImage* raw = Scrolled("Scroll", {0, 0, 64, 32}, tile, 0.25f);
    GameObject* icon = Add("Icon", {80, 0, 32, 32});
    icon->AddComponent<Image>()->sprite = Sprite::Create(sheet, {0, 0, 4, 8});
    auto target = RenderTexture::Create(16, 16);
    auto* shown = Add("Shown", {0, 64, 32, 32})->AddComponent<RawImage>();
    shown->texture = target;

    struct Step {
        const char* name;
        TextureWrapMode tile, target;
    };
    const Step steps[] = {
        {"new textures clamp", TextureWrapMode::Clamp, TextureWrapMode::Clamp},
        {"the scrolled picture repeats", TextureWrapMode::Repeat, TextureWrapMode::Clamp},
        {"changed again, mirrored; the target repeats", TextureWrapMode::Mirror, TextureWrapMode::Repeat},
        {"back to clamping", TextureWrapMode::Clamp, TextureWrapMode::Clamp},
    };
    for (const Step& s : steps) {
        tile->setWrapMode(s.tile);
        target->setWrapMode(s.target);
        backend.TakePasses();
        ui.RenderFrame(engine, kW, kH);
        auto passes = backend.TakePasses();
        ASSERT_EQ(passes.size(), 1u) << s.name;
        const auto& p = passes[0];
        ASSERT_EQ(p.textures.size(), 3u) << s.name;  // scrolled picture, sprite sheet, render target
        ASSERT_EQ(p.wraps.size(), p.textures.size()) << s.name;
        EXPECT_EQ(p.wraps[0], s.tile) << s.name;
        EXPECT_EQ(p.wraps[1], TextureWrapMode::Clamp) << s.name << ": an interface sprite keeps clamping";
        EXPECT_EQ(p.wraps[2], s.target) << s.name;
        EXPECT_EQ(backend.wrapOf(p.textures[0]), s.tile) << s.name;
    }
    // The quad's uvs run past 1 (two copies across), so the wrap mode is what the sampler decides.
    render::DrawList list;
    std::vector<UiElement> elements;
    WalkCanvas(*canvas->GetComponent<Canvas>(), elements);
    ui.BuildFrom(elements, kW, kH, list, false);
    float uMax = 0;
    for (const auto& v : list.vertices) uMax = std::max(uMax, v.u);
    EXPECT_FLOAT_EQ(uMax, 2.0f);
    (void)raw;
}

TEST_F(TextureWrap, MaterialDescriptionsNameTheModeOfTheirTextures) {
    struct Case {
        const char* name;
        const char* entry;  // the "_MainTex" member
        std::optional<TextureWrapMode> property;
        TextureWrapMode texture;  // after the texture is bound (it starts as Mirror)
        bool warns;
    };
    const Case cases[] = {
        {"repeat", R"({"texture": "tile", "wrapMode": "Repeat"})", TextureWrapMode::Repeat, TextureWrapMode::Repeat, false},
        {"clamp", R"({"texture": "tile", "wrapMode": "Clamp"})", TextureWrapMode::Clamp, TextureWrapMode::Clamp, false},
        {"mirror", R"({"texture": "tile", "wrapMode": "Mirror", "offset": [0.5, 0]})", TextureWrapMode::Mirror,
         TextureWrapMode::Mirror, false},
        {"none given: the texture keeps its own", R"({"texture": "tile"})", std::nullopt, TextureWrapMode::Mirror, false},
        {"the name only", R"("tile")", std::nullopt, TextureWrapMode::Mirror, false},
        {"unknown name", R"({"texture": "tile", "wrapMode": "repeat"})", std::nullopt, TextureWrapMode::Mirror, true},
        {"not a string", R"({"texture": "tile", "wrapMode": 1})", std::nullopt, TextureWrapMode::Mirror, true},
    };
    const int mainTex = Material::PropertyToID("_MainTex");
    for (const Case& c : cases) {
        log.Clear();
        const std::string text = std::string(R"({"shader": "UI/Default", "textures": {"_MainTex": )") + c.entry + "}}";
        std::string error;
        auto m = Material::FromJson("Scroll", std::vector<uint8_t>(text.begin(), text.end()), error);
        ASSERT_TRUE(m) << c.name << ": " << error;
        EXPECT_EQ(m->GetTextureWrapMode(mainTex), c.property) << c.name;
        EXPECT_EQ(m->GetTextureName(mainTex), "tile") << c.name;
        auto tile = HalfAndHalf();
        tile->setWrapMode(TextureWrapMode::Mirror);
        m->SetTexture(mainTex, tile);  // what the loader does with the bundle's "tile"
        EXPECT_EQ(tile->wrapMode(), c.texture) << c.name;
        EXPECT_EQ(log.Contains("wrapMode of \"_MainTex\" is not Clamp, Repeat or Mirror"), c.warns) << c.name;
        // Written back as read.
        auto j = m->ToJson();
        if (c.property)
            EXPECT_EQ(j["textures"]["_MainTex"]["wrapMode"], TextureWrapModeName(*c.property)) << c.name;
        else
            EXPECT_FALSE(j["textures"]["_MainTex"].contains("wrapMode")) << c.name;
    }
}

class TextureWrapGl : public TextureWrap {
protected:
    void SetUp() override {
        TextureWrap::SetUp();
        ASSERT_TRUE(off.Open()) << off.error;
        auto bg = Add("Background", {0, 0, kW, kH});
        bg->AddComponent<Image>()->color = {0.1f, 0.12f, 0.16f, 1};
    }
    std::shared_ptr<Texture2D> Draw() { return frontendtest::DrawOpaque(gl, engine, kW, kH); }
    frontendtest::OffscreenGl off;
    platform::gl::GlRenderer& gl = off.gl;
};

// Whether the pixel at x (from the quad's left), in the middle row of a band, is red or blue.
bool Red(const Texture2D& p, int x, int bandBottom) {
    const Color c = p.GetPixel(x, kH - 1 - (bandBottom + 12));
    return c.r > c.b;
}

TEST_F(TextureWrapGl, AScrolledRepeatingPictureTilesWhereAClampedOneSmearsItsEdge) {
    // Three bands, each 128 px wide showing two copies of the picture, scrolled by a quarter of a
    // copy: after one second at 0.25 a second, u runs from 0.25 to 2.25.
    struct Band {
        const char* name;
        TextureWrapMode mode;
        float bottom;
    };
    const Band bands[] = {{"repeat", TextureWrapMode::Repeat, 84}, {"mirror", TextureWrapMode::Mirror, 48},
                          {"clamp", TextureWrapMode::Clamp, 12}};
    for (const Band& b : bands) {
        auto tile = HalfAndHalf();
        tile->setWrapMode(b.mode);
        Scrolled(b.name, {16, b.bottom, 128, 24}, tile, 0.25f);
    }
    for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);
    ASSERT_NEAR(Time::time(), 1.0, 1e-3);
    auto picture = Draw();
    auto cmp = frontendtest::CompareWithGolden(*picture, "texture_wrap_scroll.png");
    EXPECT_TRUE(cmp.matches) << cmp.report;

    // One copy is 64 px; u(x) = 0.25 + x / 64 over the band (x from the band's left, at 16).
    auto u = [](int x) { return 0.25 + (x + 0.5) / 64.0; };
    for (int x = 2; x < 126; ++x) {
        const double ux = u(x);
        const double f = ux - std::floor(ux);
        // Away from the colour edges (linear filtering blends a texel either side).
        const double edge = std::min({std::abs(f), std::abs(f - 0.5), std::abs(f - 1.0)});
        if (edge < 0.1) continue;
        const int px = 16 + x;
        EXPECT_EQ(Red(*picture, px, 84), f < 0.5) << "repeat at x " << x;
        const double m = std::fmod(ux, 2.0), mirrored = m <= 1 ? m : 2 - m;
        EXPECT_EQ(Red(*picture, px, 48), mirrored < 0.5) << "mirror at x " << x;
        EXPECT_EQ(Red(*picture, px, 12), ux < 0.5) << "clamp at x " << x;
    }
}

}  // namespace
