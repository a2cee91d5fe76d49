// Outside JSON nested deeper than the one limit is refused where it is read, so nothing later
// (writing it back out, copying it) can overflow the stack on it: the shell's configuration assets
// and kvbpack's inputs alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/config_asset.h"
#include "engine/io/json_limit.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

// Three tests push deeply nested text through the depth counter and parser, the configuration
// envelope, and the kvbpack executable. The first two call the engine in this process. The third
// spawns the tool, so a stack overflow there arrives as a signal in the wait status and does not
// take the test program down. The tool gets this process's environment through environ.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Nested(2) gives [[1]]. The depth must not be negative, because the cast to size_t would turn it
// into a huge length.
std::string Nested(int depth, char open = '[', char close = ']', const std::string& inner = "1") {
    return std::string(static_cast<size_t>(depth), open) + inner + std::string(static_cast<size_t>(depth), close);
}

TEST(JsonDepth, TheLimitIsCountedOutsideStringsAndEnforcedByTheReader) {
    const int limit = engine::io::kMaxJsonDepth;
    struct Case {
        const char* what;
        std::string text;
        int depth;
        bool accepted;
    } cases[] = {
        {"flat object", R"({"a":1,"b":[1,2]})", 2, true},
        {"at the limit", Nested(limit), limit, true},
        {"one past the limit", Nested(limit + 1), limit + 1, false},
        {"objects far past the limit", Nested(100000, '{', '}', ""), limit + 1, false},
        {"brackets inside strings", R"(["[[[[{{{{\"]]]]"])", 1, true},
        {"escaped quote then bracket", R"(["a\"[[[[", 1])", 1, true},
        {"unbalanced closers do not go negative", "]]]]][1]", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The count stops one past the limit, so 100000 braces still report limit + 1. In
        // "]]]]][1]" the leading closers must leave the level at zero; at -5 the later bracket
        // would only reach -4 and the depth of 1 would be missed.
        EXPECT_EQ(engine::io::JsonNestingDepth(c.text), c.depth);
        std::string error;
        auto value = engine::io::ParseJson(c.text, &error);
        EXPECT_EQ(!value.is_discarded(), c.accepted) << error;
        if (c.accepted) {
            EXPECT_FALSE(value.dump().empty());
        }
    }
}

TEST(JsonDepth, ABundleConfigurationNestedTooDeepIsAnErrorNotACrash) {
    const std::string deep = R"({"configType":"x","data":)" + Nested(100000) + "}";
    std::string error;
    auto asset = engine::ConfigAsset::DecodeEnvelope("deep", std::vector<uint8_t>(deep.begin(), deep.end()), error);
    EXPECT_EQ(asset, nullptr);
    EXPECT_FALSE(error.empty());
    // The enclosing object adds a level, so this is 51 deep and must still be accepted.
    const std::string fine = R"({"configType":"x","data":)" + Nested(50) + "}";
    asset = engine::ConfigAsset::DecodeEnvelope("fine", std::vector<uint8_t>(fine.begin(), fine.end()), error);
    ASSERT_NE(asset, nullptr) << error;
    // The writer runs over what the reader accepted.
    EXPECT_FALSE(engine::ConfigAsset::EncodeEnvelope("x", asset->json()).empty());
}

TEST(JsonDepth, KvbpackRefusesADeepJsonInputWithAMessage) {
    const std::string tool = testsupport::BuiltTool("kvbpack");
    if (!fs::exists(tool)) GTEST_SKIP() << "kvbpack is not built";
    testsupport::TempDir dir;
    // {"a":{"a":...}} thirty thousand deep.
    std::string obj;
    for (int i = 0; i < 30000; ++i) obj += R"({"a":)";
    obj += "1";
    // As many closers as openers keep the text well formed, which leaves depth as the only reason
    // to refuse it.
    obj += std::string(30000, '}');
    dir.Write("src/deep.json", obj);
    const std::string out = (dir.path() / "d.resbk").string();
    std::vector<std::string> args = {tool, "bundle", "--key", "lz4/d.resbk", "--out", out, (dir.path() / "src").string()};
    // These pointers reach into the strings of args, so args must stay unchanged until the spawn.
    // The list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (dir.path() / "log.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Stderr copies descriptor 1 after that was opened on the log; in the reverse order it would
    // miss the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = testsupport::ReadFile(log);
    // The exit code only has meaning after a normal exit, so this check comes first.
    ASSERT_TRUE(WIFEXITED(status)) << "kvbpack died of a signal: " << status << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("deep.json"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
