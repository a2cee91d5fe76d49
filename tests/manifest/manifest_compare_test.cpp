// The comparison on real manifest bundles and real cached files: what is downloaded, what is
// deleted, what is refused, and the lines it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/log/base_logger.h"
#include "manifest_fixture.h"
#include "update/file_to_crc32.h"

namespace {

using namespace manifesttest;
using ResUpdate::FileToCRC32;
using ResUpdate::ResourceManifest;

std::string Crc(const std::string& bytes) { return FileToCRC32::GetStrCRC32(bytes); }

// Every row of the decision table, with the cached copy's bytes on disk where the row has them.
TEST_F(ManifestTest, CheckNeedDownLoadTable) {
    struct Row {
        const char* what;
        std::optional<std::string> streamCrc;
        std::optional<std::string> cachedCrc;  // the scan's entry
        bool cachedOnDisk;
        bool download;
        bool cachedDeleted;
    };
    const std::string N = "100";
    const Row rows[] = {
        {"package, cached current", N, N, true, false, false},
        {"package current, cached outdated: cached copy gives way", N, "200", true, false, true},
        {"package and cached outdated", "300", "200", true, true, false},
        {"package current, no cached entry", N, std::nullopt, false, false, false},
        {"package outdated, no cached entry", "300", std::nullopt, false, true, false},
        {"package current, cached entry but file gone", N, "200", false, false, false},
        {"package outdated, cached entry but file gone", "300", N, false, true, false},
        {"no package, cached current", std::nullopt, N, true, false, false},
        {"no package, cached outdated", std::nullopt, "200", true, true, false},
        {"no package, no cached entry", std::nullopt, std::nullopt, false, true, false},
        // No copy anywhere: it has to come from the server.
        {"no package, cached entry but file gone", std::nullopt, N, false, true, false},
        // A file too large to checksum is never current...
        {"no package, cached not checksummed", std::nullopt, "-", true, true, false},
        // ...unless the package copy serves.
        {"package current, cached not checksummed", N, "-", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "lz4/row.resbk";
        std::error_code ec;
        fs::remove(persistent() + name, ec);
        if (row.cachedOnDisk) Cache(name, "cached bytes");
        std::optional<ResourceFile> stream, cached;
        if (row.streamCrc) stream = ResourceFile(name, *row.streamCrc);
        if (row.cachedCrc) cached = ResourceFile(name, *row.cachedCrc);
        EXPECT_EQ(manifest.CheckNeedDownLoad(ResourceFile(name, N), stream, cached), row.download);
        if (row.cachedOnDisk) {
            EXPECT_EQ(!Cached(name), row.cachedDeleted);
        }
    }
    // A "-" in a manifest is no CRC either: it never makes a copy current.
    Cache("lz4/dash.resbk", "x");
    EXPECT_TRUE(manifest.CheckNeedDownLoad(ResourceFile("lz4/dash.resbk", "-"), std::nullopt,
                                           ResourceFile("lz4/dash.resbk", "-")));
}

// A cached copy of 50 MiB is checksummed like any other: current, it is not downloaded again.
TEST_F(ManifestTest, FiftyMebibyteFileIsComparedByItsCrc) {
    const std::string name = "lzma/big.resbk";
    Cache(name, "");
    fs::resize_file(persistent() + name, 52428800);
    const std::string crc = FileToCRC32::GetFileCRC32(persistent() + name);
    ASSERT_NE(crc, "-");
    WriteManifest(newManifestPath(), {Entry(name, crc, 52428800)});
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_EQ(plan.totalNum, 0);
    EXPECT_EQ(ResourceManifest::GetPersistentFileCrc(name), crc);

    // Outdated against the new manifest: downloaded, unless the package serves the new one.
    WriteManifest(newManifestPath(), {Entry(name, "12345", 52428800)});
    plan = manifest.CalculateDownLoadFiles();
    ASSERT_EQ(plan.totalNum, 1);

    WriteManifest(streamManifestPath(), {Entry(name, "12345")});
    plan = manifest.CalculateDownLoadFiles();
    EXPECT_EQ(plan.totalNum, 0);
    EXPECT_FALSE(Cached(name));  // the package copy serves
}

class CalculateTest : public ManifestTest {
protected:
    // A realistic data directory: current, outdated and stale bundles, a case-twin, a partial
    // download, text files and the new manifest itself.
    void LayOut() {
        Cache("lz4/a.resbk", "A1");                 // current
        Cache("lz4/b.resbk", "B-old");              // outdated, package current -> deleted
        Cache("lz4/c.resbk", "C-old");              // outdated, package outdated -> download
        Cache("LZ4/a.resbk", "A1");                 // differs only by case: a leftover
        Cache("old/stale.resbk", "S");              // leftover bundle
        Cache("old/STALE.RESBK", "S");              // leftover bundle, extension in capitals
        Cache("notes.txt", "notes");                // leftover text
        Cache("lz4/f.resbk.tmp", "partial");        // partial download
        Cache("config.txt", "{}");
        WriteManifest(newManifestPath(), {Entry("lz4/a.resbk", Crc("A1"), 2, 1), Entry("lz4/b.resbk", Crc("B-new"), 5, 2),
                                          Entry("lz4/c.resbk", Crc("C-new"), 5, 3), Entry("lzma/d.resbk", "444", 40, 4),
                                          Entry("lzma/e.resbk", "555", 1048576, 5)});
        WriteManifest(streamManifestPath(), {Entry("lz4/b.resbk", Crc("B-new")), Entry("lz4/c.resbk", Crc("C-pkg")),
                                             Entry("lzma/d.resbk", "444"), Entry("unused.resbk", "9")});
    }
};

TEST_F(CalculateTest, DownloadsDeletesAndKeepsWhatTheTablesSay) {
    LayOut();
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);

    ASSERT_EQ(plan.downLoadFiles.size(), 2u);
    EXPECT_EQ(plan.downLoadFiles[0].first, "lz4/c.resbk");
    EXPECT_EQ(plan.downLoadFiles[0].second, Entry("lz4/c.resbk", Crc("C-new"), 5, 3));
    EXPECT_EQ(plan.downLoadFiles[1].first, "lzma/e.resbk");
    EXPECT_EQ(plan.totalNum, 2);
    EXPECT_EQ(plan.totalSize, 5 + 1048576);

    EXPECT_TRUE(Cached("lz4/a.resbk"));
    EXPECT_FALSE(Cached("lz4/b.resbk"));
    EXPECT_TRUE(Cached("lz4/c.resbk"));  // overwritten by the download, not deleted
    EXPECT_FALSE(Cached("LZ4/a.resbk"));
    EXPECT_FALSE(Cached("old/stale.resbk"));
    EXPECT_FALSE(Cached("old/STALE.RESBK"));
    for (const char* kept : {"notes.txt", "lz4/f.resbk.tmp", "config.txt", "files.resbk"}) EXPECT_TRUE(Cached(kept)) << kept;

    EXPECT_EQ(InfosStartingWith("NeedDownLoad====>"),
              (std::vector<std::string>{
                  "NeedDownLoad====>FileName:lz4/c.resbk:[NewFile.CRC:" + Crc("C-new") + "],[StreamFile.CRC:" + Crc("C-pkg") +
                      "],[PersistentFile.CRC:" + Crc("C-old") + "]",
                  "NeedDownLoad====>FileName:lzma/e.resbk:[NewFile.CRC:555],[StreamFile.CRC:Null],[PersistentFile.CRC:Null]"}));
}

TEST_F(CalculateTest, DiagnosticLines) {
    GameCore::BaseLogger::isDebug = true;
    LayOut();
    manifest.CalculateDownLoadFiles();
    auto has = [&](const std::string& pattern) {
        std::regex re(pattern);
        for (const auto& t : infos())
            if (std::regex_match(t, re)) return true;
        return false;
    };
    EXPECT_TRUE(has("ResUpdate=====>CalculateDownLoadFiles"));
    EXPECT_TRUE(has("\\[DIAG-AB\\] GetNewResourceFiles 耗时: \\d+ms, 文件数: 5"));
    EXPECT_TRUE(has("\\[DIAG-AB\\] GetStreamResourceFiles 耗时: \\d+ms, 文件数: 4"));
    EXPECT_TRUE(has("ResUpdate=====>GetPersistentDataResourcesFiles"));
    // 10 files: the nine laid out and the manifest; sizes total well under 0.01 MiB.
    EXPECT_TRUE(has("\\[DIAG-CRC\\] 完成: 文件数=10, 总大小=0\\.\\d+MB, 总耗时=\\d+ms"));
    EXPECT_TRUE(has("\\[DIAG-Calc\\] 分段耗时: newFiles=\\d+ms, streamFiles=\\d+ms, persistentFiles=\\d+ms \\| 数量: new=5, "
                    "stream=4, persistent=10"));
    EXPECT_TRUE(has("\\[DIAG-Calc\\] 对比逻辑耗时: \\d+ms, 需下载: 2个, 总大小: 1\\.\\d+MB"));
    // Leftovers: LZ4/a.resbk, both stale bundles, notes.txt, the .tmp, config.txt, files.resbk.
    EXPECT_TRUE(has("ResUpdate=====>DeleteUnUseFiles,Count:7"));
}

TEST_F(CalculateTest, DebugLinesOnlyInDebug) {
    LayOut();
    manifest.CalculateDownLoadFiles();
    EXPECT_FALSE(log->Contains("ResUpdate=====>"));
}

TEST_F(CalculateTest, LookupTablesFollowTheLastRead) {
    EXPECT_FALSE(ResourceManifest::GetServerFileCrc("lz4/a.resbk"));  // empty at first use
    LayOut();
    manifest.CalculateDownLoadFiles();
    EXPECT_EQ(ResourceManifest::GetServerFileCrc("lzma/e.resbk"), "555");
    EXPECT_EQ(ResourceManifest::GetServerFileCrc("lz4/a.resbk"), Crc("A1"));
    EXPECT_FALSE(ResourceManifest::GetServerFileCrc("unused.resbk"));  // package only
    EXPECT_FALSE(ResourceManifest::GetServerFileCrc(""));
    EXPECT_EQ(ResourceManifest::GetPersistentFileCrc("notes.txt"), Crc("notes"));
    EXPECT_EQ(ResourceManifest::GetPersistentFileCrc("LZ4/a.resbk"), Crc("A1"));
    EXPECT_EQ(ResourceManifest::GetPersistentFileCrc("files.resbk"), FileToCRC32::GetFileCRC32(newManifestPath()));
    EXPECT_FALSE(ResourceManifest::GetPersistentFileCrc(""));

    // Each refill starts empty.
    WriteManifest(newManifestPath(), {Entry("only.resbk", "1")});
    manifest.CalculateDownLoadFiles();
    EXPECT_EQ(ResourceManifest::GetServerFileCrc("only.resbk"), "1");
    EXPECT_FALSE(ResourceManifest::GetServerFileCrc("lzma/e.resbk"));
    EXPECT_FALSE(ResourceManifest::GetPersistentFileCrc("old/stale.resbk"));  // deleted by the first run
}

TEST_F(CalculateTest, NoPackageManifest) {
    LayOut();
    fs::remove(streamManifestPath());
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_NE(std::find(errors().begin(), errors().end(), "GetStreamResourceFiles is null!"), errors().end());
    std::vector<std::string> names;
    for (auto& [name, file] : plan.downLoadFiles) names.push_back(name);
    // Everything without a current cached copy; b is no longer served by the package.
    EXPECT_EQ(names, (std::vector<std::string>{"lz4/b.resbk", "lz4/c.resbk", "lzma/d.resbk", "lzma/e.resbk"}));
    EXPECT_TRUE(Cached("lz4/b.resbk"));
}

TEST_F(CalculateTest, UnreadablePackageManifestCountsAsNone) {
    LayOut();
    std::ofstream(streamManifestPath(), std::ios::binary | std::ios::trunc) << "not a bundle";
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_EQ(plan.totalNum, 4);
    EXPECT_TRUE(fs::exists(streamManifestPath()));  // the package is never changed
}

TEST_F(CalculateTest, EmptyNewManifestDeletesEveryCachedBundleButTheManifest) {
    LayOut();
    WriteManifest(newManifestPath(), {});
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_EQ(plan.totalNum, 0);
    EXPECT_EQ(plan.totalSize, 0);
    for (const char* gone : {"lz4/a.resbk", "lz4/b.resbk", "lz4/c.resbk", "LZ4/a.resbk", "old/stale.resbk"})
        EXPECT_FALSE(Cached(gone)) << gone;
    for (const char* kept : {"notes.txt", "lz4/f.resbk.tmp", "config.txt", "files.resbk"}) EXPECT_TRUE(Cached(kept)) << kept;
}

TEST_F(CalculateTest, UnreadableNewManifestIsDeletedAndNothingElseTouched) {
    LayOut();
    const std::string cases[] = {"garbage bytes", ""};
    for (const auto& bytes : cases) {
        std::ofstream(newManifestPath(), std::ios::binary | std::ios::trunc) << bytes;
        log->Clear();
        auto plan = manifest.CalculateDownLoadFiles();
        EXPECT_FALSE(plan.newFilesRead);
        EXPECT_TRUE(plan.downLoadFiles.empty());
        EXPECT_FALSE(fs::exists(newManifestPath()));
        auto errs = errors();
        EXPECT_NE(std::find(errs.begin(), errs.end(), "[ResUpdate] files.resbk 加载失败, 删除损坏文件后重试: " + newManifestPath()),
                  errs.end());
        EXPECT_TRUE(log->Contains("[DIAG-AB] GetNewResourceFiles 耗时: "));
        EXPECT_FALSE(log->Contains("[DIAG-Calc]"));
    }
    // A missing manifest is the same failure.
    EXPECT_FALSE(manifest.CalculateDownLoadFiles().newFilesRead);
    // So is one above the size bound, refused before it is opened.
    { std::ofstream(newManifestPath(), std::ios::binary); }
    fs::resize_file(newManifestPath(), ResourceFiles::kMaxFileBytes + 1);
    log->Clear();
    EXPECT_FALSE(manifest.CalculateDownLoadFiles().newFilesRead);
    EXPECT_FALSE(fs::exists(newManifestPath()));
    EXPECT_TRUE(log->Contains(": larger than 268435456 bytes"));
    for (const char* kept : {"lz4/b.resbk", "LZ4/a.resbk", "old/stale.resbk"}) EXPECT_TRUE(Cached(kept)) << kept;
}

TEST_F(CalculateTest, ManifestWithoutTheGameObjectIsUnreadable) {
    LayOut();
    engine::BundleWriter writer("files.resbk");
    ASSERT_TRUE(writer.AddText("other", "x"));
    std::string error;
    ASSERT_TRUE(writer.WriteFile(newManifestPath(), 0, error));
    EXPECT_FALSE(manifest.CalculateDownLoadFiles().newFilesRead);
    EXPECT_FALSE(fs::exists(newManifestPath()));
    EXPECT_TRUE(Cached("old/stale.resbk"));
}

// Hostile or repeated names refuse the whole manifest: nothing it names is downloaded, no cached
// file is deleted (neither by the package rule nor as a leftover), one error line names the entry.
TEST_F(CalculateTest, HostileNamesAndDuplicatesRefuseTheManifest) {
    const std::string hostile[] = {"../escape.resbk",    "/etc/passwd",     "lz4\\..\\..\\x.resbk", "C:/x.resbk", "c:x.resbk",
                                   "lz4/../../x.resbk", "", std::string("a\0b.resbk", 9), "lz4//a.resbk", "lz4/b.resbk",
                                   "version.txt"};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        LayOut();
        // b would be deleted (package current) and the stale bundles swept, were the manifest used.
        WriteManifest(newManifestPath(), {Entry("lz4/a.resbk", Crc("A1")), Entry("lz4/b.resbk", Crc("B-new")), Entry(name, "1")});
        log->Clear();
        auto plan = manifest.CalculateDownLoadFiles();
        EXPECT_FALSE(plan.newFilesRead);
        EXPECT_TRUE(plan.downLoadFiles.empty());
        for (const char* kept : {"lz4/b.resbk", "LZ4/a.resbk", "old/stale.resbk"}) EXPECT_TRUE(Cached(kept)) << kept;
        auto errs = errors();
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_TRUE(errs[0].starts_with("[ResUpdate] files.resbk 加载失败, 删除损坏文件后重试: " + newManifestPath() + ": entry 3 "))
            << errs[0];
        EXPECT_FALSE(ResourceManifest::GetServerFileCrc("lz4/a.resbk"));
    }
}

TEST_F(CalculateTest, NamesThroughLinksOutOfTheDataDirectoryRefuseTheManifest) {
    testsupport::TempDir outside;
    std::string victim = outside.Write("victim.resbk", "precious");
    fs::create_directory_symlink(outside.path(), persistent() + "link");
    fs::create_symlink(victim, persistent() + "evil.resbk");
    for (const char* name : {"link/victim.resbk", "evil.resbk"}) {
        SCOPED_TRACE(name);
        LayOut();
        WriteManifest(newManifestPath(), {Entry("lz4/a.resbk", Crc("A1")), Entry(name, "1")});
        WriteManifest(streamManifestPath(), {Entry(name, "1")});
        log->Clear();
        EXPECT_FALSE(manifest.CalculateDownLoadFiles().newFilesRead);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find("entry 2"), std::string::npos) << errors()[0];
        EXPECT_NE(errors()[0].find("outside the data directory"), std::string::npos) << errors()[0];
        EXPECT_EQ(testsupport::ReadFile(victim), "precious");
    }
    // A link that stays inside is an ordinary name.
    fs::create_directory_symlink(persistent() + "lz4", persistent() + "alias");
    WriteManifest(newManifestPath(), {Entry("alias/a.resbk", Crc("A1"))});
    EXPECT_TRUE(manifest.CalculateDownLoadFiles().newFilesRead);
}

// Backslashes are part of a file name here: the cached "a\b.resbk" is its own entry, never the file
// "a/b.resbk", so sweeping it as a leftover cannot delete the current a/b.resbk.
TEST_F(CalculateTest, BackslashNamesStayTheirOwnFiles) {
    Cache("a/b.resbk", "AB");
    Cache("a\\b.resbk", "other");
    WriteManifest(newManifestPath(), {Entry("a/b.resbk", Crc("AB"))});
    auto plan = manifest.CalculateDownLoadFiles();
    ASSERT_TRUE(plan.newFilesRead);
    EXPECT_EQ(plan.totalNum, 0);
    EXPECT_TRUE(Cached("a/b.resbk"));
    EXPECT_TRUE(Cached("a\\b.resbk"));  // not a safe name: left in place with a warning
    EXPECT_TRUE(log->Contains("[ResUpdate] DeleteUnUseFiles: unsafe name left in place: \"a\\\\b.resbk\""));
    EXPECT_EQ(ResourceManifest::GetPersistentFileCrc("a\\b.resbk"), Crc("other"));
}

TEST_F(CalculateTest, UnsetDataPathTouchesNothing) {
    LayOut();
    std::string saved = ResUpdate::UpdateConfigs::PersistentDataPath;
    ResUpdate::UpdateConfigs::PersistentDataPath.clear();
    EXPECT_FALSE(manifest.CalculateDownLoadFiles().newFilesRead);
    ResUpdate::UpdateConfigs::PersistentDataPath = saved;
    EXPECT_TRUE(fs::exists(newManifestPath()));
}

}  // namespace

// The scan marks what it saw as a regular file, so the comparison takes its word for those and
// looks on disk only at links and unreadable entries: a link out of the data directory is never
// taken for a cached copy.
TEST_F(CalculateTest, ScanMarksPlainFilesAndTheComparisonChecksTheRest) {
    testsupport::TempDir outside;
    const std::string victim = outside.Write("v.resbk", "V");
    Cache("lz4/plain.resbk", "P");
    Cache("lz4/target.resbk", "T");
    fs::create_symlink(persistent() + "lz4/target.resbk", persistent() + "lz4/inner.resbk");
    fs::create_symlink(victim, persistent() + "lz4/out.resbk");
    fs::create_symlink(persistent() + "lz4/none", persistent() + "lz4/dangling.resbk");
    auto scanned = manifest.GetPersistentDataResourcesFiles();
    struct Row {
        const char* name;
        bool plain;
    };
    const Row rows[] = {{"lz4/plain.resbk", true}, {"lz4/target.resbk", true}, {"lz4/inner.resbk", false},
                        {"lz4/out.resbk", false}, {"lz4/dangling.resbk", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto it = std::find_if(scanned.begin(), scanned.end(), [&](const ResourceFile& f) { return f.fileName == row.name; });
        ASSERT_NE(it, scanned.end());
        EXPECT_EQ(it->scannedPlainFile, row.plain);
    }
    // Equality is about the entry's value, not where it came from.
    ResourceFile marked("a", "1");
    marked.scannedPlainFile = true;
    EXPECT_EQ(marked, ResourceFile("a", "1"));

    // Current by their scanned CRCs, no package copies: the plain file and the link inside count
    // as cached copies (the link after its check on disk); the dangling link must be downloaded.
    auto crcOf = [&](const std::string& name) {
        for (const auto& f : scanned)
            if (f.fileName == name) return f.crc;
        return std::string("?");
    };
    const std::vector<ResourceFile> newFiles = {Entry("lz4/plain.resbk", crcOf("lz4/plain.resbk")),
                                                Entry("lz4/inner.resbk", Crc("T")),
                                                Entry("lz4/dangling.resbk", "77")};
    auto plan = manifest.CompareResourceFiles(newFiles, std::nullopt, scanned);
    ASSERT_EQ(plan.downLoadFiles.size(), 1u);
    EXPECT_EQ(plan.downLoadFiles[0].first, "lz4/dangling.resbk");
    EXPECT_EQ(testsupport::ReadFile(victim), "V");
}
