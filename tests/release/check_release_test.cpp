// kvbshell check-release against a real kvbdev resource server: a package updated to a good release
// passes; a server whose release names a file it does not serve fails the update; a release whose
// scripts were signed with another key updates, and the check of what is in force names the
// scripts; bad arguments have their own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lua/lua_script_signature.h"
#include "main/child_process.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using childproc::BinaryDir;
using childproc::Child;

// Text, not a number, because it goes straight into the argument list after --seconds. A sanitized
// build gets "30" instead of "8", as its programs run slower.
constexpr const char* kSeconds = testsupport::kSanitized ? "30" : "8";

// The code starts at -1, so a Result that no run has filled in can't pass for exit code 0, 1 or 2.
struct Result {
    int code = -1;
    std::string out;
};

// GoogleTest builds a new fixture for each test, so the directory is fresh and the tests can all
// reuse names such as "package" and "server".
class CheckReleaseTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string demo = std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo";

    // Builds a release of the source tree src into dir/<name> and returns that path. A failed
    // build is reported with its log but does not stop the test, since ASSERT macros can't be used
    // in a function that returns a value. Each call overwrites release.log.
    std::string Release(const std::string& src, const std::string& name, const std::string& version,
                        const std::string& options = "") {
        const std::string out = dir.str() + "/" + name, log = dir.str() + "/release.log";
        testsupport::ReleaseArgs release(src, out, version);
        release.subChannel = "check";
        release.toolOptions = options;
        const int status = std::system((testsupport::ReleaseCommand(release) + " >" + log + " 2>&1").c_str());
        EXPECT_EQ(status, 0) << testsupport::ReadFile(log);
        return out;
    }
    // 1.0.1: the sample game with a new level bundle and a plain file.
    std::string Source101() {
        // Works on a copy, so the sample game's own tree stays as it is. Call it once per test:
        // fs::copy without an overwrite option throws when the files already exist.
        const fs::path src = dir.path() / "src101";
        fs::copy(demo, src, fs::copy_options::recursive);
        dir.Write("src101/bundles/lz4/level1/Level1Terrain.bytes", std::string(50000, 'x'));
        dir.Write("src101/bundles/lz4/level1/.deps", "lz4/common\n");
        dir.Write("src101/files/notes/changes.txt", "1.0.1\n");
        return src.string();
    }
    // Takes the arguments by value to put the program and its subcommand in front of them, then
    // waits for the exit before reading the output. It uses no fixture member, so two threads may
    // call it at once.
    Result Check(std::vector<std::string> args) {
        args.insert(args.begin(), {BinaryDir() + "/kvbshell", "check-release"});
        Child c(args);
        const int code = c.Wait();
        return {code, c.Output()};
    }
};

TEST_F(CheckReleaseTest, AGoodReleaseIsInForceAfterTheUpdate) {
    const std::string package = Release(demo, "package", "1.0.0");
    const std::string server = Release(Source101(), "server", "1.0.1");
    childproc::Server http(server, {});
    ASSERT_FALSE(http.url.empty());

    // The text report, and at the same time (a data directory of its own) the JSON one with --data.
    const std::string data = dir.str() + "/kept";
    // Written by the thread below, so it must be declared before it and read only after the join.
    Result json;
    // The lambda captures by reference. Keep ASSERT macros out of the lines up to the join: an
    // early return would destroy a joinable thread, which ends the whole program.
    std::thread jsonCheck(
        [&] { json = Check({"--package", package, "--server", http.url, "--seconds", kSeconds, "--json", "--data", data}); });
    const Result text = Check({"--package", package, "--server", http.url, "--seconds", kSeconds});
    jsonCheck.join();
    EXPECT_EQ(text.code, 0) << text.out;
    EXPECT_NE(text.out.find(": Success (kvbshell run exit code 0)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("in force: version 1.0.1, "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("kvbshell check-release: OK: what is in force is the server's release"), std::string::npos) << text.out;

    // With --data the directory stays, and the JSON report says what was compared.
    ASSERT_EQ(json.code, 0) << json.out;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_TRUE(report["ok"].get<bool>());
    EXPECT_EQ(report["version"], "1.0.1");
    EXPECT_GT(report["filesCompared"].get<int>(), 5);
    EXPECT_EQ(report["scripts"].get<int>(), 6);  // the sample game's six scripts
    // This bundle comes from the 1.0.1 source, so finding it in the kept directory shows that the
    // update was stored there.
    EXPECT_TRUE(fs::exists(data + "/Android/lz4/level1.resbk"));
}

TEST_F(CheckReleaseTest, AServerThatDoesNotServeAFileOfItsManifestFailsTheCheck) {
    const std::string package = Release(demo, "package", "1.0.0");
    const std::string server = Release(Source101(), "server", "1.0.1");
    // Removed after the release was built, so the manifest still lists the file while the server
    // can no longer deliver it.
    fs::remove(server + "/Android/lz4/level1.resbk");
    childproc::Server http(server, {});
    ASSERT_FALSE(http.url.empty());
    const Result r = Check({"--package", package, "--server", http.url, "--seconds", kSeconds, "--json"});
    EXPECT_EQ(r.code, 1) << r.out;
    // With exceptions off, output that isn't JSON gives a discarded value, and the next line can
    // then print what the tool wrote.
    const auto report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    EXPECT_FALSE(report["ok"].get<bool>());
    EXPECT_FALSE(report["updateSucceeded"].get<bool>());
    // Two codes are in play: the check itself exits with 1, and its report carries the 4 that the
    // inner run ended with.
    EXPECT_EQ(report["runExitCode"].get<int>(), 4) << r.out;
}

TEST_F(CheckReleaseTest, ScriptsSignedWithAnotherKeyAreNamedInForce) {
    const std::string package = Release(demo, "package", "1.0.0");
    // A pair the shell does not trust: its public half as "LuaVerifyKey" of kvbpack's settings only.
    auto other = GameLogic::LuaScriptSigner::Generate();
    ASSERT_TRUE(other);
    // The private half goes to a file, which the changed settings name as the signing key.
    dir.Write("keys/other.pem", other->ToPem());
    std::string hex;
    // Two lowercase digits per byte, high half first: 0x3a gives digits[3] and digits[10], so
    // "3a". The pattern below expects the same form.
    for (auto b : other->publicKey()) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    std::string settings = testsupport::ReadFile(std::string(KVB_TEST_SOURCE_DIR) + "/settings/build_settings.json");
    // regex_replace returns the text unchanged when nothing matches, so the settings file has to
    // keep this exact spacing and a 64-digit key. Both entries are swapped so that the signing key
    // and the verify key remain a pair.
    settings = std::regex_replace(settings, std::regex(R"("LuaVerifyKey": "[0-9a-f]{64}")"), "\"LuaVerifyKey\": \"" + hex + "\"");
    settings = std::regex_replace(settings, std::regex(R"("LuaSigningKeyFile": "[^"]*")"),
                                  "\"LuaSigningKeyFile\": \"" + dir.str() + "/keys/other.pem\"");
    const std::string otherSettings = dir.Write("other/build_settings.json", settings);
    // Only the server's release gets these settings; the package was built above without them.
    const std::string server = Release(Source101(), "server", "1.0.1", "--build-settings " + otherSettings);
    childproc::Server http(server, {});
    ASSERT_FALSE(http.url.empty());
    const Result r = Check({"--package", package, "--server", http.url, "--seconds", kSeconds});
    EXPECT_EQ(r.code, 1) << r.out;
    // The update itself goes through, and the exit code of 1 comes from the later check of what is
    // in force. The search text stops before the run's exit code, leaving that number open.
    EXPECT_NE(r.out.find(": Success (kvbshell run exit code"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("problem: in force: lzma/luabytes.resbk: script \"Main%64\": the signature does not verify"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kvbshell check-release: FAILED"), std::string::npos) << r.out;
}

TEST_F(CheckReleaseTest, BadArgumentsExitWithCodeTwo) {
    // A real package, so that the cases using it are refused for the argument they vary.
    const std::string package = Release(demo, "package", "1.0.0");
    // Makes the directory "full" non-empty for the --data case.
    dir.Write("full/something.txt", "x");
    struct Case {
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {{"--package", package, "--server", "ftp://127.0.0.1/"}, "--server must be an http:// or https:// address"},
        {{"--package", package, "--server", "127.0.0.1:8000/"}, "--server must be an http:// or https:// address"},
        {{"--package", dir.str() + "/none", "--server", "http://127.0.0.1:9/"}, "--package"},
        {{"--package", package, "--server", "http://127.0.0.1:9/", "--data", dir.str() + "/full"}, "--data must be an empty or new directory"},
        {{"--package", package}, "--server"},
        {{"--package", package, "--server", "http://127.0.0.1:9/", "--seconds", "0"}, "--seconds"},
        {{"--package", package, "--server", "http://127.0.0.1:9/", "--frobnicate"}, "unknown command or option: --frobnicate"},
    };
    for (const auto& c : cases) {
        // The cases share the lines below, so the trace tells which arguments failed. EXPECT
        // rather than ASSERT lets the remaining cases run.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Check(c.args);
        // 2 stands apart from the 1 that a failed check gives.
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    }
}

}  // namespace
