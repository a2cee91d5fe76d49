// Throughput of the game-server message cipher on 64 KiB messages (bytes/s is the plaintext size).
#include <benchmark/benchmark.h>

#include <random>

#include "net/crypto/tea.h"

namespace {

// A fixed key: the cipher's cost does not depend on its value.
const GameLogic::TEA::Key kBenchKey{0x01234567, 0x12345678, 0x23456789, 0x3456789A};

std::vector<uint8_t> Message(size_t n) {
    std::mt19937 rng(7);
    std::vector<uint8_t> m(n);
    for (auto& b : m) b = uint8_t(rng());
    return m;
}

void BM_TeaEncode64K(benchmark::State& state) {
    const GameLogic::TEA tea(kBenchKey);
    const auto m = Message(64 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(tea.Encode(m));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_TeaEncode64K);

void BM_TeaDecode64K(benchmark::State& state) {
    const GameLogic::TEA tea(kBenchKey);
    const auto m = Message(64 * 1024);
    const auto enc = tea.Encode(m);
    const std::vector<uint8_t> body(enc.begin() + 4, enc.end());
    for (auto _ : state) benchmark::DoNotOptimize(tea.Decode(body, int(m.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}
BENCHMARK(BM_TeaDecode64K);

}  // namespace
