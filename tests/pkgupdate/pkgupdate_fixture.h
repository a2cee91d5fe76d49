#pragma once
// A package check and download against a real server on 127.0.0.1: the package's version file read
// by the version manager, the server's "Android/version.txt", package files served whole, slowly
// (so polls see them grow), as an error status or not at all; the desktop's download service does
// the real transfer. The engine is stepped while real time passes for the workers; every state the
// receiver sees is recorded with a copy of its progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/version_manager.h"
#include "engine/app/application.h"
#include "engine/scene/game_object.h"
#include "platform/desktop/desktop_classes.h"
#include "platform/desktop/download_manager.h"
#include "sdk/device/android_device_info.h"
#include "sdk/device/desktop_app_info.h"
#include "support/local_servers.h"
#include "support/shell_fixture.h"
#include "update/download/download_progress.h"
#include "update/package/game_update_manager.h"

namespace pkgtest {

namespace fs = std::filesystem;
using GameLogic::GameUpdateManager;
using GameLogic::GameUpdateState;
using State = GameLogic::GameUpdateState;

inline std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

struct Seen {
    bool isFinish = false;
    State state = State::DownLoadGameConfigs;
    std::optional<ResUpdate::DownLoadProgress> progress;
};

class RoutineHost : public engine::Component {};

class PkgUpdateTest : public testsupport::ShellTest {
protected:
    static constexpr const char* kPackageName = "com.example.kvbgame";

    PkgUpdateTest() {
        apk = Pattern(768 * 1024, 3);
        server.server().Get("/Android/version.txt", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = versionStatus_;
            res.set_content(versionText_, "text/plain");
        });
        server.server().Get("/pkg/game.apk", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(apk, "application/vnd.android.package-archive");
        });
        // 64 KiB blocks 20 ms apart: a few hundred milliseconds of real time.
        server.server().Get("/pkg/slow.apk", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(apk.size(), "application/vnd.android.package-archive",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         size_t n = std::min<size_t>(length, 64 * 1024);
                                         return sink.write(apk.data() + offset, n);
                                     });
        });
        server.server().Get("/pkg/missing.apk", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Every answer closes its connection, so the server stops at once when the test ends.
        server.server().set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
        });
        server.Start();
        UseDevice(119);
        platform::desktop::ClearStartedActivities();
        host_ = engine::GameObject::Create("TestHost")->AddComponent<RoutineHost>();
    }

    ~PkgUpdateTest() override {
        // Downloads of this test end with its service, before the server goes.
        platform::desktop::RegisterDesktopClasses(GameLogic::DesktopAppInfoFromBuildSettings());
    }

    // The installed package: its version code and whether it may install packages.
    void UseDevice(int versionCode, bool canInstall = true) {
        auto info = GameLogic::DesktopAppInfoFromBuildSettings();
        info.packageName = kPackageName;
        info.versionCode = versionCode;
        info.canRequestPackageInstalls = canInstall;
        platform::desktop::RegisterDesktopClasses(info);
        AndroidDeviceInfo::ResetForTesting();
    }

    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // The package's version file, read by the version manager's start-up routine. A private
    // resource address (127.0.0.1) makes it a development package.
    void InitPackage(const std::string& packageVersion = "1.0", const std::string& resUrl = "http://res.example/",
                     const std::string& extra = "") {
        std::string s = "{\"version\":\"1.0.0\",\"resUrl\":\"" + resUrl +
                        "\",\"serverUrl\":\"http://login.example/\",\"packageVersion\":\"" + packageVersion +
                        "\",\"channel\":\"official\",\"subChannel\":\"cn\"" + extra + "}";
        Write(fs::path(packageDir()) / "Android" / "version.txt", s);
        auto state = host_->StartCoroutine(GameLogic::VersionManager::Instance().Initialize());
        for (int i = 0; i < 200 && !state->done; ++i) engine->Step(1.0 / 60);
        ASSERT_TRUE(state->done);
        ASSERT_TRUE(GameLogic::VersionManager::Instance().VersionInfo);
    }
    // Points the effective resource address at the test server (what an override does).
    void UseServer() { GameLogic::VersionManager::Instance().SetInfo("resUrl", server.url("/")); }

    void ServeVersion(const std::string& text, int status = 200) {
        std::lock_guard lock(mutex_);
        versionText_ = text;
        versionStatus_ = status;
    }
    // A server version file with the package fields; `more` is appended inside the object.
    void ServePackage(const std::string& packageVersion, std::optional<int> code, const std::string& apkPath,
                      const std::string& more = "") {
        std::string s = "{\"version\":\"1.0.0\",\"packageVersion\":\"" + packageVersion + "\"";
        if (code) s += ",\"apkVersionCode\":" + std::to_string(*code);
        if (!apkPath.empty()) s += ",\"apkUrl\":\"" + server.url(apkPath) + "\"";
        s += ",\"updateLog\":\"fixes\"" + more + "}";
        ServeVersion(s);
    }

    GameUpdateManager* manager() { return GameUpdateManager::Instance(); }

    void Begin() {
        seen.clear();
        manager()->BeginUpdate([this](bool isFinish, State state, const GameLogic::GameUpdateParam& param) {
            Seen s{isFinish, state, std::nullopt};
            if (auto* p = std::get_if<GameLogic::ApkProgress>(&param); p && *p) s.progress = **p;
            seen.push_back(s);
        });
    }

    // Steps the engine (0.1 s of its time per step) while real time passes, until `done` holds or
    // 20 s of real time went by.
    bool RunUntil(const std::function<bool()>& done, double stepSeconds = 0.1) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            engine->Step(stepSeconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool RunToFinish() {
        return RunUntil([this] { return !seen.empty() && seen.back().isFinish; });
    }
    bool RunToState(State state) {
        return RunUntil([this, state] {
            for (auto& s : seen)
                if (s.state == state) return true;
            return false;
        });
    }
    // The states without the progress reports.
    std::vector<State> States() const {
        std::vector<State> out;
        for (auto& s : seen)
            if (s.state != State::DownLoadAPKProgress) out.push_back(s.state);
        return out;
    }
    std::vector<Seen> Progress() const {
        std::vector<Seen> out;
        for (auto& s : seen)
            if (s.state == State::DownLoadAPKProgress) out.push_back(s);
        return out;
    }

    fs::path DownloadDir() const { return fs::path(dataDir()) / "Download"; }
    size_t OpenedUrlCount() const { return engine::Application::openedUrls().size(); }
    std::vector<std::string> OpenedSince(size_t before) const {
        const auto& all = engine::Application::openedUrls();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
    }
    bool Logged(engine::LogType type, const std::string& fragment) const {
        for (auto& t : log->texts(type))
            if (t.find(fragment) != std::string::npos) return true;
        return false;
    }
    int CountLogged(const std::string& fragment) const {
        int n = 0;
        for (auto& l : log->lines()) n += l.text.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string apk;
    std::vector<Seen> seen;

private:
    std::mutex mutex_;
    std::string versionText_ = "{}";
    int versionStatus_ = 200;
    RoutineHost* host_ = nullptr;

protected:
    // Declared last so that it stops first: its handlers read the members above until it has.
    testsupport::LocalHttpServer server;
};

}  // namespace pkgtest
