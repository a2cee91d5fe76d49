// The build side: a manifest made from a platform directory lists what the client compares, and a
// client holding exactly those files downloads nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "manifest_fixture.h"
#include "update/file_to_crc32.h"
#include "update/manifest_builder.h"
#include "support/built_tools.h"

namespace {

using namespace manifesttest;
using ResUpdate::FileToCRC32;
using ResUpdate::ManifestBuilder;

class ManifestBuilderTest : public ManifestTest {
protected:
    // Lays out seven files, of which four belong in a manifest: version.txt, the old files.resbk
    // and the .tmp file do not. They are created out of order, so a sorted list cannot come from
    // creation order.
    ManifestBuilderTest() {
        src = (root.path() / "server" / "Android").string();
        Put("lz4/b.resbk", "bee");
        Put("lz4/a.resbk", "ay");
        Put("lzma/luabytes.resbk", "lua");
        Put("version.txt", "{}");
        Put("Z.resbk", "zed");
        Put("files.resbk", "old manifest");
        Put("lz4/c.resbk.tmp", "partial");
    }
    // Creates or overwrites a file under src, which must be set before the first call. The
    // temporary stream closes at the end of its statement, so the bytes are written before a scan
    // starts.
    void Put(const std::string& name, const std::string& bytes) {
        fs::path p = fs::path(src) / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string src;
};

// version.txt and config.txt are fetched by the update itself and take effect only at its end; a
// manifest that listed them would put the new version in force before the last file arrived.
TEST_F(ManifestBuilderTest, ListsEverythingButManifestsPartialsAndTheShellsOwnFilesSortedWithIds) {
    Put("config.txt", "{}");
    Put("lz4/version.txt", "nested, so an ordinary file");
    std::string error;
    auto m = ManifestBuilder::Scan(src, "2.0.1", {}, error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->version, "2.0.1");
    // The order is by byte value: "Z" (0x5A) sorts before "l" (0x6C), and "lz4/" before "lzma/".
    // Ids count from 1 in that order. Only the top-level version.txt is left out, so the match is
    // on the whole relative path.
    std::vector<ResourceFile> expected = {
        Entry("Z.resbk", FileToCRC32::GetStrCRC32("zed"), 3, 1),
        Entry("lz4/a.resbk", FileToCRC32::GetStrCRC32("ay"), 2, 2),
        Entry("lz4/b.resbk", FileToCRC32::GetStrCRC32("bee"), 3, 3),
        Entry("lz4/version.txt", FileToCRC32::GetStrCRC32("nested, so an ordinary file"), 27, 4),
        Entry("lzma/luabytes.resbk", FileToCRC32::GetStrCRC32("lua"), 3, 5),
    };
    EXPECT_EQ(m->files, expected);
}

TEST_F(ManifestBuilderTest, BuiltManifestReadsBackAndMatchesTheSameFiles) {
    std::string error;
    auto m = ManifestBuilder::Scan(src, "3", {}, error);
    ASSERT_TRUE(m) << error;
    ASSERT_TRUE(ManifestBuilder::Write(*m, newManifestPath(), error)) << error;
    // Copies just the listed files, so the client holds exactly what the manifest names.
    for (const auto& f : m->files) {
        fs::path to = fs::path(persistent()) / f.fileName;
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(src) / f.fileName, to, fs::copy_options::overwrite_existing);
    }
    auto plan = manifest.CalculateDownLoadFiles();
    // Checked before the count, because a manifest that fails to load also gives an empty plan.
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_EQ(plan.totalNum, 0);
    auto read = manifest.GetNewResourceFiles();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, m->files);
}

TEST_F(ManifestBuilderTest, RefusesNamesTheClientWouldRefuse) {
    Put("bad\\name.resbk", "x");
    std::string error;
    EXPECT_FALSE(ManifestBuilder::Scan(src, "", {}, error));
    // The message prints the name escaped: the single backslash on disk appears as two.
    EXPECT_NE(error.find("bad\\\\name.resbk"), std::string::npos) << error;
    EXPECT_FALSE(ManifestBuilder::Scan(src + "/missing", "", {}, error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

// The command itself, as a release script runs it.
TEST_F(ManifestBuilderTest, PackCommand) {
    const std::string pack = testsupport::BuiltTool("kvbpack");
    if (!fs::exists(pack)) GTEST_SKIP() << pack << " is not built";
    const std::string out = (root.path() / "out" / "files.resbk").string();
    // Runs a command through the shell with its output discarded. Zero means it exited
    // successfully; any other value counts as failure.
    auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); };

    // With no --out the manifest goes into the scanned directory itself, over the old files.resbk.
    ASSERT_EQ(run("'" + pack + "' manifest --dir '" + src + "' --version 9"), 0);
    // This run scans a directory that now holds the first run's manifest, and also covers a
    // trailing slash and a separate output path. The equal lists below show that neither changes
    // the entries.
    ASSERT_EQ(run("'" + pack + "' manifest --dir '" + src + "/' --out '" + out + "'"), 0);
    fs::copy_file(fs::path(src) / "files.resbk", newManifestPath());
    auto inDir = manifest.GetNewResourceFiles();
    ASSERT_TRUE(inDir);
    EXPECT_EQ(inDir->size(), 4u);  // neither the old manifest it replaced nor version.txt is listed

    // Needs overwrite_existing because the first manifest is already there, and copy_file would
    // otherwise throw.
    fs::copy_file(out, newManifestPath(), fs::copy_options::overwrite_existing);
    auto atOut = manifest.GetNewResourceFiles();
    ASSERT_TRUE(atOut);
    EXPECT_EQ(*atOut, *inDir);

    EXPECT_NE(run("'" + pack + "' manifest --dir '" + src + "/missing'"), 0);
    // Leaving out --dir must fail too, so a release script can rely on the exit status.
    EXPECT_NE(run("'" + pack + "' manifest"), 0);
}

}  // namespace
