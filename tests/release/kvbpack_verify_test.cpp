// kvbpack verify on real releases of the sample game: a release as `kvbpack release` writes it is
// consistent; each way of breaking one (a file gone, truncated or changed, a path table naming an
// asset no bundle holds, a dependency on a bundle not released, a script whose signature fails) is
// named and fails the run; the update from an older release is worked out from both manifests.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using childproc::BinaryDir;

struct Result {
    int code;
    std::string out;
};

// Standard output, and the error stream with it unless `stdoutOnly` (a JSON report is read alone;
// the engine's own lines about a bundle that does not open go to the error stream).
Result Tool(const std::string& args, const testsupport::TempDir& dir, bool stdoutOnly = false) {
    const std::string log = dir.str() + "/tool.log";
    const std::string err = stdoutOnly ? " 2>" + dir.str() + "/tool.err" : " 2>&1";
    const int status = std::system((BinaryDir() + "/kvbpack " + args + " </dev/null >" + log + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadFile(log)};
}

const std::string kCommon =
    " --package-version 1.0.0 --res-url http://127.0.0.1:9/ --server-url http://127.0.0.1:9/ --channel test"
    " --sub-channel verify --setting APP_START_USER_AGREE=1 --setting LanguagePackager= --setting ServerVersion=1"
    " --setting NOTICE_CHANNEL=test ";

class KvbpackVerifyTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";

    // A release of `src` (a source tree) into dir/<name>.
    std::string Release(const std::string& src, const std::string& name, const std::string& version = "1.0.0") {
        const std::string out = dir.str() + "/" + name;
        const Result r = Tool("release --out " + out + " --version " + version + kCommon + src, dir);
        EXPECT_EQ(r.code, 0) << r.out;
        return out;
    }
    void Truncate(const fs::path& file) {
        std::string bytes = testsupport::ReadFile(file.string());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    }
    void RebuildManifest(const std::string& release) {
        const Result r = Tool("manifest --dir " + release + "/Android", dir);
        ASSERT_EQ(r.code, 0) << r.out;
    }
};

TEST_F(KvbpackVerifyTest, AFreshReleaseIsConsistentInTextAndJson) {
    const std::string rel = Release(demo, "rel");
    const Result text = Tool("verify --new " + rel, dir);
    EXPECT_EQ(text.code, 0) << text.out;
    EXPECT_NE(text.out.find(": consistent\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("kvbpack verify: OK"), std::string::npos) << text.out;

    const Result json = Tool("verify --json --new " + rel, dir, true);
    ASSERT_EQ(json.code, 0) << json.out;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_TRUE(report["ok"].get<bool>());
    const auto& n = report["new"];
    EXPECT_EQ(n["version"], "1.0.0");
    // Every bundle of the sample game opened, its six scripts verified, the path table checked.
    EXPECT_EQ(n["bundles"], n["files"]);
    EXPECT_EQ(n["scripts"].get<int>(), 6);
    EXPECT_GT(n["pathRecords"].get<int>(), 3);
    EXPECT_GE(n["dependencies"].get<int>(), 1);
    EXPECT_TRUE(n["problems"].empty());
}

TEST_F(KvbpackVerifyTest, EachFaultOfAReleaseIsNamedAndFailsTheRun) {
    const std::string base = Release(demo, "base");
    // A bundle with one asset of another name, to stand in for a released one.
    dir.Write("stand-in/Other.txt", "not the splash panel");
    const std::string standIn = dir.str() + "/stand-in.resbk";
    ASSERT_EQ(Tool("bundle --key lz4/splashpanel --out " + standIn + " " + dir.str() + "/stand-in", dir).code, 0);
    // Build settings that check script signatures against another key.
    std::string settings = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
    settings = std::regex_replace(settings, std::regex(R"("LuaVerifyKey": "[0-9a-f]{64}")"),
                                  R"("LuaVerifyKey": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")");
    settings = std::regex_replace(settings, std::regex(R"("LuaSigningKeyFile": "[^"]*",?)"), "");
    const std::string otherKeySettings = dir.Write("other-key/build_settings.json", settings);

    struct Case {
        const char* what;
        std::function<void(const fs::path& android)> breakIt;
        std::string expect;  // in the output
        int code = 1;
        std::string extra = "";  // options before "verify"
    };
    const std::vector<Case> cases = {
        {"no manifest", [](const fs::path& a) { fs::remove(a / "files.resbk"); }, "no manifest "},
        {"the manifest names a missing file", [](const fs::path& a) { fs::remove(a / "lz4/splashpanel.resbk"); },
         "the manifest names lz4/splashpanel.resbk, which is not in the release"},
        {"a truncated bundle", [this](const fs::path& a) { Truncate(a / "lz4/common.resbk"); },
         "lz4/common.resbk does not open as a bundle (truncated or damaged)"},
        {"a truncated bundle, with a manifest made after it",
         [this](const fs::path& a) {
             Truncate(a / "lz4/common.resbk");
             RebuildManifest(a.parent_path().string());
         },
         "lz4/common.resbk does not open as a bundle (truncated or damaged)"},
        {"a changed byte",
         [](const fs::path& a) {
             std::string b = testsupport::ReadFile((a / "lz4/common.resbk").string());
             b.back() = static_cast<char>(b.back() ^ 0x5a);
             std::ofstream(a / "lz4/common.resbk", std::ios::binary | std::ios::trunc) << b;
         },
         "lz4/common.resbk: CRC "},
        {"a file the manifest does not list", [](const fs::path& a) { std::ofstream(a / "stray.txt") << "x"; },
         "stray.txt is in the release but not in its manifest"},
        {"a path table record whose asset is in no bundle",
         [&](const fs::path& a) {
             fs::copy_file(standIn, a / "lz4/splashpanel.resbk", fs::copy_options::overwrite_existing);
             RebuildManifest(a.parent_path().string());
         },
         "asset \"SplashPanel\" is not in bundle lz4/splashpanel.resbk"},
        {"a dependency on a bundle not released",
         [this](const fs::path& a) {
             fs::remove(a / "lz4/common.resbk");
             RebuildManifest(a.parent_path().string());
         },
         "depends on lz4/common.resbk, which the manifest does not list"},
        {"a script whose signature fails", [](const fs::path&) {},
         "script \"Main%64\": the signature does not verify", 1, "--build-settings " + otherKeySettings + " "},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path copy = dir.path() / ("case" + std::to_string(i));
        fs::copy(base, copy, fs::copy_options::recursive);
        c.breakIt(copy / "Android");
        if (HasFatalFailure()) return;
        const Result r = Tool(c.extra + "verify --new " + copy.string(), dir);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("kvbpack verify: FAILED"), std::string::npos) << r.out;
        const Result json = Tool(c.extra + "verify --json --new " + copy.string(), dir, true);
        EXPECT_EQ(json.code, c.code);
        const auto report = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << json.out;
        EXPECT_FALSE(report["ok"].get<bool>());
        EXPECT_FALSE(report["new"]["problems"].empty());
    }
}

TEST_F(KvbpackVerifyTest, MissingDirectoriesAreNamedWithTheirOwnCode) {
    const std::string rel = Release(demo, "rel");
    for (const std::string& args : {"verify --new " + dir.str() + "/nowhere", "verify --new " + rel + " --old " + dir.str() + "/gone"}) {
        SCOPED_TRACE(args);
        const Result r = Tool(args, dir);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("kvbpack verify: no such directory: "), std::string::npos) << r.out;
    }
    // A directory that holds no platform directory is a fault of the release, named.
    fs::create_directories(dir.path() / "empty");
    const Result r = Tool("verify --new " + dir.str() + "/empty", dir);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("no release directory " + dir.str() + "/empty/Android"), std::string::npos) << r.out;
}

TEST_F(KvbpackVerifyTest, TheUpdateFromAnOlderReleaseIsWorkedOutFromBothManifests) {
    // 1.0.0: the sample game, a bundle 1.0.1 drops and a plain file 1.0.1 drops.
    const fs::path v100 = dir.path() / "src100", v101 = dir.path() / "src101";
    fs::copy(demo, v100, fs::copy_options::recursive);
    fs::copy(demo, v101, fs::copy_options::recursive);
    dir.Write("src100/bundles/lz4/retired/Retired.txt", "only in 1.0.0");
    dir.Write("src100/files/notes/old.txt", "only in 1.0.0");
    dir.Write("src101/files/notes/new.txt", "only in 1.0.1");
    const std::string oldRel = Release(v100.string(), "old");
    const std::string newRel = Release(v101.string(), "new", "1.0.1");

    const Result r = Tool("verify --json --old " + oldRel + " --new " + newRel, dir, true);
    ASSERT_EQ(r.code, 0) << r.out;
    const auto report = nlohmann::json::parse(r.out);
    const auto& u = report["update"];
    EXPECT_TRUE(u["converges"].get<bool>());
    // Fetched: the new plain file and the path table (it lost the retired bundle's asset).
    EXPECT_EQ(u["download"].get<int>(), 2) << u.dump();
    EXPECT_EQ(u["removed"], nlohmann::json::array({"lz4/retired.resbk"}));
    EXPECT_EQ(u["left"], nlohmann::json::array({"notes/old.txt"}));
    EXPECT_EQ(u["unchanged"].get<int>() + u["download"].get<int>(), report["new"]["files"].get<int>());

    const Result text = Tool("verify --old " + oldRel + " --new " + newRel, dir);
    EXPECT_EQ(text.code, 0) << text.out;
    EXPECT_NE(text.out.find("update old -> new: 2 files to download"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  left behind: notes/old.txt"), std::string::npos) << text.out;

    // A broken new release never converges, whatever the old one.
    fs::remove(fs::path(newRel) / "Android/notes/new.txt");
    const Result broken = Tool("verify --json --old " + oldRel + " --new " + newRel, dir, true);
    EXPECT_EQ(broken.code, 1) << broken.out;
    EXPECT_FALSE(nlohmann::json::parse(broken.out)["update"]["converges"].get<bool>());
}

}  // namespace
