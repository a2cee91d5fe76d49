// The project's one whole-file reader and atomic writer: every failure is a message, never a throw.
#include "engine/io/file_io.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

TEST(FileIo, ReadsAFileWholeAndRefusesWhatIsNotOne) {
    TempDir dir;
    // The length is given because the text holds a NUL, at which a plain string literal would end.
    // The reader must return all 3 bytes.
    const std::string file = dir.Write("a.bin", std::string("x\0y", 3));
    std::filesystem::create_directories(dir.path() / "sub");
    struct Case {
        std::string path;
        // Inclusive: for the 3-byte file a limit of 3 passes and a limit of 2 is refused.
        uint64_t limit;
        bool ok;
        std::string reason;
    } cases[] = {
        {file, engine::io::kNoLimit, true, ""},
        {file, 3, true, ""},
        {file, 2, false, "file too large"},
        {(dir.path() / "missing").string(), engine::io::kNoLimit, false, "no such file"},
        {(dir.path() / "sub").string(), engine::io::kNoLimit, false, "is a directory"},
        {"", engine::io::kNoLimit, false, "no such file"},
    };
    for (const auto& c : cases) {
        auto r = engine::io::ReadFile(c.path, c.limit);
        EXPECT_EQ(r.ok, c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(r.data, std::string("x\0y", 3));
        } else {
            EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(r.error.rfind(c.path + ": ", 0), 0u) << "the message names the path: " << r.error;
        }
    }
}

TEST(FileIo, ReadsFilesWithoutASizeAndBoundsThem) {
    // /proc files report size 0 but have content.
    auto r = engine::io::ReadFile("/proc/self/status");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.data.find("Name:"), std::string::npos);
    // The limit has to hold for the bytes actually read; comparing it with the reported size of 0
    // would let this file through.
    EXPECT_FALSE(engine::io::ReadFile("/proc/self/status", 8).ok);
}

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryOnFailure) {
    TempDir dir;
    // The parent "deep" does not exist yet, so the first write also shows that missing directories
    // are created.
    const std::string target = (dir.path() / "deep" / "out.txt").string();
    std::string error;
    ASSERT_TRUE(engine::io::WriteFileAtomic(target, "first", error)) << error;
    ASSERT_TRUE(engine::io::WriteFileAtomic(target, "second", error)) << error;
    // The second write must replace the first text entirely, not add to it.
    EXPECT_EQ(engine::io::ReadFile(target).data, "second");
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));

    std::filesystem::create_directories(dir.path() / "adir");
    EXPECT_FALSE(engine::io::WriteFileAtomic((dir.path() / "adir").string(), "x", error));
    EXPECT_NE(error.find("is a directory"), std::string::npos);

    // The temporary is made but the rename cannot happen: a non-empty directory sits at the target.
    const std::string blocked = (dir.path() / "blocked").string();
    std::filesystem::create_directories(blocked + "/inside");
    EXPECT_FALSE(engine::io::WriteFileAtomic(blocked, "x", error));
    // By now the content has been written under the temporary name, so the failure path must
    // delete it. Otherwise each blocked write would leave a ".tmp" beside its target.
    EXPECT_FALSE(std::filesystem::exists(blocked + ".tmp"));
}

}  // namespace
