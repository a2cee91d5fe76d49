// The widgets' per-frame costs.
//
//   BM_RadarChartMesh/12        rebuilding a radar chart's mesh with 12 axes (target: under 20 µs)
//   BM_CarouselSnapFrame/50     one 60 fps frame of a 50-page carousel easing to its target page
//                               (scroll position read and written through the content's layout,
//                               the automatic timer; target: under 0.1 ms a frame)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mesh_graphic.h"
#include "engine/ui/scroll_rect.h"
#include "visual/widgets/center_on_child.h"
#include "visual/widgets/radar_chart.h"

using namespace engine;

namespace {

// Both benchmarks build a small scene under a Canvas once, before the timed loop, and then call
// the widget directly instead of stepping the engine. The timings therefore cover the widget's own
// work and what it triggers, not scene setup or a whole engine frame. The engine is constructed
// before any object is created and stays alive until the function returns. The benchmark argument
// sets the size, as axes or as pages.
void BM_RadarChartMesh(benchmark::State& state) {
    Screen::setSize(800, 600);
    Engine engine{true};
    auto canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    auto go = GameObject::Create("Radar");
    go->transform().SetParent(&canvas->transform(), false);
    go->AddComponent<RectTransform>()->sizeDelta = {200, 200};
    auto* chart = go->AddComponent<GameLogic::RadarChart>();
    std::vector<float> weights;
    // Weights climb from 0.30 to 0.75 and repeat after ten, so with 12 axes the last two are 0.30
    // and 0.35 again.
    for (int i = 0; i < state.range(0); ++i) weights.push_back(0.3f + 0.05f * static_cast<float>(i % 10));
    UiMesh mesh;
    const Rect rect{-100, -100, 200, 200};
    for (auto _ : state) {
        // The weights are handed over on each pass, so the measured time includes SetEdges as well
        // as the mesh build.
        chart->SetEdges(weights);
        // One mesh serves the whole run; clearing it makes each pass start from no vertices.
        mesh.Clear();
        chart->PopulateMesh(rect, mesh);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
}
BENCHMARK(BM_RadarChartMesh)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_CarouselSnapFrame(benchmark::State& state) {
    Screen::setSize(800, 600);
    Engine engine{true};
    const int pages = static_cast<int>(state.range(0));
    auto canvas = GameObject::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    auto view = GameObject::Create("ScrollView");
    // The view stays inactive while it is put together, so its content, pages and uUIGrid are all
    // in place when it is activated below.
    view->SetActive(false);
    view->transform().SetParent(&canvas->transform(), false);
    view->AddComponent<RectTransform>()->sizeDelta = {400, 200};
    auto content = GameObject::Create("Content");
    content->transform().SetParent(&view->transform(), false);
    auto* crt = content->AddComponent<RectTransform>();
    crt->anchorMin = crt->anchorMax = crt->pivot = {0, 0};
    // The content is one view width per page: 50 pages make it 20000 wide, and page 3 starts at
    // 1200.
    crt->sizeDelta = {400.0f * static_cast<float>(pages), 200};
    for (int i = 0; i < pages; ++i) {
        auto page = GameObject::Create("Page");
        page->transform().SetParent(&content->transform(), false);
        auto* prt = page->AddComponent<RectTransform>();
        prt->anchorMin = prt->anchorMax = prt->pivot = {0, 0};
        prt->sizeDelta = {400, 200};
        prt->setAnchoredPosition({400.0f * static_cast<float>(i), 0});
        page->AddComponent<Image>();
    }
    auto* sr = view->AddComponent<ScrollRect>();
    sr->content = Ref<RectTransform>::FromRaw(crt);
    auto* pager = view->AddComponent<GameLogic::UUICenterOnChild>();
    pager->uUIGrid = sr->content;
    view->SetActive(true);
    int frame = 0;
    for (auto _ : state) {
        // The increment happens before the division: frame 0 picks page 0, frame 60 picks 61 / 60
        // = 1, and with 50 pages frame 3000 wraps back to page 0, a jump across the whole strip.
        if (frame++ % 60 == 0) pager->SetCurrentPageIndex((frame / 60) % pages);  // a new target every second
        // The step is a fixed 1/60 s whatever the real speed, so 60 iterations are always one
        // simulated second.
        pager->Step(1.0f / 60);
        benchmark::DoNotOptimize(pager->targetPagePosition);
    }
}
BENCHMARK(BM_CarouselSnapFrame)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
