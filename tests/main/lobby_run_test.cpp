// The sample game's lobby screen, reached as a player reaches it: a release of examples/demo, a
// kvbdev game server to log in to and a kvbdev http server holding the lobby picture. Replayed
// clicks on the start button must reach the Lua handler the panel's LuaBehaviour wired, and the
// picture must arrive from the server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "support/built_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using childproc::Child;
using testsupport::BinaryDir;

namespace {

const std::string kButton = "LobbyPanel(Clone)/Canvas/LobbyPanel/startButton";

struct LobbyRun {
    testsupport::TempDir dir;
    std::unique_ptr<Child> game;
    std::string gameAddress;

    // Starts the game server and releases the sample game naming it and `resUrl`.
    bool Prepare(const std::string& resUrl) {
        game = std::make_unique<Child>(
            std::vector<std::string>{BinaryDir() + "/kvbdev", "game", "--port", "0", "--pushes", "1"});
        std::string line;
        game->WaitForLine(
            [&](const std::string& l) {
                if (l.rfind("listening on ", 0) != 0) return false;
                line = l;
                return true;
            },
            std::chrono::seconds(10));
        if (line.empty()) return false;
        gameAddress = line.substr(std::string("listening on ").size());
        const std::string cmd = BinaryDir() + "/kvbpack release --out " + package() +
                                " --version 1.0.0 --package-version 1.0.0 --res-url " + resUrl + " --server-url " + resUrl +
                                " --setting APP_START_USER_AGREE=1 --setting LanguagePackager= --setting ServerVersion=1"
                                " --setting GameServer@0=" + gameAddress + " " + KVB_TEST_SOURCE_DIR + "/examples/demo >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    std::string package() const { return (dir.path() / "package").string(); }
    std::string data() const { return (dir.path() / "data").string(); }

    // Clicks the start button every 20 frames for a long while: clicks before the screen is up are
    // logged and skipped.
    std::string WriteInput() const {
        std::string text = "# the lobby's start button, again and again\n";
        for (int frame = 20; frame <= 20000; frame += 20) text += std::to_string(frame) + " click-object " + kButton + "\n";
        return dir.Write("input.txt", text);
    }

    ~LobbyRun() {
        if (game) {
            game->Kill(SIGTERM);
            game->Wait();
        }
    }
};

bool Skip() {
    return !fs::exists(BinaryDir() + "/kvbshell") || !fs::exists(BinaryDir() + "/kvbdev") || !fs::exists(BinaryDir() + "/kvbpack");
}

}  // namespace

TEST(LobbyRunTest, ReplayedClicksReachTheLuaHandlerAndThePictureComesFromTheServer) {
    if (Skip()) GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
    testsupport::TempDir serverRoot;
    fs::create_directories(serverRoot.path() / "web");
    fs::copy_file(std::string(KVB_TEST_SOURCE_DIR) + "/examples/demo/web/LobbyPicture.png",
                  serverRoot.path() / "web/LobbyPicture.png");
    childproc::Server http(serverRoot.str(), {});
    ASSERT_FALSE(http.url.empty()) << "kvbdev http did not start";

    LobbyRun run;
    ASSERT_TRUE(run.Prepare(http.url));
    Child shell({BinaryDir() + "/kvbshell", "run", "--package", run.package(), "--data", run.data(), "--is-update", "false",
                 "--quiet", "--answer", "right", "--input", run.WriteInput(), "--seconds", "120"});
    ASSERT_TRUE(shell.ok());
    EXPECT_TRUE(shell.WaitForLine([](const std::string& l) { return l == "[Demo] LobbyPanel: title grey until the picture comes"; },
                                  std::chrono::seconds(60)))
        << shell.Output();
    const std::string pictureLine = "[Demo] LobbyPanel: picture arrived from " + http.url + "web/LobbyPicture.png";
    EXPECT_TRUE(shell.WaitForLine([&](const std::string& l) { return l == pictureLine; }, std::chrono::seconds(60)))
        << shell.Output();
    EXPECT_TRUE(shell.WaitForLine(
        [](const std::string& l) { return l.rfind("[Demo] LobbyPanel: startButton clicked (", 0) == 0 && l.ends_with("picture shown"); },
        std::chrono::seconds(60)))
        << shell.Output();
    shell.Kill(SIGTERM);
    EXPECT_EQ(shell.Wait(), 0) << shell.Output();
    EXPECT_NE(shell.LastLineWith("kvbshell: ").find("clean quit; no error lines logged"), std::string::npos) << shell.Output();
}

// A picture the server does not have: the screen still works, the click handler says so, and the
// failure is logged as a picture error rather than an error of the run.
TEST(LobbyRunTest, AMissingPictureLeavesTheButtonWorking) {
    if (Skip()) GTEST_SKIP() << "kvbshell, kvbpack and kvbdev are not built in " << BinaryDir();
    testsupport::TempDir serverRoot;
    childproc::Server http(serverRoot.str(), {});
    ASSERT_FALSE(http.url.empty()) << "kvbdev http did not start";

    LobbyRun run;
    ASSERT_TRUE(run.Prepare(http.url));
    Child shell({BinaryDir() + "/kvbshell", "run", "--package", run.package(), "--data", run.data(), "--is-update", "false",
                 "--quiet", "--answer", "right", "--input", run.WriteInput(), "--seconds", "120"});
    ASSERT_TRUE(shell.ok());
    EXPECT_TRUE(shell.WaitForLine(
        [](const std::string& l) { return l.rfind("[Demo] LobbyPanel: startButton clicked (", 0) == 0 && l.ends_with("picture not yet here"); },
        std::chrono::seconds(60)))
        << shell.Output();
    EXPECT_TRUE(shell.WaitForLine([&](const std::string& l) { return l == "[Demo] LobbyPanel: no picture from " + http.url + "web/LobbyPicture.png"; },
                                  std::chrono::seconds(60)))
        << shell.Output();
    shell.Kill(SIGTERM);
    EXPECT_EQ(shell.Wait(), 0) << shell.Output();
}
