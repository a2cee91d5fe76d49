// Opening a bundle of 1,000 assets from a file: the table of contents only (blobs are read when an
// asset is loaded). The shell opens bundles on the main thread, so this is frame time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/log/logger.h"

namespace {

// Builds one bundle of 1,000 small text assets in a temporary file and times opening it. Each
// benchmark keeps its own static BundleFile, so writing happens once before the timed loop and the
// file is removed at exit. The first benchmark opens the bundle and looks up a name; the second
// opens it and loads one asset, so the gap between them is roughly the cost of that load.
class BundleFile {
public:
    BundleFile() {
        std::random_device rd;
        path_ = (std::filesystem::temp_directory_path() / ("kvb-bench-" + std::to_string(rd()) + ".resbk")).string();
        engine::BundleWriter w("lz4/bench.resbk", engine::BundleCodec::LZ4);
        for (int i = 0; i < 1000; ++i)
            w.AddText("Logic%Module" + std::to_string(i) + "%64", "return { id = " + std::to_string(i) + " }");
        std::string error;
        if (!w.WriteFile(path_, 128, error)) engine::Debug::LogError("bench: " + error);
    }
    ~BundleFile() {
        // With an error_code, a failed remove is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void BM_OpenBundle1000Assets(benchmark::State& state) {
    static BundleFile file;
    for (auto _ : state) {
        // The 128 matches the one given to WriteFile; change both together.
        auto bundle = engine::AssetBundle::LoadFromFile(file.path(), 0, 128);
        if (!bundle) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(bundle->Contains("Logic%Module999%64"));
        // Unloading sits inside the loop, so its time is counted too.
        bundle->Unload(true);
    }
}
BENCHMARK(BM_OpenBundle1000Assets)->Unit(benchmark::kMicrosecond);

void BM_OpenAndLoadOneAsset(benchmark::State& state) {
    static BundleFile file;
    for (auto _ : state) {
        auto bundle = engine::AssetBundle::LoadFromFile(file.path(), 0, 128);
        auto text = bundle->LoadAsset<engine::TextAsset>("Logic%Module500%64");
        benchmark::DoNotOptimize(text);
        bundle->Unload(true);
    }
}
BENCHMARK(BM_OpenAndLoadOneAsset)->Unit(benchmark::kMicrosecond);

}  // namespace
