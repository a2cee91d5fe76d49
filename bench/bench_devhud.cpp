// The developer overlay's frame with every line shown: its update (a refresh every 0.25 s, reading
// the process figures) and GUI step, and the overlay pass turning the calls into the frame's draw
// list with glyphs from the atlas. Text measurement is cached, so a steady frame measures nothing.
#include <benchmark/benchmark.h>

#include "devhud/dev_info_hud.h"
#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_renderer.h"
#include "engine/scene/game_object.h"

static void BM_DevHudFrameAllLines(benchmark::State& state) {
    using GameLogic::DevInfoHud;
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Screen::setSize(1080, 1920);
    engine::Application::setDevelopmentBuild(true);
    engine::PlayerPrefs::DeleteAll();
    engine::PlayerPrefs::SetInt(DevInfoHud::PrefLayoutVer, DevInfoHud::LayoutVer);
    engine::PlayerPrefs::SetInt(DevInfoHud::PrefCollapsed, 0);
    engine::PlayerPrefs::SetInt(DevInfoHud::PrefShowAll, 1);
    {
        engine::Engine engine(true);
        engine::render::NullRenderer backend;
        engine::render::UiRenderer ui(backend);
        auto& gui = engine::gui::GuiPass::Instance();
        gui.Install(engine);
        gui.Attach(ui);
        DevInfoHud* hud = DevInfoHud::Create();
        for (int i = 0; i < 60; ++i) {  // warm: glyphs rasterised, sizes measured
            engine.Step(1.0 / 60);
            ui.RenderFrame(engine, 1080, 1920);
        }
        for (auto _ : state) {
            engine.Step(1.0 / 60);
            ui.RenderFrame(engine, 1080, 1920);
            benchmark::DoNotOptimize(ui.lastList().vertices.size());
        }
        state.counters["lines"] = static_cast<double>(hud->fitted().size());
        state.counters["quads"] = static_cast<double>(ui.lastList().indices.size() / 6);
        gui.Detach();
        gui.Uninstall();
        engine::DestroyImmediate(&hud->gameObject());
    }
    engine::PlayerPrefs::DeleteAll();
    engine::ConsoleLogSink::SetQuiet(false);
}
BENCHMARK(BM_DevHudFrameAllLines)->Unit(benchmark::kMicrosecond);

// The overlay's frame in a headless run (out of sight: no screen, no pointer), collapsed as it
// starts, over whole seconds so the 0.25 s refreshes are in the figure; argument 0 is the same
// overlay in sight, whose refreshes read memory and rebuild the lines.
static void BM_DevHudHeadlessFrame(benchmark::State& state) {
    using GameLogic::DevInfoHud;
    const bool outOfSight = state.range(0) == 1;
    engine::ConsoleLogSink::SetQuiet(true);
    engine::Screen::setSize(1280, 720);
    engine::Application::setDevelopmentBuild(true);
    engine::PlayerPrefs::DeleteAll();
    {
        engine::Engine engine(true);
        auto& gui = engine::gui::GuiPass::Instance();
        gui.Install(engine);
        DevInfoHud::SetOutOfSight(outOfSight);
        DevInfoHud* hud = DevInfoHud::Create();
        for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);
        for (auto _ : state) {
            for (int i = 0; i < 60; ++i) engine.Step(1.0 / 60);  // one second: four refreshes
        }
        state.SetItemsProcessed(state.iterations() * 60);  // items/s: frames a second
        state.SetLabel(outOfSight ? "out of sight (per 60 frames)" : "in sight (per 60 frames)");
        DevInfoHud::SetOutOfSight(false);
        gui.Uninstall();
        engine::DestroyImmediate(&hud->gameObject());
    }
    engine::PlayerPrefs::DeleteAll();
    engine::ConsoleLogSink::SetQuiet(false);
}
BENCHMARK(BM_DevHudHeadlessFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
