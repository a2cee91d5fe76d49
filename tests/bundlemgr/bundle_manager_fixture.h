#pragma once
// Real bundle files under the package and data roots of a shell fixture, a real resource path table
// with dependencies, and a bundle manager on the stepped engine (its idle timer started).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/app_const.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/bundle_writer.h"
#include "res/asset_bundle_manager.h"
#include "res/path/path_table_builder.h"
#include "res/path/res_config.h"
#include "support/bundle_worker_hold.h"
#include "support/shell_fixture.h"

namespace bundlemgr {

inline std::string TextOf(const std::shared_ptr<engine::TextAsset>& t) {
    return t ? std::string(t->bytes().begin(), t->bytes().end()) : std::string("<none>");
}

using testsupport::WorkerHold;

class BundleManagerTest : public testsupport::ShellTest {
public:
    // Bundle keys as the table stores them (dependency records lower case with ".resbk").
    static constexpr const char* kMain = "lz4/ui/main.resbk";
    static constexpr const char* kOther = "lz4/ui/other.resbk";
    static constexpr const char* kCommon = "lzma/common.resbk";
    static constexpr const char* kAlone = "lz4/alone.resbk";

    BundleManagerTest() {
        ResMgr::ResConfig::StreamPath = packageDir() + "/Android/";
        ResMgr::ResConfig::PersistentDataPath = dataDir() + "/Android/";
        WriteBundle(kMain, {{"hello", "main text"}, {"second", "main 2"}});
        WriteBundle(kOther, {{"other", "other text"}});
        WriteBundle(kCommon, {{"shared", "common text"}});
        WriteBundle(kAlone, {{"alone", "alone text"}});

        // main and other both need common; alone needs nothing.
        std::vector<ResMgr::PathTableEntry> entries = {
            {"hello", ".txt", "Assets/UI", "lz4/ui/Main", {"lzma/common"}},
            {"other", ".txt", "Assets/UI", "lz4/ui/Other", {"lzma/common"}},
            {"shared", ".txt", "Assets/Common", "lzma/common", {}},
            {"alone", ".txt", "Assets/Alone", "lz4/alone", {}},
        };
        std::string error;
        table = ResMgr::PathTableBuilder::Build(entries, error);
        EXPECT_TRUE(table) << error;

        mgr = ResMgr::AssetBundleManager::Instance();
        mgr->Init();
    }

    // The bundle file for a key, in the package root (or the data root), with the shell's header.
    std::string WriteBundle(const std::string& key, const std::vector<std::pair<std::string, std::string>>& texts,
                            bool dataRoot = false, uint64_t header = GameLogic::AppConst::EncyptBytesLength) {
        engine::BundleWriter w(key, engine::BundleWriter::CodecForKey(key));
        for (auto& [name, text] : texts) EXPECT_TRUE(w.AddText(name, text));
        const std::string path = (dataRoot ? ResMgr::ResConfig::PersistentDataPath : ResMgr::ResConfig::StreamPath) + key;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string error;
        EXPECT_TRUE(w.WriteFile(path, header, error)) << error;
        return path;
    }
    std::string PackagePath(const std::string& key) const { return ResMgr::ResConfig::StreamPath + key; }

    // One tick of the idle timer: one frame of one second.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) engine->StepSeconds(1.0, 1.0);
    }
    // A short frame: the manager's per-frame unload runs, the timer does not fire.
    void Frame() { engine->Step(1e-3); }

    // Asynchronous opens run on worker threads in real time: step short frames until `done`.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 5000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }

    bool InMap(const std::string& key) const { return mgr->BundleMap().count(key) != 0; }
    int Count(const std::string& text) const {
        int n = 0;
        for (auto& l : log->lines())
            if (l.text == text) ++n;
        return n;
    }

    std::shared_ptr<ResMgr::ResourcePathConfig> table;
    ResMgr::AssetBundleManager* mgr = nullptr;
};

}  // namespace bundlemgr
