#pragma once
// A package with a real script bundle: "lzma/luabytes" written with engine::BundleWriter into the
// package's "Android/" folder (behind the shell's header), every script a text asset named the way
// the loader asks for it, the resource path table beside it, and the resources facade initialised
// over both on a stepped engine. Scripts are plain source or LuaJIT bytecode dumped by the linked VM,
// each signed with the tests' own key (support/script_signing.h), which the shell is made to trust.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "engine/assets/resources.h"
#include "engine/bundle/bundle_writer.h"
#include "lua/lua_manager.h"
#include "luacrypto/lua_bytecode.h"
#include "res/path/path_table_builder.h"
#include "res/resources_manager.h"
#include "support/script_signing.h"
#include "support/shell_fixture.h"

namespace luahosttest {

namespace fs = std::filesystem;

// LuaJIT bytecode of `source` (the VM the shell links, so the format matches).
inline std::string Bytecode(const std::string& source) {
    const std::vector<uint8_t> bytes = luacryptotest::CompileLua(source, "=bytecode");
    return std::string(bytes.begin(), bytes.end());
}

class LuaHostTest : public testsupport::ShellTest {
protected:
    LuaHostTest() { UseDevicePaths(); }
    ~LuaHostTest() override {
        // The state goes before the engine that hosts its routines.
        GameLogic::LuaManager::DestroyInstance();
    }

    // Asset name -> bytes. "InitLuas" is added unless the test sets it (or drops it with
    // withInitLuas = false). Every other asset gets its "<name>.sig" signed with the test key,
    // unless the test sets that asset itself or names the script in `unsignedScripts`.
    std::map<std::string, std::string> scripts;
    std::set<std::string> unsignedScripts;
    bool withInitLuas = true;

    // Writes the script bundle and the path table, and initialises the facade.
    void Package() {
        if (withInitLuas && !scripts.count("InitLuas")) scripts["InitLuas"] = "Main\r\nLogic/Game\n";
        testsupport::ScriptSigning::TrustTestKey();
        std::map<std::string, std::string> signatures;
        for (const auto& [name, bytes] : scripts) {
            const std::string sigName = GameLogic::LuaScriptSignature::SignatureAssetName(name);
            if (name == "InitLuas" || name.ends_with(GameLogic::LuaScriptSignature::Suffix) || scripts.count(sigName) ||
                unsignedScripts.count(name))
                continue;
            signatures[sigName] = testsupport::ScriptSigning::Signature(name, bytes);
        }
        scripts.merge(signatures);
        engine::BundleWriter w("lzma/luabytes.resbk", engine::BundleWriter::CodecForKey("lzma/luabytes.resbk"));
        std::vector<ResMgr::PathTableEntry> entries;
        for (const auto& [name, bytes] : scripts) {
            ASSERT_TRUE(w.Add(name, "TextAsset", std::vector<uint8_t>(bytes.begin(), bytes.end())));
            entries.push_back({name, ".bytes", "Assets/Lua", "lzma/luabytes", {}});
        }
        std::string error;
        ASSERT_TRUE(w.WriteFile(GameLogic::AppConst::StreamPath + "lzma/luabytes.resbk",
                                GameLogic::AppConst::EncyptBytesLength, error))
            << error;
        auto table = ResMgr::PathTableBuilder::Build(entries, error);
        ASSERT_TRUE(table) << error;
        ASSERT_TRUE(ResMgr::PathTableBuilder::WriteBundle(*table, GameLogic::AppConst::StreamPath + "lzma/resconfigs.resbk",
                                                          GameLogic::AppConst::EncyptBytesLength, error))
            << error;
        GameLogic::ResourcesManager::Instance().Initialize(true);
    }

    // Package, then InitLua and InitStart on the manager; the log starts after packaging.
    GameLogic::LuaManager& Boot() {
        Package();
        log->Clear();
        auto& lua = Lua();
        lua.InitLua();
        lua.InitStart();
        return lua;
    }

    static GameLogic::LuaManager& Lua() { return *GameLogic::LuaManager::Instance(); }

    // A global of the running state as text ("" when unusable or not a string / number).
    std::string Global(const std::string& expr) { return Lua().DoStringAs<std::string>("return tostring(" + expr + ")"); }

    std::vector<std::string> Lines(engine::LogType type, const std::string& fragment) const {
        std::vector<std::string> out;
        for (const auto& t : log->texts(type))
            if (t.find(fragment) != std::string::npos) out.push_back(t);
        return out;
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine->Step(1.0 / 60.0);
    }
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

}  // namespace luahosttest
