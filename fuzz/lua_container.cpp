// libFuzzer target: the script container decoder. Script assets come from bundles that a resource
// server hands out, so every byte of a container is outside input.
//
// Each input runs twice: as it is (header checks, decryption, inflation of whatever the key stream
// makes of the payload), and with its payload encrypted first, so that the decoder's decryption
// gives back the fuzzer's own bytes and the inflater and the signature check see them unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/build_settings.h"
#include "base/log/base_logger.h"
#include "engine/log/logger.h"
#include "lua/lua_byte_crypto.h"

namespace {

using GameLogic::LuaByteCrypto;

// The key of the seed corpus (fuzz/corpus/lua_container/ was written with it).
constexpr const char* kFuzzKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

void Check(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> plain{1, 2, 3};
    const bool ok = LuaByteCrypto::TryDecrypt(bytes, plain);
    if (!ok && !plain.empty()) std::abort();  // a refusal leaves nothing behind
    if (ok) {
        const auto declared = static_cast<int32_t>(LuaByteCrypto::ReadUInt32LE(bytes, 8));
        if (declared <= 0 || plain.size() != static_cast<size_t>(declared)) std::abort();
        if (plain.size() < 3 || plain[0] != 0x1B || plain[1] != 0x4C || plain[2] != 0x4A) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::logger().setLogEnabled(false);
    GameLogic::BuildSettings::Current().LuaMasterKey = GameLogic::BuildSettings::ParseLuaMasterKey(kFuzzKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    Check(bytes);
    if (size > static_cast<size_t>(LuaByteCrypto::HeaderSize) && LuaByteCrypto::HasMagic(bytes)) {
        const uint64_t nonce = LuaByteCrypto::ReadUInt64LE(bytes, 12);
        const size_t payload = size - static_cast<size_t>(LuaByteCrypto::HeaderSize);
        if (!LuaByteCrypto::ChaCha20Xor(bytes, LuaByteCrypto::HeaderSize, payload, nonce, bytes,
                                        LuaByteCrypto::HeaderSize))
            std::abort();
        Check(bytes);
    }
    return 0;
}
