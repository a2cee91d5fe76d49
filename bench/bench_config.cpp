// The version file write-back on large texts: the hand-written matcher against std::regex with the
// same pattern, and the bounded JSON decode the configuration files go through.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "config/config_text.h"
#include "config/version.h"

namespace {

// A version file padded with n bytes of unknown members before the member to replace.
std::string PaddedVersionText(size_t n) {
    std::string text = "{\"pad\":\"" + std::string(n, 'x') + "\",\"version\":\"1.0.3\"}";
    return text;
}

void BM_WriteBackSplice(benchmark::State& state) {
    const std::string base = PaddedVersionText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = base;
        benchmark::DoNotOptimize(GameLogic::Version::Splice(text, "version", "1.0.4"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_WriteBackSplice)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_WriteBackStdRegex(benchmark::State& state) {
    const std::string base = PaddedVersionText(static_cast<size_t>(state.range(0)));
    const std::regex pattern("([\"']version[\"']\\s*:\\s*[\"'])([^\"']*)([\"'])");
    for (auto _ : state) {
        std::smatch m;
        benchmark::DoNotOptimize(std::regex_search(base, m, pattern));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_WriteBackStdRegex)->Arg(1 << 10)->Arg(1 << 16);

void BM_BoundedJsonDecode(benchmark::State& state) {
    const std::string base = PaddedVersionText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(GameLogic::configtext::ParseJson(base, "[bench]"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(base.size()));
}
BENCHMARK(BM_BoundedJsonDecode)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
