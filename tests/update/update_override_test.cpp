// A tester's env_override.txt through a whole resource update: it stays in force, and once the
// file is gone nothing of it is left in the cached version.txt.
#include "config/version.h"
#include "config/version_manager.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

TEST_F(UpdateTest, AnOverrideStaysInForceThroughAnUpdateAndLeavesNoTrace) {
    auto& server = Serve();
    Release r;
    r.version = "1.0.1";
    r.serverUrl = "http://announced-login.example/";
    r.files = {{"lz4/a.resbk", Pattern(500, 1)}};
    Publish(r);
    // Resources from the test server, logins to a test login service.
    Write(Data("env_override.txt"), "{\"resUrl\":\"" + server.url() + "\",\"serverUrl\":\"http://qa-login.example/\"}");
    InitPackage("1.0.0");  // the package names http://res.example/ and http://login.example/
    auto& versions = GameLogic::VersionManager::Instance();
    ASSERT_EQ(Effective("serverUrl"), "http://qa-login.example/");

    Begin("1.0.0");
    RunToFinish();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, State::Success);
    EXPECT_EQ(Effective("serverUrl"), "http://qa-login.example/") << "the announced address does not replace the override";
    versions.SaveVersion("1.0.1");  // what the update screen does on success

    const std::string stored = testsupport::ReadFile(Data("version.txt"));
    GameLogic::Version cached{stored};
    EXPECT_EQ(cached.GetInfo("version"), "1.0.1");
    EXPECT_EQ(cached.GetInfo("serverUrl"), "http://announced-login.example/");
    EXPECT_EQ(cached.GetInfo("resUrl"), "http://res.example/");
    EXPECT_EQ(stored.find("qa-login"), std::string::npos) << stored;

    fs::remove(Data("env_override.txt"));
    GameLogic::VersionManager::ResetForTesting();
    InitPackage("1.0.0");  // the cache (1.0.1) is newer and stays in force
    EXPECT_EQ(Effective("version"), "1.0.1");
    EXPECT_EQ(Effective("serverUrl"), "http://announced-login.example/");
    EXPECT_EQ(Effective("resUrl"), "http://res.example/");
}

}  // namespace
}  // namespace updatetest
