// Which file a bundle key opens: the writable directory's copy wins, but never through a link that
// leads out of it; the package copy follows the same rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "res/path/path_helper.h"
#include "res/path/res_config.h"
#include "support/temp_dir.h"

namespace {

class BundlePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        data = dir.str() + "/data/";
        package = dir.str() + "/package/";
        dir.Write("data/lz4/updated.resbk", "writable copy");
        dir.Write("data/lz4/inner.resbk", "another writable file");
        dir.Write("package/lz4/shipped.resbk", "package copy");
        dir.Write("package/lz4/updated.resbk", "old package copy");
        dir.Write("outside/secret.resbk", "not ours");
        fs::create_symlink(dir.path() / "outside" / "secret.resbk", data + "lz4/leak.resbk");
        fs::create_symlink("inner.resbk", data + "lz4/alias.resbk");
        fs::create_directory_symlink(dir.path() / "outside", data + "linked");
        fs::create_directory_symlink(dir.path() / "outside", package + "linked");
        ResMgr::ResConfig::PersistentDataPath = data;
        ResMgr::ResConfig::StreamPath = package;
    }
    void TearDown() override { ResMgr::ResConfig::ResetForTesting(); }

    testsupport::TempDir dir;
    std::string data, package;
};

TEST_F(BundlePathTest, CheckedPathsNeverLeadOutOfTheirRoot) {
    struct Case {
        const char* key;
        std::optional<std::string> want;  // relative to the test's directory; none: refused
    };
    const Case cases[] = {
        {"lz4/updated.resbk", "data/lz4/updated.resbk"},
        {"lz4/shipped.resbk", "package/lz4/shipped.resbk"},
        {"lz4/missing.resbk", "package/lz4/missing.resbk"},  // the loader reports it missing
        {"lz4/alias.resbk", "data/lz4/alias.resbk"},         // a link that stays inside is a file like any other
        {"lz4/leak.resbk", std::nullopt},                    // a writable link to a file outside
        {"linked/secret.resbk", std::nullopt},               // a writable folder link to outside
        {"../outside/secret.resbk", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = ResMgr::PathHelper::GetFullPathChecked(c.key);
        if (!c.want) {
            EXPECT_FALSE(got.has_value()) << c.key << " gave " << got.value_or("");
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.key;
        EXPECT_EQ(*got, dir.str() + "/" + *c.want) << c.key;
    }
}

TEST_F(BundlePathTest, PackageLinkOutOfThePackageIsRefusedToo) {
    std::filesystem::remove(data + "linked");
    EXPECT_FALSE(ResMgr::PathHelper::GetFullPathChecked("linked/secret.resbk").has_value());
}

}  // namespace
