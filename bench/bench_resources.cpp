// The runtime resource loader: a repeated load of an asset that is already loaded (map lookup and
// a count), and 1,000 assets in 100 LZ4 bundles loaded asynchronously (bundle opens and blob
// decompression on the pool; the main thread's longest frame is reported) against the same set
// loaded synchronously.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "base/app_const.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/engine.h"
#include "engine/log/logger.h"
#include "res/asset_bundle_manager.h"
#include "res/path/path_table_builder.h"
#include "res/res_resources_manager.h"
#include "res/resources_manager.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 100;
constexpr int kPerBundle = 10;

std::string AssetName(int b, int i) { return "Bench" + std::to_string(b) + "_" + std::to_string(i); }

// A package folder with 100 LZ4 bundles of 10 text assets (16 KiB each) and the path table.
class ResourceSet {
public:
    ResourceSet() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("kvb-bench-res-" + std::to_string(rd()));
        const std::string stream = (root_ / "package" / "Android").string() + "/";
        fs::create_directories(stream + "lz4");
        fs::create_directories(stream + "lzma");
        fs::create_directories(root_ / "data" / "Android");
        fs::create_directories(root_ / "builtin");
        std::vector<ResMgr::PathTableEntry> entries;
        std::mt19937 rng(7);
        std::string error;
        for (int b = 0; b < kBundles; ++b) {
            const std::string key = "lz4/bench" + std::to_string(b) + ".resbk";
            engine::BundleWriter w(key, engine::BundleCodec::LZ4);
            for (int i = 0; i < kPerBundle; ++i) {
                std::string text;
                text.reserve(16 * 1024);
                while (text.size() < 16 * 1024) text += "local v" + std::to_string(rng() % 997) + " = " + std::to_string(rng()) + "\n";
                w.AddText(AssetName(b, i), text);
                entries.push_back({AssetName(b, i), ".txt", "Assets/Bench", key, {}});
            }
            if (!w.WriteFile(stream + key, GameLogic::AppConst::EncyptBytesLength, error)) engine::Debug::LogError("bench: " + error);
        }
        auto table = ResMgr::PathTableBuilder::Build(entries, error);
        if (!table || !ResMgr::PathTableBuilder::WriteBundle(*table, stream + "lzma/resconfigs.resbk",
                                                             GameLogic::AppConst::EncyptBytesLength, error))
            engine::Debug::LogError("bench: " + error);
    }
    ~ResourceSet() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A stepped engine with the facade initialised over the set.
    std::unique_ptr<engine::Engine> Start() const {
        engine::ConsoleLogSink::SetQuiet(true);
        GameLogic::AppConst::PersistentDataPath = (root_ / "data" / "Android").string() + "/";
        GameLogic::AppConst::StreamPath = (root_ / "package" / "Android").string() + "/";
        engine::Resources::SetRoot((root_ / "builtin").string());
        auto e = std::make_unique<engine::Engine>(true);
        GameLogic::ResourcesManager::Instance().Initialize(true);
        return e;
    }

private:
    fs::path root_;
};

const ResourceSet& Set() {
    static ResourceSet set;
    return set;
}

void BM_LoadAssetAlreadyLoaded(benchmark::State& state) {
    auto e = Set().Start();
    auto& facade = GameLogic::ResourcesManager::Instance();
    const std::string name = AssetName(3, 4);
    if (!facade.LoadAsset<engine::TextAsset>(name)) state.SkipWithError("first load failed");
    int64_t loads = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(facade.LoadAsset<engine::TextAsset>(name));
        ++loads;
    }
    facade.UnLoadAsset(name, static_cast<int32_t>(std::min<int64_t>(loads + 1, INT32_MAX)));
    facade.UnLoadAll();
    GameLogic::ResourcesManager::ResetForTesting();
}
BENCHMARK(BM_LoadAssetAlreadyLoaded);

// One round: every asset asked for in one frame, then frames until the last has been delivered.
// Returns the time the asking took; the frame times go to `frameMs`.
double LoadAllAsync(engine::Engine& e, std::vector<double>& frameMs, int& missing) {
    auto& facade = GameLogic::ResourcesManager::Instance();
    int delivered = 0;
    auto t0 = Clock::now();
    for (int b = 0; b < kBundles; ++b)
        for (int i = 0; i < kPerBundle; ++i)
            facade.LoadAssetAsync<engine::TextAsset>(AssetName(b, i), [&](const std::string&, std::shared_ptr<engine::Object> a) {
                ++delivered;
                missing += !a;
            });
    const double issueMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    auto last = Clock::now();
    while (delivered < kBundles * kPerBundle) {
        auto f0 = Clock::now();
        // The engine's clock advances by the real time that passed, as the runner's does.
        e.Step(std::max(1e-4, std::chrono::duration<double>(f0 - last).count()));
        last = f0;
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
        std::this_thread::yield();
    }
    return issueMs;
}

void BM_Load1000AssetsAsync(benchmark::State& state) {
    auto e = Set().Start();
    auto& facade = GameLogic::ResourcesManager::Instance();
    std::vector<double> frameMs, issueMs;
    int missing = 0;
    // A first round fills the loader and record pools, as a running game has them.
    LoadAllAsync(*e, frameMs, missing);
    facade.UnLoadAll();
    frameMs.clear();
    for (auto _ : state) {
        issueMs.push_back(LoadAllAsync(*e, frameMs, missing));
        state.PauseTiming();
        facade.UnLoadAll();
        state.ResumeTiming();
    }
    if (missing) state.SkipWithError("an asset failed to load");
    auto percentile = [](std::vector<double> v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
    };
    // The asking frame and the loading frames; a preempted frame on a busy machine shows in the
    // maximum only, so the 99th percentile is reported beside it.
    state.counters["issue_ms_median"] = percentile(issueMs, 0.5);
    state.counters["issue_ms_max"] = percentile(issueMs, 1.0);
    state.counters["frame_ms_p99"] = percentile(frameMs, 0.99);
    state.counters["frame_ms_max"] = percentile(frameMs, 1.0);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frameMs.size()), benchmark::Counter::kAvgIterations);
    GameLogic::ResourcesManager::ResetForTesting();
}
BENCHMARK(BM_Load1000AssetsAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load1000AssetsSync(benchmark::State& state) {
    auto e = Set().Start();
    auto& facade = GameLogic::ResourcesManager::Instance();
    for (auto _ : state) {
        int missing = 0;
        for (int b = 0; b < kBundles; ++b)
            for (int i = 0; i < kPerBundle; ++i) missing += !facade.LoadAsset<engine::TextAsset>(AssetName(b, i));
        if (missing) state.SkipWithError("an asset failed to load");
        state.PauseTiming();
        facade.UnLoadAll();
        state.ResumeTiming();
    }
    GameLogic::ResourcesManager::ResetForTesting();
}
BENCHMARK(BM_Load1000AssetsSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
