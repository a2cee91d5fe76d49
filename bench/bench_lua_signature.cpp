// Checking a script asset's signature before it is decoded: Ed25519 over the asset name and the
// stored bytes, for a small script and for 1 MiB, against hashing the same bytes with SHA-512 (the
// hash Ed25519 runs over the message, the part that grows with the script). The check runs on the
// main thread for every script the game loads, so this is start-up time; the large case should
// stay close to the hash plus a fixed cost of tens of microseconds.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "lua/lua_script_signature.h"

namespace {

using GameLogic::LuaScriptSignature;
using GameLogic::LuaScriptSigner;

std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 2463534242u;
    for (auto& b : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

void BM_VerifyScriptSignature(benchmark::State& state) {
    const auto key = LuaScriptSigner::Generate();
    const auto bytes = Bytes(static_cast<size_t>(state.range(0)));
    const auto sig = key->Sign("Logic%Game%64", bytes);
    for (auto _ : state) {
        bool ok = LuaScriptSignature::Verify(key->publicKey(), "Logic%Game%64", bytes, *sig);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("signature did not verify");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VerifyScriptSignature)->Arg(4 << 10)->Arg(1 << 20);

void BM_Sha512SameBytes(benchmark::State& state) {
    const auto bytes = Bytes(static_cast<size_t>(state.range(0)));
    unsigned char out[64];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_sha512(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha512SameBytes)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
