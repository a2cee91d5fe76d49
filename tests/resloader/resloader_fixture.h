#pragma once
// A real resource set for the loader tests: bundles written with engine::BundleWriter into the
// package's "Android/" folder (behind the shell's header), the path table built from entries and
// written as "lzma/resconfigs.resbk", and the facade initialised over them on a stepped engine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_const.h"
#include "engine/assets/resources.h"
#include "engine/bundle/bundle_writer.h"
#include "res/asset_bundle_manager.h"
#include "res/path/path_table_builder.h"
#include "res/res_resources_manager.h"
#include "res/resources_manager.h"
#include "res/runtime_res_loader.h"
#include "support/shell_fixture.h"

namespace resloadertest {

namespace fs = std::filesystem;

struct AssetDef {
    std::string name;
    std::string text;            // a text asset unless `prefab` or `config` is set
    bool prefab = false;
    std::string configType{};    // a configuration asset with `configJson`
    std::string configJson{};
    std::string rawTypeTag{};    // any other kind: `text` holds its stored bytes
    std::string rawExtension{};  // the table record's extension for it
};

class ResLoaderTest : public testsupport::ShellTest {
protected:
    ResLoaderTest() { UseDevicePaths(); }

    // Writes a bundle file `key` (lower case on disk, as kvbpack writes it) with the assets and adds
    // them to the table under `tableKey` (defaults to `key`) with the dependencies.
    void AddBundle(const std::string& key, const std::vector<AssetDef>& assets, const std::vector<std::string>& deps = {},
                   const std::string& tableKey = {}) {
        std::string lower = key;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        engine::BundleWriter w(lower, engine::BundleWriter::CodecForKey(lower));
        for (const auto& a : assets) {
            if (!a.rawTypeTag.empty()) ASSERT_TRUE(w.Add(a.name, a.rawTypeTag, std::vector<uint8_t>(a.text.begin(), a.text.end())));
            else if (a.prefab) ASSERT_TRUE(w.AddPrefab(a.name, nlohmann::json{{"name", a.name}}));
            else if (!a.configType.empty()) ASSERT_TRUE(w.AddConfig(a.name, a.configType, nlohmann::json::parse(a.configJson)));
            else ASSERT_TRUE(w.AddText(a.name, a.text));
            const std::string ext = !a.rawExtension.empty() ? a.rawExtension : a.prefab ? ".prefab" : ".txt";
            entries.push_back({a.name, ext, "Assets/Test", tableKey.empty() ? key : tableKey, deps});
        }
        std::string error;
        const std::string path = GameLogic::AppConst::StreamPath + lower;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(w.WriteFile(path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }
    // Lists an asset in the table without writing it anywhere.
    void AddTableOnly(const std::string& name, const std::string& bundle) {
        entries.push_back({name, ".txt", "Assets/Test", bundle, {}});
    }
    void WriteTable() {
        std::string error;
        auto table = ResMgr::PathTableBuilder::Build(entries, error);
        ASSERT_TRUE(table) << error;
        const std::string path = GameLogic::AppConst::StreamPath + "lzma/resconfigs.resbk";
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(ResMgr::PathTableBuilder::WriteBundle(*table, path, GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }
    // Table written, facade initialised in bundle mode.
    void Init() {
        WriteTable();
        Facade().Initialize(true);
    }

    static GameLogic::ResourcesManager& Facade() { return GameLogic::ResourcesManager::Instance(); }
    static ResMgr::RuntimeResLoader& Runtime() {
        return *static_cast<ResMgr::RuntimeResLoader*>(ResMgr::ResourcesManager::Instance()->Loader()->loader());
    }
    static ResMgr::AssetBundleManager& Bundles() { return *ResMgr::AssetBundleManager::Instance(); }
    const ResMgr::RuntimeResLoader::ResData* Record(const std::string& name) const {
        auto& map = Runtime().ResMap();
        auto it = map.find(name);
        return it == map.end() ? nullptr : it->second.get();
    }
    ResMgr::AssetBundleLoader* LoaderOf(const std::string& key) {
        auto& map = Bundles().BundleMap();
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second;
    }

    // Steps frames (the bundle pool works in real time, so each step yields briefly) until `done`.
    bool StepUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }
    void StepSeconds(double seconds) {
        const int frames = static_cast<int>(seconds * 60.0 + 0.5);
        for (int i = 0; i < frames; ++i) engine->Step(1.0 / 60.0);
    }

    std::vector<ResMgr::PathTableEntry> entries;
};

}  // namespace resloadertest
