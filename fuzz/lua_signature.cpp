// libFuzzer target: the script signature check. Script assets and their "<asset>.sig" come from a
// resource server, so both are outside input: the input's first 64 bytes are taken as a signature
// and the rest as the asset's bytes.
//
// Never accepted unless really signed: the fuzzer cannot forge a signature of a key it does not
// hold. A real signature of the same bytes must verify, and must stop verifying when one bit of
// the bytes or of the name changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "lua/lua_script_signature.h"

namespace {

using GameLogic::LuaScriptSignature;
using GameLogic::LuaScriptSigner;

const LuaScriptSigner& Key() {
    static const LuaScriptSigner key = [] {
        auto k = LuaScriptSigner::Generate();
        if (!k) std::abort();
        return *k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const size_t cut = size < LuaScriptSignature::SignatureSize ? size : LuaScriptSignature::SignatureSize;
    const auto signature = input.first(cut);
    const auto bytes = input.subspan(cut);
    if (LuaScriptSignature::Verify(Key().publicKey(), "Main%64", bytes, signature)) std::abort();

    auto real = Key().Sign("Main%64", bytes);
    if (!real || real->size() != LuaScriptSignature::SignatureSize) std::abort();
    if (!LuaScriptSignature::Verify(Key().publicKey(), "Main%64", bytes, *real)) std::abort();
    if (LuaScriptSignature::Verify(Key().publicKey(), "Main", bytes, *real)) std::abort();
    if (!bytes.empty()) {
        std::vector<uint8_t> changed(bytes.begin(), bytes.end());
        changed[changed.size() / 2] ^= 0x01;
        if (LuaScriptSignature::Verify(Key().publicKey(), "Main%64", changed, *real)) std::abort();
    }
    return 0;
}
