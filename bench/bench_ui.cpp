// The interface layer's per-frame costs.
//
//   BM_UiLayoutAndRaycast/2000   the canvas walk (layout of every element) plus a raycast at the
//                                pointer, as the event system does once a frame, over a 2,000-element
//                                canvas (target: at most 0.5 ms)
//   BM_UiDrawList/2000/500       building the draw list of 2,000 images (on four sprite sheets, in runs)
//                                and 500 short texts (the glyph atlas warm); counter "drawCalls"
//   BM_UiGlFrame/2000/500        the same frame drawn by the OpenGL back end off-screen (Mesa's
//                                software driver in CI): build + draw + finish (target: at most 8 ms);
//                                counter "drawCalls"
//   BM_UpdateScreenGlFrame       a frame of the demo's update screen at 1280x720 (the agreement
//                                dialog), built and drawn off-screen
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>

#include <nlohmann/json.hpp>

#include "engine/app/application.h"
#include "engine/assets/font.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture2d.h"
#include "engine/engine.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/canvas_walk.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_renderer.h"
#include "platform/window/frame_output.h"

using namespace engine;

namespace {

std::shared_ptr<Font> LoadDefaultFont() {
    FILE* f = std::fopen(platform::window::kDefaultFontPath, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return std::make_shared<Font>("Noto", std::move(bytes));
}

// A 1280x720 canvas: `images` images in nested panels of 20 (so the tree has depth), on four
// sprite sheets in runs of 20, and `texts` short texts.
struct BigCanvas {
    std::shared_ptr<GameObject> root;
    std::vector<std::shared_ptr<Texture2D>> sheets;
    BigCanvas(int images, int texts) {
        Screen::setSize(1280, 720);
        root = GameObject::Create("Canvas");
        root->AddComponent<RectTransform>();
        root->AddComponent<Canvas>();
        root->AddComponent<GraphicRaycaster>();
        std::vector<std::shared_ptr<Sprite>> sprites;
        for (int s = 0; s < 4; ++s) {
            sheets.push_back(std::make_shared<Texture2D>(64, 64));
            sprites.push_back(Sprite::Create(sheets.back(), {0, 0, 32, 32}));
        }
        GameObject* panel = nullptr;
        for (int i = 0; i < images; ++i) {
            if (i % 20 == 0) {
                auto p = GameObject::Create("Panel");
                p->transform().SetParent(&root->transform(), false);
                auto* rt = p->AddComponent<RectTransform>();
                rt->anchorMin = {0, 0};
                rt->anchorMax = {1, 1};
                rt->sizeDelta = {-20, -20};
                panel = p.get();
            }
            auto go = GameObject::Create("Image");
            go->transform().SetParent(&panel->transform(), false);
            auto* rt = go->AddComponent<RectTransform>();
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
            rt->sizeDelta = {24, 24};
            rt->setAnchoredPosition({static_cast<float>((i * 29) % 1240), static_cast<float>((i * 13) % 680)});
            go->AddComponent<Image>()->sprite = sprites[static_cast<size_t>(i / 20) % sprites.size()];
        }
        for (int i = 0; i < texts; ++i) {
            auto go = GameObject::Create("Text");
            go->transform().SetParent(&root->transform(), false);
            auto* rt = go->AddComponent<RectTransform>();
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
            rt->sizeDelta = {120, 24};
            rt->setAnchoredPosition({static_cast<float>((i * 37) % 1160), static_cast<float>((i * 17) % 696)});
            auto* t = go->AddComponent<Text>();
            t->text = "资源 " + std::to_string(i);
            t->fontSize = 16;
        }
    }
};

// The off-screen OpenGL context and back end the frame benchmarks draw with (the context outlives
// the back end).
struct GlBackEnd {
    std::unique_ptr<platform::gl::EglContext> context;
    platform::gl::GlRenderer gl;
    // False, with the benchmark skipped for the reason, when there is no context or back end.
    bool Open(benchmark::State& state) {
        std::string error;
        context = platform::gl::EglContext::Create(error);
        if (!context || !gl.Init(error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        return true;
    }
};

// One frame to warm up, then one an iteration; a frame is done when the driver has drawn it.
void RenderFrames(benchmark::State& state, Engine& engine, render::UiRenderer& ui) {
    ui.RenderFrame(engine, 1280, 720);
    glFinish();
    for (auto _ : state) {
        ui.RenderFrame(engine, 1280, 720);
        glFinish();
    }
}

void BM_UiLayoutAndRaycast(benchmark::State& state) {
    Engine engine{true};
    BigCanvas canvas(static_cast<int>(state.range(0)), 0);
    auto es = GameObject::Create("EventSystem");
    auto* system = es->AddComponent<EventSystem>();
    std::vector<RaycastResult> hits;
    float x = 0;
    for (auto _ : state) {
        hits.clear();
        x = x > 1200 ? 0 : x + 7;
        system->RaycastAll({x, 360}, hits);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_UiLayoutAndRaycast)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_UiDrawList(benchmark::State& state) {
    Engine engine{true};
    BigCanvas canvas(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    render::NullRenderer backend;
    render::UiRenderer ui(backend);
    ui.setDefaultFont(LoadDefaultFont());
    render::DrawList list;
    ui.Build(engine, 1280, 720, list);  // warms the glyph atlas
    for (auto _ : state) {
        ui.Build(engine, 1280, 720, list);
        benchmark::DoNotOptimize(list.vertices.data());
    }
    state.counters["drawCalls"] = static_cast<double>(list.commands.size());
}
BENCHMARK(BM_UiDrawList)->Args({2000, 500})->Unit(benchmark::kMillisecond);

void BM_UiGlFrame(benchmark::State& state) {
    GlBackEnd back;
    if (!back.Open(state)) return;
    platform::gl::GlRenderer& gl = back.gl;
    Engine engine{true};
    BigCanvas canvas(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    render::UiRenderer ui(gl);
    ui.setDefaultFont(LoadDefaultFont());
    RenderFrames(state, engine, ui);
    state.counters["drawCalls"] = static_cast<double>(gl.stats().drawCalls);
    state.counters["triangles"] = static_cast<double>(gl.stats().triangles);
}
BENCHMARK(BM_UiGlFrame)->Args({2000, 500})->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

void BM_UpdateScreenGlFrame(benchmark::State& state) {
    GlBackEnd back;
    if (!back.Open(state)) return;
    platform::gl::GlRenderer& gl = back.gl;
    Screen::setSize(1280, 720);
    Engine engine{true};
    const std::string demo = std::string(KVB_SOURCE_DIR) + "/examples/demo";
    auto text = ReadAll(demo + "/bundles/lz4/updatepanel/UpdatePanel.prefab.json");
    auto description = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (description.is_discarded()) {
        state.SkipWithError("the demo's update screen prefab cannot be read");
        return;
    }
    auto prefab = GameObject::FromJson(description);
    auto panel = Instantiate(*prefab);
    auto set = [&](const char* path, const char* value) {
        if (Transform* t = panel->transform().Find(path))
            if (auto* txt = t->gameObject().GetComponent<Text>()) txt->text = value;
    };
    auto hide = [&](const char* path) {
        if (Transform* t = panel->transform().Find(path)) t->gameObject().SetActive(false);
    };
    set("Canvas/HighLayer/msgBox/frame/title", "提示");
    set("Canvas/HighLayer/msgBox/frame/msg",
        "亲爱的玩家，欢迎来到游戏！在开始游戏之前，请您仔细阅读<color=#00A7FF>《用户协议》</color>和"
        "<color=#00A7FF>《隐私政策》</color>，了解我们如何收集、使用和保护您的个人信息。");
    set("Canvas/HighLayer/msgBox/frame/buttonL/Text", "不同意");
    set("Canvas/HighLayer/msgBox/frame/buttonR/Text", "同意");
    set("Canvas/HighLayer/tips", "正在检查资源...");
    set("Canvas/HighLayer/slider/progress", "0%");
    for (const char* p : {"Canvas/HighLayer/msgBox/frame/buttonC", "Canvas/HighLayer/msgBox/frame/proto",
                          "Canvas/HighLayer/msgBox/frame/grant"})
        hide(p);
    auto picture = std::make_shared<Texture2D>();
    if (picture->LoadImage(ReadAll(demo + "/package/Res/UpdatePanelBG.png")))
        if (Transform* t = panel->transform().Find("Canvas/LoadingScreen/bg1"))
            t->gameObject().GetComponent<Image>()->sprite = Sprite::Create(picture);
    render::UiRenderer ui(gl);
    ui.setDefaultFont(LoadDefaultFont());
    RenderFrames(state, engine, ui);
    state.counters["drawCalls"] = static_cast<double>(gl.stats().drawCalls);
}
BENCHMARK(BM_UpdateScreenGlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
