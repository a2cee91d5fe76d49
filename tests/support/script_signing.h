#pragma once
// Signatures for script bundles that tests build by hand. A throwaway Ed25519 pair per test process
// (generated, never a file of the tree) is made the shell's "LuaVerifyKey" with TrustTestKey(); a
// second pair stands for "another key". Only the luahost-style tests that link the shell use it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/build_settings.h"
#include "lua/lua_script_signature.h"

namespace testsupport {

class ScriptSigning {
public:
    static const GameLogic::LuaScriptSigner& TestKey() {
        static const GameLogic::LuaScriptSigner key = Make();
        return key;
    }
    static const GameLogic::LuaScriptSigner& OtherKey() {
        static const GameLogic::LuaScriptSigner key = Make();
        return key;
    }
    // The settings in force check script signatures against TestKey().
    static void TrustTestKey() { GameLogic::BuildSettings::Current().LuaVerifyKey = TestKey().publicKey(); }

    // The 64 signature bytes of `bytes` stored as `assetName`, as a string (a bundle asset's bytes).
    static std::string Signature(const std::string& assetName, const std::string& bytes,
                                 const GameLogic::LuaScriptSigner& key = TestKey()) {
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        auto sig = key.Sign(assetName, data);
        EXPECT_TRUE(sig) << "signing " << assetName;
        return sig ? std::string(sig->begin(), sig->end()) : std::string();
    }

private:
    static GameLogic::LuaScriptSigner Make() {
        auto key = GameLogic::LuaScriptSigner::Generate();
        if (!key) throw std::runtime_error("cannot generate an Ed25519 key");
        return *key;
    }
};

}  // namespace testsupport
