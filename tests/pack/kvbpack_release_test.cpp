// kvbpack release, end to end: the built tool turns a source tree into a platform folder that the
// engine and the update's own readers accept, refuses trees and options it cannot release before
// writing anything, and never leaves a manifest beside files of another release.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/assets/config_asset.h"
#include "engine/assets/text_asset.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/scene/game_object.h"
#include "pack_fixture.h"
#include "support/temp_dir.h"
#include "update/file_to_crc32.h"
#include "update/resource_file.h"

namespace fs = std::filesystem;

namespace {

// Builds a small source tree under dir, runs the built tool on it and compares the result with
// what the engine and the update code read back. SetUp writes the tree, Release turns its
// arguments into a command line, and Run passes that to the fixture's Tool, whose exit status the
// tests check together with the text in output. Two views of a finished release are then set side
// by side: Manifest gives the names and CRCs the release claims, FilesOnDisk those worked out from
// the files themselves. The refusal tests start from the same good tree and add one fault at a
// time.
class KvbpackReleaseTest : public packtest::PackTreeTest {
protected:
    // The base set-up may skip the test, and a skip only leaves the function that raised it. So
    // the flag is checked here, before the tree is written.
    void SetUp() override {
        PackTreeTest::SetUp();
        if (IsSkipped()) return;
        dir.Write("src/bundles/lz4/uipanel/UpdatePanel.prefab.json", R"({"components":[],"children":[{"name":"Tip"}]})");
        dir.Write("src/bundles/lz4/uipanel/Main.lua", "print('hi')");
        dir.Write("src/bundles/lzma/luabytes/Main%64.bytes", "bytecode");
        dir.Write("src/bundles/lzma/luabytes/.hidden", "skipped");
        dir.Write("src/assets.jsonl",
                  R"({"name": "UpdatePanel", "extension": ".prefab", "path": "Assets/UI", "bundle": "lz4/uipanel"})"
                  "\n");
        dir.Write("src/files/notes/readme.txt", "plain text\n");
        // The length is passed explicitly because the data starts with a NUL byte; built from the
        // bare literal, the string would be empty.
        dir.Write("src/files/blob.bin", std::string("\0\1\2\3", 4));
        dir.Write("src/README.md", "not part of the release");
    }
    int Run(const std::string& args) { return Tool("release " + args); }
    // Extra options go after the fixed ones and before the source tree, which is the last
    // argument. The version is a parameter of its own so that a test can replace it without
    // passing --version twice.
    int Release(const std::string& extra = "", const std::string& version = "1.0.3") {
        return Run("--out " + out() + " --version " + version + " --package-version 1.0.0 --res-url http://127.0.0.1:9/ "
                   "--setting APP_START_USER_AGREE=0 " + extra + " " + src());
    }

    // The manifest as the shell reads it: name -> CRC text, or empty when it does not open.
    std::map<std::string, std::string> Manifest() {
        std::map<std::string, std::string> files;
        // The manifest is opened with 0 as the last argument, where the tests open the other
        // bundles with 128: it carries no header in front.
        auto bundle = engine::AssetBundle::LoadFromFile(android() + "/files.resbk", 0, 0);
        if (!bundle) return files;
        auto config = bundle->LoadAsset<engine::ConfigAsset>("game");
        std::string error;
        auto parsed = config ? ResUpdate::ResourceFiles::FromJson(config->json(), error) : std::nullopt;
        bundle->Unload(true);
        // Every failure gives an empty map rather than a test failure. The comparison with
        // FilesOnDisk then fails by itself, because a finished release has files on disk.
        if (!parsed || !ResUpdate::ResourceFiles::CheckNames(parsed->files, error)) return files;
        for (const auto& f : parsed->files) files[f.fileName] = f.crc;
        return files;
    }
    // Computes each CRC from the file's bytes, without looking at the manifest. The three names
    // left out are compared as whole relative paths, so only the top-level ones are skipped; a
    // notes/version.txt would still count. The platform folder must exist, since the directory
    // iterator throws when it does not.
    std::map<std::string, std::string> FilesOnDisk() {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(android())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().lexically_relative(android()).generic_string();
            if (name != "files.resbk" && name != "version.txt" && name != "config.txt")
                files[name] = ResUpdate::FileToCRC32::GetFileCRC32(e.path().string());
        }
        return files;
    }
};

TEST_F(KvbpackReleaseTest, WritesEveryPartAndAManifestOfExactlyThoseFiles) {
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_NE(output.find("kvbpack release: version 1.0.3 -> " + android() +
                          ": 2 bundles, the path table, 2 plain files, version.txt, config.txt; manifest files.resbk lists 5 files"),
              std::string::npos)
        << output;

    auto ui = engine::AssetBundle::LoadFromFile(android() + "/lz4/uipanel.resbk", 0, 128);
    ASSERT_TRUE(ui) << "bundles carry the shell's 128-byte header";
    EXPECT_EQ(ui->name(), "lz4/uipanel.resbk");
    EXPECT_EQ(ui->LoadAsset<engine::GameObject>("UpdatePanel")->transform().GetChild(0)->gameObject().name(), "Tip");
    EXPECT_EQ(ui->LoadAsset<engine::TextAsset>("Main")->text(), "print('hi')");
    auto lua = engine::AssetBundle::LoadFromFile(android() + "/lzma/luabytes.resbk", 0, 128);
    ASSERT_TRUE(lua);
    // Comparing the whole list shows two things: .hidden was not packed, and only the .bytes
    // extension was dropped, so the %64 stays part of the asset name.
    EXPECT_EQ(lua->GetAllAssetNames(), std::vector<std::string>{"Main%64"}) << "hidden files are skipped";
    auto table = engine::AssetBundle::LoadFromFile(android() + "/lzma/resconfigs.resbk", 0, 128);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->LoadAsset<engine::ConfigAsset>("ResourcePathConfig"));

    EXPECT_EQ(testsupport::ReadFile(android() + "/notes/readme.txt"), "plain text\n");
    EXPECT_EQ(testsupport::ReadFile(android() + "/blob.bin"), std::string("\0\1\2\3", 4));
    EXPECT_FALSE(fs::exists(android() + "/README.md"));
    // The quotes are part of the search, so a longer version such as 1.0.30 would not match.
    EXPECT_NE(testsupport::ReadFile(android() + "/version.txt").find("\"1.0.3\""), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(android() + "/config.txt").find("APP_START_USER_AGREE"), std::string::npos);

    const auto disk = FilesOnDisk();
    EXPECT_EQ(Manifest(), disk) << "every written file, with its CRC, and nothing else";
    // Two bundles, the path table and two plain files make 5. The fixed count also keeps the
    // comparison above from passing on two empty maps.
    EXPECT_EQ(disk.size(), 5u);
    for (const auto& [name, crc] : disk) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(KvbpackReleaseTest, ReleasesAgainOverItsOwnOutputButNotOverForeignFiles) {
    ASSERT_EQ(Release(), 0) << output;
    // The changed text shows whether the refused run wrote anything: the old text must still be
    // there after it, and the new text only after the run that succeeds.
    dir.Write("src/files/notes/readme.txt", "second edition\n");
    fs::remove_all(dir.path() / "src/files/blob.bin");
    // blob.bin of the first release is now a file this release does not write.
    EXPECT_EQ(Release(), 1) << output;
    EXPECT_NE(output.find("holds 1 file(s) this release does not write (blob.bin)"), std::string::npos) << output;
    EXPECT_EQ(testsupport::ReadFile(android() + "/notes/readme.txt"), "plain text\n") << "refused before writing";
    EXPECT_EQ(Manifest().count("blob.bin"), 1u) << "the earlier release is left whole";

    // Once the leftover is gone, the output holds nothing but names that this release writes
    // itself, so it may be written over.
    fs::remove(android() + "/blob.bin");
    ASSERT_EQ(Release(), 0) << output;
    EXPECT_EQ(testsupport::ReadFile(android() + "/notes/readme.txt"), "second edition\n");
    EXPECT_EQ(Manifest(), FilesOnDisk());
}

TEST_F(KvbpackReleaseTest, RefusesBadTreesAndOptionsBeforeWritingAnything) {
    struct Case {
        const char* name;
        const char* file;     // written into the tree first (empty: none)
        const char* extra;    // further options
        const char* message;  // part of what the tool says
        // Comes last and has a default, so that only the row about the version has to give one.
        const char* version = "1.0.3";
    };
    // Each row adds one fault to a tree that releases cleanly without it. Two rows are name
    // clashes: files/lzma/resconfigs.resbk takes the name of the path table made from
    // assets.jsonl, and a plain file lz4 would need the same path as the folder that holds
    // uipanel.resbk.
    const Case cases[] = {
        {"a file where a bundle folder must be", "bundles/lz4/loose.bytes", "", "expected a folder bundles/<family>/<name>/"},
        {"the shell's own file as a plain file", "files/version.txt", "", "is one of the shell's own files"},
        {"a partial-download name", "files/big.bin.tmp", "", "names ending in \".tmp\""},
        {"two sources for one name", "files/lzma/resconfigs.resbk", "", "\"lzma/resconfigs.resbk\" comes from both"},
        {"a file where a folder is needed", "files/lz4", "", "is also the folder of \"lz4/uipanel.resbk\""},
        {"bad version", "", "", "version \"1.x\": expected dotted numbers", "1.x"},
        {"bad address", "", "--server-url ftp://example", "expected an http:// or https:// address"},
        {"bad setting", "", "--setting NOEQUALS", "expected NAME=VALUE"},
        {"a setting value ending in a port", "", "--setting GameServer=127.0.0.1:7000",
         "write GameServer@7000=127.0.0.1 for version code 7000, or GameServer@0=127.0.0.1:7000 to keep the value whole"},
        {"platform with a slash", "", "--platform a/b", "--platform must be a single folder name"},
        {"header too long", "", "--header-length 99999999", "--header-length"},
        {"negative header", "", "--header-length -1", "--header-length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the output first, so that the check for an absent platform folder speaks about
        // this row alone.
        fs::remove_all(out());
        std::string written;
        if (*c.file) written = dir.Write(std::string("src/") + c.file, "x");
        // Any non-zero status passes here; the message search below tells whether it was the
        // expected refusal.
        EXPECT_NE(Release(c.extra, c.version), 0) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(android())) << "nothing written";
        // Takes the fault out again, or the next row would meet two. Only the file goes; a folder
        // made for it, such as files/lzma, stays behind empty.
        if (!written.empty()) fs::remove(written);
    }

    // The shell opens bundles by lower-case key: an upper-case folder would never be found on Linux.
    fs::remove_all(out());
    const std::string upper = dir.Write("src/bundles/lz4/UI/a.txt", "x");
    EXPECT_EQ(Release(), 1);
    EXPECT_NE(output.find("bundle folder names must be lower case"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(android())) << "nothing written";
    // Removes the folder UI as a whole, because deleting only a.txt would leave the upper-case
    // name in the tree.
    fs::remove_all(fs::path(upper).parent_path());

    fs::remove_all(out());
    // Uses Run, since Release always writes to out(). The output folder here lies under files/,
    // whose content is itself released.
    EXPECT_EQ(Run("--out " + src() + "/files/out --version 1.0.0 " + src()), 1);
    EXPECT_NE(output.find("lies inside the source tree"), std::string::npos) << output;
    testsupport::TempDir empty;
    EXPECT_EQ(Run("--out " + out() + " --version 1.0.0 " + empty.str()), 1);
    EXPECT_NE(output.find("holds none of bundles/, assets.jsonl, files/"), std::string::npos) << output;
}

// A bundle that does not build stops the release; an earlier release's manifest is gone by then,
// so no reader pairs it with the new files already written.
TEST_F(KvbpackReleaseTest, AFailedStepStopsTheReleaseWithoutAManifest) {
    ASSERT_EQ(Release(), 0) << output;
    ASSERT_TRUE(fs::exists(android() + "/files.resbk"));
    // The file keeps its name and only its content breaks, so the checks on names still pass and
    // the fault appears when the bundle is built, after the old manifest has been removed.
    dir.Write("src/bundles/lz4/uipanel/UpdatePanel.prefab.json", "{not json");
    EXPECT_EQ(Release(), 1);
    EXPECT_NE(output.find("UpdatePanel.prefab.json: not valid JSON"), std::string::npos) << output;
    EXPECT_NE(output.find("kvbpack release: stopped at lz4/uipanel.resbk"), std::string::npos) << output;
    EXPECT_NE(output.find("no manifest written"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(android() + "/files.resbk"));
}

}  // namespace

namespace {

// New packages stage their updates unless told not to; a hand-written member wins; anything but
// on/off is refused.
TEST_F(KvbpackReleaseTest, NewPackagesAskForStagedUpdates) {
    struct Row {
        const char* extra;
        bool ok;
        const char* member;  // empty: the run fails
    };
    // The member is matched with its exact spacing and quoted value. The --member row passes no
    // --staged-update, so it shows the written value replacing the default of 1.
    const Row rows[] = {{"", true, "\"stagedUpdate\": \"1\""},
                        {"--staged-update on", true, "\"stagedUpdate\": \"1\""},
                        {"--staged-update off", true, "\"stagedUpdate\": \"0\""},
                        {"--member stagedUpdate=0", true, "\"stagedUpdate\": \"0\""},
                        {"--staged-update maybe", false, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extra);
        fs::remove_all(out());
        // Compares success with the expected flag, so one line serves the rows that must pass and
        // the one that must fail.
        EXPECT_EQ(Release(row.extra) == 0, row.ok) << output;
        if (!row.ok) {
            EXPECT_NE(output.find("--staged-update"), std::string::npos) << output;
            EXPECT_FALSE(fs::exists(android())) << "nothing written";
        }
        // The failing row has an empty member, which keeps the test from reading a version.txt
        // that was never written.
        if (*row.member) {
            EXPECT_NE(testsupport::ReadFile(android() + "/version.txt").find(row.member), std::string::npos)
                << testsupport::ReadFile(android() + "/version.txt");
        }
    }
}

}  // namespace
