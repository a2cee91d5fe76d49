#pragma once
// A source tree in a temp dir and the built kvbpack run over it: what the release tests share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/bundle/asset_bundle.h"
#include "res/path/resource_path_config.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace packtest {

class PackTreeTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string tool;
    std::string output;

    // Subclasses call this first and return when it skipped.
    void SetUp() override {
        tool = testsupport::BuiltTool("kvbpack");
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not built";
    }
    void TearDown() override { engine::AssetBundle::UnloadAllAssetBundles(true); }

    std::string src() const { return (dir.path() / "src").string(); }
    std::string out() const { return (dir.path() / "out").string(); }
    std::string android() const { return out() + "/Android"; }

    // kvbpack with these arguments; its output lands in `output`.
    int Tool(const std::string& args) { return testsupport::RunCaptured(tool + " " + args, (dir.path() / "log.txt").string(), output); }
    // kvbpack release of the tree (src/ unless named) into out/ as version 1.0.0, agreement off.
    int Release(const std::string& tree = "") {
        return Tool("release --out " + out() + " --version 1.0.0 --setting APP_START_USER_AGREE=0 " + (tree.empty() ? src() : tree));
    }

    // A written path table as the shell loads it.
    std::shared_ptr<ResMgr::ResourcePathConfig> Table(const std::string& file) {
        auto bundle = engine::AssetBundle::LoadFromFile(file, 0, 128);
        if (!bundle) return nullptr;
        std::string error;
        auto table = ResMgr::ResourcePathConfig::FromBundle(*bundle, error);
        bundle->Unload(true);
        EXPECT_TRUE(table) << error;
        return table;
    }
};

}  // namespace packtest
