// kvbpack's script signing key: --signing-key or the build setting "LuaSigningKeyFile" (resolved
// against the settings file), an Ed25519 PEM PKCS#8 key that is the pair of the settings'
// "LuaVerifyKey". Anything else stops `scripts` and `release` before a byte is written.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "lua/lua_script_signature.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using GameLogic::LuaScriptSignature;
using GameLogic::LuaScriptSigner;

std::string Hex(const LuaScriptSignature::PublicKey& key) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A PEM private key of another algorithm, or an Ed25519 one behind a passphrase.
std::string OtherPem(int type, bool encrypted) {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(type, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) return {};
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(raw, EVP_PKEY_free);
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    char pass[] = "secret";
    if (PEM_write_bio_PKCS8PrivateKey(bio.get(), pkey.get(), encrypted ? EVP_aes_128_cbc() : nullptr,
                                      encrypted ? pass : nullptr, encrypted ? 6 : 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

class KvbpackSigningTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string tool, output;
    LuaScriptSigner key = *LuaScriptSigner::Generate();
    LuaScriptSigner other = *LuaScriptSigner::Generate();

    void SetUp() override {
        tool = testsupport::BuiltTool("kvbpack");
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
        dir.Write("src/Lua/Main.lua", "function Main() end\n");
        dir.Write("keys/good.pem", key.ToPem());
        dir.Write("keys/other.pem", other.ToPem());
    }
    void TearDown() override { engine::AssetBundle::UnloadAllAssetBundles(true); }

    // A settings file with the script key, `verify` as "LuaVerifyKey" and `extra` JSON members.
    std::string Settings(const std::string& name, const std::string& extra) {
        return dir.Write("settings/" + name,
                         R"({"AppKey": "k", "PrivateKey": "p", )"
                         R"("LuaMasterKey": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", )"
                         R"("LuaVerifyKey": ")" +
                             Hex(key.publicKey()) + "\"" + (extra.empty() ? "" : ", " + extra) + "}");
    }
    int Tool(const std::string& args) {
        return testsupport::RunCaptured(tool + " " + args + " < /dev/null", (dir.path() / "log.txt").string(), output);
    }
    std::string Scripts(const std::string& settings, const std::string& options = "") {
        return "--build-settings " + settings + " scripts --out " + dir.str() + "/out/luabytes.resbk " + options + " " +
               dir.str() + "/src/Lua";
    }
    std::string Release(const std::string& settings, const std::string& options = "") {
        return "--build-settings " + settings + " release --out " + dir.str() + "/out --version 1.0.0 " + options + " " +
               dir.str() + "/src";
    }
    // The signature of Main%64 in the written bundle verifies under `signer`'s key.
    bool SignedBy(const std::string& bundleFile, const LuaScriptSigner& signer) {
        auto bundle = engine::AssetBundle::LoadFromFile(bundleFile, 0, 128);
        if (!bundle) return false;
        auto script = bundle->LoadAsset<engine::TextAsset>("Main%64");
        auto sig = bundle->LoadAsset<engine::TextAsset>("Main%64.sig");
        const bool ok = script && sig && LuaScriptSignature::Verify(signer.publicKey(), "Main%64", script->bytes(), sig->bytes());
        bundle->Unload(true);
        return ok;
    }
};

TEST_F(KvbpackSigningTest, TheKeyComesFromTheOptionElseTheSettingRelativeToTheSettingsFile) {
    // "keys/../keys/good.pem" relative to settings/, i.e. <dir>/keys/good.pem: not the working directory.
    const std::string settings = Settings("relative.json", R"("LuaSigningKeyFile": "../keys/good.pem")");
    ASSERT_EQ(Tool(Scripts(settings)), 0) << output;
    EXPECT_NE(output.find("signed with " + dir.str() + "/keys/good.pem"), std::string::npos) << output;
    EXPECT_TRUE(SignedBy(dir.str() + "/out/luabytes.resbk", key));
    EXPECT_FALSE(SignedBy(dir.str() + "/out/luabytes.resbk", other));

    // The option wins over the setting (here the setting names a file that is not there).
    fs::remove_all(dir.path() / "out");
    const std::string elsewhere = Settings("elsewhere.json", R"("LuaSigningKeyFile": "nope.pem")");
    ASSERT_EQ(Tool(Release(elsewhere, "--signing-key " + dir.str() + "/keys/good.pem")), 0) << output;
    EXPECT_TRUE(SignedBy(dir.str() + "/out/Android/lzma/luabytes.resbk", key));
}

TEST_F(KvbpackSigningTest, NoUsableKeyStopsScriptsAndReleaseBeforeWritingAnything) {
    const std::string garbage = dir.Write("keys/garbage.pem", "-----BEGIN PRIVATE KEY-----\nnot base64\n");
    const std::string x25519 = dir.Write("keys/x25519.pem", OtherPem(EVP_PKEY_X25519, false));
    const std::string locked = dir.Write("keys/locked.pem", OtherPem(EVP_PKEY_ED25519, true));
    const std::string noSetting = Settings("nosetting.json", "");
    const std::string missingFile = Settings("missing.json", R"("LuaSigningKeyFile": "gone.pem")");
    ASSERT_FALSE(OtherPem(EVP_PKEY_X25519, false).empty());
    struct Case {
        const char* name;
        std::string settings, options, says;
    };
    const Case cases[] = {
        {"no key named anywhere", noSetting, "",
         "no script signing key: give --signing-key FILE or set \"LuaSigningKeyFile\" in the build settings file " +
             noSetting + "; scripts are never packed unsigned"},
        {"the setting's file is missing", missingFile, "",
         "cannot use the script signing key " + dir.str() + "/settings/gone.pem"},
        {"the option's file is missing", noSetting, "--signing-key " + dir.str() + "/keys/none.pem",
         "cannot use the script signing key " + dir.str() + "/keys/none.pem"},
        {"not a key", noSetting, "--signing-key " + garbage,
         "cannot use the script signing key " + garbage + ": not a PEM PKCS#8 private key (or an encrypted one)"},
        {"a key behind a passphrase, never prompted for", noSetting, "--signing-key " + locked,
         "cannot use the script signing key " + locked + ": not a PEM PKCS#8 private key (or an encrypted one)"},
        {"not Ed25519", noSetting, "--signing-key " + x25519,
         "cannot use the script signing key " + x25519 + ": not an Ed25519 key"},
        {"not the pair of LuaVerifyKey", noSetting, "--signing-key " + dir.str() + "/keys/other.pem",
         "the script signing key " + dir.str() + "/keys/other.pem is not the pair of \"LuaVerifyKey\" in the build settings file " +
             noSetting + ": the shell would refuse every script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "out");
        EXPECT_EQ(Tool(Scripts(c.settings, c.options)), 1) << output;
        EXPECT_NE(output.find("kvbpack scripts: " + c.says), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
        EXPECT_EQ(Tool(Release(c.settings, c.options)), 1) << output;
        EXPECT_NE(output.find("kvbpack release: " + c.says), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << output;
    }
}

TEST_F(KvbpackSigningTest, TheSettingsRefuseAMalformedVerifyKeyOrKeyFileForEveryCommand) {
    struct Case {
        std::string json, says;
    };
    const Case cases[] = {
        {R"({"LuaVerifyKey": "52c96c"})", "\"LuaVerifyKey\" must be 64 hex digits (the Ed25519 public key of the script signatures): "},
        {R"({"LuaVerifyKey": 7})", "\"LuaVerifyKey\" must be 64 hex digits"},
        {R"({"LuaVerifyKey": "zzc96c4959ae9ff99d6b50e08c470567ad913c3a757c53adc80cbdb082d91675"})", "\"LuaVerifyKey\" must be 64 hex digits"},
        {R"({"LuaSigningKeyFile": ""})", "\"LuaSigningKeyFile\" must be a file name (relative to the settings file): "},
        {R"({"LuaSigningKeyFile": ["a.pem"]})", "\"LuaSigningKeyFile\" must be a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string file = dir.Write("bad.json", c.json);
        EXPECT_EQ(Tool("--build-settings " + file + " bundle --key lz4/a.resbk --out " + dir.str() + "/a.resbk " + dir.str() +
                       "/src/Lua"),
                  1);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_NE(output.find(file), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dir.path() / "a.resbk"));
    }
}

}  // namespace
