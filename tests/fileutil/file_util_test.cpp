/*
 * Checks the file helpers against real files in a temporary folder, along with the warnings they
 * log. Failures are reported in different ways: opening gives null, deleting gives false, size
 * gives 0 and a failed move throws. The warnings depend on a static debug switch, which the
 * fixture turns on for each test and off afterwards. Streams must be closed before a file is read
 * back, so that buffered bytes have reached it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log/logger.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "update/file_util.h"
#include "base/log/base_logger.h"

namespace {

namespace fs = std::filesystem;
using ResUpdate::FileUtil;
using testsupport::ReadFile;

class FileUtilTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so log already exists when the logger is reset,
    // and the tests that read warnings depend on capture still working after that.
    FileUtilTest() {
        engine::Debug::logger().ResetToDefaults();
        engine::ConsoleLogSink::SetQuiet(true);
        GameCore::BaseLogger::level = GameCore::LogLevel::All;
        GameCore::BaseLogger::isDebug = true;
    }
    // These switches are static and would otherwise carry over into later tests in the same
    // process.
    ~FileUtilTest() override {
        GameCore::BaseLogger::isDebug = false;
        engine::ConsoleLogSink::SetQuiet(false);
    }
    // Only builds the path and creates nothing, which makes it fit for missing files; dir.Write is
    // used where the file must exist.
    std::string at(const std::string& rel) const { return (dir.path() / rel).string(); }
    std::vector<std::string> warnings() const { return log.texts(engine::LogType::Warning); }

    testsupport::TempDir dir;
    testsupport::LogCapture log;
};

// The downloader writes from the start and relies on deleting the file first (fresh) or seeking to
// the end (resumed): opening must never truncate.
TEST_F(FileUtilTest, ForceOpenKeepsExistingBytesAndWritesFromTheStart) {
    std::string path = dir.Write("cache/a.bin", "0123456789");
    {
        auto s = FileUtil::ForceOpenFileStream(path);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->tellp(), 0);
        // Four bytes replace "0123" and the other six stay, giving "abcd456789".
        s->write("abcd", 4);
    }
    EXPECT_EQ(ReadFile(path), "abcd456789");

    auto resumed = FileUtil::ForceOpenFileStream(path);
    ASSERT_NE(resumed, nullptr);
    resumed->seekp(0, std::ios::end);
    resumed->write("XY", 2);
    // Closes the stream so that the two appended bytes are in the file before it is read.
    resumed.reset();
    EXPECT_EQ(ReadFile(path), "abcd456789XY");
}

TEST_F(FileUtilTest, ForceOpenCreatesMissingFoldersAndTheFile) {
    std::string path = at("x/y/z/new.resbk");
    {
        auto s = FileUtil::ForceOpenFileStream(path);
        ASSERT_NE(s, nullptr);
        *s << "hi";
    }
    EXPECT_EQ(ReadFile(path), "hi");
    // Creating the folders and the file is normal work, so it stays silent even with the debug
    // switch on.
    EXPECT_TRUE(warnings().empty());
}

TEST_F(FileUtilTest, OpenFailuresGiveNothingWithTheDebugWarning) {
    // No folder can be made where a plain file stands, so this open fails whatever rights the test
    // runs with.
    std::string blocker = dir.Write("plain", "x");  // a file where a folder is needed
    std::string underFile = blocker + "/child.bin";
    EXPECT_EQ(FileUtil::ForceOpenFileStream(underFile), nullptr);
    EXPECT_EQ(FileUtil::OpenFileStream(at("missing.bin")), nullptr);
    auto w = warnings();
    ASSERT_EQ(w.size(), 2u);
    // Only the start and the closing mark are pinned here, leaving the system's error text free.
    // The plain open below is compared in full and has no closing mark.
    EXPECT_TRUE(w[0].starts_with("Failed to force open file stream: " + underFile + ", error ")) << w[0];
    EXPECT_TRUE(w[0].ends_with("!"));
    EXPECT_EQ(w[1], "Failed to open file stream: " + at("missing.bin") + ", error No such file or directory");

    // Without the debug switch the same failures are silent.
    GameCore::BaseLogger::isDebug = false;
    // Removes the two warnings from above, which would otherwise make the final check fail.
    log.Clear();
    EXPECT_EQ(FileUtil::OpenFileStream(at("missing.bin")), nullptr);
    EXPECT_EQ(FileUtil::ForceOpenFileStream(underFile), nullptr);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(FileUtilTest, OpenFileStreamReadsAnExistingFile) {
    std::string path = dir.Write("r.txt", "content");
    auto s = FileUtil::OpenFileStream(path);
    ASSERT_NE(s, nullptr);
    std::string text;
    *s >> text;
    EXPECT_EQ(text, "content");
}

TEST_F(FileUtilTest, FileSizeIsZeroForMissingFilesAndFolders) {
    EXPECT_EQ(FileUtil::GetFileBytesSize(dir.Write("ten", "0123456789")), 10);
    // An empty file, a missing one and a folder all give 0, so callers cannot tell them apart by
    // size.
    EXPECT_EQ(FileUtil::GetFileBytesSize(dir.Write("empty", "")), 0);
    EXPECT_EQ(FileUtil::GetFileBytesSize(at("missing")), 0);
    EXPECT_EQ(FileUtil::GetFileBytesSize(dir.str()), 0);
}

TEST_F(FileUtilTest, MoveFileReplacesTheDestinationAndIgnoresAMissingSource) {
    std::string src = dir.Write("a.tmp", "new");
    // Longer than the new contents, so any old bytes left behind after "new" would show.
    std::string dest = dir.Write("a", "old contents");
    FileUtil::MoveFile(src, dest);
    EXPECT_EQ(ReadFile(dest), "new");
    EXPECT_FALSE(fs::exists(src));

    // A missing source is no error, and the destination must keep what it has.
    EXPECT_NO_THROW(FileUtil::MoveFile(at("gone.tmp"), dest));
    EXPECT_EQ(ReadFile(dest), "new");

    // Errors of the move reach the caller (the downloader finishes with failure).
    std::string src2 = dir.Write("b.tmp", "b");
    // Unlike the forced open, a move does not create missing folders, so it fails.
    EXPECT_THROW(FileUtil::MoveFile(src2, at("no/such/dir/b")), fs::filesystem_error);
}

TEST_F(FileUtilTest, DeleteFile) {
    std::string path = dir.Write("d.bin", "x");
    EXPECT_TRUE(FileUtil::DeleteFile(path));
    EXPECT_FALSE(fs::exists(path));
    // The file is already gone: the result is false but no warning is logged, since there was
    // nothing to remove.
    EXPECT_FALSE(FileUtil::DeleteFile(path));
    EXPECT_FALSE(FileUtil::DeleteFile(dir.str()));  // a folder is no file
    EXPECT_TRUE(warnings().empty());
}

// A file that exists but cannot be unlinked, even by root: procfs refuses every unlink.
TEST_F(FileUtilTest, DeleteFailureWarnsAndReturnsFalse) {
    const std::string path = "/proc/self/status";
    if (!fs::is_regular_file(path)) GTEST_SKIP() << "no procfs";
    EXPECT_FALSE(FileUtil::DeleteFile(path));
    auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with("Failed to deleteFile file " + path + ": ")) << w[0];
    // A longer text than the fixed prefix means that some reason follows it, without pinning its
    // wording.
    EXPECT_GT(w[0].size(), std::string("Failed to deleteFile file " + path + ": ").size());
}

TEST_F(FileUtilTest, GetAllFilesListsEveryFileBelowTheRoot) {
    // A missing root gives an empty list and not an exception.
    EXPECT_TRUE(FileUtil::GetAllFiles(at("missing")).empty());
    dir.Write("root/top.txt", "1");
    dir.Write("root/lz4/ui/main.resbk", "2");
    dir.Write("root/lzma/.hidden", "3");
    // Holds no file, so it must leave no trace in the result; folders themselves are not listed.
    fs::create_directories(at("root/emptydir"));
    auto files = FileUtil::GetAllFiles(at("root"));
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{at("root/lz4/ui/main.resbk"), at("root/lzma/.hidden"), at("root/top.txt")}));

    // A root given with its trailing separator yields the same full paths.
    auto withSlash = FileUtil::GetAllFiles(at("root") + "/");
    std::sort(withSlash.begin(), withSlash.end());
    // Paths are compared as text, so a doubled separator after the root would fail here.
    EXPECT_EQ(withSlash, files);
}

}  // namespace
