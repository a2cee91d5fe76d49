// The whole start-up on a real manager: a package with a script bundle, App.StartUp, the scripts'
// entry points in order; a restart on a fresh state; the quit sequence.
#include <gtest/gtest.h>

#include "app/app.h"
#include "luahost_fixture.h"

namespace luahosttest {
namespace {

std::vector<std::string> g_notes;

// note(text): how the scripts tell the test what ran, surviving the state that wrote it.
int Note(lua_State* L) {
    g_notes.emplace_back(luaL_checkstring(L, 1));
    return 0;
}

class AppStartUpTest : public LuaHostTest {
protected:
    AppStartUpTest() {
        g_notes.clear();
        // Every script reports through note(), which the state gets before its first script runs.
        scripts["Main%64"] = Bytecode(R"(
            function Main() note("Main") end
            function LuaUpdater_SetResUrl(url) note("SetResUrl") end
            function LuaUpdater_SetLuaBytesInfo() note("SetLuaBytesInfo") end
            if leftover then note("leftover seen") end
            leftover = true
        )");
        scripts["Logic%Game%64"] = Bytecode(R"(
            Game = {}
            function Game.Initialize(...) note("Game.Initialize args=" .. select("#", ...)) end
            function Game.OnApplicationQuit() note("Game.OnApplicationQuit") end
            function Game.OnApplicationPause(paused) note("Game.OnApplicationPause " .. tostring(paused)) end
        )");
        scripts["Logic%SocketManager"] = R"(
            SocketManager = {}
            function SocketManager.Start() note("SocketManager.Start") end
            function SocketManager.Unload() note("SocketManager.Unload") end
        )";
    }
};

// A manager that gives each new state the test's note() before the scripts run.
class NotingLuaManager : public GameLogic::LuaManager {
public:
    void InitLua() override {
        GameLogic::LuaManager::InitLua();
        if (state()) lua_register(state(), "note", Note);
    }
};

TEST_F(AppStartUpTest, StartUpRunsTheScriptsRestartUsesAFreshStateQuitTearsDown) {
    Package();
    engine::GameObject::Create("LuaManager")->AddComponent<NotingLuaManager>();
    App* app = App::Instance();
    app->StartUp();
    auto* lua = GameLogic::LuaManager::Existing();
    ASSERT_NE(lua, nullptr);
    ASSERT_TRUE(lua->CanUseLua());
    EXPECT_EQ(g_notes, (std::vector<std::string>{"SetResUrl", "SetLuaBytesInfo", "Main", "SocketManager.Start",
                                                 "Game.Initialize args=0"}));

    engine->SendApplicationPause(true);
    EXPECT_EQ(g_notes.back(), "Game.OnApplicationPause true");

    // Restart: torn down at the end of the frame, then the (update-less) flow starts Lua again.
    g_notes.clear();
    app->ReStart();
    engine->Step(1.0 / 60);
    ASSERT_TRUE(lua->CanUseLua());
    EXPECT_EQ(luahost::LuaState::LiveCount(), 1) << "the first state is closed";
    EXPECT_EQ(g_notes, (std::vector<std::string>{"SetResUrl", "SetLuaBytesInfo", "Main",
                                                 "SocketManager.Start", "Game.Initialize args=0"}))
        << "no leftover global from the first state";

    // Quit: the scripts hear it, then the manager goes.
    g_notes.clear();
    engine->RequestQuit();
    engine->Step(1.0 / 60);
    EXPECT_EQ(g_notes, std::vector<std::string>{"Game.OnApplicationQuit"});
    EXPECT_EQ(GameLogic::LuaManager::Existing(), nullptr);
    EXPECT_EQ(App::TryGetLuaMgr(), nullptr);
    EXPECT_EQ(luahost::LuaState::LiveCount(), 0);
}

}  // namespace
}  // namespace luahosttest
