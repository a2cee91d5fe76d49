#include "engine/core/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVB_CRC_HAVE_CLMUL 1
#else
#define KVB_CRC_HAVE_CLMUL 0
#endif

namespace engine {

namespace {

uint32_t ZlibCrc32(uint32_t crc, const uint8_t* p, size_t left) {
    // zlib's crc32 is the same CRC (pre- and post-inverted), only faster than the table loop.
    uLong c = crc;
    while (left > 0) {
        const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        c = ::crc32(c, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(c);
}

#if KVB_CRC_HAVE_CLMUL
// Folding with carry-less multiplication (the method of Gopal et al., "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ Instruction"): four 128-bit lanes are folded forward 512
// bits at a time, then into one lane, reduced to 64 bits and Barrett-reduced to the 32-bit CRC.
// The constants are x^k mod P for the bit-reflected polynomial. Works on the inverted running
// state; `len` is at least 64 and a multiple of 16.
#define KVB_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KVB_CLMUL_TARGET inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// acc * x^k folded onto the next 128 bits (k chosen by the constant pair).
KVB_CLMUL_TARGET inline __m128i Fold128(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// One 128-bit accumulator: the remaining 16-byte blocks folded in, then reduced to 64 bits and
// Barrett-reduced to 32. Returns the inverted running state.
KVB_CLMUL_TARGET inline uint32_t Finish128(__m128i x1, const uint8_t* buf, size_t len) {
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    while (len >= 16) {
        x1 = Fold128(x1, Load128(buf), x0);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

KVB_CLMUL_TARGET uint32_t FoldClmul(uint32_t state, const uint8_t* buf, size_t len) {
    alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};

    __m128i x1 = Load128(buf + 0x00);
    __m128i x2 = Load128(buf + 0x10);
    __m128i x3 = Load128(buf + 0x20);
    __m128i x4 = Load128(buf + 0x30);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    while (len >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load128(buf + 0x00));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load128(buf + 0x10));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load128(buf + 0x20));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load128(buf + 0x30));
        buf += 64;
        len -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold128(x1, x2, x0);
    x1 = Fold128(x1, x3, x0);
    x1 = Fold128(x1, x4, x0);
    return Finish128(x1, buf, len);
}

bool DetectClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// The same folding on 512-bit registers: eight registers (512 bytes) advance per step. The fold
// constants are the pair (x^(D+32), x^(D-32)) mod P, bit-reflected and shifted left once, for the
// fold distance D in bits: 4096 for the main loop (eight registers), 512 from register to
// register, 384, 256 and 128 for the four 128-bit lanes of the last register.
#define KVB_VPCLMUL_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

// GCC 12's own AVX-512 headers start some intrinsics from a deliberately undefined register and
// then warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

KVB_VPCLMUL_TARGET inline __m512i Fold512(__m512i acc, __m512i next, __m512i k) {
    __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

KVB_VPCLMUL_TARGET inline __m512i Pair512(uint64_t lo, uint64_t hi) {
    return _mm512_broadcast_i32x4(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
}

KVB_VPCLMUL_TARGET inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

// x moved forward by the distance whose constant pair is (lo, hi).
KVB_VPCLMUL_TARGET inline __m128i Shift128(__m128i x, uint64_t lo, uint64_t hi) {
    __m128i k = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// `len` is at least 256 and a multiple of 16.
KVB_VPCLMUL_TARGET uint32_t FoldVpclmul512(uint32_t state, const uint8_t* buf, size_t len) {
    const __m512i first = _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state)));
    const __m512i k512 = Pair512(0x0154442bd4ull, 0x01c6e41596ull);
    __m512i z3;
    if (len >= 512) {
        // Eight registers in flight hide the multiplier's latency.
        __m512i a0 = _mm512_xor_si512(Load512(buf), first), a1 = Load512(buf + 64), a2 = Load512(buf + 128),
                a3 = Load512(buf + 192), a4 = Load512(buf + 256), a5 = Load512(buf + 320), a6 = Load512(buf + 384),
                a7 = Load512(buf + 448);
        buf += 512;
        len -= 512;
        const __m512i k4096 = Pair512(0x001072db28ull, 0x01d741f35cull);
        while (len >= 512) {
            a0 = Fold512(a0, Load512(buf), k4096);
            a1 = Fold512(a1, Load512(buf + 64), k4096);
            a2 = Fold512(a2, Load512(buf + 128), k4096);
            a3 = Fold512(a3, Load512(buf + 192), k4096);
            a4 = Fold512(a4, Load512(buf + 256), k4096);
            a5 = Fold512(a5, Load512(buf + 320), k4096);
            a6 = Fold512(a6, Load512(buf + 384), k4096);
            a7 = Fold512(a7, Load512(buf + 448), k4096);
            buf += 512;
            len -= 512;
        }
        a1 = Fold512(a0, a1, k512);
        a2 = Fold512(a1, a2, k512);
        a3 = Fold512(a2, a3, k512);
        a4 = Fold512(a3, a4, k512);
        a5 = Fold512(a4, a5, k512);
        a6 = Fold512(a5, a6, k512);
        z3 = Fold512(a6, a7, k512);
    } else {
        __m512i z0 = _mm512_xor_si512(Load512(buf), first);
        __m512i z1 = Load512(buf + 64);
        __m512i z2 = Load512(buf + 128);
        z3 = Load512(buf + 192);
        buf += 256;
        len -= 256;
        z1 = Fold512(z0, z1, k512);
        z2 = Fold512(z1, z2, k512);
        z3 = Fold512(z2, z3, k512);
    }
    while (len >= 64) {
        z3 = Fold512(z3, Load512(buf), k512);
        buf += 64;
        len -= 64;
    }

    // Four lanes of the last register into one: each moves forward by its distance to the end.
    __m128i x = _mm_xor_si128(Shift128(_mm512_extracti32x4_epi32(z3, 0), 0x003db1ecdcull, 0x0174359406ull),
                              Shift128(_mm512_extracti32x4_epi32(z3, 1), 0x00f1da05aaull, 0x015a546366ull));
    x = _mm_xor_si128(x, Shift128(_mm512_extracti32x4_epi32(z3, 2), 0x01751997d0ull, 0x00ccaa009eull));
    x = _mm_xor_si128(x, _mm512_extracti32x4_epi32(z3, 3));
    return Finish128(x, buf, len);
}

#pragma GCC diagnostic pop

bool DetectVpclmul512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq") && DetectClmul();
}
#endif

// Below this the setup of the folding path costs more than it saves.
constexpr size_t kFoldMinimum = 64;

}  // namespace

const std::array<uint32_t, 256>& Crc32Table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

uint32_t Crc32Reference(std::span<const uint8_t> bytes, uint32_t seed) {
    const auto& table = Crc32Table();
    uint32_t crc = ~seed;
    for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool KernelSupported(Crc32Kernel kernel) {
    switch (kernel) {
        case Crc32Kernel::Zlib: return true;
#if KVB_CRC_HAVE_CLMUL
        case Crc32Kernel::Clmul128: {
            static const bool has = DetectClmul();
            return has;
        }
        case Crc32Kernel::Vpclmul512: {
            static const bool has = DetectVpclmul512();
            return has;
        }
#endif
        default: return false;
    }
}

Crc32Kernel ActiveKernel() {
    static const Crc32Kernel best = KernelSupported(Crc32Kernel::Vpclmul512) ? Crc32Kernel::Vpclmul512
                                    : KernelSupported(Crc32Kernel::Clmul128) ? Crc32Kernel::Clmul128
                                                                             : Crc32Kernel::Zlib;
    return best;
}

bool UsesHardwareFolding() { return ActiveKernel() != Crc32Kernel::Zlib; }

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t seed) { return Crc32With(ActiveKernel(), bytes, seed); }

uint32_t Crc32With(Crc32Kernel kernel, std::span<const uint8_t> bytes, uint32_t seed) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
#if KVB_CRC_HAVE_CLMUL
    if (kernel == Crc32Kernel::Vpclmul512 && left >= 256 && KernelSupported(kernel)) {
        const size_t folded = left & ~size_t{15};
        seed = ~FoldVpclmul512(~seed, p, folded);
        p += folded;
        left -= folded;
    } else if (kernel != Crc32Kernel::Zlib && left >= kFoldMinimum && KernelSupported(Crc32Kernel::Clmul128)) {
        const size_t folded = left & ~size_t{15};
        seed = ~FoldClmul(~seed, p, folded);
        p += folded;
        left -= folded;
    }
#else
    (void)kernel;
#endif
    return left ? ZlibCrc32(seed, p, left) : seed;
}

}  // namespace engine
