// The atomic write never goes through a name someone planted next to the target: a link or a FIFO
// at "<name>.tmp" (the fixed name earlier writers used) is left alone, the file the link points to
// is untouched, and the target becomes a plain file with the new bytes, not a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/io/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtomicWrite, APlantedTemporaryNameIsNeverFollowed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& data, const fs::path& outside)> plant;
    } cases[] = {
        {"link at <name>.tmp to a file outside",
         [](const fs::path& data, const fs::path& outside) { fs::create_symlink(outside, data / "version.txt.tmp"); }},
        {"link at <name>.tmp to a missing file outside",
         [](const fs::path& data, const fs::path& outside) {
             fs::create_symlink(outside.parent_path() / "made-by-link", data / "version.txt.tmp");
         }},
        {"FIFO at <name>.tmp",
         [](const fs::path& data, const fs::path&) { ASSERT_EQ(::mkfifo((data / "version.txt.tmp").c_str(), 0600), 0); }},
        {"link at the target itself",
         [](const fs::path& data, const fs::path& outside) { fs::create_symlink(outside, data / "version.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path data = dir.path() / "data";
        fs::create_directories(data);
        const std::string outside = dir.Write("outside/secret.txt", "precious");
        c.plant(data, outside);
        const auto before = Names(data);

        std::string error;
        ASSERT_TRUE(engine::io::WriteFileAtomic((data / "version.txt").string(), "new version", error)) << error;

        EXPECT_EQ(ReadFile(outside), "precious");
        EXPECT_FALSE(fs::exists(dir.path() / "outside" / "made-by-link"));
        EXPECT_FALSE(fs::is_symlink(data / "version.txt"));
        EXPECT_EQ(ReadFile((data / "version.txt").string()), "new version");
        // Nothing new beside the target: the temporary file is gone, what was planted stays.
        auto after = Names(data);
        std::vector<std::string> expected = before;
        if (std::find(expected.begin(), expected.end(), "version.txt") == expected.end()) expected.push_back("version.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
    }
}

TEST(AtomicWrite, TemporaryFilesAreUniqueInTheTargetsDirectoryAndReported) {
    TempDir dir;
    const std::string target = (dir.path() / "sub" / "a.json").string();
    std::vector<std::string> seen;
    std::string error;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(engine::io::WriteFileAtomic(target, std::to_string(i), error, [&](const std::string& temp) {
            if (temp.empty()) return;
            seen.push_back(temp);
            // The hook runs while the temporary file exists; it is a plain file beside the target.
            struct stat st {};
            ASSERT_EQ(::lstat(temp.c_str(), &st), 0) << temp;
            EXPECT_TRUE(S_ISREG(st.st_mode));
        })) << error;
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& t : seen) {
        EXPECT_EQ(fs::path(t).parent_path(), fs::path(target).parent_path()) << t;
        EXPECT_TRUE(t.ends_with(".tmp")) << t;
        EXPECT_NE(fs::path(t).filename().string().find("a.json"), std::string::npos) << t;
        EXPECT_FALSE(fs::exists(t)) << t;
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(ReadFile(target), "2");
    EXPECT_EQ(Names(fs::path(target).parent_path()), std::vector<std::string>{"a.json"});
}

}  // namespace
