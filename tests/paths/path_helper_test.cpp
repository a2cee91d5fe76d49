#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paths_fixture.h"
#include "res/path/path_helper.h"
#include "res/path/res_config.h"

namespace {

using ResMgr::PathHelper;
using ResMgr::ResConfig;

using PathHelperTest = PathsTest;

TEST_F(PathHelperTest, WritableCopyWinsAndThePackagePathIsTheFallback) {
    const std::string key = "lz4/updatepanel.resbk";
    // Neither copy: the package path, untested (it may lie inside the installation archive).
    EXPECT_EQ(PathHelper::GetFullPath(key), ResConfig::StreamPath + key);
    // Package only.
    stream(key, "pkg");
    EXPECT_EQ(PathHelper::GetFullPath(key), ResConfig::StreamPath + key);
    // Both: the downloaded copy.
    persistent(key, "new");
    EXPECT_EQ(PathHelper::GetFullPath(key), ResConfig::PersistentDataPath + key);
    // A folder of that name in the writable directory is no file.
    std::filesystem::create_directories(ResConfig::PersistentDataPath + "lzma/luabytes.resbk");
    EXPECT_EQ(PathHelper::GetFullPath("lzma/luabytes.resbk"), ResConfig::StreamPath + "lzma/luabytes.resbk");
}

TEST_F(PathHelperTest, RootsAreJoinedByPlainConcatenation) {
    ResConfig::StreamPath = "pkg/";
    ResConfig::PersistentDataPath = "/nonexistent-root/";
    EXPECT_EQ(PathHelper::GetFullPath("lzma/resconfigs.resbk"), "pkg/lzma/resconfigs.resbk");
    ResConfig::StreamPath.clear();
    EXPECT_EQ(PathHelper::GetFullPath("files.resbk"), "files.resbk");
}

TEST(PathHelperSafeKey, OnlyPlainRelativeKeysPass) {
    struct Case { std::string key; bool safe; };
    const Case cases[] = {
        {"lz4/updatepanel.resbk", true},
        {"lzma/resconfigs.resbk", true},
        {"files.resbk", true},
        {"a..b/c.resbk", true},  // dots inside a name are fine
        {".hidden", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside.resbk", false},
        {"lz4/../../outside.resbk", false},
        {"lz4/..", false},
        {"lz4/./a.resbk", false},
        {".", false},
        {"lz4//a.resbk", false},
        {"lz4/", false},
        {"lz4\\a.resbk", false},
        {"..\\outside", false},
        {std::string("lz4/a\0b", 7), false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathHelper::IsSafeKey(c.key), c.safe) << '"' << c.key << '"';
}

// One case of the cache staleness check: what the version manager reported and the two files.
struct StaleCase {
    const char* name;
    std::optional<std::optional<std::string>> reported;  // outer: SetStreamVersion called at all
    std::optional<std::string> streamFile;               // none: no file
    std::optional<std::string> persistentFile;
    bool stale;
    std::vector<std::string> warnings;
};

class StalenessTest : public PathsTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StalenessTest, Check) {
    const StaleCase& c = GetParam();
    if (c.reported) PathHelper::SetStreamVersion(*c.reported);
    if (c.streamFile) stream("version.txt", *c.streamFile);
    if (c.persistentFile) persistent("version.txt", *c.persistentFile);
    EXPECT_EQ(PathHelper::IsPersistentCacheStale(), c.stale);
    auto w = warnings();
    if (!c.warnings.empty() && c.warnings[0].ends_with(": ")) {
        // A read failure: the message after the fixed text comes from the parser.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_TRUE(w[0].starts_with(c.warnings[0])) << w[0];
        EXPECT_GT(w[0].size(), c.warnings[0].size());
    } else {
        EXPECT_EQ(w, c.warnings);
    }
}

const std::string kFailed = "[PathHelper] 版本校验失败: ";
const std::string v1 = R"({"version":"1.0.1"})";
const std::string v2 = R"({"version":"1.0.2"})";

INSTANTIATE_TEST_SUITE_P(
    PathHelper, StalenessTest,
    ::testing::Values(
        // A null or empty settled version: false without reading either file (both are invalid here).
        StaleCase{"ReportedNull", std::optional<std::string>{}, "{bad", "{bad", false, {}},
        StaleCase{"ReportedEmpty", std::optional<std::string>{""}, "{bad", "{bad", false, {}},
        StaleCase{"DifferentVersions", std::nullopt, v1, v2, true,
                  {"[PathHelper] 缓存版本不一致: stream=1.0.1 persistent=1.0.2"}},
        StaleCase{"DifferentAfterReport", std::optional<std::string>{"1.0.1"}, v1, v2, true,
                  {"[PathHelper] 缓存版本不一致: stream=1.0.1 persistent=1.0.2"}},
        StaleCase{"SameVersion", std::nullopt, v1, v1, false, {}},
        StaleCase{"CachedVersionIsANumber", std::nullopt, v1, R"({"version":102})", false, {}},
        StaleCase{"CachedVersionEmpty", std::nullopt, v1, R"({"version":""})", false, {}},
        StaleCase{"CachedVersionMissing", std::nullopt, v1, R"({"code":3})", false, {}},
        StaleCase{"NoPackageFile", std::nullopt, std::nullopt, v2, false, {}},
        StaleCase{"NoCachedFile", std::nullopt, v1, std::nullopt, false, {}},
        StaleCase{"PackageFileNotAnObject", std::nullopt, R"(["1.0.1"])", v2, false, {}},
        StaleCase{"CachedFileWithByteOrderMark", std::nullopt, v1, "\xEF\xBB\xBF" + v2, true,
                  {"[PathHelper] 缓存版本不一致: stream=1.0.1 persistent=1.0.2"}},
        StaleCase{"CachedFileNotJson", std::nullopt, v1, "{\"version\":", false, {kFailed}}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

TEST_F(PathHelperTest, SetStreamVersionRecordsTheReport) {
    EXPECT_FALSE(PathHelper::versionChecked());
    PathHelper::SetStreamVersion(std::optional<std::string>{"2.3.4"});
    EXPECT_TRUE(PathHelper::versionChecked());
    EXPECT_EQ(PathHelper::lastValidatedVersion(), std::optional<std::string>{"2.3.4"});
}

TEST_F(PathHelperTest, OversizedVersionFileIsAFailureNotARead) {
    stream("version.txt", v1);
    std::string big = persistent("version.txt", "");
    std::filesystem::resize_file(big, PathHelper::kMaxVersionFileBytes + 1);
    EXPECT_FALSE(PathHelper::IsPersistentCacheStale());
    auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with(kFailed)) << w[0];
}

}  // namespace

namespace {

TEST(PathHelperChecked, RefusesKeysThatLeaveTheRoot) {
    testsupport::TempDir dir;
    const std::string root = dir.str() + "/root/";
    std::filesystem::create_directories(root + "lz4");
    std::filesystem::create_directories(dir.path() / "outside");
    std::filesystem::create_directory_symlink(dir.path() / "outside", root + "escape");
    struct Case {
        const char* key;
        bool ok;
    } cases[] = {
        {"lz4/ui.resbk", true}, {"new/dir/file.resbk", true}, {"../x", false}, {"/etc/passwd", false},
        {"a\\\\b", false},      {"lz4/../../x", false},     {"", false},      {"escape/x.resbk", false},
    };
    for (const auto& c : cases) {
        auto joined = ResMgr::PathHelper::JoinChecked(root, c.key);
        EXPECT_EQ(joined.has_value(), c.ok) << c.key;
        if (joined) { EXPECT_EQ(*joined, root + c.key); }
    }
    EXPECT_FALSE(ResMgr::PathHelper::GetFullPathChecked("../x").has_value());
}

}  // namespace
