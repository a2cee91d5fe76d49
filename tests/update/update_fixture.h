#pragma once
// A whole resource update against a real server: the package and data directories in a temp
// folder, the package's version file read by the version manager, a release published into a
// server directory (bundles, manifest, version.txt, config.txt) and served by kvbdev's resource
// server on 127.0.0.1, with its fault switches. The engine is stepped; each state the receiver
// sees is recorded, so tests compare whole sequences.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_const.h"
#include "base/log/base_logger.h"
#include "config/version_manager.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/net/web_request.h"
#include "engine/routine/routine.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "engine/time/time.h"
#include "http/http_server.h"
#include "platform/desktop/reachability.h"
#include "support/shell_fixture.h"
#include "update/download/res_update_progress.h"
#include "update/download/resource_download_manager.h"
#include "update/download/thread_downloader.h"
#include "update/file_to_crc32.h"
#include "update/manifest_builder.h"
#include "update/resource_manifest.h"
#include "update/resources_update_manager.h"
#include "update/update_configs.h"
#include "util/thread_manager.h"

namespace updatetest {

namespace fs = std::filesystem;
using ResUpdate::ResourcesUpdateState;
using State = ResUpdate::ResourcesUpdateState;

// kvbdev's server on its own thread; every request it answers is recorded by target.
class DevServer {
public:
    DevServer(const std::string& root, kvbdev::FaultOptions faults = {}) {
        kvbdev::HttpServerOptions options;
        options.root = root;
        options.faults = std::move(faults);
        options.idleTimeoutMs = 2000;
        options.requestLog = [this](const std::string& line) {
            std::istringstream in(line);
            std::string method, target, status;
            in >> method >> target >> status;
            std::lock_guard lock(mutex_);
            requests_.push_back({target, status});
        };
        server_ = std::make_unique<kvbdev::HttpServer>(std::move(options));
        std::string error;
        if (!server_->Start(error)) throw std::runtime_error("dev server: " + error);
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~DevServer() {
        server_->Stop();
        thread_.join();
    }
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    std::string url() const { return server_->url(); }
    // Targets requested, in the order answered.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& r : requests_) out.push_back(r.first);
        return out;
    }
    int CountOf(const std::string& target) const {
        int n = 0;
        for (const auto& t : targets()) n += t == target ? 1 : 0;
        return n;
    }

private:
    std::unique_ptr<kvbdev::HttpServer> server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
};

// One state as the receiver saw it, with a copy of the payload taken at delivery.
struct Seen {
    bool isFinish = false;
    State state = State::GetGameConfigs;
    std::optional<std::string> version{};       // Success payload
    std::optional<int64_t> offerTotal{};        // DownLoadWithWifi / DownLoadFromNoWifi payload
    std::optional<ResUpdate::ResUpdateProgress> progress{};  // UpdateResourcesProgress payload
    double at = 0;                              // engine time of the delivery
};

inline std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

class RoutineHost : public engine::Component {};

struct Release {
    std::string version = "1.0.1";
    std::string packageVersion = "1.0";
    std::optional<std::string> channel = "official";
    std::optional<std::string> subChannel = "cn";
    std::optional<std::string> serverUrl = "http://login.example/";
    std::map<std::string, std::string> files;  // name -> bytes
    bool config = true;
};

class UpdateTest : public testsupport::ShellTest {
protected:
    UpdateTest() {
        using GameLogic::AppConst;
        AppConst::isUpdate = true;
        fs::create_directories(AppConst::StreamPath);
        fs::create_directories(AppConst::PersistentDataPath);
        ResUpdate::UpdateConfigs::StreamPath = AppConst::StreamPath;
        ResUpdate::UpdateConfigs::PersistentDataPath = AppConst::PersistentDataPath;
        ResUpdate::ResourceManifest::ResetForTesting();
        GameCore::ThreadManager::ResetForTesting();
        platform::desktop::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        host_ = engine::GameObject::Create("host")->AddComponent<RoutineHost>();
        fs::create_directories(serverRoot());
    }
    void TearDown() override {
        engine.reset();  // the queue's worker goes first: no transfer outlives its server
        servers_.clear();
        GameCore::ThreadManager::ResetForTesting();
        ResUpdate::ThreadDownloader::SetMaxWaitTimeForTesting(0);
        ResUpdate::UpdateConfigs::ResetForTesting();
        ResUpdate::ResourceManifest::ResetForTesting();
        engine::WebRequestSettings::Reset();
        platform::desktop::SetReachabilityOverride(std::nullopt);
    }

    // ---- directories
    std::string serverRoot() const { return (server_dir_.path() / "Android").string() + "/"; }
    static std::string Data(const std::string& name) { return GameLogic::AppConst::PersistentDataPath + name; }
    static std::string Package(const std::string& name) { return GameLogic::AppConst::StreamPath + name; }
    static void Write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::optional<std::string> Read(const std::string& path) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return std::nullopt;
        return testsupport::ReadFile(path);
    }
    // Every regular file below `root` by relative name.
    static std::map<std::string, std::string> FilesBelow(const std::string& root) {
        std::map<std::string, std::string> out;
        std::error_code ec;
        if (!fs::is_directory(root, ec)) return out;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = testsupport::ReadFile(e.path().string());
        return out;
    }
    // Every regular file below `root` by relative name, with its size and CRC (binary files kept
    // out of failure messages).
    static std::map<std::string, std::string> Fingerprints(const std::string& root) {
        std::map<std::string, std::string> out;
        for (const auto& [name, bytes] : FilesBelow(root)) {
            if (name.find("prefs.sqlite") != std::string::npos) continue;
            out[name] = Print(bytes);
        }
        return out;
    }
    // The bundles of the data directory (what the update wrote), without the shell's own files.
    // Compared as size and CRC (see Prints), so a mismatch prints readably.
    static std::map<std::string, std::string> DataBundles() {
        auto all = Fingerprints(GameLogic::AppConst::PersistentDataPath);
        for (auto it = all.begin(); it != all.end();) {
            if (ResUpdate::ResourceFiles::IsReservedName(it->first)) it = all.erase(it);
            else ++it;
        }
        return all;
    }
    static std::string Print(const std::string& bytes) {
        return std::to_string(bytes.size()) + ":" +
               ResUpdate::FileToCRC32::GetCRC32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    static std::map<std::string, std::string> Prints(const std::map<std::string, std::string>& files) {
        std::map<std::string, std::string> out;
        for (const auto& [name, bytes] : files) out[name] = Print(bytes);
        return out;
    }

    // ---- the server side
    static std::string VersionJson(const Release& r) {
        std::string s = "{\"version\":\"" + r.version + "\",\"packageVersion\":\"" + r.packageVersion + "\"";
        if (r.channel) s += ",\"channel\":\"" + *r.channel + "\"";
        if (r.subChannel) s += ",\"subChannel\":\"" + *r.subChannel + "\"";
        if (r.serverUrl) s += ",\"serverUrl\":\"" + *r.serverUrl + "\"";
        return s + "}";
    }
    // Writes the release's files, its manifest, version.txt and (unless switched off) config.txt.
    void Publish(const Release& r) {
        fs::remove_all(serverRoot());
        fs::create_directories(serverRoot());
        for (const auto& [name, bytes] : r.files) Write(serverRoot() + name, bytes);
        WriteServerManifest(r.version);
        Write(serverRoot() + "version.txt", VersionJson(r));
        if (r.config) Write(serverRoot() + "config.txt", "{\"gameName\":\"kvb\"}");
    }
    void WriteServerManifest(const std::string& version) {
        std::string error;
        auto manifest = ResUpdate::ManifestBuilder::Scan(serverRoot(), version, {}, error);
        ASSERT_TRUE(manifest) << error;
        ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(*manifest, serverRoot() + "files.resbk", error)) << error;
    }
    // A manifest of arbitrary entries (names the builder would never produce).
    void WriteServerManifest(const std::vector<ResUpdate::ResourceFile>& files, const std::string& version) {
        ResUpdate::ResourceFiles manifest;
        manifest.files = files;
        manifest.version = version;
        std::string error;
        ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(manifest, serverRoot() + "files.resbk", error)) << error;
    }
    // The package's own manifest, as the release tools write it (no bundle header).
    void WritePackageManifest(const std::map<std::string, std::string>& files = {}) {
        ResUpdate::ResourceFiles manifest;
        int id = 0;
        for (const auto& [name, bytes] : files) {
            ResUpdate::ResourceFile f(name, ResUpdate::FileToCRC32::GetCRC32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
            f.id = ++id;
            f.size = static_cast<int64_t>(bytes.size());
            manifest.files.push_back(f);
        }
        std::string error;
        std::filesystem::create_directories(GameLogic::AppConst::StreamPath);
        ASSERT_TRUE(ResUpdate::ManifestBuilder::Write(manifest, Package(ResUpdate::UpdateConfigs::FILES), error)) << error;
    }
    static std::map<std::string, std::string> TenFiles(unsigned seed = 1) {
        std::map<std::string, std::string> files;
        for (int i = 0; i < 10; ++i)
            files["lz4/f" + std::to_string(i) + ".resbk"] = Pattern(3000 + 1700 * i, seed * 31 + i);
        return files;
    }

    DevServer& Serve(kvbdev::FaultOptions faults = {}) {
        servers_.push_back(std::make_unique<DevServer>(server_dir_.str(), std::move(faults)));
        return *servers_.back();
    }

    // ---- the package side
    // Further members of the package's version.txt, as JSON text starting with a comma.
    std::string packageMembers;
    // The package version file, read by the version manager's start-up routine (no cache copy).
    void InitPackage(const std::string& version = "1.0.0", const std::string& serverUrl = "http://login.example/",
                     const std::optional<std::string>& channel = "official",
                     const std::optional<std::string>& subChannel = "cn", const std::string& resUrl = "http://res.example/",
                     const std::string& packageVersion = "1.0") {
        std::string s = "{\"version\":\"" + version + "\",\"resUrl\":\"" + resUrl + "\",\"serverUrl\":\"" + serverUrl +
                        "\",\"packageVersion\":\"" + packageVersion + "\"";
        if (channel) s += ",\"channel\":\"" + *channel + "\"";
        if (subChannel) s += ",\"subChannel\":\"" + *subChannel + "\"";
        Write(Package("version.txt"), s + packageMembers + "}");
        auto state = host_->StartCoroutine(GameLogic::VersionManager::Instance().Initialize());
        for (int i = 0; i < 200 && !state->done; ++i) engine->Step(1.0 / 60);
        ASSERT_TRUE(state->done);
        ASSERT_TRUE(GameLogic::VersionManager::Instance().VersionInfo);
    }
    // Points the effective resource address at a server (what an env override does on a device).
    static void UseResUrl(const std::string& url) { GameLogic::VersionManager::Instance().SetInfo("resUrl", url); }
    // `r` published on a new local server, and a 1.0.0 package pointed at that server.
    DevServer& ServeToPackage100(const Release& r) {
        Publish(r);
        auto& server = Serve();
        InitPackage("1.0.0");
        UseResUrl(server.url());
        return server;
    }
    static std::optional<std::string> Effective(const std::string& key) {
        return GameLogic::VersionManager::Instance().GetVersionInfo(key);
    }

    // ---- running an update
    ResUpdate::ResourcesUpdateManager* manager() { return ResUpdate::ResourcesUpdateManager::Instance(); }

    // Starts an update; the receiver agrees to every download offer when `agree`.
    void Begin(std::optional<std::string> localVersion, bool agree = true) {
        seen.clear();
        agree_ = agree;
        manager()->BeginUpdate(std::move(localVersion), Receiver());
    }
    ResUpdate::ResourcesUpdateAction Receiver() {
        return [this](bool isFinish, State state, const ResUpdate::ResourcesUpdateParam& param) {
            Seen s;
            s.isFinish = isFinish;
            s.state = state;
            s.at = engine::Time::realtimeSinceStartup();
            if (auto* v = std::get_if<std::string>(&param)) s.version = *v;
            if (auto* p = std::get_if<std::shared_ptr<const ResUpdate::ResUpdateProgress>>(&param)) {
                EXPECT_TRUE(*p);
                if (*p) s.progress = **p;
            }
            if (auto* offer = std::get_if<ResUpdate::DownloadOffer>(&param)) {
                s.offerTotal = offer->totalSize;
                pendingStart_ = offer->startAction;
            }
            seen.push_back(s);
            if (state == State::DownLoadWithWifi || state == State::DownLoadFromNoWifi) {
                if (agree_ && pendingStart_) {
                    startedAt = engine::Time::realtimeSinceStartup();
                    auto start = pendingStart_;
                    start();
                }
            }
        };
    }
    // Steps frames (the transfers run in real time beside them) until `done` or a bound of real time.
    // The bound only stops a run that hangs: generous, so a loaded machine (sanitizers, two cores) is not a failure.
    template <class Pred>
    bool StepUntil(Pred done, std::chrono::milliseconds bound = std::chrono::seconds(120)) {
        auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            engine->Step(1.0 / 60.0);
            frameTimes.push_back(engine::Time::realtimeSinceStartup());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool Finished() const { return !seen.empty() && seen.back().isFinish; }
    bool HasState(State s) const {
        for (const auto& x : seen)
            if (x.state == s) return true;
        return false;
    }
    // Runs until a finishing state arrives; then a few frames more, so anything reported after it
    // would show.
    void RunToFinish() {
        ASSERT_TRUE(StepUntil([&] { return Finished(); })) << "no finishing state; last seen: " << LastName();
        engine->StepSeconds(0.1);
    }
    // Runs until the given state arrives (for the states that do not finish).
    void RunUntil(State s) { ASSERT_TRUE(StepUntil([&] { return HasState(s); })) << "never saw " << ResUpdate::ToString(s); }
    std::string LastName() const { return seen.empty() ? std::string("(none)") : ResUpdate::ToString(seen.back().state); }

    // The states seen, with the repeated progress reports folded into one.
    std::vector<State> Sequence() const {
        std::vector<State> out;
        for (const auto& s : seen)
            if (out.empty() || !(s.state == State::UpdateResourcesProgress && out.back() == s.state)) out.push_back(s.state);
        return out;
    }
    // Only the last state may finish.
    void ExpectOnlyLastFinishes() const {
        for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_FALSE(seen[i].isFinish) << "state " << i << " finished early";
        if (!seen.empty()) { EXPECT_TRUE(seen.back().isFinish); }
    }
    bool Logged(engine::LogType type, const std::string& exact) const {
        for (const auto& line : log->texts(type))
            if (line == exact) return true;
        return false;
    }

    std::vector<Seen> seen;
    std::vector<double> frameTimes;
    double startedAt = -1;
    std::function<void()> pendingStart_;

private:
    testsupport::TempDir server_dir_;
    std::vector<std::unique_ptr<DevServer>> servers_;
    RoutineHost* host_ = nullptr;
    bool agree_ = true;
};

inline std::vector<State> FullUpdateSequence() {
    return {State::GetGameConfigs, State::DownLoadVersionFiles, State::DownLoadWithWifi, State::UpdateResourcesProgress,
            State::Success};
}

}  // namespace updatetest
