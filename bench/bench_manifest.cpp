// The update check's two costs, side by side:
// - checksumming the writable directory (2,000 files, 1 GiB, page cache warm) against reading the
//   same files through the same reads without checksumming: spread over threads (as the scan
//   runs) and one file after the other on one thread, plus the zlib loop for comparison;
// - the comparison of three 20,000-entry lists (new manifest, package manifest, scan).
// The files are made in a temp dir at first use and removed at exit.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "update/file_to_crc32.h"
#include "update/resource_manifest.h"
#include "update/update_configs.h"

namespace {

namespace fs = std::filesystem;
using ResUpdate::FileToCRC32;
using ResUpdate::ResourceFile;

fs::path MakeTempDir(const std::string& tag) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("kvb-bench-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

// 2,000 files of 256 KiB to 800 KiB of random bytes, 1 GiB in all.
class CrcTree {
public:
    static constexpr size_t kFiles = 2000;
    static constexpr uint64_t kTotal = 1ull << 30;

    CrcTree() : root_(MakeTempDir("crc")) {
        std::mt19937_64 rng(42);
        std::vector<uint64_t> sizes(kFiles);
        uint64_t sum = 0;
        for (auto& s : sizes) sum += s = 256 * 1024 + rng() % (544 * 1024);
        // Scale to exactly 1 GiB.
        uint64_t placed = 0;
        for (size_t i = 0; i < kFiles; ++i) {
            sizes[i] = i + 1 == kFiles ? kTotal - placed : sizes[i] * kTotal / sum;
            placed += sizes[i];
        }
        std::vector<char> block(1 << 20);
        for (auto& c : block) c = static_cast<char>(rng());
        for (size_t i = 0; i < kFiles; ++i) {
            fs::path p = root_ / ("lz4/d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".resbk");
            fs::create_directories(p.parent_path());
            std::ofstream out(p, std::ios::binary);
            size_t skew = (i * 4099) % (block.size() - sizes[i] % block.size() + 1);
            for (uint64_t left = sizes[i]; left > 0;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size() - skew));
                out.write(block.data() + skew, static_cast<std::streamsize>(n));
                left -= n;
                skew = 0;
            }
            paths_.push_back(p.string());
        }
    }
    ~CrcTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::vector<std::string>& paths() const { return paths_; }

private:
    fs::path root_;
    std::vector<std::string> paths_;
};

CrcTree& Tree() {
    static CrcTree tree;
    return tree;
}

void ReadAll(benchmark::State& state, const std::function<void(std::span<const uint8_t>)>& chunk) {
    auto& tree = Tree();
    for (auto _ : state) {
        uint64_t bytes = 0;
        for (const auto& p : tree.paths()) {
            uint64_t size = 0;
            if (!FileToCRC32::ForEachFileChunk(p, UINT64_MAX, chunk, size)) state.SkipWithError("read failed");
            bytes += size;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CrcTree::kTotal));
}

void BM_ManifestScan_ReadOnly(benchmark::State& state) {
    ReadAll(state, [](std::span<const uint8_t> piece) { benchmark::DoNotOptimize(piece.data()); });
}

void BM_ManifestScan_Crc(benchmark::State& state) {
    auto& tree = Tree();
    for (auto _ : state) {
        for (const auto& p : tree.paths()) {
            uint64_t size = 0;
            auto crc = FileToCRC32::GetFileCRC32(p, &size);
            if (crc == "-") state.SkipWithError("crc failed");
            benchmark::DoNotOptimize(crc);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CrcTree::kTotal));
    state.SetLabel(FileToCRC32::UsesHardwareFolding() ? "clmul folding" : "zlib fallback");
}

void BM_ManifestScan_ZlibCrc(benchmark::State& state) {
    uint32_t crc = 0;
    ReadAll(state, [&crc](std::span<const uint8_t> piece) {
        crc = static_cast<uint32_t>(::crc32(crc, piece.data(), static_cast<uInt>(piece.size())));
    });
    benchmark::DoNotOptimize(crc);
}

// The scan as the update runs it: whole files spread over state.range(0) threads.
void BM_ManifestScan_ParallelReadOnly(benchmark::State& state) {
    auto& tree = Tree();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::atomic<uint64_t> bytes{0};
        FileToCRC32::ReadFilesParallel(
            tree.paths(), FileToCRC32::kMaxFileBytes, threads,
            [](size_t, std::span<const uint8_t> piece) { benchmark::DoNotOptimize(piece.data()); },
            [&bytes](size_t, bool ok, uint64_t size) { bytes += ok ? size : 0; });
        if (bytes != CrcTree::kTotal) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CrcTree::kTotal));
}

void BM_ManifestScan_ParallelCrc(benchmark::State& state) {
    auto& tree = Tree();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        auto crcs = FileToCRC32::GetFilesCRC32(tree.paths(), threads);
        if (crcs.size() != tree.paths().size() || crcs.back().crc == "-") state.SkipWithError("crc failed");
        benchmark::DoNotOptimize(crcs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CrcTree::kTotal));
    state.SetLabel(FileToCRC32::UsesHardwareFolding() ? "clmul folding" : "zlib fallback");
}

// Reading first warms the page cache for all of them. Each pair (read only, read and checksum)
// uses the same reads.
BENCHMARK(BM_ManifestScan_ParallelReadOnly)->ArgName("threads")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(BM_ManifestScan_ParallelCrc)->ArgName("threads")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManifestScan_ReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestScan_Crc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManifestScan_ZlibCrc)->Unit(benchmark::kMillisecond);

// Three lists of 20,000 entries over real cached files (the comparison checks each cached copy on
// disk). A quarter of the entries are current, half must be downloaded (cached and package copy
// outdated), a quarter current in the cache with an outdated package copy; the package and scan
// lists come in another order than the manifest, as a directory listing does.
class CompareTree {
public:
    static constexpr int kEntries = 20000;

    CompareTree() : root_(MakeTempDir("compare")) {
        std::mt19937 rng(7);
        for (int i = 0; i < kEntries; ++i) {
            std::string name = "lz4/d" + std::to_string(i % 100) + "/bundle_" + std::to_string(i) + ".resbk";
            fs::create_directories(root_ / ("lz4/d" + std::to_string(i % 100)));
            std::ofstream(root_ / name) << i;
            ResourceFile n(name, std::to_string(1000000 + i));
            n.id = i + 1;
            n.size = 4096;
            newFiles.push_back(n);
            bool current = i % 4 != 1 && i % 4 != 2;
            persistentFiles.emplace_back(name, current ? n.crc : "7");
            streamFiles.emplace_back(name, i % 4 == 0 ? n.crc : "8");
        }
        std::shuffle(streamFiles.begin(), streamFiles.end(), rng);
        std::shuffle(persistentFiles.begin(), persistentFiles.end(), rng);
        dataPath = root_.string() + "/";
    }
    ~CompareTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::vector<ResourceFile> newFiles, streamFiles, persistentFiles;
    std::string dataPath;

private:
    fs::path root_;
};

// state.range(0): 1 = the scan's list as the update hands it over (each entry marked as a regular
// file the scan read), 0 = a list made by hand, every cached copy looked at on disk.
void BM_ManifestCompare20000(benchmark::State& state) {
    static CompareTree tree;
    const bool scanned = state.range(0) != 0;
    // As the shell runs (GameSettings): information lines without stack traces; the console
    // sink is quiet so the terminal does not set the pace.
    auto& logger = engine::Debug::logger();
    const auto savedTrace = logger.GetStackTraceLogType(engine::LogType::Log);
    logger.SetStackTraceLogType(engine::LogType::Log, engine::StackTraceLogType::None);
    engine::ConsoleLogSink::SetQuiet(true);
    ResUpdate::UpdateConfigs::PersistentDataPath = tree.dataPath;
    ResUpdate::ResourceManifest manifest;
    int downloads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto stream = tree.streamFiles;
        auto persistent = tree.persistentFiles;
        for (auto& f : persistent) f.scannedPlainFile = scanned;
        state.ResumeTiming();
        auto plan = manifest.CompareResourceFiles(tree.newFiles, std::move(stream), std::move(persistent));
        downloads = plan.totalNum;
    }
    if (downloads != CompareTree::kEntries / 2) state.SkipWithError("unexpected download count");
    state.counters["downloads"] = downloads;
    ResUpdate::UpdateConfigs::PersistentDataPath.clear();
    engine::ConsoleLogSink::SetQuiet(false);
    logger.SetStackTraceLogType(engine::LogType::Log, savedTrace);
}
BENCHMARK(BM_ManifestCompare20000)->ArgName("scanned")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The byte loops alone on a buffer that stays in the core's cache (the size of one read).
void BM_ManifestCrcKernel(benchmark::State& state) {
    auto kernel = static_cast<FileToCRC32::Crc32Kernel>(state.range(0));
    if (!FileToCRC32::KernelSupported(kernel)) {
        state.SkipWithError("not supported on this processor");
        return;
    }
    std::vector<uint8_t> data(256 * 1024);
    std::mt19937 rng(1);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint32_t crc = 0;
    for (auto _ : state) crc = FileToCRC32::Crc32With(kernel, data, crc);
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ManifestCrcKernel)->ArgName("kernel")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
