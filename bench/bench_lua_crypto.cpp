// Decoding a script container of 1 MiB of LuaJIT bytecode (raw Deflate + ChaCha20), against the
// bare work it is made of: OpenSSL's ChaCha20 and zlib's raw inflate of the same payload into
// buffers of the same sizes. The decoder adds header checks, the exact-length check and the
// signature test; the two figures should stay within 1.15x of each other. Scripts are decoded on
// the main thread while the game starts, so this is start-up time.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "lua/lua_byte_crypto.h"

namespace {

using GameLogic::LuaByteCrypto;

constexpr size_t kBytecodeBytes = 1u << 20;
constexpr const char* kBenchKey = "8e1f5a3c09b7d2460f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778";

std::vector<uint8_t> Bytecode(const std::string& source) {
    std::vector<uint8_t> out;
    lua_State* L = luaL_newstate();
    if (luaL_loadbuffer(L, source.data(), source.size(), "=bench") == 0)
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                auto* v = static_cast<std::vector<uint8_t>*>(ud);
                v->insert(v->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
                return 0;
            },
            &out);
    lua_close(L);
    return out;
}

// Game-like code (many small functions with tables, strings and branches), grown until its
// bytecode reaches 1 MiB.
struct Payload {
    std::vector<uint8_t> bytecode;
    std::vector<uint8_t> container;
    LuaByteCrypto::Key key{};

    Payload() {
        key = *GameLogic::BuildSettings::ParseLuaMasterKey(kBenchKey);
        GameLogic::BuildSettings::Current().LuaMasterKey = key;
        std::string src = "local M = {}\n";
        for (size_t i = 0;; ++i) {
            const std::string n = std::to_string(i);
            src += "function M.f" + n + "(a, b)\n  local t = {x = a, y = b, name = \"item" + n +
                   "\", tags = {\"t" + n + "\", \"u" + n + "\"}}\n  if a > b then return t.x * " + n +
                   " else return t.y + " + n + " end\nend\n";
            // Bytecode is a little smaller than its source: check now and then.
            if (i % 400 == 0 && Bytecode(src + "return M\n").size() >= kBytecodeBytes) break;
        }
        bytecode = Bytecode(src + "return M\n");
        container = *LuaByteCrypto::EncodeContainer(bytecode, LuaByteCrypto::DeriveNonce("Bench%64", 1), 2, key);
    }
};

const Payload& GetPayload() {
    static Payload p;
    return p;
}

void BM_DecodeScriptContainer1MiB(benchmark::State& state) {
    const Payload& p = GetPayload();
    std::vector<uint8_t> plain;
    for (auto _ : state) {
        if (!LuaByteCrypto::TryDecrypt(p.container, plain)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytecode.size()));
    state.counters["container"] = static_cast<double>(p.container.size());
    state.counters["bytecode"] = static_cast<double>(p.bytecode.size());
}

void BM_BareChaCha20AndInflate1MiB(benchmark::State& state) {
    const Payload& p = GetPayload();
    uint8_t keyBytes[32];
    for (int i = 0; i < 8; ++i) LuaByteCrypto::WriteUInt32LE(keyBytes, static_cast<size_t>(4 * i), p.key[i]);
    uint8_t iv[16] = {};
    LuaByteCrypto::WriteUInt64LE(iv, 4, LuaByteCrypto::ReadUInt64LE(p.container, 12));
    const size_t payload = p.container.size() - 20;
    for (auto _ : state) {
        std::vector<uint8_t> decrypted(payload);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, keyBytes, iv);
        EVP_EncryptUpdate(ctx, decrypted.data(), &n, p.container.data() + 20, static_cast<int>(payload));
        EVP_CIPHER_CTX_free(ctx);
        std::vector<uint8_t> plain(p.bytecode.size());
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = decrypted.data();
        zs.avail_in = static_cast<uInt>(decrypted.size());
        zs.next_out = plain.data();
        zs.avail_out = static_cast<uInt>(plain.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&zs);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytecode.size()));
}

}  // namespace

BENCHMARK(BM_DecodeScriptContainer1MiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareChaCha20AndInflate1MiB)->Unit(benchmark::kMicrosecond);
