// Signed scripts: in bundle mode a script asset reaches the decoder and LuaJIT only with a valid
// "<asset>.sig" under the build's "LuaVerifyKey"; every refusal names the asset and its reason, the
// missing-script line follows, and Main never runs. A refused "%64" asset does not fall back to the
// plain one. The developer's own search-path scripts are not checked.
#include <gtest/gtest.h>

#include <functional>

#include "lua/lua_byte_crypto.h"
#include "luahost_fixture.h"

namespace luahosttest {
namespace {

using engine::LogType;
using testsupport::ScriptSigning;

constexpr const char* kMain = "function Main() ran = 'sixty-four' end";
constexpr const char* kRefused = "[LuaLoader] 脚本签名校验失败，拒绝加载 ";
constexpr const char* kMissingMain = "[LuaLoader] 加载 Lua 文件失败:Main (assetName=Main)";

std::string Container(const std::string& bytecode) {
    const std::vector<uint8_t> code(bytecode.begin(), bytecode.end());
    auto container = GameLogic::LuaByteCrypto::EncodeContainer(
        code, GameLogic::LuaByteCrypto::DeriveNonce("Main%64", static_cast<uint32_t>(code.size())),
        GameLogic::LuaByteCrypto::AlgoDeflateChaCha20);
    EXPECT_TRUE(container);
    return container ? std::string(container->begin(), container->end()) : std::string();
}

class ScriptSignatureTest : public LuaHostTest {
protected:
    // The one refusal line of `asset`, or "" when there is not exactly one.
    std::string Refusal(const std::string& asset) const {
        auto lines = Lines(LogType::Error, kRefused + asset + ": ");
        return lines.size() == 1 ? lines[0] : "";
    }
};

TEST_F(ScriptSignatureTest, SignedScriptsRunAsSourceBytecodeOrContainer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"source", kMain},
        {"bytecode", Bytecode(kMain)},
        {"container", Container(Bytecode(kMain))},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        GameLogic::LuaManager::DestroyInstance();
        GameLogic::ResourcesManager::Instance().UnLoadAll();
        scripts = {{"Main%64", bytes}};
        Boot();
        ASSERT_TRUE(Lua().CanUseLua());
        EXPECT_EQ(Global("ran"), "sixty-four");
        EXPECT_TRUE(Lines(LogType::Error, kRefused).empty());
        EXPECT_TRUE(Lines(LogType::Error, "加载 Lua 文件失败").empty());
    }
}

TEST_F(ScriptSignatureTest, AScriptWithoutAValidSignatureIsRefusedAndMainNeverRuns) {
    const std::string container = Container(Bytecode(kMain));
    std::string flipped = container;
    flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"source changed after signing",
         [&] {
             scripts["Main%64"] = "function Main() ran = 'tampered' end";
             scripts["Main%64.sig"] = ScriptSigning::Signature("Main%64", kMain);
         },
         "签名不符（内容在签名后被改动，或签名来自另一把密钥）"},
        {"one container bit changed after signing",
         [&] {
             scripts["Main%64"] = flipped;
             scripts["Main%64.sig"] = ScriptSigning::Signature("Main%64", container);
         },
         "签名不符（内容在签名后被改动，或签名来自另一把密钥）"},
        {"signed with another key",
         [&] {
             scripts["Main%64"] = kMain;
             scripts["Main%64.sig"] = ScriptSigning::Signature("Main%64", kMain, ScriptSigning::OtherKey());
         },
         "签名不符（内容在签名后被改动，或签名来自另一把密钥）"},
        {"another asset's signed bytes under this name",
         [&] {
             scripts["Main%64"] = kMain;
             scripts["Main%64.sig"] = ScriptSigning::Signature("Logic%Game%64", kMain);
         },
         "签名不符（内容在签名后被改动，或签名来自另一把密钥）"},
        {"no signature asset",
         [&] {
             scripts["Main%64"] = kMain;
             unsignedScripts.insert("Main%64");
         },
         "没有签名资源 Main%64.sig"},
        {"a signature cut short",
         [&] {
             scripts["Main%64"] = kMain;
             scripts["Main%64.sig"] = ScriptSigning::Signature("Main%64", kMain).substr(0, 63);
         },
         "签名资源 Main%64.sig 长度 63 字节，应为 64"},
        {"no verify key in the build settings",
         [&] { scripts["Main%64"] = kMain; },
         "构建设置里没有 \"LuaVerifyKey\"，无法校验脚本签名"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameLogic::LuaManager::DestroyInstance();
        GameLogic::ResourcesManager::Instance().UnLoadAll();
        scripts.clear();
        unsignedScripts.clear();
        c.arrange();
        Package();
        if (std::string(c.name) == "no verify key in the build settings")
            GameLogic::BuildSettings::Current().LuaVerifyKey.reset();
        log->Clear();
        Lua().InitLua();
        Lua().InitStart();
        EXPECT_EQ(Global("ran"), "nil");
        EXPECT_EQ(Refusal("Main%64"), kRefused + std::string("Main%64: ") + c.reason);
        EXPECT_EQ(Lines(LogType::Error, kMissingMain).size(), 1u) << "the missing-script line follows";
    }
}

// A "%64" asset that is refused does not give way to the plain one: whoever can change the bundle
// could otherwise break the 64-bit script on purpose to have an older or foreign plain one run.
TEST_F(ScriptSignatureTest, ARefused64BitScriptDoesNotFallBackToThePlainOne) {
    scripts["Main%64"] = "function Main() ran = 'tampered' end";
    scripts["Main%64.sig"] = ScriptSigning::Signature("Main%64", kMain);
    scripts["Main"] = "function Main() ran = 'plain' end";  // validly signed
    Boot();
    EXPECT_EQ(Global("ran"), "nil");
    EXPECT_FALSE(Refusal("Main%64").empty());
    EXPECT_TRUE(Refusal("Main").empty()) << "the plain asset is not even read";
    EXPECT_EQ(Lines(LogType::Error, kMissingMain).size(), 1u);

    // A missing "%64" still falls back to the plain one, which is checked like any other.
    GameLogic::LuaManager::DestroyInstance();
    GameLogic::ResourcesManager::Instance().UnLoadAll();
    scripts = {{"Main", "function Main() ran = 'plain' end"}};
    Boot();
    EXPECT_EQ(Global("ran"), "plain");

    GameLogic::LuaManager::DestroyInstance();
    GameLogic::ResourcesManager::Instance().UnLoadAll();
    scripts = {{"Main", "function Main() ran = 'plain' end"}};
    unsignedScripts = {"Main"};
    Boot();
    EXPECT_EQ(Global("ran"), "nil");
    EXPECT_EQ(Refusal("Main"), kRefused + std::string("Main: 没有签名资源 Main.sig"));
}

// require, dofile and loadfile all read through the loader: an unsigned module is refused there too,
// and the script that asked sees an ordinary load error.
TEST_F(ScriptSignatureTest, ModulesReadLaterAreCheckedToo) {
    scripts["Main%64"] = R"(
        function Main()
          okSigned = pcall(require, "Logic.Signed")
          okUnsigned, why = pcall(require, "Logic.Unsigned")
        end)";
    scripts["Logic%Signed%64"] = "signedRan = true return {}";
    scripts["Logic%Unsigned%64"] = "unsignedRan = true return {}";
    unsignedScripts.insert("Logic%Unsigned%64");
    Boot();
    EXPECT_EQ(Global("okSigned"), "true");
    EXPECT_EQ(Global("signedRan"), "true");
    EXPECT_EQ(Global("okUnsigned"), "false");
    EXPECT_EQ(Global("unsignedRan"), "nil");
    EXPECT_EQ(Refusal("Logic%Unsigned%64"), kRefused + std::string("Logic%Unsigned%64: 没有签名资源 Logic%Unsigned%64.sig"));
}

// The developer's own folder is no downloaded input: no signature is asked for, even with no key.
TEST_F(ScriptSignatureTest, SearchPathScriptsAreNotChecked) {
    GameLogic::AppConst::luaBundleMode = false;
    GameLogic::AppConst::GameResRealPath = (root.path() / "game").string();
    root.Write("game/~Lua/Main.lua", "function Main() ran = 'from the folder' end");
    Package();
    GameLogic::BuildSettings::Current().LuaVerifyKey.reset();
    Lua().InitLua();
    Lua().InitStart();
    EXPECT_EQ(Global("ran"), "from the folder");
    EXPECT_TRUE(Lines(LogType::Error, kRefused).empty());
}

}  // namespace
}  // namespace luahosttest
