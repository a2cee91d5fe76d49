#pragma once
// The update screen against a real server: the update test's package, server and stepped engine,
// plus the screen's bundle in the package (built from examples/demo's template), the source tree's
// built-in resources (language table), a Lua manager that records App.StartUp, and helpers that
// wait for the screen's dialogs and answer them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../update/update_fixture.h"
#include "app/app.h"
#include "app/console_presenter.h"
#include "base/build_settings.h"
#include "config/config_manager.h"
#include "config/language_manager.h"
#include "config/system_language.h"
#include "engine/app/application.h"
#include "engine/assets/resources.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/prefs/player_prefs.h"
#include "lua/lua_manager.h"
#include "res/global_res_loader.h"
#include "update/download/download_progress.h"
#include "update/screen/update_msg_box.h"
#include "update/screen/update_panel.h"
#include "update/update_manager.h"

namespace screentest {

namespace fs = std::filesystem;
using GameLogic::UpdateMsgBox;
using GameLogic::UpdatePanel;
using State = ResUpdate::ResourcesUpdateState;

// What the stand-in Lua manager saw, kept by the test (a quit destroys the manager itself).
struct StartUps {
    int inits = 0;
    double at = -1;  // engine time of the last App.StartUp
};

// Stands in for the Lua manager: App.StartUp's first step is InitLua.
class StartUpRecorder : public GameLogic::LuaManager {
public:
    StartUps* seen = nullptr;
    void InitLua() override {
        if (!seen) return;
        ++seen->inits;
        seen->at = engine::Time::time();
    }
    void InitStart() override {}
    void DoFile(const std::string&) override {}
    void CallFunction(const std::string&, const GameLogic::LuaArgs&) override {}
    bool CanUseLua() const override { return false; }
};

// A progress report of `size` of `total` bytes at `speed` KB/s.
inline std::shared_ptr<const ResUpdate::ResUpdateProgress> Progress(int64_t size, int64_t total, float speed) {
    auto p = std::make_shared<ResUpdate::ResUpdateProgress>();
    p->Size = size;
    p->TotalSize = total;
    p->LoadSpeed = speed;
    return p;
}

inline std::string SourceDir() { return KVB_TEST_SOURCE_DIR; }
inline std::string TemplatePath() { return SourceDir() + "/examples/demo/bundles/lz4/updatepanel/UpdatePanel.prefab.json"; }

class ScreenTest : public updatetest::UpdateTest {
protected:
    ScreenTest() {
        engine::Resources::SetRoot(SourceDir() + "/resources");
        GameLogic::SetSystemLanguageOverride(GameLogic::SystemLanguage::English);
        engine::GameObject::Create("lua")->AddComponent<StartUpRecorder>()->seen = &startUps;
        routineHost = engine::GameObject::Create("routines")->AddComponent<updatetest::RoutineHost>();
        App::Instance();
        WritePanelBundle();
    }
    void TearDown() override {
        GameLogic::SetSystemLanguageOverride(std::nullopt);
        updatetest::UpdateTest::TearDown();
    }

    // The screen's bundle in the package, from the demo's template (optionally changed first).
    void WritePanelBundle(const std::function<void(nlohmann::json&)>& change = {}) {
        nlohmann::json description = nlohmann::json::parse(testsupport::ReadFile(TemplatePath()));
        if (change) change(description);
        engine::BundleWriter writer("lz4/updatepanel.resbk");
        ASSERT_TRUE(writer.AddPrefab("UpdatePanel", description));
        std::string error;
        ASSERT_TRUE(writer.WriteFile(Package("lz4/updatepanel.resbk"), GameLogic::AppConst::EncyptBytesLength, error)) << error;
    }
    // The package configuration, read as App.Initialize reads it.
    void WriteConfig(const std::string& settingsJson) {
        Write(Package("config.txt"), "{\"Setting\":" + settingsJson + "}");
        GameLogic::ConfigManager::ResetForTesting();
        auto state = hostRoutine(GameLogic::ConfigManager::Instance().Init());
        for (int i = 0; i < 200 && !state->done; ++i) engine->Step(1.0 / 60);
        ASSERT_TRUE(state->done);
    }

    engine::Coroutine hostRoutine(engine::Routine r) { return routineHost->StartCoroutine(std::move(r)); }

    UpdatePanel* panel() const { return UpdatePanel::Current(); }
    UpdateMsgBox* box() const { return panel() ? panel()->msgBox.get() : nullptr; }

    // Steps until the screen shows a dialog it did not show before (false after the bound).
    bool WaitForDialog(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const int before = seenDialogs_;
        bool ok = StepUntil([&] { return box() && box()->isShown() && box()->shownCount() != before; }, bound);
        if (ok) seenDialogs_ = box()->shownCount();
        return ok;
    }
    // Waits for the next dialog and answers it; the dialog's text is returned.
    std::string Answer(int answer) {
        EXPECT_TRUE(WaitForDialog()) << "no dialog; tip: " << (panel() ? panel()->tip() : "(no screen)");
        if (!box() || !box()->isShown()) return {};
        std::string text = box()->shownText();
        EXPECT_TRUE(box()->HasButton(answer)) << text;
        box()->Answer(answer);
        return text;
    }
    // Starts the flow and runs it until the hand-over destroyed the screen.
    bool RunToHandOver() {
        return StepUntil([&] { return lua->inits > 0 && !panel(); });
    }
    // A server release of ten files, the package at 1.0.0 pointing at it.
    updatetest::DevServer& ServeTenFiles(unsigned seed = 1) {
        updatetest::Release r;
        r.files = TenFiles(seed);
        release = r;
        Publish(r);
        auto& server = Serve();
        InitPackage("1.0.0");
        UseResUrl(server.url());
        return server;
    }
    static std::string Lang(GameLogic::more_language key) {
        return GameLogic::SLanguageMoreLanguageMgr::Instance().GetLanguageChValBykey(key);
    }

    StartUps startUps;
    StartUps* lua = &startUps;
    updatetest::RoutineHost* routineHost = nullptr;
    updatetest::Release release;
    int seenDialogs_ = 0;
};

}  // namespace screentest
